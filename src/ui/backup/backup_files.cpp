#include "ui/backup/backup_files.h"

#include "platform/off_thread.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>

#include "api/errors.h"
#include "local_business/business_backup.h"

namespace qb {

QCoro::Task<QByteArray> readBackupFile(QString path) {
  auto read = [path]() -> QByteArray {
    // A device or a pipe chosen by mistake reports size 0 and never ends: only regular
    // files are read.
    if (!QFileInfo(path).isFile()) {
      throw ApiException(QStringLiteral("Could not read the backup file: ") +
                             QStringLiteral("This is not a regular file."),
                         0);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw ApiException(QStringLiteral("Could not read the backup file: ") + file.errorString(),
                         0);
    }
    // Checked before reading so a huge file is never loaded into memory, and the read is
    // bounded too in case the file grows meanwhile.
    if (file.size() > BusinessBackup::kMaxFileBytes) {
      throw ApiException(BusinessBackup::tooLargeMessage(), 422);
    }
    QByteArray bytes = file.read(BusinessBackup::kMaxFileBytes + 1);
    if (bytes.size() > BusinessBackup::kMaxFileBytes) {
      throw ApiException(BusinessBackup::tooLargeMessage(), 422);
    }
    if (file.error() != QFileDevice::NoError) {
      throw ApiException(QStringLiteral("Could not read the backup file: ") + file.errorString(),
                         0);
    }
    return bytes;
  };
  co_return co_await offThread(std::move(read));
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
