#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qb {

// The secure per-user store could not be used (no keychain service, access refused, ...).
// Callers let it propagate: a secret is never kept anywhere else instead.
class SecureStorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

// The storage of the running application (one shared keychain instance).
std::shared_ptr<SecureStorage> systemSecureStorage();

}  // namespace qb
