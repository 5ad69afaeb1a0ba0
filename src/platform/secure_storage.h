#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qb {

// The secure per-user store could not be used (no keychain service, access refused, ...).
// Callers let it propagate.
class SecureStorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// This PC has no keychain service at all (a Linux desktop without a Secret Service).
class SecureStorageMissing : public SecureStorageError {
 public:
  using SecureStorageError::SecureStorageError;
};

// Text values kept in the operating system's protected per-user storage, by key.
// Every operation raises SecureStorageError when the storage cannot be used.
class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  // None when the key has no entry.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  // Removing an absent key succeeds.
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// QtKeychain: the Credential Manager on Windows, the Secret Service on Linux. The insecure
// plain-file fallback of QtKeychain stays off.
class KeychainSecureStorage final : public SecureStorage {
 public:
  explicit KeychainSecureStorage(QString service = QStringLiteral("Quillbase"));
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString _service;
};

// Storage for tests: entries in memory, counts of the accesses, and a switch that makes
// every access fail as an unavailable keychain would.
class InMemorySecureStorage final : public SecureStorage {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  const QHash<QString, QString>& entries() const { return _entries; }
  void setUnavailable(bool unavailable) { _unavailable = unavailable; }
  int reads() const { return _reads; }
  int writes() const { return _writes; }
  int removes() const { return _removes; }

 private:
  void _check() const;

  QHash<QString, QString> _entries;
  bool _unavailable = false;
  int _reads = 0;
  int _writes = 0;
  int _removes = 0;
};

// The system's keychain where there is one; where there is none (SecureStorageMissing), an
// owner-only file, as command-line tools keep their tokens: JSON {key: value} at `path`,
// created 0600 in an owner-only folder (on Windows the per-user LOCALAPPDATA's access list
// applies). Only a missing keychain switches to the file, never a refused access, and once
// switched the storage stays on the file for the life of the program.
class FallbackSecureStorage final : public SecureStorage {
 public:
  FallbackSecureStorage(std::shared_ptr<SecureStorage> keychain, QString path);
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  bool usingFile() const { return _usingFile; }

 private:
  QHash<QString, QString> _readFile() const;
  void _writeFile(const QHash<QString, QString>& entries) const;

  std::shared_ptr<SecureStorage> _keychain;
  QString _path;
  bool _usingFile = false;
};

// "{LOCALAPPDATA}/Corvalent/Quillbase/session-tokens.json": the file of the fallback.
QString sessionTokenFilePath();

// The storage of the running application (one shared keychain instance).
std::shared_ptr<SecureStorage> systemSecureStorage();

}  // namespace qb
