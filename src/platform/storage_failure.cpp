/*
 * Turns a failed SQLite result code into the message shown to the user, logging the raw detail.
 */
#include "platform/storage_failure.h"

#include <sqlite3.h>

#include <QDebug>

namespace qb {

std::optional<QString> storageFailureMessage(int resultCode, const char* detail) {
  // Extended result codes carry the primary code in their low byte, so SQLITE_IOERR_WRITE masks to
  // SQLITE_IOERR.
  const int primary = resultCode & 0xff;
  if (primary != SQLITE_FULL && primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN &&
      primary != SQLITE_READONLY) {
    return std::nullopt;
  }
  qDebug().noquote() << QStringLiteral("Storage failure (SQLite %1): %2")
                            .arg(resultCode)
                            .arg(QString::fromUtf8(detail ? detail : ""));
  if (primary == SQLITE_FULL) {
    return QStringLiteral(
        "The disk is full. Nothing was saved. Free some space on this PC and try again.");
  }
  return QStringLiteral("Quillbase could not write to its data file (%1). Nothing was saved.")
      .arg(QString::fromUtf8(sqlite3_errstr(resultCode)));
}

}  // namespace qb
