/*
 * Tests the engine's sales report over a period: which sales fall inside the window for each
 * period name, and how revenue, discounts, units, top items and the per-day series are summed. It
 * also checks who may ask for a report. Each test sets the fake clock before every sale and again
 * before the report, because sales take their stamp from the clock and the window is measured back
 * from the clock's time. ReportWindowTest runs one body over a table of periods, placing one sale
 * just outside the window start and one just inside.
 */
#include <gtest/gtest.h>

#include <vector>

#include "local_engine_fixture.h"

namespace qb::test {
namespace {

// Builds times in UTC so that window edges in the cases do not depend on the machine's time zone.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

class ReportTest : public LocalEngineTest {
 protected:
  // A paid sale of `quantity` units of `product`, stamped at `when`.
  Json sellAt(const QDateTime& when, const Product& product, int quantity, double discount = 0,
              double orderDiscount = 0) {
    // Setting the clock first makes both the estimate and the checkout carry the `when` stamp.
    clock->set(when);
    // The estimate is asked for only to learn the order total, so that the cash payment below
    // equals it to the cent.
    Json estimate =
        await(engine->createEstimate({line(product, quantity, discount)}, {}, orderDiscount));
    Json payments = Json::array({pay("cash", estimate["total"].get<double>())});
    return await(engine->checkout({line(product, quantity, discount)}, {}, std::move(payments),
                                  false, std::nullopt, orderDiscount));
  }

