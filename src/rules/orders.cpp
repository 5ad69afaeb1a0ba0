/*
 * Prices cart lines against stored products in integer minor units, then checks payments and
 * settles the sale. priceOrder validates every line while summing and applies the order discount
 * to the sum of discounted line totals; paidAmount, cashTender and settleSale then judge the
 * payments against that total. Amounts pass through minorUnits and checked addition, so
 * out-of-range values surface as RuleError, not wrapped numbers.
 */
#include "rules/orders.h"

#include <set>

#include "models/coercion.h"
#include "rules/money.h"
#include "rules/rule_error.h"

namespace qb::rules {

namespace {

// Empty text when neither field is present, which isPaymentMethod never accepts.
QString methodOf(const Json& payment) {
  // "method" wins over the store's "payment_method" when both are there.
  const Json& method = detail::member(payment, "method");
  const Json& fallback = detail::member(payment, "payment_method");
  return detail::present(method)     ? detail::textForm(method)
         : detail::present(fallback) ? detail::textForm(fallback)
                                     : QString();
}

}  // namespace

// Example: 250 minor units × 3 at 10 % is 750 × 0.9 = 675.
std::int64_t lineTotal(std::int64_t unitPrice, qint64 quantity, double discountPercent) {
  // At most 10^10 minor units times 10^8 units: exact enough in a double and within 64 bits.
  return discounted(static_cast<double>(unitPrice) * static_cast<double>(quantity),
                    discountPercent);
}

// Example: lines summing 1001 at 50 % give 500.5, rounded to 501.
std::int64_t orderTotal(std::int64_t linesSum, double orderDiscount) {
  return discounted(static_cast<double>(linesSum), orderDiscount);
}

PricedOrder priceOrder(const std::vector<OrderLine>& lines, double orderDiscount, bool isSale) {
  // Checked before any line, so an empty cart never reaches the per-line messages.
  if (lines.empty() || !isPercent(orderDiscount)) {
    throw RuleError(QStringLiteral("Add products and use a discount from 0 to 100%."), 422);
  }
  PricedOrder order;
  order.lines.reserve(lines.size());
  // Ids already seen in this order; a second line for the same product is refused, not merged.
  std::set<QString> seen;
  std::int64_t linesSum = 0;
  for (const OrderLine& line : lines) {
    if (!line.product) throw RuleError(QStringLiteral("Record not found."), 404);
    const StoredProduct& stored = *line.product;
    if (!seen.insert(stored.id).second || stored.archived || line.quantity < 1 ||
        line.quantity > kMaxQuantity || !isPercent(line.discountPercent)) {
      throw RuleError(QStringLiteral("Invalid or duplicate order item."), 422);
    }
    // Only a sale checks stock, and a product whose count is pending is refused whatever the
    // quantity.
    if (isSale && (stored.countPending || stored.stockQuantity < line.quantity)) {
      throw RuleError(QStringLiteral("Not enough stock for %1.").arg(stored.name), 409);
    }
    // A stored price of NaN (none stored) or one above the limit fails here with "Enter a valid
    // amount.".
    const std::int64_t price = minorUnits(stored.sellingPrice);
    // Half a minor unit or less is no change: both sides are compared after rounding.
    if (minorUnits(line.cartPrice) != price) {
      throw RuleError(QStringLiteral("A price changed. Refresh the order before continuing."), 409);
    }
    // Cannot overflow: price is at most 10^10 minor units and quantity at most 10^8, so the
    // product stays within 10^18.
    const std::int64_t gross = price * line.quantity;
    const std::int64_t total = lineTotal(price, line.quantity, line.discountPercent);
    order.lines.push_back(PricedLine{price, total});
    order.itemCount += line.quantity;
    order.listValue = addAmounts(order.listValue, gross);
    linesSum = addAmounts(linesSum, total);
  }
  // Every amount stored with the order must read back through the input bound (a 100 %
  // discount keeps the total at 0 while the discount grows without limit).
  if (order.listValue > kMaxAmountMinor) {
    throw RuleError(QStringLiteral("Enter a valid amount."), 422);
  }
  // The order discount applies to the discounted line totals, not the list value: line totals 900
  // and 100 at a 10 % order discount give 900.
  order.total = orderTotal(linesSum, orderDiscount);
  return order;
}

bool isPaymentMethod(const QString& method) {
  static const std::set<QString> methods = {"cash", "momo",         "card",
                                            "bank", "mobile_money", "bank_transfer"};
  // Matching is exact and case-sensitive; short and long names such as "momo" and "mobile_money"
  // are both listed.
  return methods.contains(method);
}

std::int64_t paidAmount(const Json& payments) {
  // A null list means nothing paid; any other value that is not an array is refused.
  if (payments.is_null()) return 0;
  const QString refusal = QStringLiteral("Choose a payment method and positive amount.");
  if (!payments.is_array()) throw RuleError(refusal, 422);
  std::int64_t paid = 0;
  for (const Json& payment : payments) {
    // A missing or non-numeric amount fails inside number() with its own message before the method
    // is looked at.
    const std::int64_t amount = minorUnits(number(detail::member(payment, "amount")));
    if (amount < 1 || !isPaymentMethod(methodOf(payment))) throw RuleError(refusal, 422);
    paid = addAmounts(paid, amount);
  }
  return paid;
}

std::optional<CashTender> cashTender(const Json& payments, bool creditSale,
                                     std::int64_t balanceDue) {
  // Anything that is not an array, null included, carries no tender.
  if (!payments.is_array()) return std::nullopt;
  const RuleError refusal(QStringLiteral("Cash handed over must cover the cash payment; change "
                                         "is given only on a sale paid in full."),
                          422);
  std::optional<CashTender> cash;
  for (const Json& payment : payments) {
    const Json& tendered = detail::member(payment, "tendered");
    // Payments without "tendered" are skipped, so a non-cash payment passes as long as it carries
    // none.
    if (!detail::present(tendered)) continue;
    if (methodOf(payment) != QLatin1String("cash")) throw refusal;
    const std::int64_t handed = minorUnits(number(tendered));
    const std::int64_t kept = minorUnits(number(detail::member(payment, "amount")));
    // Example: 50.00 handed over for a 42.50 cash payment gives 5000 and 4250 minor units, adding
    // 750 to the change.
    if (handed < kept) throw refusal;
    if (!cash) cash.emplace();
    cash->tendered = addAmounts(cash->tendered, handed);
    cash->change = addAmounts(cash->change, handed - kept);
  }
  // Change is judged over all cash payments together: any positive change is refused on a credit
  // sale or one still owing.
  if (cash && cash->change > 0 && (creditSale || balanceDue != 0)) throw refusal;
  return cash;
}

Json storedPayments(const Json& payments) {
  if (!payments.is_array()) return Json::array();
  Json stored = payments;
  for (Json& payment : stored) {
    // Only object entries lose the field; other entries are kept as they are.
    if (payment.is_object()) payment.erase("tendered");
  }
  return stored;
}

Settlement settleSale(std::int64_t total, std::int64_t paid, bool creditSale,
                      const QString& customerName, const std::optional<QString>& dueDate) {
  // Example: with total 1000, paid 1000 passes either way, paid 600 only on credit, and paid 1200
  // never.
  bool accepted = paid <= total && (paid == total || creditSale);
  if (creditSale) {
    accepted = accepted && !customerName.trimmed().isEmpty() && dueDate &&
               detail::parseIso8601(*dueDate).has_value();
  }
  if (!accepted) {
    throw RuleError(QStringLiteral("Payments must match the total, or select credit with a "
                                   "customer and due date."),
                    422);
  }
  // A credit sale paid in full gets a balance of 0 and the status "paid".
  return Settlement{paid, total - paid,
                    paid < total ? QStringLiteral("credit") : QStringLiteral("paid")};
}

}  // namespace qb::rules
