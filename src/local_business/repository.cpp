#include "local_business/repository.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>
#include <QDir>

#include <QTimer>
#include <algorithm>
#include <climits>

#include "api/errors.h"
#include "local_business/document_text.h"
#include "models/json_reader.h"
#include "platform/data_directories.h"
#include "platform/file_lock.h"
#include "platform/memory_release.h"
#include "platform/private_files.h"
#include "platform/regular_file.h"
#include "platform/storage_failure.h"

namespace qb {

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kRecoveryDaysKept = 30;
constexpr int kUpkeepDelayMs = 300;

Json decodeDocument(const std::string& text) {
  try {
    return parseDocumentText(text);
  } catch (const JsonReadError&) {
    throw StateError(QStringLiteral(
        "The local business file is damaged: its data is not valid JSON. No records were "
        "changed."));
  }
}

SqliteBusinessRepository::Part encodePart(const std::string& key, const Json& value) {
  SqliteBusinessRepository::Part part;
  part.head = Json(key).dump() + ':';
  part.split = value.is_array() && isSplitMember(key);
  if (part.split) {
    const auto& elements = value.get_ref<const Json::array_t&>();
    part.elements.reserve(elements.size());
    for (const Json& element : elements) part.elements.push_back(element.dump());
  } else {
    part.text = value.dump();
  }
  return part;
}

}  // namespace

// Encodes the parts the action marked and keeps those whose text differs from the stored
// one. A part that was not marked was not handed out for writing, so its text still holds.
std::vector<SqliteBusinessRepository::Edit> SqliteBusinessRepository::findEdits() const {
  std::vector<Edit> edits;
  const auto& now = _document.get_ref<const Json::object_t&>();
  for (std::size_t i = 0; i < now.size(); ++i) {
    const std::string& key = now.data()[i].first;
    const Json& value = now.data()[i].second;
    const Part& part = _parts[i];
    if (_marks.members[i]) {
      Part encoded = encodePart(key, value);
      if (encoded.split != part.split || encoded.text != part.text ||
          encoded.elements != part.elements) {
        Edit edit;
        edit.member = i;
        edit.whole = std::move(encoded);
        edits.push_back(std::move(edit));
      }
      continue;
    }
    if (!_marks.split[i]) continue;
    const auto& elements = value.get_ref<const Json::array_t&>();
    const std::size_t before = _marks.sizes[i];
    std::vector<std::size_t> touched = _marks.elements[i];
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    Edit edit;
    edit.member = i;
    edit.before = before;
    edit.size = elements.size();
    for (std::size_t e : touched) {
      if (e >= elements.size()) break;
      std::string text = elements[e].dump();
      if (text != part.elements[e]) edit.elements.emplace_back(e, std::move(text));
    }
    for (std::size_t e = before; e < elements.size(); ++e) {
      edit.elements.emplace_back(e, elements[e].dump());
    }
    if (!edit.elements.empty() || elements.size() != before) edits.push_back(std::move(edit));
  }
  return edits;
}

