/*
 * Keeps text secrets by key in the system keychain through QtKeychain jobs, or in an owner-only
 * JSON file once the keychain proves absent. Each keychain operation creates a job, runs it
 * through run(), which turns its error code into SecureStorageMissing or SecureStorageError, and
 * has it deleted later. FallbackSecureStorage forwards to its wrapped storage until that storage
 * throws SecureStorageMissing. It then sets a flag and serves that call and every later one from
 * the file, which each call reads whole and each change rewrites whole. One process-wide instance
 * serves the application.
 */
#include "platform/secure_storage.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#ifdef QB_KEYCHAIN_OVER_DBUS
#include <QDBusConnection>
#endif

#include "models/json_reader.h"
#include "platform/data_directories.h"
#include "platform/private_files.h"

namespace qb {
namespace {

// Deletion is scheduled for when control returns to the event loop, not done while the coroutine
// may still be resuming from inside the job's finished signal.
struct LaterDelete {
  void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename T>
using JobPtr = std::unique_ptr<T, LaterDelete>;

// Whether this PC can have a keychain at all. On Linux the keychain is a service on the
// session's D-Bus; without that bus the keychain library answers "Unknown error" rather than
// "no backend", and the session belongs in the owner-only file instead.
bool keychainReachable() {
#ifdef QB_KEYCHAIN_OVER_DBUS
  // An unconnected session bus means no keychain service can be reached.
  return QDBusConnection::sessionBus().isConnected();
#else
  return true;
#endif
}

// Runs a keychain job to its end and raises on failure (a missing entry is not one).
QCoro::Task<void> run(QKeychain::Job* job) {
  // Auto-delete is off because JobPtr owns the job, and callers still read error() and textData()
  // after this returns.
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  // The awaiter is created before start(), so the signal is connected before the job can emit it.
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  co_await std::move(finished);
  const auto error = job->error();
  // EntryNotFound counts as success: read() turns it into no value, and remove() of an absent key
  // succeeds.
  if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) co_return;
  // Only these cases raise SecureStorageMissing, the one error FallbackSecureStorage switches to
  // its file for; any other failure, such as refused access, stays a SecureStorageError.
  if (error == QKeychain::NoBackendAvailable ||
      (error == QKeychain::OtherError && !keychainReachable())) {
    throw SecureStorageMissing(QStringLiteral("This PC has no keychain service: %1")
                                   .arg(job->errorString())
                                   .toStdString());
  }
  throw SecureStorageError(
      QStringLiteral("Secure storage is unavailable: %1").arg(job->errorString()).toStdString());
}

}  // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
  // JobPtr schedules the job's deletion when the coroutine ends, also when run() throws.
  JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(_service));
  job->setKey(key);
  co_await run(job.get());
  // run() returned normally, so EntryNotFound is the only error left to tell apart from a stored
  // value.
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  co_return job->textData();
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value) {
  JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(_service));
  job->setKey(key);
  job->setTextData(value);
  co_await run(job.get());
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key) {
  JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(_service));
  job->setKey(key);
  co_await run(job.get());
}

void InMemorySecureStorage::_check() const {
  // Throws the missing kind, so a FallbackSecureStorage wrapping this switches to its file as it
  // would without a keychain service.
  if (_unavailable)
    throw SecureStorageMissing("Secure storage is unavailable: no keychain service.");
}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key) {
  // Counted before the availability check, so refused attempts show in the counts too.
  ++_reads;
  _check();
  const auto found = _entries.constFind(key);
  if (found == _entries.constEnd()) co_return std::nullopt;
  co_return *found;
}

QCoro::Task<void> InMemorySecureStorage::write(QString key, QString value) {
  ++_writes;
  _check();
  _entries.insert(key, value);
  co_return;
}

QCoro::Task<void> InMemorySecureStorage::remove(QString key) {
  ++_removes;
  _check();
  _entries.remove(key);
  co_return;
}

FallbackSecureStorage::FallbackSecureStorage(std::shared_ptr<SecureStorage> keychain, QString path)
    : _keychain(std::move(keychain)), _path(std::move(path)) {}

