#include "rules/returns.h"

#include <algorithm>
#include <cmath>

#include "models/coercion.h"
#include "rules/money.h"
#include "rules/rule_error.h"

namespace qb::rules {

void checkReturnRequest(const Json& lines) {
  if (!lines.is_array() || lines.empty()) {
    throw RuleError(QStringLiteral("Select items to return."), 422);
  }
}

std::size_t returnedItemIndex(const Json& items, const QString& productId) {
  if (items.is_array()) {
    for (std::size_t index = 0; index < items.size(); ++index) {
      if (detail::textForm(detail::member(items[index], "product_id")) == productId) {
        return index;
      }
    }
  }
  // The return dialog only offers the sale's own items, so this is a stale or hand-made
  // request: say what is wrong with it rather than pretending a record is missing.
  throw RuleError(QStringLiteral("This product is not on the sale."), 422);
}

qint64 returnUnits(double quantity, qint64 sold, qint64 returned, bool repeated) {
  if (repeated || quantity < 1 || quantity != std::floor(quantity) ||
      quantity > static_cast<double>(sold - returned)) {
    throw RuleError(QStringLiteral("Invalid return quantity."), 422);
  }
  return static_cast<qint64>(quantity);
}

// A double computation lands a hair below an exact half often enough to matter (136 × 5 ÷ 6
// less 2.5 % is exactly 110.5 but 110.4999… in doubles), so discounts written with at most
// two decimals are handled exactly in integers. With lineTotal ≤ 10^10 minor units and
// 1 ≤ part ≤ whole ≤ 10^8 (what orders store), lineTotal × part stays below 10^18 and every
// other intermediate below 10^15.
std::int64_t refundShare(std::int64_t lineTotal, std::int64_t part, std::int64_t whole,
                         double orderDiscount) {
  const double hundredths = orderDiscount * 100.0;
  const double roundedHundredths = std::round(hundredths);
  const bool exact = orderDiscount >= 0 && orderDiscount <= 100 &&
                     std::abs(hundredths - roundedHundredths) <= 1e-6 && lineTotal >= 0 &&
                     lineTotal <= kMaxAmountMinor && part >= 1 && part <= whole &&
                     whole <= kMaxQuantity;
  if (!exact) {
    return std::llround(static_cast<double>(lineTotal) * static_cast<double>(part) /
                        static_cast<double>(whole) * (1 - orderDiscount / 100));
  }
  const std::int64_t kept = 10000 - static_cast<std::int64_t>(roundedHundredths);
  // lineTotal × part ÷ whole = q + r ÷ whole with q ≤ lineTotal, because part ≤ whole.
  const std::int64_t product = lineTotal * part;
  const std::int64_t q = product / whole;
  const std::int64_t r = product % whole;
  // value = (q × kept + r × kept ÷ whole) ÷ 10000 = t + f ÷ (whole × 10000)
  const std::int64_t scaled = q * kept;
  const std::int64_t t = scaled / 10000;
  const std::int64_t f = (scaled % 10000) * whole + r * kept;
  const std::int64_t d = whole * 10000;
  return t + (2 * f + d) / (2 * d);
}

RefundSettlement settleRefund(std::int64_t refund, std::int64_t returnedBefore, std::int64_t owed) {
  const std::int64_t balance = std::clamp<std::int64_t>(owed - refund, 0, kMaxAmountMinor);
  return RefundSettlement{refund + returnedBefore, balance, refund - (owed - balance)};
}

CreditReceipt receiveCredit(std::int64_t paid, std::int64_t balance, std::int64_t paidBefore) {
  if (paid < 1 || paid > balance) {
    throw RuleError(QStringLiteral("Payment exceeds the outstanding balance."), 422);
  }
  return CreditReceipt{paid + paidBefore, balance - paid, paid == balance};
}

}  // namespace qb::rules
