/*
 * Builds a ReportSummary from a report answer and works out the margin on the revenue whose cost
 * is known. It throws only when the answer, "totals" or one of the three lists has the wrong kind.
 * mapsOf keeps copies of the object elements of each list so screens can read them by key.
 */
#include "models/report_summary.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "models/coercion.h"

namespace qb {
namespace {

using detail::member;
using detail::present;

std::vector<Json> mapsOf(const Json& json, const char* key) {
  const Json& list = member(json, key);
  std::vector<Json> maps;
  // A list that is not present gives an empty result rather than an error.
  if (!present(list)) return maps;
  // Each of "top_items", "top_profit_items" and "series" goes through this check, so any of them
  // that is not a list throws.
  if (!list.is_array()) {
    throw std::invalid_argument(std::string("Report: \"") + key + "\" is not a list");
  }
  for (const Json& element : list) {
    if (element.is_object()) maps.push_back(element);
  }
  return maps;
}

}  // namespace

ReportSummary ReportSummary::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("Report is not a JSON object");
  const Json& totals = member(json, "totals");
  if (present(totals) && !totals.is_object()) {
    throw std::invalid_argument("Report: \"totals\" is not an object");
  }
  ReportSummary report;
  report.revenue = detail::toDouble(member(totals, "revenue"));
  report.discounts = detail::toDouble(member(totals, "discounts"));
  report.units = detail::toInt32(member(totals, "units"));
  report.saleCount = detail::toInt32(member(totals, "sale_count"));
  report.costOfGoods = detail::toDouble(member(totals, "cost_of_goods"));
  report.grossProfit = detail::toDouble(member(totals, "gross_profit"));
  // A service from before profit figures sends none: all of its revenue has no known cost.
  const Json& withoutCost = member(totals, "revenue_without_cost");
  report.revenueWithoutCost = present(withoutCost) ? detail::toDouble(withoutCost) : report.revenue;
  report.topItems = mapsOf(json, "top_items");
  report.topProfitItems = mapsOf(json, "top_profit_items");
  report.series = mapsOf(json, "series");
  return report;
}

std::optional<double> ReportSummary::marginPercent() const {
  // Only the costed part of the revenue is the base. Revenue of 100.00 with 40.00 sold without a
  // cost gives 10000 − 4000 = 6000 pesewas. A gross profit of 15.00 is 1500 pesewas, and 1500 ×
  // 100 ÷ 6000 = 25.0.
  const std::int64_t costed = std::llround(revenue * 100) - std::llround(revenueWithoutCost * 100);
  // When all revenue lacks a cost, or the figures make the costed part negative, there is no base,
  // so no margin is given.
  if (costed <= 0) return std::nullopt;
  return static_cast<double>(std::llround(grossProfit * 100)) * 100 / static_cast<double>(costed);
}

}  // namespace qb
