#pragma once

#include <optional>
#include <vector>

#include "models/json.h"

namespace qb {

// A sales report: the totals, the best-selling items ("name", "sku", "quantity", "units",
// "revenue"), the most profitable ones ("name", "sku", "units", "revenue", "cost", "profit")
// and the series ("label", "revenue", "profit"), the lists kept as maps.
//
// Profit counts only lines whose cost was known when sold: `revenueWithoutCost` is the part of
// `revenue` from lines sold without one, so unknown costs never pass for free goods.
struct ReportSummary {
  double revenue = 0;
  double discounts = 0;
  int units = 0;
  int saleCount = 0;
  double costOfGoods = 0;
  double grossProfit = 0;
  double revenueWithoutCost = 0;
  std::vector<Json> topItems{};
  std::vector<Json> topProfitItems{};
  std::vector<Json> series{};

  // Gross profit as a percentage of the revenue whose cost is known; none without such revenue.
  std::optional<double> marginPercent() const;

  // Throws std::invalid_argument when the answer is not an object, "totals" is not an
  // object or "top_items"/"series" is not a list; missing members read as empty. List
  // elements that are not objects are left out.
  static ReportSummary fromJson(const Json& json);

  bool operator==(const ReportSummary&) const = default;
};

}  // namespace qb
