#include "models/report_summary.h"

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
  if (!present(list)) return maps;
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
  report.topItems = mapsOf(json, "top_items");
  report.series = mapsOf(json, "series");
  return report;
}

}  // namespace qb