// The full text of the document from its parts, with `edits` applied. The form is exactly
// what Json::dump() writes: no spaces, members and elements separated by commas.
std::string SqliteBusinessRepository::joinParts(const std::vector<Part>& parts,
                                                const std::vector<Edit>& edits) {
  std::vector<const Edit*> byMember(parts.size(), nullptr);
  for (const Edit& edit : edits) byMember[edit.member] = &edit;

  auto elementAt = [](const Part& part, const Edit* edit, std::size_t e,
                      std::size_t& next) -> const std::string& {
    if (edit && next < edit->elements.size() && edit->elements[next].first == e) {
      return edit->elements[next++].second;
    }
    return part.elements[e];
  };

  std::size_t length = 2;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Edit* edit = byMember[i];
    const Part& part = edit && edit->whole ? *edit->whole : parts[i];
    length += part.head.size() + 1;
    if (!part.split) {
      length += part.text.size();
      continue;
    }
    const std::size_t size = edit && !edit->whole ? edit->size : part.elements.size();
    length += 2 + size;
    std::size_t next = 0;
    for (std::size_t e = 0; e < size; ++e) {
      length += elementAt(part, edit && !edit->whole ? edit : nullptr, e, next).size();
    }
  }

  std::string text;
  text.reserve(length);
  text += '{';
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Edit* edit = byMember[i];
    const Part& part = edit && edit->whole ? *edit->whole : parts[i];
    if (i > 0) text += ',';
    text += part.head;
    if (!part.split) {
      text += part.text;
      continue;
    }
    const Edit* elementEdit = edit && !edit->whole ? edit : nullptr;
    const std::size_t size = elementEdit ? elementEdit->size : part.elements.size();
    text += '[';
    std::size_t next = 0;
    for (std::size_t e = 0; e < size; ++e) {
      if (e > 0) text += ',';
      text += elementAt(part, elementEdit, e, next);
    }
    text += ']';
  }
  text += '}';
  return text;
}

Json clone(const Json& value) { return value; }

QString SqliteBusinessRepository::unsafeFileMessage() {
  return QStringLiteral(
      "The local business file is a link or not a regular file, so Quillbase did not open it. "
      "No records were changed.");
}

QString SqliteBusinessRepository::lockedMessage() {
  return QStringLiteral(
      "This local business is already open in another Quillbase window. Close that window "
      "first.");
}

QString SqliteBusinessRepository::changedOutsideMessage() {
  return QStringLiteral(
      "The local business file was changed by another program while this window had it "
      "open. Nothing was saved. Close Quillbase and open it again.");
}

SqliteBusinessRepository::SqliteBusinessRepository(std::shared_ptr<const Clock> clock,
                                                   std::unique_ptr<ExclusiveFileLock> lock,
                                                   std::unique_ptr<ExclusiveFileLock> databaseLock)
    : _clock(std::move(clock)),
      _lock(std::move(lock)),
      _databaseLock(std::move(databaseLock)),
      _upkeepTimer(std::make_unique<QTimer>()) {
  _upkeepTimer->setSingleShot(true);
  _upkeepTimer->setInterval(kUpkeepDelayMs);
  QObject::connect(_upkeepTimer.get(), &QTimer::timeout, [this] {
    if (_worker.finishing()) return;
    if (_queued.load() > 0) {
      _upkeepTimer->start();
      return;
    }
    // Fire and forget: the job holds no reference to a caller, and the destructor waits
    // for queued jobs before closing.
    std::function<void()> upkeep = [this] { checkpointWhenIdle(); };
    _worker.post(std::move(upkeep));
  });
}

SqliteBusinessRepository::~SqliteBusinessRepository() {
  *_alive = false;
  _upkeepTimer.reset();
  _worker.runAndWait([this] { closeNow(); });
}

QCoro::Task<std::unique_ptr<SqliteBusinessRepository>> SqliteBusinessRepository::open(
    std::shared_ptr<const Clock> clock, QString vfs) {
  const QString directory = localBusinessDirectory();
  if (!makePrivateDirectory(directory)) {
    throw StateError(QStringLiteral("Could not create the folder ") + directory + ".");
  }
  const QString databasePath = directory + QStringLiteral("/business.sqlite");
  std::unique_ptr<ExclusiveFileLock> lock;
  std::unique_ptr<ExclusiveFileLock> databaseLock;
  try {
    lock = ExclusiveFileLock::tryAcquire(directory + QStringLiteral("/business.lock"));
    if (!lock) throw StateError(lockedMessage());
    // The lock file alone can be deleted while a window holds it (a clean-up tool): the lock
    // on the database itself still keeps a second window out.
    ensurePrivateFile(databasePath);
    databaseLock = ExclusiveFileLock::tryAcquireDatabase(databasePath);
    if (!databaseLock) throw StateError(lockedMessage());
  } catch (const UnsafeFileError&) {
    throw StateError(unsafeFileMessage());
  }

  std::unique_ptr<SqliteBusinessRepository> repository(
      new SqliteBusinessRepository(std::move(clock), std::move(lock), std::move(databaseLock)));
  auto* self = repository.get();
  std::function<void()> openFile = [self, databasePath, vfs] {
    self->openDatabase(databasePath, vfs);
  };
  co_await self->onWorker(std::move(openFile));
  co_return repository;
}

