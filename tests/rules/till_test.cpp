/*
 * Checks the till rules in pesewas. tillPayment splits a sale total among MoMo, cash kept and
 * change, and reports any balance. cashTender reads the handed-over cash from a payments list and
 * gives nothing when none was sent. storedPayments strips tendered amounts before payments are
 * kept. Refusals are compared as RuleRefusal values, and each TenderCase row pairs an expected
 * result with the refusal that replaces it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "rule_refusal.h"
#include "rules/orders.h"
#include "rules/till.h"

namespace qb::test {
namespace {

// All amounts are in pesewas; a negative balance means more was paid than the total.
struct TillCase {
  const char* name;
  std::int64_t total, momo, tendered;
  bool credit;
  std::int64_t cash, change, balance;
};

void PrintTo(const TillCase& c, std::ostream* out) { *out << c.name; }

class TillPaymentTest : public ::testing::TestWithParam<TillCase> {};

TEST_P(TillPaymentTest, CashAboveWhatIsDueBecomesChange) {
  const TillCase& c = GetParam();
  const rules::TillPayment till = rules::tillPayment(c.total, c.momo, c.tendered, c.credit);
  EXPECT_EQ(till.cash, c.cash);
  EXPECT_EQ(till.change, c.change);
  EXPECT_EQ(till.balance, c.balance);
  EXPECT_EQ(till.tendered, c.tendered);
  // What the sale keeps never exceeds the total once change is given.
  if (till.change > 0) {
    EXPECT_EQ(till.momo + till.cash, c.total);
  }
}

// With 10000 of a 12500 total paid by MoMo, 2500 is due, so 3000 tendered keeps 2500 and gives 500
// change. Change appears only in rows where MoMo is below the total and the sale is not on credit.
// In other rows the cash is kept whole, and the balance can go negative, as in 12500 − 13000 − 100
// = −600.
INSTANTIATE_TEST_SUITE_P(
    Till, TillPaymentTest,
    ::testing::Values(TillCase{"exact cash", 12500, 0, 12500, false, 12500, 0, 0},
                      TillCase{"cash 130 on 125", 12500, 0, 13000, false, 12500, 500, 0},
                      TillCase{"MoMo part, cash over", 12500, 10000, 3000, false, 2500, 500, 0},
                      TillCase{"MoMo over the total", 12500, 13000, 0, false, 0, 0, -500},
                      TillCase{"MoMo over with cash", 12500, 13000, 100, false, 100, 0, -600},
                      TillCase{"MoMo alone pays it", 12500, 12500, 0, false, 0, 0, 0},
                      TillCase{"short", 12500, 0, 3000, false, 3000, 0, 9500},
                      TillCase{"over on credit", 12500, 0, 13000, true, 13000, 0, -500},
                      TillCase{"part on credit", 12500, 0, 3000, true, 3000, 0, 9500},
                      TillCase{"nothing to pay", 0, 0, 500, false, 500, 0, -500}));

// expected is empty when cashTender should give no result, either because nothing was tendered or
// because it refuses.
struct TenderCase {
  const char* name;
  Json payments;
  bool credit;
  std::int64_t balance;
  std::optional<rules::CashTender> expected;
  RuleRefusal refusal;
};

void PrintTo(const TenderCase& c, std::ostream* out) { *out << c.name; }

class CashTenderTest : public ::testing::TestWithParam<TenderCase> {};

TEST_P(CashTenderTest, TakesTenderedCashOnlyOnSalesPaidInFull) {
  const TenderCase& c = GetParam();
  std::optional<rules::CashTender> tender;
  // Through a local: GCC may build a returned optional straight into the variable assigned,
  // so a rule that throws after filling its result would leave `tender` set (seen with
  // MinGW's GCC 12).
  EXPECT_EQ(ruleRefusal([&] {
              const std::optional<rules::CashTender> result =
                  rules::cashTender(c.payments, c.credit, c.balance);
              tender = result;
            }),
            c.refusal);
  // ASSERT stops the test on a mismatch, so c.expected is dereferenced below only when it holds a
  // value.
  ASSERT_EQ(tender.has_value(), c.expected.has_value());
  if (tender) {
    EXPECT_EQ(tender->tendered, c.expected->tendered);
    EXPECT_EQ(tender->change, c.expected->change);
  }
}

// One message covers every refused tender: too little cash, a tendered amount on a non-cash
// payment, a credit sale, or a balance still owed.
const RuleRefusal kTenderRefused{
    QStringLiteral("Cash handed over must cover the cash payment; change is given only on a "
                   "sale paid in full."),
    422};

// Builds a cash payment in cedi; a null tendered leaves the key out.
Json cash(double amount, Json tendered) {
  Json payment = {{"payment_method", "cash"}, {"amount", amount}};
  if (!tendered.is_null()) payment["tendered"] = std::move(tendered);
  return payment;
}

// Results come back in pesewas, so 130 tendered on 125 gives {13000, 500}. A "method" key works
// like "payment_method". Tendered text that reads as a number, such as "30.00", is accepted, while
// "lots" and a negative number are refused with their own messages.
INSTANTIATE_TEST_SUITE_P(
    Till, CashTenderTest,
    ::testing::Values(
        TenderCase{"none carried", Json::array({cash(125, nullptr)}), false, 0, std::nullopt, {}},
        TenderCase{"cash 130 on 125",
                   Json::array({cash(125, 130)}),
                   false,
                   0,
                   rules::CashTender{13000, 500},
                   {}},
        TenderCase{"as text, \"method\" key",
                   Json::array({Json{{"method", "cash"}, {"amount", 25}, {"tendered", "30.00"}}}),
                   false,
                   0,
                   rules::CashTender{3000, 500},
                   {}},
        TenderCase{"exactly the amount",
                   Json::array({cash(125, 125)}),
                   false,
                   0,
                   rules::CashTender{12500, 0},
                   {}},
        TenderCase{"below the amount", Json::array({cash(125, 120)}), false, 0, std::nullopt,
                   kTenderRefused},
        TenderCase{
            "on Mobile Money",
            Json::array({Json{{"payment_method", "momo"}, {"amount", 125}, {"tendered", 130}}}),
            false, 0, std::nullopt, kTenderRefused},
        TenderCase{"change on a credit sale", Json::array({cash(50, 60)}), true, 7500, std::nullopt,
                   kTenderRefused},
        TenderCase{"change while something is owed", Json::array({cash(50, 60)}), false, 7500,
                   std::nullopt, kTenderRefused},
        TenderCase{"not a number",
                   Json::array({cash(125, "lots")}),
                   false,
                   0,
                   std::nullopt,
                   {QStringLiteral("Enter valid numeric values."), 422}},
        TenderCase{"negative",
                   Json::array({cash(125, -130)}),
                   false,
                   0,
                   std::nullopt,
                   {QStringLiteral("Enter a valid amount."), 422}}));

// Only tendered is removed from each payment, and order and other fields are kept; a null list
// becomes an empty array.
TEST(StoredPaymentsTest, DropsOnlyTheTenderedAmounts) {
  const Json sent = Json::array({Json{{"payment_method", "momo"}, {"amount", 100}}, cash(25, 30)});
  EXPECT_EQ(rules::storedPayments(sent), Json::parse(R"([{"payment_method":"momo","amount":100},
                            {"payment_method":"cash","amount":25}])"));
  EXPECT_EQ(rules::storedPayments(nullptr), Json::array());
}

}  // namespace
}  // namespace qb::test
