#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace qb {

// "GH₵" and the amount with two decimals, no separators: GH₵1000.00, GH₵-5.00. The amount
// is rounded half away from zero on its shortest decimal form, so 2.675 (stored in binary
// as 2.67499…) shows as GH₵2.68, as the engine's exact minor-unit arithmetic would give.
QString money(double amount);

// A calendar day as every screen writes it: "5 Mar 2024" (English month names, no leading
// zero), which no reader can take for 3 May.
QString displayDate(QDate date);
// A local time as every screen writes it: "5 Mar 2024 14:05".
QString displayDateTime(const QDateTime& time);

// "1 item", "2 items", "0 items": the count with the word that agrees with it.
QString countOf(qint64 count, const QString& one, const QString& many);

// "{n} min ago" below an hour (also for times ahead of now, giving 0 or less), "{n} hr ago"
// up to 23 hours, "1 day ago", "{n} days ago" from 24 hours on; each count truncated.
QString timeAgo(const QDateTime& timestamp, const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace qb
