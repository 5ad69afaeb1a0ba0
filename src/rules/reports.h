#pragma once

#include <QDateTime>
#include <QString>

#include "models/end_of_day.h"
#include "models/json.h"
#include "models/report_summary.h"

// Sales figures over recorded sale entries. Stored amounts are read as they were recorded
// (not through the input bound) and summed with checked 64-bit arithmetic.
namespace qb::rules {

// Where a report period's window starts, `nowUtc` being the current UTC time: "week" or
// "weekly" a rolling 7 × 24 hours back, "month" or "monthly" 00:00 UTC on the 1st of the
// month, "year" 00:00 UTC on 1 January, anything else 00:00 UTC today. The window has no
// end: later-stamped sales count too.
QDateTime reportWindowStart(const QString& period, const QDateTime& nowUtc);

// The summary of the sale entries `sales` (in recorded order) created at or after `start`:
// revenue net of returns, discounts, units net of returns, the count, the ten products with
// the most units (list price × units as their revenue) and one point per UTC day in the
// order the days first occur. Profit comes from the cost each sale line recorded when sold
// ("unit_cost"), for the units not returned; a line without one adds to the revenue with no
// known cost instead. The ten products with the most profit are those with a known cost.
ReportSummary summarizeSales(const Json& sales, const QDateTime& start);

// The figures of the trading day [start, end) over the sale entries `sales`: the day's
// sales with their takings, later credit payments received and returns recorded that day,
// and the gross profit of the day's sales net of the units returned since.
EndOfDay endOfDay(const Json& sales, const QDateTime& start, const QDateTime& end);

}  // namespace qb::rules