QCoro::Task<void> SqliteBusinessRepository::onWorker(std::function<void()> work) {
  if (_worker.finishing()) throw StateError(QStringLiteral("The local business is closed."));
  ++_queued;
  const std::shared_ptr<bool> alive = _alive;
  std::exception_ptr failure;
  try {
    co_await _worker.run(std::move(work));
  } catch (const SQLite::Exception& error) {
    // A disk that refused the write is told in the user's words; the raw reason is logged.
    if (auto message = storageFailureMessage(error.getExtendedErrorCode(), error.what())) {
      failure = std::make_exception_ptr(ApiException(*message, 0));
      if (*alive && !_worker.finishing()) {
        std::function<void()> drop = [this] { dropFailedFrames(); };
        _worker.post(std::move(drop));
      }
    } else {
      failure = std::current_exception();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  --_queued;
  scheduleUpkeep();
  if (failure) std::rethrow_exception(failure);
}

// Upkeep (checkpoint, encoding parts) waits for a quiet moment: a burst of jobs restarts
// the timer, so it never sits between two of them.
void SqliteBusinessRepository::scheduleUpkeep() {
  if (_worker.finishing() || !_upkeepTimer) return;
  _upkeepTimer->start();
}

QCoro::Task<void> SqliteBusinessRepository::settle() {
  if (_worker.finishing()) co_return;
  _upkeepTimer->stop();
  std::function<void()> upkeep = [this] { checkpointWhenIdle(); };
  co_await _worker.run(std::move(upkeep));
}

void SqliteBusinessRepository::openDatabase(const QString& path, const QString& vfs) {
  // Made owner-only before SQLite creates it; when that fails SQLite's own open reports why.
  try {
    ensurePrivateFile(path);
  } catch (const UnsafeFileError&) {
    throw StateError(unsafeFileMessage());
  }
  // SQLite refuses a link put in the file's place after the checks above.
  _database = std::make_unique<SQLite::Database>(
      path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, 0,
      vfs.isEmpty() ? std::string() : vfs.toStdString());
  // A new file keeps a map of its pages, so a write at a far offset of the business row finds
  // its page without walking the row's whole chain of pages (no effect on an existing file:
  // enablePageMap converts those once).
  _database->exec("PRAGMA auto_vacuum=INCREMENTAL");
  // journal_mode answers with a row, so it is issued as a query.
  {
    SQLite::Statement journal(*_database, "PRAGMA journal_mode=WAL");
    journal.executeStep();
  }
  _database->exec("PRAGMA synchronous=FULL");
  _database->exec("PRAGMA busy_timeout=10000");
  // Checkpoints run when the worker is idle (checkpointWhenIdle), not inside a commit.
  _database->exec("PRAGMA wal_autocheckpoint=0");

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
  _dataVersion = _database->execAndGet("PRAGMA data_version").getInt64();
}

// A commit whose WAL sync failed has its frames in the WAL file all the same: after a crash
// before the next write, recovery would bring back the sale the cashier was told was not
// saved. A truncating checkpoint copies what was committed and empties the WAL; when the
// disk still refuses, the next idle checkpoint tries again.
void SqliteBusinessRepository::dropFailedFrames() {
  if (!_database) return;
  _failedFrames = true;
  try {
    _database->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    _failedFrames = false;
  } catch (const std::exception&) {
    _walDirty = true;
  }
}

// Both locks keep other windows out, but a program that ignores them could still write the
// file; this connection would then overwrite that write with its own copy. Refuse instead.
void SqliteBusinessRepository::refuseForeignWrite() {
  const std::int64_t version = _database->execAndGet("PRAGMA data_version").getInt64();
  if (version != _dataVersion) throw StateError(changedOutsideMessage());
}

bool SqliteBusinessRepository::ensureLoaded() {
  if (_loaded) return true;
  SQLite::Statement query(*_database, "SELECT data FROM business WHERE id = 1");
  if (!query.executeStep()) return false;
  std::string text = query.getColumn(0).getString();
  query.reset();
  _document = decodeDocument(text);
  _loaded = true;
  _index.clear();
  // Where the parts sit in the text; checked against the parts once they are encoded.
  _layout.reset();
  if (_document.is_object()) _layout = DocumentLayout::scan(text);
  // The text and the reader's buffers are as large as the document: give them back.
  std::string().swap(text);
  releaseFreedMemory();
  return true;
}

void SqliteBusinessRepository::prepareParts() {
  if (_prepared) return;
  _parts.clear();
  _fallbackText.clear();
  _prepared = true;
  if (!_document.is_object()) {
    _fallbackText = _document.dump();
    _layout.reset();
    return;
  }
  const auto& members = _document.get_ref<const Json::object_t&>();
  _parts.reserve(members.size());
  for (const auto& [key, value] : members) _parts.push_back(encodePart(key, value));
  if (_layout && !_layout->matches(_parts)) _layout.reset();
}

void SqliteBusinessRepository::startMarks() {
  _marks.whole = !_document.is_object();
  const std::size_t count = _marks.whole ? 0 : _parts.size();
  _marks.split.assign(count, 0);
  _marks.members.assign(count, 0);
  _marks.elements.assign(count, {});
  _marks.sizes.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    if (!_parts[i].split) continue;
    _marks.split[i] = 1;
    _marks.sizes[i] = _parts[i].elements.size();
  }
}

namespace {

Json decodePart(const SqliteBusinessRepository::Part& part) {
  if (!part.split) return Json::parse(part.text);
  Json list = Json::array();
  auto& elements = list.get_ref<Json::array_t&>();
  elements.reserve(part.elements.size());
  for (const std::string& text : part.elements) elements.push_back(Json::parse(text));
  return list;
}

}  // namespace

// Undoes a failed action: what it marked is decoded again from the texts as last written.
void SqliteBusinessRepository::restoreCommitted() {
  if (!_prepared) {
    // Nothing was prepared, so nothing was written since loading: read the row again.
    _loaded = false;
    _document = Json();
    ensureLoaded();
    return;
  }
  if (_marks.whole || !_document.is_object()) {
    _document = decodeDocument(_parts.empty() && !_fallbackText.empty() ? _fallbackText
                                                                        : joinParts(_parts, {}));
    return;
  }
  auto& live = _document.get_ref<Json::object_t&>();
  for (std::size_t i = 0; i < _parts.size(); ++i) {
    Json& value = live.data()[i].second;
    if (_marks.members[i]) {
      value = decodePart(_parts[i]);
      continue;
    }
    if (!_marks.split[i]) continue;
    auto& elements = value.get_ref<Json::array_t&>();
    elements.resize(_marks.sizes[i]);
    for (std::size_t e : _marks.elements[i]) {
      if (e < elements.size()) elements[e] = Json::parse(_parts[i].elements[e]);
    }
  }
}

void SqliteBusinessRepository::runJob(Job& job, const QString& day) {
  if (!ensureLoaded()) throw StateError(QStringLiteral("Create a business first."));
  if (job.readOnly) {
    DocumentMarks none;
    none.whole = true;
    DocumentAccess reading(_document, none);
    job.action(reading);
    return;
  }
  if (job.unchanged && job.unchanged(std::as_const(_document))) return;
  refuseForeignWrite();
  try {
    prepareParts();
    startMarks();
    _index.prepare(_document);
    DocumentAccess access(_document, _marks, &_index);
    job.action(access);
    commitChanges(day);
  } catch (...) {
    // The action may have changed the live document before failing: go back to the
    // written state (which the index still describes). The SQLite transaction, if any,
    // rolled back on destruction.
    restoreCommitted();
    throw;
  }
  _index.committed(_document, _marks);
}

std::string SqliteBusinessRepository::committedText() const {
  return _parts.empty() && !_fallbackText.empty() ? _fallbackText : joinParts(_parts, {});
}

void SqliteBusinessRepository::updateRow(const std::string& text) {
  SQLite::Statement update(*_database, "UPDATE business SET data = ? WHERE id = 1");
  update.bindNoCopy(1, text);
  update.exec();
}

// Writes the patch into the row through incremental blob I/O: only the pages it touches
// reach the WAL. False when the row is not the length the layout expects (it then gets the
// whole text).
bool SqliteBusinessRepository::writeInPlace(const DocumentLayout::Patch& patch) {
  sqlite3* handle = _database->getHandle();
  sqlite3_blob* blob = nullptr;
  int result = sqlite3_blob_open(handle, "main", "business", "data", 1, 1, &blob);
  if (result != SQLITE_OK) {
    sqlite3_blob_close(blob);
    throw SQLite::Exception(handle, result);
  }
  if (_layout->size() > static_cast<std::uint64_t>(INT_MAX) ||
      static_cast<std::uint64_t>(sqlite3_blob_bytes(blob)) != _layout->size()) {
    sqlite3_blob_close(blob);
    return false;
  }
  for (const DocumentLayout::Write& write : patch.writes) {
    result = sqlite3_blob_write(blob, write.bytes.data(), static_cast<int>(write.bytes.size()),
                                static_cast<int>(write.offset));
    if (result != SQLITE_OK) break;
  }
  const int closed = sqlite3_blob_close(blob);
  if (result == SQLITE_OK) result = closed;
  if (result != SQLITE_OK) throw SQLite::Exception(handle, result);
  return true;
}

void SqliteBusinessRepository::commitChanges(const QString& day) {
  std::vector<Edit> edits;
  std::vector<Part> rebuilt;
  std::string fallback;
  const bool whole = _marks.whole || !_document.is_object();
  std::string before = whole ? committedText() : std::string();
  if (whole) {
    std::string after;
    if (_document.is_object()) {
      for (const auto& [key, value] : _document.get_ref<const Json::object_t&>()) {
        rebuilt.push_back(encodePart(key, value));
      }
      after = joinParts(rebuilt, {});
    } else {
      fallback = _document.dump();
      after = fallback;
    }
    if (after == before) {
      // Same text: the parts may still differ in how they are split (a list that became
      // big or stopped being one), so they take the new form without a write. The layout
      // follows the old form: the next change writes the whole text.
      _parts = std::move(rebuilt);
      _fallbackText = std::move(fallback);
      if (_layout && !_layout->matches(_parts)) _layout.reset();
      return;
    }
  } else {
    edits = findEdits();
    if (edits.empty()) {
#ifndef NDEBUG
      if (joinParts(_parts, {}) != _document.dump()) {
        qFatal("The business document changed in a part its action did not mark.");
      }
#endif
      return;
    }
  }

  SQLite::Transaction transaction(*_database);
  SQLite::Statement existing(*_database, "SELECT 1 FROM recovery WHERE day = ?");
  existing.bind(1, day.toStdString());
  const bool snapshotKept = existing.executeStep();
  existing.reset();
  // Checked again inside the transaction: a write that slipped in since the first check
  // shows here, and a later one makes this commit fail as busy.
  refuseForeignWrite();
  if (!snapshotKept) {
    // The first change of the day keeps the document as it was before it.
    const std::string previous = whole ? before : committedText();
    SQLite::Statement snapshot(*_database, "INSERT INTO recovery (day, data) VALUES (?, ?)");
    snapshot.bind(1, day.toStdString());
    snapshot.bindNoCopy(2, previous);
    snapshot.exec();
    SQLite::Statement prune(*_database,
                            "DELETE FROM recovery WHERE day NOT IN (SELECT day FROM recovery "
                            "ORDER BY day DESC LIMIT ?)");
    prune.bind(1, kRecoveryDaysKept);
    prune.exec();
  }
  std::string().swap(before);

  // From here the parts hold the new texts; a failure puts the old ones back.
  if (whole) {
    std::swap(_parts, rebuilt);
    std::swap(_fallbackText, fallback);
  } else {
    exchangeEdits(_parts, edits, /*undo=*/false);
  }
  std::optional<DocumentLayout::Patch> patch;
  std::optional<DocumentLayout> layout;
  try {
#ifndef NDEBUG
    if (committedText() != _document.dump()) {
      qFatal("The joined business text differs from a full encode of the document.");
    }
#endif
    if (!whole && _layout) patch = _layout->plan(_parts, edits);
    if (patch && !writeInPlace(*patch)) patch.reset();
    if (!patch) {
      // The whole text, laid out again with fresh room after every part.
      if (_document.is_object() && !_parts.empty()) {
        layout.emplace();
        updateRow(DocumentLayout::build(_parts, *layout));
      } else {
        updateRow(committedText());
      }
    }
    transaction.commit();
  } catch (...) {
    if (whole) {
      std::swap(_parts, rebuilt);
      std::swap(_fallbackText, fallback);
    } else {
      exchangeEdits(_parts, edits, /*undo=*/true);
    }
    throw;
  }
  if (patch) {
    _layout->take(std::move(*patch));
  } else {
    _layout = std::move(layout);
  }
#ifndef NDEBUG
  {
    SQLite::Statement row(*_database, "SELECT data FROM business WHERE id = 1");
    row.executeStep();
    const std::string stored = row.getColumn(0).getString();
    const bool same = _layout && _layout->exact() ? stored == _layout->render(_parts)
                      : _layout                   ? parseDocumentText(stored) == _document
                                                  : stored == committedText();
    if (!same) qFatal("The stored business text differs from the document.");
  }
#endif
  _walDirty = true;
  ++_revision;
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
  std::function<void()> work = [this, exists] {
    *exists = _loaded || _database->execAndGet("SELECT count(*) FROM business").getInt() > 0;
  };
  co_await onWorker(std::move(work));
  co_return *exists;
}

QCoro::Task<std::optional<std::string>> SqliteBusinessRepository::businessName() {
  auto name = std::make_shared<std::optional<std::string>>();
  std::function<void()> work = [this, name] {
    if (!_loaded) *name = nameBeforeLoading();
    if (*name || !ensureLoaded()) return;
    auto member = _document.is_object() ? _document.find("name") : _document.end();
    *name = member != _document.end() && member->is_string() ? member->get<std::string>()
                                                             : std::string();
  };
  co_await onWorker(std::move(work));
  co_return std::move(*name);
}

// Reads only the first pages of the stored text: the name sits near the start of every
// document this program writes. Nothing when it is not there (the caller decodes it all).
std::optional<std::string> SqliteBusinessRepository::nameBeforeLoading() {
  constexpr int kStartBytes = 64 * 1024;
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(_database->getHandle(), "main", "business", "data", 1, 0, &blob) !=
      SQLITE_OK) {
    sqlite3_blob_close(blob);
    return std::nullopt;
  }
  std::string start(static_cast<std::size_t>(std::min(sqlite3_blob_bytes(blob), kStartBytes)),
                    '\0');
  const int read = sqlite3_blob_read(blob, start.data(), static_cast<int>(start.size()), 0);
  sqlite3_blob_close(blob);
  if (read != SQLITE_OK) return std::nullopt;
  return nameFromTextStart(start);
}

