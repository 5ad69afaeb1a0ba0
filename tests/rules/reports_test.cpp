/*
 * Checks the reporting rules against fixed UTC instants. reportWindowStart turns a period name and
 * a moment into the first instant of its window. storedStamp and readStoredStamp convert instants
 * to and from the zone-less text that sales carry. summarizeSales and endOfDay total a JSON array
 * of sales from a given start. The sale and item helpers build that JSON, so each test states only
 * the fields it needs. Summary figures are doubles in cedi, while EndOfDay figures are whole
 * pesewas, and refusals surface as RuleError seen through ruleRefusal.
 */
#include <gtest/gtest.h>

#include <QTimeZone>
#include <cmath>
#include <string>

#include "rule_refusal.h"
#include "rules/reports.h"
#include "rules/stamps.h"

namespace qb::test {
namespace {

// Builds a UTC QDateTime; the time parts default to zero, so utc(2024, 3, 1) is midnight at the
// start of 1 March.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              int ms = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

// One table row: the period text passed exactly as written, the moment asked about, and the window
// start the rule must return; name only labels the row.
struct WindowCase {
  const char* name;
  const char* period;
  QDateTime now;
  QDateTime start;
};

// Lets GoogleTest show a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class WindowStartTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowStartTest, StartsAtTheUtcBoundaryOfThePeriod) {
  const WindowCase& c = GetParam();
  const QDateTime start = rules::reportWindowStart(QString::fromLatin1(c.period), c.now);
  // Prints the start with milliseconds, since several rows differ from their neighbours only in
  // the last millisecond.
  EXPECT_EQ(start, c.start) << start.toString(Qt::ISODateWithMs).toStdString();
  // QDateTime equality compares instants, so the check above would also pass for a start carrying
  // another zone; this check pins the result to UTC.
  EXPECT_EQ(start.timeSpec(), Qt::UTC);
}

// 2024-03-01 01:30 at +02:00 is still 29 February in UTC.
const QDateTime kEarlyInAccra2 = QDateTime(QDate(2024, 3, 1), QTime(1, 30), QTimeZone(2 * 3600));

// Week and weekly step back exactly 7 days and keep the time, so 8 March 10:15 gives 1 March
// 10:15. Month and monthly give the first of the month, and year gives 1 January. Daily, an empty
// period and an unknown spelling such as Weekly all give midnight of the same day. The last two
// rows show that the day and the month are taken in UTC.
INSTANTIATE_TEST_SUITE_P(
    Reports, WindowStartTest,
    ::testing::Values(
        WindowCase{"week is a rolling 7 days", "week", utc(2024, 3, 8, 10, 15),
                   utc(2024, 3, 1, 10, 15)},
        WindowCase{"weekly across a month end", "weekly", utc(2024, 3, 3, 0, 0, 0, 1),
                   utc(2024, 2, 25, 0, 0, 0, 1)},
        WindowCase{"month at its first instant", "month", utc(2024, 3, 1), utc(2024, 3, 1)},
        WindowCase{"month at the last instant of February", "monthly",
                   utc(2024, 2, 29, 23, 59, 59, 999), utc(2024, 2, 1)},
        WindowCase{"month in December", "monthly", utc(2024, 12, 31, 23, 59), utc(2024, 12, 1)},
        WindowCase{"year", "year", utc(2024, 12, 31, 23, 59, 59, 999), utc(2024, 1, 1)},
        WindowCase{"year at its first instant", "year", utc(2025, 1, 1), utc(2025, 1, 1)},
        WindowCase{"daily", "daily", utc(2024, 3, 1, 23, 59, 59, 999), utc(2024, 3, 1)},
        WindowCase{"any other period is today", "Weekly", utc(2024, 3, 8, 10), utc(2024, 3, 8)},
        WindowCase{"empty period is today", "", utc(2024, 3, 8, 0), utc(2024, 3, 8)},
        WindowCase{"today is the UTC day", "daily", kEarlyInAccra2, utc(2024, 2, 29)},
        WindowCase{"this month is the UTC month", "monthly", kEarlyInAccra2, utc(2024, 2, 1)}));

// Stamps are written as UTC with three millisecond digits and no zone suffix, so 30 ms prints as
// .030; reading refuses text that ends in Z.
TEST(StoredStampTest, KeepsUtcWithMillisecondsAndNoZone) {
  EXPECT_EQ(rules::storedStamp(utc(2024, 3, 1, 9, 5, 7, 30)), "2024-03-01T09:05:07.030");
  // A time given in another zone is stored as its UTC instant.
  EXPECT_EQ(rules::storedStamp(kEarlyInAccra2), "2024-02-29T23:30:00.000");
  // The read-back equals kEarlyInAccra2 because both name the same instant, even though one is UTC
  // and the other is +02:00.
  EXPECT_EQ(rules::readStoredStamp(QStringLiteral("2024-02-29T23:30:00.000")), kEarlyInAccra2);
  EXPECT_FALSE(rules::readStoredStamp(QStringLiteral("2024-02-29T23:30:00.000Z")).isValid());
  EXPECT_FALSE(rules::readStoredStamp(QString()).isValid());
}

// Builds one stored sale in cedi; items default to none and discount_total to zero.
Json sale(const char* createdAt, double total, Json items = Json::array(),
          double discountTotal = 0) {
  return Json{{"created_at", createdAt},
              {"total", total},
              {"discount_total", discountTotal},
              {"items", std::move(items)}};
}

// Builds one sale line priced by unit_price; the sku is derived from the name, and returned
// defaults to no units returned.
Json item(int productId, const char* name, int quantity, double unitPrice, int returned = 0) {
  return Json{{"product_id", productId}, {"sku", std::string("SKU-") + name},
              {"product_name", name},    {"quantity", quantity},
              {"unit_price", unitPrice}, {"returned_quantity", returned}};
}

// The window start is inclusive: with a start of 1 March 00:00, the sale one millisecond earlier
// is left out and the one at midnight counts. A sale whose created_at cannot be read is skipped,
// not refused, which leaves 1 sale and 5.0 revenue.
TEST(SalesSummaryTest, CountsSalesFromTheFirstInstantOfTheWindow) {
  const Json sales = Json::array({sale("2024-02-29T23:59:59.999", 7),
                                  sale("2024-03-01T00:00:00.000", 5), sale("not a time", 11)});
  const ReportSummary summary = rules::summarizeSales(sales, utc(2024, 3, 1));
  EXPECT_EQ(summary.saleCount, 1);
  EXPECT_EQ(summary.revenue, 5.0);
}

// Revenue is the total 100 less returned_amount 30, which gives 70. The discount_total of 20 is
// not reduced by the return. Units are 4 sold less 1 returned, which gives 3.
TEST(SalesSummaryTest, NetsReturnsButKeepsTheFullDiscount) {
  Json returned =
      sale("2024-03-01T09:00:00.000", 100, Json::array({item(1, "Glass", 4, 30, 1)}), 20);
  returned["returned_amount"] = 30.0;
  const ReportSummary summary = rules::summarizeSales(Json::array({returned}), utc(2024, 3, 1));
  EXPECT_EQ(summary.revenue, 70.0);
  EXPECT_EQ(summary.discounts, 20.0);
  EXPECT_EQ(summary.units, 3);
  ASSERT_EQ(summary.topItems.size(), 1u);
  EXPECT_EQ(summary.topItems[0]["units"], 3);
  EXPECT_EQ(summary.topItems[0]["revenue"], 90.0);  // list price × units kept
}

// Series points are per UTC day in first-seen order, not sorted. The 2 March sale comes first, so
// 2 March is point 0 with 1.25 + 3.5 = 4.75, followed by 1 March with 2.0.
TEST(SalesSummaryTest, OnePointPerUtcDayInTheOrderDaysFirstOccur) {
  const Json sales =
      Json::array({sale("2024-03-02T23:59:59.999", 1.25), sale("2024-03-01T00:00:00.000", 2),
                   sale("2024-03-02T00:00:00.000", 3.5)});
  const ReportSummary summary = rules::summarizeSales(sales, utc(2024, 3, 1));
  ASSERT_EQ(summary.series.size(), 2u);
  // The lines recorded no cost: no profit is known.
  EXPECT_EQ(summary.series[0], (Json{{"label", "2024-03-02"}, {"revenue", 4.75}, {"profit", 0.0}}));
  EXPECT_EQ(summary.series[1], (Json{{"label", "2024-03-01"}, {"revenue", 2.0}, {"profit", 0.0}}));
}

// One sale each, in pesewas worked out by hand.
TEST(SalesSummaryTest, ProfitCountsOnlyKeptUnitsWithACostRecordedWhenSold) {
  // Expected figures are whole pesewas and are compared after rounding the summary's cedi doubles,
  // so floating-point noise cannot fail a case.
  struct Case {
    const char* name;
    Json sale;
    std::int64_t revenue, withoutCost, cost, profit;
  };
  // Lines here carry line_total instead of unit_price; passing null for unitCost leaves the
  // unit_cost key out, meaning no cost was recorded.
  auto line = [](double lineTotal, int quantity, int returned, Json unitCost) {
    Json item = {
        {"product_id", 1},      {"product_name", "Pane"},  {"sku", "P-1"},
        {"quantity", quantity}, {"line_total", lineTotal}, {"returned_quantity", returned}};
    if (!unitCost.is_null()) item["unit_cost"] = std::move(unitCost);
    return item;
  };
  // Builds a 1 March sale with an order discount percentage and a returned amount, both zero
  // unless given.
  auto sold = [](double total, Json items, double orderDiscount = 0, double returned = 0) {
    return Json{{"created_at", "2024-03-01T10:00:00.000"},
                {"total", total},
                {"returned_amount", returned},
                {"order_discount_percent", orderDiscount},
                {"items", std::move(items)}};
  };
  // First row: the total of 30 less 10 returned gives 2000 revenue. The 2 kept units at a cost of
  // 6.00 give 1200 cost and 2000 − 1200 = 800 profit, with nothing in revenueWithoutCost. A cost
  // written as the text "6.00" is not read as a number, so its 500 goes to revenueWithoutCost and
  // adds no cost or profit.
  const Case cases[] = {
      {"two of three units kept", sold(30, Json::array({line(30, 3, 1, 6.0)}), 0, 10), 2000, 0,
       1200, 800},
      {"every unit returned", sold(20, Json::array({line(20, 2, 2, 7.0)}), 0, 20), 0, 0, 0, 0},
      {"sold below cost", sold(5, Json::array({line(5, 1, 0, 6.0)})), 500, 0, 600, -100},
      {"a cost written as text is no known cost", sold(5, Json::array({line(5, 1, 0, "6.00")})),
       500, 500, 0, 0},
      // 0.01 less half is 0.005 → 0.01 for each line on its own, but the sale's total is 0.01.
      {"rounded shares never exceed the sale's total",
       sold(0.01, Json::array({line(0.01, 1, 0, nullptr), line(0.01, 1, 0, nullptr)}), 50), 1, 1, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportSummary summary = rules::summarizeSales(Json::array({c.sale}), utc(2024, 3, 1));
    EXPECT_EQ(std::llround(summary.revenue * 100), c.revenue);
    EXPECT_EQ(std::llround(summary.revenueWithoutCost * 100), c.withoutCost);
    EXPECT_EQ(std::llround(summary.costOfGoods * 100), c.cost);
    EXPECT_EQ(std::llround(summary.grossProfit * 100), c.profit);
  }
}

// Every product sells at unit price 1, so units decide the order. P1 to P4 sell 29 down to 26 and
// P7 to P9 sell 23 down to 21. P5, P6 and P10 sell 20 each, while P11 and P12 sell 1 and fall
// outside the ten.
TEST(SalesSummaryTest, ListsTheTenProductsWithTheMostUnits) {
  Json items = Json::array();
  for (int id = 1; id <= 12; ++id) {
    // Products 11 and 12 sell least; 5, 6 and 10 tie and keep their first-sold order.
    const int units = id >= 11 ? 1 : (id == 5 || id == 6 ? 20 : 30 - id);
    items.push_back(item(id, ("P" + std::to_string(id)).c_str(), units, 1));
  }
  const ReportSummary summary = rules::summarizeSales(
      Json::array({sale("2024-03-01T10:00:00.000", 1, items)}), utc(2024, 3, 1));
  ASSERT_EQ(summary.topItems.size(), 10u);
  std::vector<std::string> names;
  for (const Json& top : summary.topItems) names.push_back(top["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"P1", "P2", "P3", "P4", "P7", "P8", "P9", "P5", "P6",
                                             "P10"}));
}

// A sale of 1,500,000 units at GH₵100 with everything off, recorded before such orders were
// refused: its discount is beyond the input bound, and the figures still add up.
Json hugeSale() {
  // A discount_total of 150'000'000 equals 1,500,000 units × 100, so the total is 0 and the line's
  // list value is the whole discount.
  return sale("2024-03-01T10:00:00.000", 0, Json::array({item(1, "Bulk", 1'500'000, 100)}),
              150'000'000.0);
}

// A stored sale beyond the order input bound is still counted in both reports; only sums that
// overflow 64 bits are refused, as the next test shows.
TEST(StoredAmountsTest, ALargeRecordedSaleDoesNotStopTheReport) {
  const Json sales = Json::array({hugeSale(), sale("2024-03-01T11:00:00.000", 12.5)});
  const ReportSummary summary = rules::summarizeSales(sales, utc(2024, 3, 1));
  EXPECT_EQ(summary.saleCount, 2);
  EXPECT_EQ(summary.revenue, 12.5);
  EXPECT_EQ(summary.discounts, 150'000'000.0);
  EXPECT_EQ(summary.units, 1'500'000);
  ASSERT_FALSE(summary.topItems.empty());
  EXPECT_EQ(summary.topItems[0]["revenue"], 150'000'000.0);

  // EndOfDay counts in pesewas, and its grossSales adds each sale's discount back onto its total:
  // 0 + 15'000'000'000 for the large sale plus 1250 for the other gives 15'000'001'250.
  const EndOfDay day = rules::endOfDay(sales, utc(2024, 3, 1), utc(2024, 3, 2));
  EXPECT_EQ(day.saleCount, 2);
  EXPECT_EQ(day.discounts, 15'000'000'000);
  EXPECT_EQ(day.grossSales, 15'000'001'250);
}

TEST(StoredAmountsTest, SumsBeyondSixtyFourBitsAreRefusedNotWrapped) {
  // Both summarizeSales and endOfDay refuse with this message and status 422 rather than returning
  // wrapped totals.
  const RuleRefusal tooLarge{"The sales figures are too large to add up.", 422};
  // 5 × 10^16 cedi is 5 × 10^18 pesewas: one fits in 64 bits, two do not.
  const Json two =
      Json::array({sale("2024-03-01T10:00:00.000", 5e16), sale("2024-03-01T11:00:00.000", 5e16)});
  EXPECT_EQ(ruleRefusal([&] { rules::summarizeSales(two, utc(2024, 3, 1)); }), tooLarge);
  EXPECT_EQ(ruleRefusal([&] { rules::endOfDay(two, utc(2024, 3, 1), utc(2024, 3, 2)); }), tooLarge);
  // A single sale of 5 × 10^18 pesewas stays below the 64-bit limit of about 9.22 × 10^18, so it
  // is accepted; only adding the second sale is refused.
  EXPECT_EQ(ruleRefusal([&] { rules::summarizeSales(Json::array({two[0]}), utc(2024, 3, 1)); }),
            kAccepted);
  // 1 × 10^17 cedi is 1 × 10^19 pesewas, which is too large for 64 bits even on its own.
  const Json beyond = Json::array({sale("2024-03-01T10:00:00.000", 1e17)});
  EXPECT_EQ(ruleRefusal([&] { rules::summarizeSales(beyond, utc(2024, 3, 1)); }), tooLarge);

  Json unreadable = sale("2024-03-01T10:00:00.000", 0);
  // A total stored as text is refused with the amount message, unlike an unreadable created_at,
  // which only drops the sale.
  unreadable["total"] = "a lot";
  EXPECT_EQ(ruleRefusal([&] { rules::summarizeSales(Json::array({unreadable}), utc(2024, 3, 1)); }),
            (RuleRefusal{"Enter a valid amount.", 422}));
}

// Only the cash share of a refund leaves the drawer; the rest goes back by Mobile Money.
TEST(EndOfDayTest, ExpectedCashLessOnlyTheCashShareOfRefunds) {
  // momo and cash split a sale of 20 cedi; cashRefund is the expected cash part, in pesewas, of
  // the 10-cedi refund.
  struct Case {
    double momo;
    double cash;
    std::int64_t cashRefund;
  };
  // The cash share follows the cash payment's fraction of the total: 10 × 5 ÷ 20 = 2.50 gives 250,
  // and 10 × 7 ÷ 20 = 3.50 gives 350. refundsPaidOut stays at the full 1000 in each row.
  for (const Case& c : {Case{20, 0, 0}, Case{0, 20, 1000}, Case{15, 5, 250}, Case{13, 7, 350}}) {
    // Labels a failure by the row's MoMo amount, which differs in every row.
    SCOPED_TRACE(c.momo);
    Json sold = sale("2024-03-01T10:00:00.000", 20);
    sold["payments"] = Json::array({Json{{"payment_method", "momo"}, {"amount", c.momo}},
                                    Json{{"payment_method", "cash"}, {"amount", c.cash}}});
    sold["returned_amount"] = 10.0;
    sold["refunds"] = Json::array(
        {Json{{"refunded_at", "2024-03-01T12:00:00.000"}, {"amount", 10.0}, {"paid_out", 10.0}}});
    const EndOfDay day = rules::endOfDay(Json::array({sold}), utc(2024, 3, 1), utc(2024, 3, 2));
    EXPECT_EQ(day.refundsPaidOut, 1000);
    EXPECT_EQ(day.cashRefundsPaidOut, c.cashRefund);
    // Drawer cash is the cash taken less the cash refunded, for example 700 − 350 = 350; the cast
    // is exact because every cash amount here is whole cedi.
    EXPECT_EQ(day.expectedCash(), static_cast<std::int64_t>(c.cash * 100) - c.cashRefund);
  }
}

// The day runs from start up to but not including end. The credit sale at 23:59:59.999 and the
// refund at 1 March midnight fall on 1 March, while the cash received at 2 March midnight falls on
// the next day.
TEST(EndOfDayTest, CountsTheDaysTakingsCreditAndReturnsAtUtcMidnight) {
  Json credit = sale("2024-03-01T23:59:59.999", 50, Json::array(), 5);
  credit["payments"] = Json::array({Json{{"payment_method", "momo"}, {"amount", 20}},
                                    Json{{"payment_method", "cash"},
                                         {"amount", 10},
                                         {"received_at", "2024-03-02T00:00:00.000"}}});
  Json returned = sale("2024-02-29T12:00:00.000", 30);
  returned["payments"] = Json::array({Json{{"payment_method", "cash"}, {"amount", 30}}});
  returned["returned_amount"] = 12.0;
  returned["refunds"] = Json::array(
      {Json{{"refunded_at", "2024-03-01T00:00:00.000"}, {"amount", 12.0}, {"paid_out", 12.0}}});
  const Json sales = Json::array({credit, returned});

  const EndOfDay first = rules::endOfDay(sales, utc(2024, 3, 1), utc(2024, 3, 2));
  EXPECT_EQ(first.saleCount, 1);
  // grossSales 5500 is the total of 50 plus the discount of 5. newCredit 3000 is the 50 less the
  // 20 paid by MoMo, because the cash arrived only on 2 March.
  EXPECT_EQ(first.grossSales, 5500);
  EXPECT_EQ(first.momo, 2000);
  EXPECT_EQ(first.cash, 0);
  EXPECT_EQ(first.newCredit, 3000);
  // The returned sale was made on 29 February, so it is not in saleCount, yet its refund dated 1
  // March counts in full on that day.
  EXPECT_EQ(first.refunds, 1200);
  EXPECT_EQ(first.refundsPaidOut, 1200);
  EXPECT_EQ(first.cashRefundsPaidOut, 1200) << "a sale paid in cash is refunded in cash";

  // The next day counts the late cash both as cash and as a credit payment, and has no sale or
  // refund of its own.
  const EndOfDay second = rules::endOfDay(sales, utc(2024, 3, 2), utc(2024, 3, 3));
  EXPECT_EQ(second.saleCount, 0);
  EXPECT_EQ(second.cash, 1000);
  EXPECT_EQ(second.creditPayments, 1000);
  EXPECT_EQ(second.refunds, 0);
}

}  // namespace
}  // namespace qb::test
