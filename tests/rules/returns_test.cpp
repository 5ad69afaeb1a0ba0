/*
 * Checks the return and credit rules. refundShare prices the returned part of a line in pesewas
 * after the order discount. returnUnits, checkReturnRequest and returnedItemIndex vet what a
 * return asks for. settleRefund sets a refund against any balance still owed, and receiveCredit
 * takes a payment towards that balance. Refusals are compared as message and status pairs through
 * ruleRefusal, where kAccepted means nothing was thrown.
 */
#include <gtest/gtest.h>

#include "rule_refusal.h"
#include "rules/returns.h"

namespace qb::test {
namespace {

// Amounts are in pesewas: the refund for part of whole units of a line worth lineTotal, with
// orderDiscount as a percentage off the order.
struct RefundCase {
  const char* name;
  std::int64_t lineTotal;
  std::int64_t part;
  std::int64_t whole;
  double orderDiscount;
  std::int64_t refund;
};

void PrintTo(const RefundCase& c, std::ostream* out) { *out << c.name; }

class RefundShareTest : public ::testing::TestWithParam<RefundCase> {};

TEST_P(RefundShareTest, RefundsTheLinesShareOfTheOrderTotal) {
  const RefundCase& c = GetParam();
  EXPECT_EQ(rules::refundShare(c.lineTotal, c.part, c.whole, c.orderDiscount), c.refund);
}

// Without a discount, 1000 × 1 ÷ 3 = 333.33 gives 333, and a 100% discount leaves nothing. In the
// last row, lineTotal × part is just under 10^18, inside 64 bits, and taking 0.01% off gives
// 9'998'999'900.01, which rounds to 9'998'999'900.
INSTANTIATE_TEST_SUITE_P(
    Returns, RefundShareTest,
    ::testing::Values(
        // 3375 × 1 ÷ 3 × 0.95 = 1068.75.
        RefundCase{"one of three units", 3375, 1, 3, 5, 1069},
        // 3375 × 2 ÷ 3 × 0.95 = 2137.5: each return is rounded on its own, so the line's
        // refunds (1069 + 2138 = 3207) pass its share of the order total (3206.25) by one.
        RefundCase{"the other two later", 3375, 2, 3, 5, 2138},
        RefundCase{"the whole line at once", 3375, 3, 3, 5, 3206},
        // Exactly 110.5 in integers, 110.4999… in doubles.
        RefundCase{"an exact half that doubles miss", 136, 5, 6, 2.5, 111},
        RefundCase{"no order discount", 1000, 1, 3, 0, 333},
        RefundCase{"everything off the order", 1000, 1, 1, 100, 0},
        // Discounts with more than two decimals are computed in doubles: 999 × 0.66667.
        RefundCase{"fine-grained discount", 999, 1, 1, 33.333, 666},
        RefundCase{"the largest line", 10'000'000'000, 99'999'999, 100'000'000, 0.01,
                   9'998'999'900}));

// quantity is a double so fractional and negative requests can be sent. sold and returned count
// the units on the line, and repeated marks a product already named earlier in the same request.
struct ReturnUnitsCase {
  const char* name;
  double quantity;
  qint64 sold;
  qint64 returned;
  bool repeated;
  RuleRefusal expected;
};

void PrintTo(const ReturnUnitsCase& c, std::ostream* out) { *out << c.name; }

class ReturnUnitsTest : public ::testing::TestWithParam<ReturnUnitsCase> {};

TEST_P(ReturnUnitsTest, TakesBackOnlyWholeUnitsThatAreLeft) {
  const ReturnUnitsCase& c = GetParam();
  // Starts at -1 so that an accepted row proves returnUnits set the value.
  qint64 units = -1;
  EXPECT_EQ(
      ruleRefusal([&] { units = rules::returnUnits(c.quantity, c.sold, c.returned, c.repeated); }),
      c.expected);
  if (c.expected == kAccepted) {
    EXPECT_EQ(units, static_cast<qint64>(c.quantity));
  }
}

const RuleRefusal kInvalid{"Invalid return quantity.", 422};

// Only a whole, positive count within what is left is accepted. With 2 sold and 1 returned, a
// request for 1 fits and a request for 2 does not. A repeated product is refused even when units
// remain.
INSTANTIATE_TEST_SUITE_P(
    Returns, ReturnUnitsTest,
    ::testing::Values(ReturnUnitsCase{"all that is left", 1, 2, 1, false, kAccepted},
                      ReturnUnitsCase{"more than is left", 2, 2, 1, false, kInvalid},
                      ReturnUnitsCase{"a fraction", 1.5, 3, 0, false, kInvalid},
                      ReturnUnitsCase{"none", 0, 3, 0, false, kInvalid},
                      ReturnUnitsCase{"negative", -1, 3, 0, false, kInvalid},
                      ReturnUnitsCase{"the same product twice", 1, 3, 0, true, kInvalid},
                      ReturnUnitsCase{"everything at once", 3, 3, 0, false, kAccepted}));

TEST(ReturnRequestTest, NeedsLinesNamingTheSalesItems) {
  const RuleRefusal select{"Select items to return.", 422};
  // An empty array and an object that is not an array get the same refusal, while one line with no
  // fields is accepted by this check.
  EXPECT_EQ(ruleRefusal([] { rules::checkReturnRequest(Json::array()); }), select);
  EXPECT_EQ(ruleRefusal([] { rules::checkReturnRequest(Json::object()); }), select);
  EXPECT_EQ(ruleRefusal([] { rules::checkReturnRequest(Json::array({Json::object()})); }),
            kAccepted);

  // product_id matches whether it is stored as the number 4 or the text "7", and the result is the
  // line's position in the items.
  const Json items = Json::parse(R"([{"product_id": 4}, {"product_id": "7"}])");
  EXPECT_EQ(rules::returnedItemIndex(items, QStringLiteral("4")), 0u);
  EXPECT_EQ(rules::returnedItemIndex(items, QStringLiteral("7")), 1u);
  const RuleRefusal notOnSale{"This product is not on the sale.", 422};
  EXPECT_EQ(ruleRefusal([&] { rules::returnedItemIndex(items, QStringLiteral("5")); }), notOnSale);
  // A null items value gives the same refusal as an unknown product.
  EXPECT_EQ(ruleRefusal([] { rules::returnedItemIndex(Json(), QStringLiteral("4")); }), notOnSale);
}

// Amounts are in pesewas: refund is this return's amount, returnedBefore is what earlier returns
// already refunded, and owed is what is still due on the sale.
struct RefundSettlementCase {
  const char* name;
  std::int64_t refund;
  std::int64_t returnedBefore;
  std::int64_t owed;
  rules::RefundSettlement expected;
};

void PrintTo(const RefundSettlementCase& c, std::ostream* out) { *out << c.name; }

class RefundSettlementTest : public ::testing::TestWithParam<RefundSettlementCase> {};

TEST_P(RefundSettlementTest, CancelsWhatIsOwedBeforePayingOut) {
  const RefundSettlementCase& c = GetParam();
  const rules::RefundSettlement settled = rules::settleRefund(c.refund, c.returnedBefore, c.owed);
  EXPECT_EQ(settled.returnedAmount, c.expected.returnedAmount);
  EXPECT_EQ(settled.balanceDue, c.expected.balanceDue);
  EXPECT_EQ(settled.paidOut, c.expected.paidOut);
}

// A 500 refund against 2000 owed only lowers the balance to 1500 and pays nothing out. A 2500
// refund against 2000 clears the balance and pays out 500. returnedAmount adds onto earlier
// returns, so 1069 + 2138 = 3207.
INSTANTIATE_TEST_SUITE_P(
    Returns, RefundSettlementTest,
    ::testing::Values(RefundSettlementCase{"paid sale", 1069, 0, 0, {1069, 0, 1069}},
                      RefundSettlementCase{"second return adds up", 2138, 1069, 0, {3207, 0, 2138}},
                      RefundSettlementCase{"credit above the refund", 500, 0, 2000, {500, 1500, 0}},
                      RefundSettlementCase{
                          "refund above the credit", 2500, 0, 2000, {2500, 0, 500}}));

// paid and balance are in pesewas; paidInFull is what the receipt should report.
struct CreditCase {
  const char* name;
  std::int64_t paid;
  std::int64_t balance;
  RuleRefusal expected;
  bool paidInFull;
};

void PrintTo(const CreditCase& c, std::ostream* out) { *out << c.name; }

class CreditPaymentTest : public ::testing::TestWithParam<CreditCase> {};

TEST_P(CreditPaymentTest, TakesAtMostTheBalance) {
  const CreditCase& c = GetParam();
  // 1000 is what was already paid on the sale, so an accepted 500 gives amountPaid 1500 and leaves
  // 2396 − 500 = 1896.
  rules::CreditReceipt receipt;
  EXPECT_EQ(ruleRefusal([&] { receipt = rules::receiveCredit(c.paid, c.balance, 1000); }),
            c.expected);
  // A refused payment leaves the receipt default-built, so its fields are not checked.
  if (c.expected != kAccepted) return;
  EXPECT_EQ(receipt.amountPaid, 1000 + c.paid);
  EXPECT_EQ(receipt.balanceDue, c.balance - c.paid);
  EXPECT_EQ(receipt.paidInFull, c.paidInFull);
}

const RuleRefusal kExceeds{"Payment exceeds the outstanding balance.", 422};

// A payment must be positive and no more than the balance: 2496 is over by 100 pesewas, and any
// payment on a zero balance is refused with the same message.
INSTANTIATE_TEST_SUITE_P(
    Credit, CreditPaymentTest,
    ::testing::Values(CreditCase{"part of the balance", 500, 2396, kAccepted, false},
                      CreditCase{"exactly the balance", 2396, 2396, kAccepted, true},
                      CreditCase{"one cedi more", 2496, 2396, kExceeds, false},
                      CreditCase{"nothing (an empty list)", 0, 2396, kExceeds, false},
                      CreditCase{"on a settled sale", 100, 0, kExceeds, false}));

}  // namespace
}  // namespace qb::test