QCoro::Task<void> SqliteBusinessRepository::load() {
  std::function<void()> work = [this] { ensureLoaded(); };
  co_await onWorker(std::move(work));
}

QCoro::Task<void> SqliteBusinessRepository::create(Json document) {
  std::function<void()> work = [this, document = std::move(document)] {
    SQLite::Transaction transaction(*_database);
    SQLite::Statement existing(*_database, "SELECT 1 FROM business WHERE id = 1");
    const bool exists = existing.executeStep();
    refuseForeignWrite();
    if (exists) {
      throw StateError(
          QStringLiteral("A local business already exists. Sign in or restore its backup."));
    }
    // Laid out with room after every part from the start, so the first sales are written in
    // place.
    std::vector<Part> parts;
    std::optional<DocumentLayout> layout;
    std::string text;
    if (document.is_object() && !document.empty()) {
      for (const auto& [key, value] : document.get_ref<const Json::object_t&>()) {
        parts.push_back(encodePart(key, value));
      }
      layout.emplace();
      text = DocumentLayout::build(parts, *layout);
    } else {
      text = document.dump();
    }
    SQLite::Statement insert(*_database, "INSERT INTO business (id, data) VALUES (1, ?)");
    insert.bindNoCopy(1, text);
    insert.exec();
    transaction.commit();
    _document = document;
    _parts = std::move(parts);
    _prepared = layout.has_value();
    _layout = std::move(layout);
    _fallbackText.clear();
    _index.clear();
    _loaded = true;
    _walDirty = true;
    ++_revision;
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

void SqliteBusinessRepository::checkpointWhenIdle() {
  if (!_database) return;
  // Encoding the parts after opening belongs here too: the first change should not pay it.
  if (_loaded) {
    prepareParts();
    _index.prepare(_document);
  }
  enablePageMap();
  if (!_walDirty) return;
  // PASSIVE copies what it can without waiting; every eighth time TRUNCATE also empties the
  // WAL file so it does not keep its largest size for good.
  const bool truncate = ++_checkpoints % 8 == 0 || _failedFrames;
  _database->exec(truncate ? "PRAGMA wal_checkpoint(TRUNCATE)" : "PRAGMA wal_checkpoint(PASSIVE)");
  _walDirty = false;
  _failedFrames = false;
}

// A file made before pages were mapped is converted once, in a quiet moment: VACUUM rewrites
// it with the map (the business row stays byte for byte the same). When the disk refuses,
// the next start tries again.
void SqliteBusinessRepository::enablePageMap() {
  if (_vacuumChecked) return;
  _vacuumChecked = true;
  if (_database->execAndGet("PRAGMA auto_vacuum").getInt() != 0) return;
  try {
    _database->exec("PRAGMA auto_vacuum=INCREMENTAL");
    _database->exec("VACUUM");
    _walDirty = true;
  } catch (const std::exception&) {
  }
}

void SqliteBusinessRepository::closeNow() {
  if (_database && _walDirty) {
    try {
      _database->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
      // Closing the last connection checkpoints as well; a failure here loses nothing.
    }
  }
  _database.reset();
  // Released only now: closing its descriptor earlier would drop SQLite's own locks.
  if (_databaseLock) _databaseLock->release();
  _document = Json();
  _prepared = false;
  _parts.clear();
  _fallbackText.clear();
  _layout.reset();
  _index.clear();
  _loaded = false;
  _walDirty = false;
  if (_lock) _lock->release();
}

QCoro::Task<void> SqliteBusinessRepository::close() {
  if (_upkeepTimer) _upkeepTimer->stop();
  std::function<void()> closing = [this] { closeNow(); };
  co_await _worker.finish(std::move(closing));
}

}  // namespace qb