// A file that does not exist is an empty map; an unreadable or unparsable one raises
// SecureStorageError; a top-level value that is not an object, and members that are not strings,
// are skipped.
QHash<QString, QString> FallbackSecureStorage::_readFile() const {
  QHash<QString, QString> entries;
  QFile file(_path);
  if (!file.exists()) return entries;
  if (!file.open(QIODevice::ReadOnly)) {
    throw SecureStorageError("Could not read the session file: " +
                             file.errorString().toStdString());
  }
  // At most 1 MiB (1 << 20 bytes) is read; anything past that is ignored.
  const QByteArray text = file.read(1 << 20);
  Json object;
  try {
    object = readUntrustedJson(std::string_view(text.constData(), text.size()));
  } catch (const std::exception&) {
    throw SecureStorageError("The session file is damaged.");
  }
  if (!object.is_object()) return entries;
  for (const auto& [key, value] : object.items()) {
    if (value.is_string()) {
      entries.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
  }
  return entries;
}

// Replaces the whole file with `entries` as one JSON object, keys and values converted to UTF-8 by
// toStdString.
void FallbackSecureStorage::_writeFile(const QHash<QString, QString>& entries) const {
  Json object = Json::object();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    object[it.key().toStdString()] = it.value().toStdString();
  }
  // Prepares the owner-only folder and file first; if either fails, nothing is written.
  if (!makePrivateDirectory(QFileInfo(_path).absolutePath()) || !ensurePrivateFile(_path)) {
    throw SecureStorageError("Could not create the session file.");
  }
  QSaveFile file(_path);  // keeps the owner-only mode of the file it replaces
  // QSaveFile writes a temporary file and renames it over _path only on commit(), so a failed
  // write leaves the previous file in place.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QByteArray::fromStdString(object.dump())) < 0 || !file.commit()) {
    throw SecureStorageError("Could not write the session file: " +
                             file.errorString().toStdString());
  }
  // Reapplies owner-only read and write after the rename.
  QFile::setPermissions(_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// SecureStorageMissing from the keychain sets _usingFile and this same call falls through to the
// file, so the caller sees no failure; any other SecureStorageError propagates and leaves the flag
// unchanged.
QCoro::Task<std::optional<QString>> FallbackSecureStorage::read(QString key) {
  if (!_usingFile) {
    bool missing = false;
    try {
      std::optional<QString> found = co_await _keychain->read(key);
      co_return found;
    } catch (const SecureStorageMissing&) {
      missing = true;
    }
    if (missing) _usingFile = true;
  }
  // Each call rereads the file, so changes written since are seen.
  const QHash<QString, QString> entries = _readFile();
  const auto found = entries.constFind(key);
  if (found == entries.constEnd()) co_return std::nullopt;
  co_return *found;
}

QCoro::Task<void> FallbackSecureStorage::write(QString key, QString value) {
  if (!_usingFile) {
    bool missing = false;
    try {
      co_await _keychain->write(key, value);
      co_return;
    } catch (const SecureStorageMissing&) {
      missing = true;
    }
    if (missing) _usingFile = true;
  }
  // The whole map is read, this key added or replaced, and the whole map written back, keeping
  // every other key.
  QHash<QString, QString> entries = _readFile();
  entries.insert(key, value);
  _writeFile(entries);
}

QCoro::Task<void> FallbackSecureStorage::remove(QString key) {
  if (!_usingFile) {
    bool missing = false;
    try {
      co_await _keychain->remove(key);
      co_return;
    } catch (const SecureStorageMissing&) {
      missing = true;
    }
    if (missing) _usingFile = true;
  }
  QHash<QString, QString> entries = _readFile();
  // Removing an absent key leaves the file untouched, and a missing file is not created.
  if (entries.remove(key) > 0) _writeFile(entries);
}

QString sessionTokenFilePath() {
  return localAppDataRoot() + QStringLiteral("/Corvalent/Quillbase/session-tokens.json");
}

std::shared_ptr<SecureStorage> systemSecureStorage() {
  // A function-local static, built once on the first call, so the switch to the file made through
  // one caller holds for all.
  static const auto storage = std::make_shared<FallbackSecureStorage>(
      std::make_shared<KeychainSecureStorage>(), sessionTokenFilePath());
  return storage;
}

}  // namespace qb
