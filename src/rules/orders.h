#pragma once

#include <QString>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "models/json.h"

// Pricing an order against the stored catalogue, checking its payments and settling it as a
// paid or a credit sale. Every refusal is a RuleError with the message the user sees.
namespace qb::rules {

// What the catalogue holds for the product of one order line.
struct StoredProduct {
  QString id;  // the stored id in text form
  QString name;
  bool archived = false;
  bool countPending = false;
  qint64 stockQuantity = 0;
  // The stored selling price in major units; not a number when the stored value is none.
  double sellingPrice = std::numeric_limits<double>::quiet_NaN();
};

// One cart line as the caller sent it, with the stored product it names.
struct OrderLine {
  std::optional<StoredProduct> product;  // none: no product has the line's id
  qint64 quantity = 1;
  double discountPercent = 0;
  double cartPrice = 0;  // the selling price the caller saw, major units
};

struct PricedLine {
  std::int64_t unitPrice = 0;  // minor units
  std::int64_t total = 0;      // after the line discount, minor units
};

struct PricedOrder {
  std::vector<PricedLine> lines;  // in line order
  qint64 itemCount = 0;
  std::int64_t listValue = 0;  // Σ unit price × quantity, minor units
  std::int64_t total = 0;      // after line and order discounts, minor units
  // Every discount given, line and order together.
  std::int64_t discountTotal() const { return listValue - total; }
};

// One line's total in minor units: `unitPrice` (minor units) × `quantity` less
// `discountPercent`, rounded half away from zero. The order total is the sum of these less the
// order discount (orderTotal), so a screen that adds them up shows what the engine charges.
// Refuses with "Enter a valid amount." when the result does not fit in 64 bits.
std::int64_t lineTotal(std::int64_t unitPrice, qint64 quantity, double discountPercent);

// The lines' sum (minor units) less the order discount, rounded half away from zero.
std::int64_t orderTotal(std::int64_t linesSum, double orderDiscount);

// Prices `lines` from the stored prices: each line's total is price × quantity less its own
// discount, the order total is the lines' sum less the order discount, each rounded half away
// from zero. Checks, in order: lines present and an order discount from 0 to 100 ("Add
// products and use a discount from 0 to 100%."), then per line the product ("Record not
// found."), a repeated or archived product, the quantity and the line discount ("Invalid or
// duplicate order item."), for a sale the stock ("Not enough stock for {name}."), the price
// the caller saw ("A price changed. Refresh the order before continuing."), and last an order
// whose list value exceeds the amount limit ("Enter a valid amount.").
PricedOrder priceOrder(const std::vector<OrderLine>& lines, double orderDiscount, bool isSale);

// The sum of a payments list in minor units ({"amount", "method" or "payment_method"}; none
// is 0). Each amount must be a number ("Enter valid numeric values."), within the amount
// limit ("Enter a valid amount.") and at least one minor unit, with a known method ("Choose a
// payment method and positive amount.").
std::int64_t paidAmount(const Json& payments);

// Whether `method` is a payment method the business takes.
bool isPaymentMethod(const QString& method);

struct Settlement {
  std::int64_t amountPaid = 0;  // minor units
  std::int64_t balanceDue = 0;  // minor units
  // "credit" while something is owed, else "paid" (a credit sale paid in full is paid).
  QString status;
};

// Cash the customer handed over for a sale paid in full, and the change given back.
struct CashTender {
  std::int64_t tendered = 0;  // minor units
  std::int64_t change = 0;    // minor units: tendered less the cash the sale keeps
};

// The cash handed over, from the "tendered" amounts carried by cash payments (whose "amount"
// is the cash the sale keeps); none when no payment carries one. A tendered amount must be a
// number within the amount limit, on a cash payment, and cover that payment's amount; change
// is given only on a sale that is not on credit and owes nothing. Refuses with "Cash handed
// over must cover the cash payment; change is given only on a sale paid in full." (422).
std::optional<CashTender> cashTender(const Json& payments, bool creditSale,
                                     std::int64_t balanceDue);

// The payments as a sale stores them: the same list without the "tendered" amounts, which
// the sale keeps in its own fields.
Json storedPayments(const Json& payments);

// Settles a sale of `total` with `paid` (both minor units): the payments must match the
// total, or, for a credit sale, stay below it with a customer name and a due date that reads
// as an ISO 8601 date or timestamp. Overpaying is refused even on credit. Refuses with
// "Payments must match the total, or select credit with a customer and due date.".
Settlement settleSale(std::int64_t total, std::int64_t paid, bool creditSale,
                      const QString& customerName, const std::optional<QString>& dueDate);

}  // namespace qb::rules
