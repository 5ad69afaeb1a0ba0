#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "models/product.h"

namespace qb {

// An open estimate, shown on the estimates screen and loaded into the cart for editing.
// The store builds it from estimate rows; build it with designated initialisers so the
// optional parts are named: Estimate{.number = ..., .backendId = 12, ...}.
struct Estimate {
  QString number{};  // as displayed
  QString customerName{};
  std::optional<int> backendId{};  // none while the estimate exists only in the offline queue
  std::optional<QString> pdfUrl{};
  QDateTime createdAt{};  // local time
  std::vector<CartLine> lines{};
  double total = 0;
  double orderDiscount = 0;  // percent

  bool operator==(const Estimate&) const = default;
};

}  // namespace qb
