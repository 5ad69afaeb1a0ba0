// The sales summary of a period and the figures of a trading day, from the business
// document's sales through the report rules.
#include <QDateTime>

#include "local_business/local_business_api.h"
#include "local_business/rule_calls.h"
#include "rules/reports.h"

namespace qb {

QCoro::Task<EndOfDay> LocalBusinessApi::endOfDay(QDateTime start, QDateTime end) {
  start = start.toUTC();
  end = end.toUTC();
  auto action = [start, end](const Json& document, const Json& /*user*/) {
    return applyRule([&] { return rules::endOfDay(_rows(document, "sales"), start, end); });
  };
  co_return co_await workRead(std::move(action), Access{.manage = true});
}

QCoro::Task<ReportSummary> LocalBusinessApi::report(QString period) {
  const QDateTime start = rules::reportWindowStart(period, _clock->nowUtc().toUTC());
  auto action = [start](const Json& document, const Json& /*user*/) {
    return applyRule([&] { return rules::summarizeSales(_rows(document, "sales"), start); });
  };
  co_return co_await workRead(std::move(action), Access{.manage = true});
}

}  // namespace qb
