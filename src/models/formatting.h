#pragma once

#include <QDateTime>
#include <QString>

namespace qb {

// "GH₵" and the amount with two decimals, no separators: GH₵1000.00, GH₵-5.00. The amount
// is rounded half away from zero on its shortest decimal form, so 2.675 (stored in binary
// as 2.67499…) shows as GH₵2.68, as the engine's exact minor-unit arithmetic would give.
QString money(double amount);

// "{n} min ago" below an hour (also for times ahead of now, giving 0 or less), "{n} hr ago"
// up to 23 hours, "{n} days ago" from 24 hours on; each count truncated.
QString timeAgo(const QDateTime& timestamp, const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace qb
