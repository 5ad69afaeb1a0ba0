#include "platform/secure_storage.h"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroSignal>

namespace qb {
namespace {

struct LaterDelete {
  void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename T>
using JobPtr = std::unique_ptr<T, LaterDelete>;

// Runs a keychain job to its end and raises on failure (a missing entry is not one).
QCoro::Task<void> run(QKeychain::Job* job) {
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  co_await std::move(finished);
  const auto error = job->error();
  if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) co_return;
  throw SecureStorageError(
      QStringLiteral("Secure storage is unavailable: %1").arg(job->errorString()).toStdString());
}

}  // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
  JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(_service));
  job->setKey(key);
  co_await run(job.get());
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
  if (_unavailable) throw SecureStorageError("Secure storage is unavailable: no keychain service.");
}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key) {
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

std::shared_ptr<SecureStorage> systemSecureStorage() {
  static const auto storage = std::make_shared<KeychainSecureStorage>();
  return storage;
}

}  // namespace qb
