/*
 * Writes and reads the zone-less UTC stamps: the trailing Z is dropped on write and appended again
 * on read.
 */
#include "rules/stamps.h"

namespace qb::rules {

QString storedStamp(const QDateTime& time) {
  QString text = time.toUTC().toString(Qt::ISODateWithMs);
  if (text.endsWith(QLatin1Char('Z'))) text.chop(1);
  return text;
}

QDateTime readStoredStamp(const QString& text) {
  return QDateTime::fromString(text + QLatin1Char('Z'), Qt::ISODateWithMs);
}

}  // namespace qb::rules
