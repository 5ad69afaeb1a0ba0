/*
 * Checks the order rules. priceOrder turns lines and discounts into totals in minor units or
 * refuses the order, paidAmount adds up a list of payments, and settleSale chooses between paid in
 * full and credit. Prices go in as doubles in major units and come back as integer pesewas. Every
 * refusal must match in message and code, and kAccepted marks inputs that must go through.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "rule_refusal.h"
#include "rules/orders.h"

namespace qb::test {
namespace {

using rules::OrderLine;
using rules::StoredProduct;

// A product with the given selling price and 1000 in stock by default; its name is "Item " plus
// the id, the name the stock refusal quotes.
StoredProduct product(const char* id, double price, qint64 stock = 1000) {
  StoredProduct stored;
  stored.id = QString::fromLatin1(id);
  stored.name = QStringLiteral("Item ") + stored.id;
  stored.stockQuantity = stock;
  stored.sellingPrice = price;
  return stored;
}

// The cart price defaults to the stored selling price, so no price change is seen unless seenAt
// alters it; a line without a product gets a cart price of 0 and is refused as not found.
OrderLine line(std::optional<StoredProduct> stored, qint64 quantity, double discount = 0) {
  OrderLine orderLine;
  orderLine.cartPrice = stored ? stored->sellingPrice : 0;
  orderLine.product = std::move(stored);
  orderLine.quantity = quantity;
  orderLine.discountPercent = discount;
  return orderLine;
}

// Expected results in minor units: one total per line in line order, then the order total and the
// discount total.
struct PricingCase {
  const char* name;
  std::vector<OrderLine> lines;
  double orderDiscount;
  std::vector<std::int64_t> lineTotals;
  std::int64_t total;
  std::int64_t discountTotal;
};

// gtest prints a parameter through PrintTo, so a failure names the case instead of dumping its
// bytes.
void PrintTo(const PricingCase& c, std::ostream* out) { *out << c.name; }

class PricingTest : public ::testing::TestWithParam<PricingCase> {};

TEST_P(PricingTest, PricesInMinorUnitsRoundingHalvesAwayFromZero) {
  const PricingCase& c = GetParam();
  // The third argument is the flag the refusal cases call isSale; every pricing case is a sale.
  const rules::PricedOrder order = rules::priceOrder(c.lines, c.orderDiscount, true);
  std::vector<std::int64_t> lineTotals;
  for (const rules::PricedLine& priced : order.lines) lineTotals.push_back(priced.total);
  EXPECT_EQ(lineTotals, c.lineTotals);
  EXPECT_EQ(order.total, c.total);
  // In every case below the discount total equals the list value less the total, e.g. 3950 − 3396
  // = 554.
  EXPECT_EQ(order.discountTotal(), c.discountTotal);
}

// First case traced: 12.50 is 1250, three units make 3750, less 10 % is 3375; adding the 200 line
// gives 3575. The half-pesewa cases show lines rounded first, then the order.
INSTANTIATE_TEST_SUITE_P(
    Orders, PricingTest,
    ::testing::Values(
        // 3575 × 0.95 = 3396.25: the order discount comes on top of the line discount.
        PricingCase{"line and order discount",
                    {line(product("1", 12.50), 3, 10), line(product("2", 2.00), 1)},
                    5,
                    {3375, 200},
                    3396,
                    554},
        PricingCase{"no discount", {line(product("1", 0.99), 7)}, 0, {693}, 693, 0},
        // 5 × 0.5 = 2.5 rounds up, 15 × 0.5 = 7.5 rounds up: halves go away from zero.
        PricingCase{"half a pesewa on a line",
                    {line(product("1", 0.05), 1, 50), line(product("2", 0.15), 1, 50)},
                    0,
                    {3, 8},
                    11,
                    9},
        // Lines 3 + 8 = 11, less 50 % = 5.5, rounds to 6.
        PricingCase{"half a pesewa on the order",
                    {line(product("1", 0.05), 1, 50), line(product("2", 0.15), 1, 50)},
                    50,
                    {3, 8},
                    6,
                    14},
        // 333 × 3 × (1 − 0.333) = 666.333: down to 666.
        PricingCase{"fractional percent", {line(product("1", 3.33), 3, 33.3)}, 0, {666}, 666, 333},
        PricingCase{"everything off", {line(product("1", 20), 2, 100)}, 0, {0}, 0, 4000},
        // The stored price counts after rounding to the pesewa: 9.999 sells at 10.00.
        PricingCase{"stored price rounds", {line(product("1", 9.999), 1)}, 100, {1000}, 0, 1000}));

// itemCount adds quantities (3 + 1 = 4) and listValue adds undiscounted line values (3 × 1250 +
// 200 = 3950); neither is touched by the line or order discount, and unitPrice is the selling
// price in pesewas.
TEST(OrderTotalsTest, CountItemsAndListValue) {
  const rules::PricedOrder order =
      rules::priceOrder({line(product("1", 12.50), 3, 10), line(product("2", 2.00), 1)}, 5, true);
  EXPECT_EQ(order.itemCount, 4);
  EXPECT_EQ(order.listValue, 3950);
  ASSERT_EQ(order.lines.size(), 2u);
  EXPECT_EQ(order.lines[0].unitPrice, 1250);
}

// isSale false is an estimate, which skips the stock checks but still refuses a changed price, as
// the cases below show.
struct OrderRefusalCase {
  const char* name;
  std::vector<OrderLine> lines;
  double orderDiscount;
  bool isSale;
  RuleRefusal expected;
};

void PrintTo(const OrderRefusalCase& c, std::ostream* out) { *out << c.name; }

class OrderRefusalTest : public ::testing::TestWithParam<OrderRefusalCase> {};

TEST_P(OrderRefusalTest, RefusesWithTheUsersMessage) {
  const OrderRefusalCase& c = GetParam();
  // The refusal from the call, message and code together, must equal the expected one; kAccepted
  // stands for a call that must go through.
  EXPECT_EQ(ruleRefusal([&] { rules::priceOrder(c.lines, c.orderDiscount, c.isSale); }),
            c.expected);
}

// Each helper copies the product and turns on one flag: an archived product is refused as an
// invalid item, and a pending stock count is refused as short of stock.
StoredProduct archived(StoredProduct stored) {
  stored.archived = true;
  return stored;
}

StoredProduct pending(StoredProduct stored) {
  stored.countPending = true;
  return stored;
}

// Changes only the price the cart showed, so cart and stored price disagree and the price check
// comes into play.
OrderLine seenAt(OrderLine orderLine, double cartPrice) {
  orderLine.cartPrice = cartPrice;
  return orderLine;
}

// Each refusal pairs the message shown to the user with a code: 422 for input that is out of range
// or malformed, 404 for an unknown record, 409 for a clash with stored stock or price.
const RuleRefusal kDiscount{"Add products and use a discount from 0 to 100%.", 422};
const RuleRefusal kItem{"Invalid or duplicate order item.", 422};
const RuleRefusal kNotFound{"Record not found.", 404};
const RuleRefusal kPrice{"A price changed. Refresh the order before continuing.", 409};
const RuleRefusal kAmount{"Enter a valid amount.", 422};
// Used to show that a discount or price that is not a number is refused rather than treated as in
// range.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An order discount of exactly 100 passes and anything above it is refused. 100,000,001 units is
// refused as an invalid item although 200,000,000 are in stock, so that refusal is not about
// stock. A cart price of 12.504 against 12.50 differs by 0.4 pesewa and passes, while 12.49 is a
// full pesewa off and is refused. For list value, 1,000,000 units at 100 passes and 1,500,000 goes
// over.
INSTANTIATE_TEST_SUITE_P(
    Orders, OrderRefusalTest,
    ::testing::Values(
        OrderRefusalCase{"no lines", {}, 0, true, kDiscount},
        OrderRefusalCase{
            "order discount above 100", {line(product("1", 1), 1)}, 100.5, true, kDiscount},
        OrderRefusalCase{
            "order discount not a number", {line(product("1", 1), 1)}, kNaN, true, kDiscount},
        OrderRefusalCase{"order discount of 100", {line(product("1", 1), 1)}, 100, true, kAccepted},
        OrderRefusalCase{"unknown product", {line(std::nullopt, 1)}, 0, true, kNotFound},
        OrderRefusalCase{"same product twice",
                         {line(product("1", 1), 1), line(product("1", 1), 2)},
                         0,
                         true,
                         kItem},
        OrderRefusalCase{"archived product", {line(archived(product("1", 1)), 1)}, 0, true, kItem},
        OrderRefusalCase{"no units", {line(product("1", 1), 0)}, 0, true, kItem},
        OrderRefusalCase{
            "too many units", {line(product("1", 1, 200'000'000), 100'000'001)}, 0, true, kItem},
        OrderRefusalCase{"negative line discount", {line(product("1", 1), 1, -1)}, 0, true, kItem},
        OrderRefusalCase{
            "line discount not a number", {line(product("1", 1), 1, kNaN)}, 0, true, kItem},
        // Lines are examined in order: a bad first line is reported before an unknown second.
        OrderRefusalCase{"bad line before unknown line",
                         {line(product("1", 1), 0), line(std::nullopt, 1)},
                         0,
                         true,
                         kItem},
        OrderRefusalCase{"short of stock",
                         {line(product("1", 1, 4), 5)},
                         0,
                         true,
                         {"Not enough stock for Item 1.", 409}},
        OrderRefusalCase{
            "short of stock on an estimate", {line(product("1", 1, 4), 5)}, 0, false, kAccepted},
        OrderRefusalCase{"stock count pending",
                         {line(pending(product("1", 1, 50)), 1)},
                         0,
                         true,
                         {"Not enough stock for Item 1.", 409}},
        // Stock is checked before the price.
        OrderRefusalCase{"short of stock and a price change",
                         {seenAt(line(product("1", 1, 0), 1), 2)},
                         0,
                         true,
                         {"Not enough stock for Item 1.", 409}},
        OrderRefusalCase{
            "price changed", {seenAt(line(product("1", 12.50), 1), 12.49)}, 0, true, kPrice},
        OrderRefusalCase{"price changed on an estimate",
                         {seenAt(line(product("1", 12.50), 1), 12.60)},
                         0,
                         false,
                         kPrice},
        OrderRefusalCase{"under half a pesewa is no change",
                         {seenAt(line(product("1", 12.50), 1), 12.504)},
                         0,
                         true,
                         kAccepted},
        OrderRefusalCase{
            "stored price unreadable", {seenAt(line(product("1", kNaN), 1), 1)}, 0, true, kAmount},
        // A 100 % discount keeps the total at 0, but the stored discount would be beyond
        // what any report can read back.
        OrderRefusalCase{"list value above the limit",
                         {line(product("1", 100, 2'000'000), 1'500'000, 100)},
                         0,
                         true,
                         kAmount},
        OrderRefusalCase{"list value at the limit",
                         {line(product("1", 100, 2'000'000), 1'000'000, 100)},
                         0,
                         true,
                         kAccepted}));

// One payment object with its method under "payment_method"; the amount may be any JSON value, so
// bad amounts can be tried.
Json payment(const char* method, Json amount) {
  return Json{{"payment_method", method}, {"amount", std::move(amount)}};
}

struct PaymentCase {
  const char* name;
  Json payments;
  RuleRefusal expected;
  std::int64_t paid;
};

void PrintTo(const PaymentCase& c, std::ostream* out) { *out << c.name; }

class PaymentsTest : public ::testing::TestWithParam<PaymentCase> {};

TEST_P(PaymentsTest, AddsValidPaymentsInMinorUnits) {
  const PaymentCase& c = GetParam();
  // Starts at −1 so a refused call leaves a value that cannot pass for a sum; the sum is compared
  // only when the case is accepted.
  std::int64_t paid = -1;
  EXPECT_EQ(ruleRefusal([&] { paid = rules::paidAmount(c.payments); }), c.expected);
  if (c.expected == kAccepted) {
    EXPECT_EQ(paid, c.paid);
  }
}

const RuleRefusal kChoose{"Choose a payment method and positive amount.", 422};
const RuleRefusal kNumeric{"Enter valid numeric values.", 422};

// Traces: 23.96 + 10 = 33.96, or 3396 pesewas, and four methods at 1 each make 400. " 12.5 " is
// accepted despite its spaces as 1250. A "method" key is read ahead of "payment_method", so cash
// wins over cheque, which is refused on its own. No value and an empty list both pay 0. One pesewa
// over 100,000,000 is refused as an invalid amount.
INSTANTIATE_TEST_SUITE_P(
    Payments, PaymentsTest,
    ::testing::Values(
        PaymentCase{"none", Json(), kAccepted, 0},
        PaymentCase{"empty list", Json::array(), kAccepted, 0},
        PaymentCase{"momo and cash", Json::array({payment("momo", 23.96), payment("cash", 10)}),
                    kAccepted, 3396},
        PaymentCase{"every method",
                    Json::array({payment("card", 1), payment("bank", 1), payment("mobile_money", 1),
                                 payment("bank_transfer", 1)}),
                    kAccepted, 400},
        PaymentCase{"amount as text", Json::array({payment("cash", " 12.5 ")}), kAccepted, 1250},
        PaymentCase{
            "\"method\" before \"payment_method\"",
            Json::array({{{"method", "cash"}, {"payment_method", "cheque"}, {"amount", 5}}}),
            kAccepted, 500},
        PaymentCase{"amount that is not a number", Json::array({payment("cash", "ten")}), kNumeric,
                    0},
        PaymentCase{"amount true", Json::array({payment("cash", true)}), kNumeric, 0},
        PaymentCase{"missing amount", Json::array({Json{{"payment_method", "cash"}}}), kNumeric, 0},
        PaymentCase{"negative amount", Json::array({payment("cash", -1)}), kAmount, 0},
        PaymentCase{"amount above the limit", Json::array({payment("cash", 100'000'000.01)}),
                    kAmount, 0},
        PaymentCase{"zero amount", Json::array({payment("cash", 0)}), kChoose, 0},
        PaymentCase{"under half a pesewa", Json::array({payment("cash", 0.004)}), kChoose, 0},
        PaymentCase{"a cheque", Json::array({payment("cheque", 5)}), kChoose, 0},
        PaymentCase{"not a list", Json{{"amount", 5}}, kChoose, 0},
        // Each payment is checked whole before the next one.
        PaymentCase{"zero then text", Json::array({payment("cash", 0), payment("cash", "x")}),
                    kChoose, 0}));

// status and balance, the balance due in pesewas, are compared only when the case is accepted.
struct SettlementCase {
  const char* name;
  std::int64_t total;
  std::int64_t paid;
  bool credit;
  const char* customer;
  std::optional<QString> dueDate;
  RuleRefusal expected;
  const char* status;
  std::int64_t balance;
};

void PrintTo(const SettlementCase& c, std::ostream* out) { *out << c.name; }

class SettlementTest : public ::testing::TestWithParam<SettlementCase> {};

TEST_P(SettlementTest, PaysInFullOrRecordsCredit) {
  const SettlementCase& c = GetParam();
  rules::Settlement settlement;
  EXPECT_EQ(ruleRefusal([&] {
              // settleSale takes the total and the amount paid in pesewas, whether credit was
              // chosen, the customer and an optional due date.
              settlement = rules::settleSale(c.total, c.paid, c.credit,
                                             QString::fromUtf8(c.customer), c.dueDate);
            }),
            c.expected);
  if (c.expected != kAccepted) return;
  EXPECT_EQ(settlement.status, QString::fromLatin1(c.status));
  EXPECT_EQ(settlement.amountPaid, c.paid);
  EXPECT_EQ(settlement.balanceDue, c.balance);
}

// One message covers every way a sale fails to settle, from wrong payment to a missing customer or
// unusable due date.
const RuleRefusal kMustMatch{
    "Payments must match the total, or select credit with a customer and due date.", 422};

// On credit the balance is the total less what was paid, 3396 − 1000 = 2396, and credit paid in
// full settles as paid with no balance. Paying more than the total is refused with or without
// credit, and underpaying without credit is refused even with a customer and date. A customer of
// only spaces counts as none, and the due date must be a real calendar day given as a date or a
// full timestamp.
INSTANTIATE_TEST_SUITE_P(
    Settlements, SettlementTest,
    ::testing::Values(
        SettlementCase{"paid exactly", 3396, 3396, false, "", std::nullopt, kAccepted, "paid", 0},
        SettlementCase{"nothing to pay", 0, 0, false, "", std::nullopt, kAccepted, "paid", 0},
        SettlementCase{"underpaid", 3396, 1000, false, "Kofi", QStringLiteral("2024-04-01"),
                       kMustMatch, "", 0},
        SettlementCase{"overpaid", 3396, 3397, false, "", std::nullopt, kMustMatch, "", 0},
        SettlementCase{"overpaid on credit", 3396, 3397, true, "Kofi", QStringLiteral("2024-04-01"),
                       kMustMatch, "", 0},
        SettlementCase{"credit with a due date", 3396, 1000, true, "Kofi",
                       QStringLiteral("2024-04-01"), kAccepted, "credit", 2396},
        SettlementCase{"credit with a due timestamp", 3396, 0, true, "Kofi",
                       QStringLiteral("2024-04-01T12:00:00Z"), kAccepted, "credit", 3396},
        SettlementCase{"credit paid in full is paid", 3396, 3396, true, "Kofi",
                       QStringLiteral("2024-04-01"), kAccepted, "paid", 0},
        SettlementCase{"credit without a customer", 3396, 1000, true, "   ",
                       QStringLiteral("2024-04-01"), kMustMatch, "", 0},
        SettlementCase{"credit without a due date", 3396, 1000, true, "Kofi", std::nullopt,
                       kMustMatch, "", 0},
        SettlementCase{"credit with a day that does not exist", 3396, 1000, true, "Kofi",
                       QStringLiteral("2024-02-30"), kMustMatch, "", 0},
        SettlementCase{"credit with words for a date", 3396, 1000, true, "Kofi",
                       QStringLiteral("next Friday"), kMustMatch, "", 0}));

}  // namespace
}  // namespace qb::test
