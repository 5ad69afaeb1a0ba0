#include "offline/local_database_native.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <QDir>

#include "api/errors.h"
#include "models/json_reader.h"
#include "platform/data_directories.h"
#include "platform/private_files.h"
#include "platform/regular_file.h"
#include "platform/storage_failure.h"

namespace qb {

namespace {

constexpr int kSchemaVersion = 1;

QString closedMessage() { return QStringLiteral("The offline workspace cache is closed."); }

QString damagedMessage() {
  return QStringLiteral(
      "The offline workspace cache is damaged: a stored document is not a JSON object.");
}

}  // namespace

QString offlineCacheDirectory() {
  return localAppDataRoot() + QStringLiteral("/Corvalent/Quillbase");
}

QString offlineCachePath() {
  return offlineCacheDirectory() + QStringLiteral("/quillbase_offline_v1.db");
}

QCoro::Task<std::unique_ptr<LocalDocuments>> openLocalDatabase() {
  if (localAppDataRoot().isEmpty()) {
    throw StateError(
        QStringLiteral("LOCALAPPDATA is not set, so there is no folder for the "
                       "offline workspace cache."));
  }
  const QString directory = offlineCacheDirectory();
  if (!makePrivateDirectory(directory)) {
    throw StateError(QStringLiteral("Could not create the folder ") + directory + ".");
  }
  // SQLite is linked into the program, so there is no library to locate first.
  QString path = offlineCachePath();
  std::unique_ptr<LocalDocuments> documents = co_await openSqliteDocuments(std::move(path));
  co_return documents;
}

QCoro::Task<std::unique_ptr<LocalDocuments>> openSqliteDocuments(QString path, QString vfs) {
  std::unique_ptr<SqliteDocuments> documents =
      co_await SqliteDocuments::open(std::move(path), std::move(vfs));
  co_return documents;
}

SqliteDocuments::SqliteDocuments() = default;

SqliteDocuments::~SqliteDocuments() {
  _worker.runAndWait([this] { _database.reset(); });
}

QCoro::Task<std::unique_ptr<SqliteDocuments>> SqliteDocuments::open(QString path, QString vfs) {
  std::unique_ptr<SqliteDocuments> documents(new SqliteDocuments());
  auto* self = documents.get();
  std::function<void()> openFile = [self, path, vfs] { self->openDatabase(path, vfs); };
  co_await self->onWorker(std::move(openFile));
  co_return documents;
}

QCoro::Task<void> SqliteDocuments::onWorker(std::function<void()> work) {
  if (_worker.finishing()) throw StateError(closedMessage());
  std::optional<QString> storageMessage;
  try {
    co_await _worker.run(std::move(work));
  } catch (const SQLite::Exception& error) {
    // A disk that refused the write is told in the user's words; the raw reason is logged.
    storageMessage = storageFailureMessage(error.getExtendedErrorCode(), error.what());
    if (!storageMessage) throw;
  }
  if (storageMessage) {
    // The failed commit's frames may be in the WAL all the same; a crash before the next
    // write would bring them back. A truncating checkpoint empties the WAL.
    std::function<void()> drop = [this] {
      if (!_database) return;
      try {
        _database->exec("PRAGMA wal_checkpoint(TRUNCATE)");
      } catch (const std::exception&) {
        // The next successful commit overwrites them.
      }
    };
    if (!_worker.finishing()) _worker.post(std::move(drop));
    throw ApiException(*storageMessage, 0);
  }
}

void SqliteDocuments::openDatabase(const QString& path, const QString& vfs) {
  // Made owner-only before SQLite creates it; when that fails SQLite's own open reports why.
  try {
    ensurePrivateFile(path);
  } catch (const UnsafeFileError&) {
    throw StateError(QStringLiteral(
        "The offline workspace cache is a link or not a regular file, so Quillbase did not open "
        "it."));
  }
  _database = std::make_unique<SQLite::Database>(
      path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, 0,
      vfs.isEmpty() ? std::string() : vfs.toStdString());
  // journal_mode answers with a row, so it is issued as a query.
  {
    SQLite::Statement journal(*_database, "PRAGMA journal_mode=WAL");
    journal.executeStep();
  }
  _database->exec("PRAGMA synchronous=FULL");
  _database->exec("PRAGMA busy_timeout=5000");

  const int version = _database->execAndGet("PRAGMA user_version").getInt();
  if (version == 0) {
    SQLite::Transaction transaction(*_database);
    _database->exec("CREATE TABLE documents (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    _database->exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    transaction.commit();
  } else if (version > kSchemaVersion) {
    throw StateError(QStringLiteral(
        "The offline workspace cache was saved by a newer version of Quillbase. Update "
        "Quillbase to open it."));
  }
}

SQLite::Database& SqliteDocuments::database() {
  if (!_database) throw StateError(closedMessage());
  return *_database;
}

QCoro::Task<std::optional<Json>> SqliteDocuments::read(QString key) {
  auto result = std::make_shared<std::optional<Json>>();
  std::function<void()> work = [this, result, key] {
    SQLite::Statement query(database(), "SELECT value FROM documents WHERE key = ?");
    query.bind(1, key.toStdString());
    if (!query.executeStep()) return;
    // Read with the limits of outside input: the file may have been damaged or replaced, and
    // a snapshot's rows are objects keyed by id that the plain parser inserts key by key.
    Json value;
    try {
      value = readUntrustedJson(query.getColumn(0).getString());
    } catch (const JsonReadError&) {
      throw StateError(damagedMessage());
    }
    if (!value.is_object()) throw StateError(damagedMessage());
    *result = std::move(value);
  };
  co_await onWorker(std::move(work));
  co_return std::move(*result);
}

QCoro::Task<void> SqliteDocuments::write(QString key, Json value) {
  if (!value.is_object()) {
    throw StateError(
        QStringLiteral("Only JSON objects can be kept in the offline workspace "
                       "cache."));
  }
  std::function<void()> work = [this, key, value = std::move(value)] {
    const std::string text = value.dump();
    SQLite::Statement insert(database(),
                             "INSERT OR REPLACE INTO documents (key, value) VALUES (?, ?)");
    insert.bind(1, key.toStdString());
    insert.bindNoCopy(2, text);
    insert.exec();
  };
  co_await onWorker(std::move(work));
}

QCoro::Task<void> SqliteDocuments::remove(QString key) {
  std::function<void()> work = [this, key] {
    SQLite::Statement erase(database(), "DELETE FROM documents WHERE key = ?");
    erase.bind(1, key.toStdString());
    erase.exec();
  };
  co_await onWorker(std::move(work));
}

QCoro::Task<void> SqliteDocuments::close() {
  std::function<void()> closing = [this] { _database.reset(); };
  co_await _worker.finish(std::move(closing));
}

}  // namespace qb
