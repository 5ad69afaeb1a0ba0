#pragma once

#include <vector>

#include "models/json.h"

namespace qb {

// A sales report: the totals, the best-selling items ("name", "sku", "quantity", "units",
// "revenue") and the revenue series ("label", "revenue"), the last two kept as maps.
struct ReportSummary {
  double revenue = 0;
  double discounts = 0;
  int units = 0;
  int saleCount = 0;
  std::vector<Json> topItems{};
  std::vector<Json> series{};

  // Throws std::invalid_argument when the answer is not an object, "totals" is not an
  // object or "top_items"/"series" is not a list; missing members read as empty. List
  // elements that are not objects are left out.
  static ReportSummary fromJson(const Json& json);

  bool operator==(const ReportSummary&) const = default;
};

}  // namespace qb
