#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

#include "models/json.h"

namespace qb {

// One change of a product's quantity in stock, as its history lists it.
struct StockMovement {
  QDateTime at{};       // UTC
  QString kind{};       // "sale", "return", "estimate conversion", "edit", "count", "import"
  qint64 change = 0;    // units in (+) or out (−)
  qint64 after = 0;     // the quantity in stock right after
  QString reference{};  // the invoice number or the import id; empty when none
  QString user{};       // who made it, when that is known

  // Never rejects: missing members read as empty or 0.
  static StockMovement fromJson(const Json& json);
  Json toJson() const;

  bool operator==(const StockMovement&) const = default;
};

// One page of a product's stock history, newest first.
struct StockHistoryPage {
  std::vector<StockMovement> movements{};
  int total = 0;  // movements of the product in all

  // Throws std::invalid_argument when the answer is not an object or "movements" is not a list.
  static StockHistoryPage fromJson(const Json& json);

  bool operator==(const StockHistoryPage&) const = default;
};

}  // namespace qb