  // The report window is placed relative to the clock, so `now` must be set before asking.
  ReportSummary reportAt(const QDateTime& now, const QString& period) {
    clock->set(now);
    return await(engine->report(period));
  }
};

// One row of the window table: the report runs at `now`, a sale stamped `justOut` must be left out
// and one stamped `justIn` must be counted.
struct WindowCase {
  const char* period;
  QDateTime now;
  QDateTime justOut;
  QDateTime justIn;
};

// Names each parameterised case by its period, so a failing run shows for example "month" instead
// of the raw bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.period; }

class ReportWindowTest : public ReportTest, public ::testing::WithParamInterface<WindowCase> {};

// Two sales just either side of the window's start: only the later one counts.
TEST_P(ReportWindowTest, CountsOnlySalesFromTheWindowStart) {
  const WindowCase& c = GetParam();
  const Product outside = addProduct("Outside", 7, 50);
  const Product inside = addProduct("Inside", 5, 50);
  sellAt(c.justOut, outside, 1);
  sellAt(c.justIn, inside, 2);

  // If the 7.00 outside sale leaked in, revenue would be 17 and units 3 rather than 10 (5 × 2) and
  // 2.
  const ReportSummary summary = reportAt(c.now, QString::fromLatin1(c.period));
  EXPECT_EQ(summary.saleCount, 1);
  EXPECT_EQ(summary.revenue, 10.0);
  EXPECT_EQ(summary.units, 2);
  ASSERT_EQ(summary.topItems.size(), 1u);
  EXPECT_EQ(summary.topItems[0]["name"], "Inside");
  ASSERT_EQ(summary.series.size(), 1u);
  // The series has a single point, labelled with the ISO date of the inside sale.
  EXPECT_EQ(summary.series[0]["label"], c.justIn.date().toString(Qt::ISODate).toStdString());
}

// For "week", 7 days and 1 minute back from 09:30 on 15 March is 09:29 on 8 March (out), and 167
// hours back is 10:30 on 8 March (in).
const QDateTime kMidMarch = utc(2024, 3, 15, 9, 30);

INSTANTIATE_TEST_SUITE_P(
    Periods, ReportWindowTest,
    ::testing::Values(
        // A rolling week: 6 days 23 hours ago is in, 7 days 1 minute ago is out.
        WindowCase{"week", kMidMarch, kMidMarch.addSecs(-(7 * 24 * 60 + 1) * 60),
                   kMidMarch.addSecs(-(6 * 24 + 23) * 3600)},
        WindowCase{"weekly", kMidMarch, kMidMarch.addSecs(-(7 * 24 * 60 + 1) * 60),
                   kMidMarch.addSecs(-(6 * 24 + 23) * 3600)},
        // The calendar month from 00:00 UTC on the 1st (2024 is a leap year).
        WindowCase{"month", kMidMarch, utc(2024, 2, 29, 23, 59), utc(2024, 3, 1)},
        WindowCase{"monthly", kMidMarch, utc(2024, 2, 29, 23, 59), utc(2024, 3, 1)},
        WindowCase{"year", kMidMarch, utc(2023, 12, 31, 23, 59), utc(2024, 1, 1)},
        // The day, and any period the table does not name, from 00:00 UTC today.
        WindowCase{"daily", kMidMarch, utc(2024, 3, 14, 23, 59), utc(2024, 3, 15)},
        WindowCase{"quarter", kMidMarch, utc(2024, 3, 14, 23, 59), utc(2024, 3, 15)}));

// The only sale is in February and the March window is empty, so every field must equal its
// default.
TEST_F(ReportTest, AnEmptyWindowGivesZeros) {
  const Product pane = addProduct("Pane", 10, 20);
  sellAt(utc(2024, 2, 10, 12), pane, 1);
  const ReportSummary summary = reportAt(utc(2024, 3, 15, 12), QStringLiteral("month"));
  EXPECT_EQ(summary, ReportSummary{});
}

// Revenue is after discounts and returns; discounts are not reduced by returns; top-item
// revenue is list price × units kept.
TEST_F(ReportTest, TotalsCountReturnsAndDiscounts) {
  // Worked order: 3 × 12.50 less 10 % is 33.75, plus 2.00 is 35.75, and 5 % off gives 33.9625 →
  // 33.96. Against the 39.50 list value that is 5.54 of discount.
  const Product pane = addProduct("Glass pane", 12.50, 50);
  const Product putty = addProduct("Putty", 2.00, 50);
  const Product frame = addProduct("Frame", 10, 50);
  const QDateTime day = utc(2024, 3, 10, 9);

  // The 33.96 order: discount_total 5.54.
  clock->set(day);
  Json payments = Json::array({pay("cash", 33.96)});
  await(engine->checkout({line(pane, 3, 10), line(putty, 1)}, {}, std::move(payments), false,
                         std::nullopt, 5));
  // A sale of 100 with 30 returned adds 70.
  const Json frames = sellAt(day.addSecs(60), frame, 10);
  Json returned =
      Json::array({Json{{"product_id", frames["items"][0]["product_id"]}, {"quantity", 3}}});
  // Returns 3 of the 10 frames, which leaves 7 kept and 70 of revenue.
  await(engine->returnSale(static_cast<int>(detail::toInt(frames["id"])), std::move(returned)));

  const ReportSummary summary = reportAt(day.addSecs(3600), QStringLiteral("month"));
  EXPECT_EQ(summary.saleCount, 2);
  EXPECT_DOUBLE_EQ(summary.revenue, 103.96);
  EXPECT_DOUBLE_EQ(summary.discounts, 5.54);
  // 3 panes and 1 putty from the first order, plus the 7 frames kept.
  EXPECT_EQ(summary.units, 4 + 7);
  // Ordered by units kept, 7, 3 and 1. The pane earns 12.50 × 3 = 37.5 at list price, not its
  // discounted 33.75.
  const std::vector<Json> expectedTop = {
      Json{{"name", "Frame"},
           {"sku", frames["items"][0]["sku"]},
           {"quantity", 7},
           {"units", 7},
           {"revenue", 70.0}},
      Json{{"name", "Glass pane"},
           {"sku", pane.sku.toStdString()},
           {"quantity", 3},
           {"units", 3},
           {"revenue", 37.5}},
      Json{{"name", "Putty"},
           {"sku", putty.sku.toStdString()},
           {"quantity", 1},
           {"units", 1},
           {"revenue", 2.0}},
  };
  EXPECT_EQ(summary.topItems, expectedTop);
}

TEST_F(ReportTest, TopItemsAreTheTenWithMostUnits) {
  const QDateTime day = utc(2024, 3, 10, 9);
  // Twelve products; product k sells k units, the low ones first.
  for (int k = 1; k <= 12; ++k) {
    // At a price of 1, each product's revenue equals its units, and 1 + … + 12 = 78 units in all.
    const Product product = addProduct(QStringLiteral("Item %1").arg(k), 1, 50);
    // Sales are a minute apart within the same hour, so all twelve fall in the week.
    sellAt(day.addSecs(k * 60), product, k);
  }
  const ReportSummary summary = reportAt(day.addSecs(3600), QStringLiteral("week"));
  EXPECT_EQ(summary.saleCount, 12);
  EXPECT_EQ(summary.units, 78);
  ASSERT_EQ(summary.topItems.size(), 10u);
  // Rank 0 is Item 12 and rank 9 is Item 3; Items 1 and 2 fall outside the top ten.
  for (int rank = 0; rank < 10; ++rank) {
    const int k = 12 - rank;
    SCOPED_TRACE(k);
    EXPECT_EQ(summary.topItems[rank]["name"], QStringLiteral("Item %1").arg(k).toStdString());
    EXPECT_EQ(summary.topItems[rank]["units"], k);
    EXPECT_EQ(summary.topItems[rank]["revenue"], static_cast<double>(k));
  }
}

TEST_F(ReportTest, ProductsKeepTheNameOfTheirFirstSaleInTheWindow) {
  const Product pane = addProduct("Old name", 4, 50);
  sellAt(utc(2024, 3, 10, 9), pane, 1);
  // Renames the stored product between the two sales. The second sale uses a copy carrying the new
  // name.
  edit([](Json& document) { document["products"][0]["name"] = "New name"; });
  Product renamed = pane;
  renamed.name = QStringLiteral("New name");
  sellAt(utc(2024, 3, 10, 10), renamed, 2);

  const ReportSummary summary = reportAt(utc(2024, 3, 10, 11), QStringLiteral("daily"));
  ASSERT_EQ(summary.topItems.size(), 1u);
  // Both sales count under one entry (1 + 2 = 3 units), named as in the earlier sale.
  EXPECT_EQ(summary.topItems[0]["name"], "Old name");
  EXPECT_EQ(summary.topItems[0]["units"], 3);
}

TEST_F(ReportTest, SeriesHasOnePointPerUtcDayInFirstOccurrenceOrder) {
  const Product pane = addProduct("Pane", 10, 50);
  const Product putty = addProduct("Putty", 2.5, 50);
  sellAt(utc(2024, 3, 11, 23, 30), pane, 1);  // late evening UTC
  sellAt(utc(2024, 3, 10, 8), putty, 1);      // recorded later, stamped a day earlier
  sellAt(utc(2024, 3, 11, 0, 15), putty, 2);
  const Json withReturn = sellAt(utc(2024, 3, 10, 9), pane, 2);
  Json returned = Json::array({Json{{"product_id", pane.id.toLongLong()}, {"quantity", 1}}});
  await(engine->returnSale(static_cast<int>(detail::toInt(withReturn["id"])), std::move(returned)));

  // 11 March comes first because its sale was recorded first. It takes 10 + 2 × 2.5 = 15. 10 March
  // takes 2.5 + 2 × 10 less the 10 returned = 12.5, so the whole is 27.5.
  const ReportSummary summary = reportAt(utc(2024, 3, 12, 12), QStringLiteral("week"));
  // No product has a cost price: no profit is known.
  const std::vector<Json> expected = {
      Json{{"label", "2024-03-11"}, {"revenue", 15.0}, {"profit", 0.0}},
      Json{{"label", "2024-03-10"}, {"revenue", 12.5}, {"profit", 0.0}}};
  EXPECT_EQ(summary.series, expected);
  EXPECT_DOUBLE_EQ(summary.revenue, 27.5);
}

// A business file holding a sale recorded before orders above the amount limit were refused:
// 1,500,000 units at GH₵100 with everything off. Its stored discount is beyond what checkout
// accepts today, and every figure covering it must still be given.
TEST_F(ReportTest, AStoredSaleBeyondTheInputBoundKeepsTheFiguresWorking) {
  const Product pane = addProduct("Pane", 10, 50);
  const Json normal = sellAt(utc(2024, 3, 10, 9), pane, 2);
  // Appends a copy of the first sale under a fresh id, an hour later, with 1,500,000 × 100 =
  // 150,000,000 written off and a total of zero.
  edit([](Json& document) {
    Json huge = document["sales"][0];
    huge["id"] = LocalBusinessApi::_id(document);
    huge["created_at"] = "2024-03-10T10:00:00.000";
    huge["total"] = 0.0;
    huge["discount_total"] = 150'000'000.0;
    huge["item_count"] = 1'500'000;
    huge["amount_paid"] = 0.0;
    huge["balance_due"] = 0.0;
    huge["payments"] = Json::array();
    huge["items"][0]["quantity"] = 1'500'000;
    huge["items"][0]["unit_price"] = 100.0;
    huge["items"][0]["discount_percent"] = 100.0;
    huge["items"][0]["line_total"] = 0.0;
    document["sales"].push_back(std::move(huge));
  });

  for (const char* period : {"daily", "week", "month", "year"}) {
    SCOPED_TRACE(period);
    const QString name = QString::fromLatin1(period);
    clock->set(utc(2024, 3, 10, 12));
    // refusalOf gives "<no failure>" with -1 when the call is not refused.
    ASSERT_EQ(refusalOf([&] { return engine->report(name); }), (Refusal{"<no failure>", -1}));
    const ReportSummary summary = await(engine->report(name));
    EXPECT_EQ(summary.saleCount, 2);
    // The huge sale adds nothing to revenue, so revenue is the normal 2 × 10 = 20.
    EXPECT_DOUBLE_EQ(summary.revenue, normal["total"].get<double>());
    EXPECT_DOUBLE_EQ(summary.discounts, 150'000'000.0);
    EXPECT_EQ(summary.units, 1'500'002);
  }
  // End-of-day figures are in hundredths: the 150,000,000 discount is 15,000,000,000 and the 20.00
  // cash is 2000.
  const EndOfDay day = await(engine->endOfDay(utc(2024, 3, 10), utc(2024, 3, 11)));
  EXPECT_EQ(day.saleCount, 2);
  EXPECT_EQ(day.discounts, 15'000'000'000);
  EXPECT_EQ(day.cash, 2000);
}

TEST_F(ReportTest, NeedsAManagerOrAdministrator) {
  const Product pane = addProduct("Pane", 10, 50);
  sellAt(utc(2024, 3, 1, 9), pane, 1);

  // A freshly signed-in manager may read the report. A cashier is refused with 403.
  signInAsNew("manager");
  EXPECT_EQ(reportAt(utc(2024, 3, 1, 10), QStringLiteral("daily")).saleCount, 1);
  signInAsNew("cashier");
  expectRefused([&] { return engine->report(QStringLiteral("daily")); },
                Refusal{"You do not have permission for this action.", 403});
}

}  // namespace
}  // namespace qb::test
