#pragma once

#include <QDateTime>
#include <QString>

namespace qb::rules {

// The form of the times kept with sales ("created_at", "received_at", "refunded_at"): UTC in
// ISO 8601 with milliseconds, without the zone designator ("2024-03-01T10:00:00.000").
// Report windows and day labels read them back in the same form.
QString storedStamp(const QDateTime& time);

// A stored time read back as UTC (the "Z" appended again); invalid when it does not read.
QDateTime readStoredStamp(const QString& text);

}  // namespace qb::rules
