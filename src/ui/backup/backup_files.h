#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "models/json.h"

namespace qb {

// Reads a whole backup file on the calling thread. Only regular files are read; a file
// above the backup size limit is refused with "Backup is too large." before it is read; a
// file that cannot be read fails with an ApiException naming the reason. The read looks at
// `cancelled` between slices and ends with BackupCancelled once it is set.
QByteArray readBackupFileNow(const QString& path, const std::atomic<bool>* cancelled = nullptr);

// A backup file read and decoded (BusinessBackup::decodeNow) on a thread of its own, not on
// Qt's shared pool, which the application waits for when it quits. cancel() lets the
// waiting screen go on at once; the thread sees the flag within moments, between its
// steps, and ends without touching anything.
class BackupDecoding {
 public:
  enum class Outcome { Running, Decoded, Failed, Cancelled };

  static std::shared_ptr<BackupDecoding> start(QString path, QString password);

  // The decoded document, or the read or decode failure; BackupCancelled after cancel().
  static QCoro::Task<Json> result(std::shared_ptr<BackupDecoding> decoding);

  void cancel();
  bool cancelled() const { return _cancelled.load(); }
  // How the thread itself ended; Running until it has.
  Outcome outcome() const { return _outcome.load(); }

  BackupDecoding(const BackupDecoding&) = delete;
  BackupDecoding& operator=(const BackupDecoding&) = delete;

 private:
  BackupDecoding();
  // The first call decides the result; later ones are ignored.
  void settle(std::optional<Json> document, std::exception_ptr failure);

  std::atomic<bool> _cancelled{false};
  std::atomic<Outcome> _outcome{Outcome::Running};
  std::mutex _mutex;
  bool _settled = false;
  std::optional<Json> _document;
  std::exception_ptr _failure;
  QPromise<void> _promise;
  QFuture<void> _future;
};

// Writes `bytes` to `path` off the window's thread and returns once they are on disk: the
// file is written beside the target, synced and then renamed over it, so a failure never
// leaves a half-written backup behind.
QCoro::Task<void> writeFileDurably(QString path, QByteArray bytes);

}  // namespace qb
