#include "local_business/repository.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <QDir>

#include "api/errors.h"
#include "platform/data_directories.h"
#include "platform/private_files.h"
#include "platform/file_lock.h"

namespace qb {

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kRecoveryDaysKept = 30;

Json decodeDocument(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error&) {
    throw StateError(QStringLiteral(
        "The local business file is damaged: its data is not valid JSON. No records were "
        "changed."));
  }
}

}  // namespace

Json clone(const Json& value) { return value; }

QString SqliteBusinessRepository::lockedMessage() {
  return QStringLiteral(
      "This local business is already open in another Quillbase window. Close that window "
      "first.");
}

SqliteBusinessRepository::SqliteBusinessRepository(std::shared_ptr<const Clock> clock,
                                                   std::unique_ptr<ExclusiveFileLock> lock)
    : _clock(std::move(clock)), _lock(std::move(lock)) {}

SqliteBusinessRepository::~SqliteBusinessRepository() {
  _worker.runAndWait([this] { closeNow(); });
}

QCoro::Task<std::unique_ptr<SqliteBusinessRepository>> SqliteBusinessRepository::open(
    std::shared_ptr<const Clock> clock) {
  const QString directory = localBusinessDirectory();
  if (!makePrivateDirectory(directory)) {
    throw StateError(QStringLiteral("Could not create the folder ") + directory + ".");
  }
  auto lock = ExclusiveFileLock::tryAcquire(directory + QStringLiteral("/business.lock"));
  if (!lock) throw StateError(lockedMessage());

  std::unique_ptr<SqliteBusinessRepository> repository(
      new SqliteBusinessRepository(std::move(clock), std::move(lock)));
  const QString databasePath = directory + QStringLiteral("/business.sqlite");
  auto* self = repository.get();
  std::function<void()> openFile = [self, databasePath] { self->openDatabase(databasePath); };
  co_await self->onWorker(std::move(openFile));
  co_return repository;
}

QCoro::Task<void> SqliteBusinessRepository::onWorker(std::function<void()> work) {
  if (_worker.finishing()) throw StateError(QStringLiteral("The local business is closed."));
  co_await _worker.run(std::move(work));
}

