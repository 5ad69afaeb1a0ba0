#include "ui/backup/backup_files.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <thread>
#include <utility>

#include "api/errors.h"
#include "local_business/business_backup.h"
#include "platform/off_thread.h"

namespace qb {

namespace {

constexpr qint64 kReadSlice = 1 << 20;

ApiException unreadable(const QString& reason) {
  return ApiException(QStringLiteral("Could not read the backup file: ") + reason, 0);
}

}  // namespace

QByteArray readBackupFileNow(const QString& path, const std::atomic<bool>* cancelled) {
  // A device or a pipe chosen by mistake reports size 0 and never ends: only regular files
  // are read.
  if (!QFileInfo(path).isFile()) throw unreadable(QStringLiteral("This is not a regular file."));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw unreadable(file.errorString());
  // Checked before reading so a huge file is never loaded into memory, and the read is
  // bounded too in case the file grows meanwhile.
  if (file.size() > BusinessBackup::kMaxFileBytes) {
    throw ApiException(BusinessBackup::tooLargeMessage(), 422);
  }
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(file.size()));
  while (true) {
    if (cancelled && cancelled->load()) throw BackupCancelled();
    const qint64 room = BusinessBackup::kMaxFileBytes + 1 - bytes.size();
    const QByteArray slice = file.read(std::min(kReadSlice, room));
    if (file.error() != QFileDevice::NoError) throw unreadable(file.errorString());
    if (slice.isEmpty()) break;
    bytes.append(slice);
    if (bytes.size() > BusinessBackup::kMaxFileBytes) {
      throw ApiException(BusinessBackup::tooLargeMessage(), 422);
    }
  }
  return bytes;
}

BackupDecoding::BackupDecoding() {
  _promise.start();
  _future = _promise.future();
}

std::shared_ptr<BackupDecoding> BackupDecoding::start(QString path, QString password) {
  std::shared_ptr<BackupDecoding> decoding(new BackupDecoding);
  // A thread of its own, left to end by itself: nobody waits for it, not even quitting.
  std::thread worker([decoding, path = std::move(path), password = std::move(password)] {
    Outcome outcome = Outcome::Failed;
    try {
      const QByteArray bytes = readBackupFileNow(path, &decoding->_cancelled);
      Json document = BusinessBackup::decodeNow(bytes, password, &decoding->_cancelled);
      outcome = Outcome::Decoded;
      decoding->settle(std::move(document), nullptr);
    } catch (const BackupCancelled&) {
      outcome = Outcome::Cancelled;
      decoding->settle(std::nullopt, std::current_exception());
    } catch (...) {
      decoding->settle(std::nullopt, std::current_exception());
    }
    decoding->_outcome = outcome;
  });
  worker.detach();
  return decoding;
}

void BackupDecoding::settle(std::optional<Json> document, std::exception_ptr failure) {
  const std::lock_guard<std::mutex> lock(_mutex);
  if (_settled) return;
  _settled = true;
  _document = std::move(document);
  _failure = std::move(failure);
  _promise.finish();
}

void BackupDecoding::cancel() {
  _cancelled = true;
  settle(std::nullopt, std::make_exception_ptr(BackupCancelled()));
}

QCoro::Task<Json> BackupDecoding::result(std::shared_ptr<BackupDecoding> decoding) {
  QFuture<void> done = decoding->_future;
  co_await done;
  const std::lock_guard<std::mutex> lock(decoding->_mutex);
  if (decoding->_failure) std::rethrow_exception(decoding->_failure);
  co_return std::move(*decoding->_document);
}

QCoro::Task<void> writeFileDurably(QString path, QByteArray bytes) {
  auto write = [path, bytes = std::move(bytes)]() -> bool {
    QSaveFile file(path);
    // commit() syncs the temporary file to disk before renaming it over the target.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
      throw ApiException(QStringLiteral("Could not save the file: ") + file.errorString(), 0);
    }
    return true;
  };
  co_await offThread(std::move(write));
}

}  // namespace qb
