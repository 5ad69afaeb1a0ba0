#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace qb {

// Reads a whole backup file off the window's thread. A file above the backup size limit is
// refused with "Backup is too large." before it is read; a file that cannot be read fails
// with an ApiException naming the reason.
QCoro::Task<QByteArray> readBackupFile(QString path);

// Writes `bytes` to `path` off the window's thread and returns once they are on disk: the
// file is written beside the target, synced and then renamed over it, so a failure never
// leaves a half-written backup behind.
QCoro::Task<void> writeFileDurably(QString path, QByteArray bytes);

}  // namespace qb