void SqliteBusinessRepository::openDatabase(const QString& path) {
  // Made owner-only before SQLite creates it; when that fails SQLite's own open reports why.
  ensurePrivateFile(path);
  _database = std::make_unique<SQLite::Database>(path.toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // journal_mode answers with a row, so it is issued as a query.
  {
    SQLite::Statement journal(*_database, "PRAGMA journal_mode=WAL");
    journal.executeStep();
  }
  _database->exec("PRAGMA synchronous=FULL");
  _database->exec("PRAGMA busy_timeout=10000");

  const int version = _database->execAndGet("PRAGMA user_version").getInt();
  if (version == 0) {
    SQLite::Transaction transaction(*_database);
    _database->exec(
        "CREATE TABLE business (id INTEGER PRIMARY KEY CHECK(id=1), data TEXT NOT NULL)");
    _database->exec("CREATE TABLE recovery (day TEXT PRIMARY KEY, data TEXT NOT NULL)");
    _database->exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    transaction.commit();
  } else if (version > kSchemaVersion) {
    throw StateError(QStringLiteral(
        "This local business was saved by a newer version of Quillbase. Update Quillbase to "
        "open it."));
  }
}

bool SqliteBusinessRepository::ensureLoaded() {
  if (_loaded) return true;
  SQLite::Statement query(*_database, "SELECT data FROM business WHERE id = 1");
  if (!query.executeStep()) return false;
  std::string text = query.getColumn(0).getString();
  _document = decodeDocument(text);
  _committedText = std::move(text);
  _loaded = true;
  return true;
}

void SqliteBusinessRepository::runJob(Job& job, const QString& day) {
  if (!ensureLoaded()) throw StateError(QStringLiteral("Create a business first."));
  if (job.readOnly) {
    job.action(_document);
    return;
  }
  try {
    job.action(_document);
    std::string after = _document.dump();
    if (after == _committedText) return;

    SQLite::Transaction transaction(*_database);
    SQLite::Statement snapshot(*_database,
                               "INSERT OR IGNORE INTO recovery (day, data) VALUES (?, ?)");
    snapshot.bind(1, day.toStdString());
    snapshot.bindNoCopy(2, _committedText);
    snapshot.exec();
    SQLite::Statement prune(*_database,
                            "DELETE FROM recovery WHERE day NOT IN (SELECT day FROM recovery "
                            "ORDER BY day DESC LIMIT ?)");
    prune.bind(1, kRecoveryDaysKept);
    prune.exec();
    SQLite::Statement update(*_database, "UPDATE business SET data = ? WHERE id = 1");
    update.bindNoCopy(1, after);
    update.exec();
    transaction.commit();
    _committedText = std::move(after);
  } catch (...) {
    // The action may have changed the live document before failing: go back to the
    // committed state. The SQLite transaction, if any, rolled back on destruction.
    _document = decodeDocument(_committedText);
    throw;
  }
}

QCoro::Task<void> SqliteBusinessRepository::runOnWorker(Job job) {
  // "Today" is taken when the change is asked for, on the caller's thread, from the clock.
  const QString day = _clock->nowUtc().date().toString(Qt::ISODate);
  std::function<void()> work = [this, job = std::move(job), day]() mutable { runJob(job, day); };
  co_await onWorker(std::move(work));
}

QCoro::Task<std::optional<Json>> SqliteBusinessRepository::read() {
  auto result = std::make_shared<std::optional<Json>>();
  std::function<void()> work = [this, result] {
    if (ensureLoaded()) *result = clone(_document);
  };
  co_await onWorker(std::move(work));
  co_return std::move(*result);
}

QCoro::Task<bool> SqliteBusinessRepository::hasBusiness() {
  auto exists = std::make_shared<bool>(false);
  std::function<void()> work = [this, exists] { *exists = ensureLoaded(); };
  co_await onWorker(std::move(work));
  co_return *exists;
}

QCoro::Task<void> SqliteBusinessRepository::create(Json document) {
  std::function<void()> work = [this, document = std::move(document)] {
    SQLite::Transaction transaction(*_database);
    SQLite::Statement existing(*_database, "SELECT 1 FROM business WHERE id = 1");
    if (existing.executeStep()) {
      throw StateError(
          QStringLiteral("A local business already exists. Sign in or restore its backup."));
    }
    std::string text = document.dump();
    SQLite::Statement insert(*_database, "INSERT INTO business (id, data) VALUES (1, ?)");
    insert.bindNoCopy(1, text);
    insert.exec();
    transaction.commit();
    _document = document;
    _committedText = std::move(text);
    _loaded = true;
  };
  co_await onWorker(std::move(work));
}

QCoro::Task<QList<Json>> SqliteBusinessRepository::recoveries() {
  auto days = std::make_shared<QList<Json>>();
  std::function<void()> work = [this, days] {
    SQLite::Statement query(*_database, "SELECT day FROM recovery ORDER BY day DESC");
    while (query.executeStep()) {
      Json row = Json::object();
      row["day"] = query.getColumn(0).getString();
      days->append(std::move(row));
    }
  };
  co_await onWorker(std::move(work));
  co_return std::move(*days);
}

QCoro::Task<Json> SqliteBusinessRepository::recovery(QString day) {
  auto document = std::make_shared<Json>();
  std::function<void()> work = [this, document, day] {
    SQLite::Statement query(*_database, "SELECT data FROM recovery WHERE day = ?");
    query.bind(1, day.toStdString());
    if (!query.executeStep()) {
      throw StateError(QStringLiteral("There is no recovery snapshot for ") + day + ".");
    }
    *document = decodeDocument(query.getColumn(0).getString());
  };
  co_await onWorker(std::move(work));
  co_return std::move(*document);
}

void SqliteBusinessRepository::closeNow() {
  _database.reset();
  _document = Json();
  _committedText.clear();
  _loaded = false;
  if (_lock) _lock->release();
}

QCoro::Task<void> SqliteBusinessRepository::close() {
  std::function<void()> closing = [this] { closeNow(); };
  co_await _worker.finish(std::move(closing));
}

}  // namespace qb
