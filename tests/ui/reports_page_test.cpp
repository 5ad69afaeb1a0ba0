// The reports page over a real store on the local engine: the chart's geometry and drawing,
// the best sellers, and the period selector.
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "models/formatting.h"
#include "store/store_fixture.h"
#include "ui/common/fitted_label.h"
#include "ui/common/page_pad.h"
#include "ui/reports_settings/line_chart_painter.h"
#include "ui/reports_settings/report_stat.h"
#include "ui/reports_settings/reports_page.h"
#include "ui/reports_settings/revenue_card.h"
#include "ui/reports_settings/top_items_card.h"

namespace qb::test {
namespace {

// The three values map onto a 190 px tall area with 9 px kept at the top and bottom, leaving 172
// px: 0 lands at 190 − 9 = 181, 50 at 181 − 86 = 95 and 100 at 9. The x positions split the 300 px
// width evenly, giving 0, 150 and 300.
TEST(LineChartGeometry, PointsSpanTheAreaWithNinePixelsAboveAndBelow) {
  const auto points = LineChartPainter::points({0, 50, 100}, QSizeF(300, 190));
  ASSERT_TRUE(points.has_value());
  ASSERT_EQ(points->size(), 3U);
  EXPECT_EQ((*points)[0], QPointF(0, 181));
  EXPECT_EQ((*points)[1], QPointF(150, 95));
  EXPECT_EQ((*points)[2], QPointF(300, 9));

  // Falling values mirror it: the largest still sits 9 px below the top.
  const auto falling = LineChartPainter::points({100, 0}, QSizeF(300, 190));
  ASSERT_TRUE(falling.has_value());
  EXPECT_EQ((*falling)[0], QPointF(0, 9));
  EXPECT_EQ((*falling)[1], QPointF(300, 181));
}

// An empty series, a single value and series whose values are all equal give no range to scale
// against, so points returns nullopt rather than a position list.
TEST(LineChartGeometry, NothingIsPlacedWhenTheValuesCannotSpanAnInterval) {
  // SCOPED_TRACE tags any failure with the size of the series being checked, because the cases
  // differ in length.
  for (const std::vector<double>& values : {std::vector<double>{}, {42}, {0, 0}, {7.5, 7.5, 7.5}}) {
    SCOPED_TRACE(values.size());
    EXPECT_FALSE(LineChartPainter::points(values, QSizeF(300, 190)).has_value());
  }
}

// The series climbs and falls twice, and its peaks and troughs hit the margins. The bounding box
// of the curve must equal the extent of the points, 9 to 181 and 0 to 400. It can only do so if
// each segment stays between the heights of its two endpoints.
TEST(LineChartGeometry, TheCurveIsFlatAtEveryPointAndNeverOvershoots) {
  const auto points = LineChartPainter::points({0, 100, 20, 100, 0}, QSizeF(400, 190));
  ASSERT_TRUE(points.has_value());
  const QPainterPath line = LineChartPainter::line(*points);
  const QRectF bounds = line.boundingRect();
  EXPECT_DOUBLE_EQ(bounds.top(), 9);
  EXPECT_DOUBLE_EQ(bounds.bottom(), 181);
  EXPECT_DOUBLE_EQ(bounds.left(), 0);
  EXPECT_DOUBLE_EQ(bounds.right(), 400);
}

// An empty series still yields two zeros, and a single entry gets a zero in front of it, so the
// chart always has at least two values. Revenue given as numeric text is parsed. Text that cannot
// be read, or a missing revenue key, counts as 0.
TEST(ChartValues, FollowTheSeriesWithZerosForShortOnes) {
  struct Case {
    std::vector<Json> series;
    std::vector<double> values;
  };
  const Case cases[] = {
      {{}, {0, 0}},
      {{{{"label", "2024-03-01"}, {"revenue", 80.5}}}, {0, 80.5}},
      {{{{"revenue", 10}}, {{"revenue", "12.5"}}, {{"revenue", "lots"}}, {{"label", "x"}}},
       {10, 12.5, 0, 0}},
  };
  for (const Case& c : cases) {
    ReportSummary report;
    report.series = c.series;
    EXPECT_EQ(chartValues(report), c.values);
  }
}

// Counts the painted pixels that carry the line's green.
int greenPixels(const std::vector<double>& values) {
  // This is the same 300 × 190 size as the geometry tests, so the line lands where they predict.
  QImage image(300, 190, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  LineChartPainter(values).paint(painter, image.size());
  painter.end();
  int green = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // A pixel counts as part of the line only when it has been painted at all (alpha above 0)
      // and its green channel beats red by more than 40. Grey grid pixels are left out by this
      // test.
      if (pixel.alpha() > 0 && pixel.green() > pixel.red() + 40) ++green;
    }
  }
  return green;
}

TEST(LineChartPainting, AFlatSeriesDrawsOnlyTheGrid) {
  QImage image(300, 190, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  LineChartPainter({30, 30, 30}).paint(painter, image.size());
  painter.end();
  // The grid lies at 0, H/4, H/2, 3H/4 and H; the rows between them stay empty.
  for (int y : {20, 70, 120, 170}) {
    // These rows sit between the grid lines at 0, 47.5, 95, 142.5 and 190, so any paint found here
    // would have to come from a line or fill.
    for (int x = 0; x < image.width(); ++x) {
      ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
    }
  }
  // Row 95 is H/2 for a height of 190, which is where the middle grid line falls.
  EXPECT_GT(image.pixelColor(150, 95).alpha(), 0) << "the middle grid line is drawn";
  EXPECT_EQ(greenPixels({30, 30, 30}), 0);
  EXPECT_EQ(greenPixels({0, 0}), 0);
  // A rising series has to paint well over 300 green pixels, which counts both the stroke and the
  // area filled under it.
  EXPECT_GT(greenPixels({0, 50, 100}), 300) << "a rising series draws its line and fill";
}

TEST(TopSellers, ReadQuantitiesAsWholeNumbersAndKeepOnlyKnownProducts) {
  // The id and the SKU are the same string, so items can be matched to products by their sku
  // field.
  auto product = [](const char* sku, const char* name) {
    return Product{.id = QString::fromLatin1(sku),
                   .sku = QString::fromLatin1(sku),
                   .name = QString::fromLatin1(name)};
  };
  const std::vector<Product> products{product("A", "Hinge"), product("B", "Glass"),
                                      product("C", "Frame"), product("D", "Lock"),
                                      product("E", "Nail"),  product("F", "Seal")};
  const std::vector<Json> items{
      {{"sku", "A"}, {"quantity", 3}},      {{"sku", "B"}, {"quantity", "12"}},
      {{"sku", "C"}, {"quantity", "many"}}, {{"sku", "Z"}, {"quantity", 99}},
      {{"sku", "D"}, {"quantity", 1}},      {{"sku", "A"}, {"quantity", 7}},
  };
  // Sellers come back ordered by quantity, largest first. A product whose quantity cannot be read
  // falls to the end with 0.
  const std::vector<TopSeller> sellers = topSellers(items, products);
  std::vector<std::pair<QString, qint64>> shown;
  for (const TopSeller& seller : sellers) shown.emplace_back(seller.product.name, seller.quantity);
  // "12" counts as 12, the repeated SKU A keeps its later 7, the unreadable C counts as 0
  // and still makes the list; Z matches no product; E and F were not sold.
  const std::vector<std::pair<QString, qint64>> expected{
      {"Glass", 12}, {"Hinge", 7}, {"Lock", 1}, {"Frame", 0}};
  EXPECT_EQ(shown, expected);

  std::vector<Json> many;
  for (const char* sku : {"A", "B", "C", "D", "E", "F"})
    many.push_back({{"sku", sku}, {"quantity", 1}});
  // All six products sold once, but only five come back, so the list is capped at five.
  EXPECT_EQ(topSellers(many, products).size(), 5U);
  // With no items sold the result is empty, even though products exist.
  EXPECT_TRUE(topSellers({}, products).empty());
}

class ReportsPageTest : public LocalStoreTest {
 protected:
  // The page was given a raw pointer to the store, so it is destroyed before the fixture's own
  // teardown runs.
  void TearDown() override {
    page.reset();
    LocalStoreTest::TearDown();
  }

  // Checks out one cart line of the product and pays it with a single cash payment of paid. await
  // blocks until the engine has finished the sale.
  void sell(const Product& product, int quantity, double paid) {
    await(engine->checkout({CartLine{product, quantity}}, {}, Json::array({pay("cash", paid)}),
                           false, std::nullopt, 0));
  }

  // Each call replaces any earlier page. The tests wait for reportLoaded without asking for a
  // report, so the page starts loading its report by itself.
  ReportsPage& open(int width = 1100) {
    page = std::make_unique<ReportsPage>(store.get());
    page->resize(width, 900);
    page->show();
    return *page;
  }

  void waitForLoad() {
    // The spy has to exist before the event loop runs, or an emission during spinUntil would go
    // uncounted.
    QSignalSpy loaded(page.get(), &ReportsPage::reportLoaded);
    ASSERT_TRUE(spinUntil([&] { return loaded.count() > 0; }));
  }

  std::unique_ptr<ReportsPage> page;
};

TEST_F(ReportsPageTest, ChoosingMonthlyLoadsItAtOnceAndRetitles) {
  const Product glass = addProduct(QStringLiteral("Glass pane"), 50, 40);
  // The first sale falls inside the current week but in the previous month, and the second falls
  // in both. Weekly therefore sees both sales and monthly sees only the second.
  clock->set(QDateTime(QDate(2024, 2, 28), QTime(12, 0), Qt::UTC));  // last week, last month
  sell(glass, 2, 100);
  clock->set(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  sell(glass, 1, 50);
  await(store->load());

  open();
  EXPECT_EQ(page->period(), "Weekly");
  waitForLoad();
  EXPECT_EQ(page->revenueStat()->title(), "Weekly revenue");
  EXPECT_EQ(page->revenueStat()->value(), money(150));
  EXPECT_EQ(page->revenueStat()->subtitle(), "2 completed sales");
  EXPECT_EQ(page->unitsStat()->value(), "3");
  EXPECT_EQ(page->revenueCard()->heading(), "Weekly revenue trend");
  // The weekly series holds one value per sale day: 100 for the two panes and 50 for the single
  // pane.
  EXPECT_EQ(page->revenueCard()->chart()->values(), (std::vector<double>{100, 50}));

  // The spy is created before the click so that it catches the load of the monthly report.
  QSignalSpy loaded(page.get(), &ReportsPage::reportLoaded);
  QTest::mouseClick(page->findChild<QPushButton*>("period-Monthly"), Qt::LeftButton);
  // The titles change at once; the figures once the monthly report is in.
  EXPECT_EQ(page->revenueStat()->title(), "Monthly revenue");
  EXPECT_EQ(page->revenueCard()->heading(), "Monthly revenue trend");
  ASSERT_TRUE(spinUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(page->period(), "Monthly");
  EXPECT_EQ(page->revenueStat()->value(), money(50));
  EXPECT_EQ(page->revenueStat()->subtitle(), "1 completed sales");
  // One day of sales: the chart rises from 0 to that day's revenue.
  EXPECT_EQ(page->revenueCard()->chart()->values(), (std::vector<double>{0, 50}));
  EXPECT_TRUE(page->findChild<QPushButton*>("period-Monthly")->isChecked());
  EXPECT_FALSE(page->findChild<QPushButton*>("period-Weekly")->isChecked());
}

TEST_F(ReportsPageTest, TheTopItemsCardListsTheStoresProductsByQuantity) {
  addProduct(QStringLiteral("Hinge"), 5, 40);
  addProduct(QStringLiteral("Frame"), 9, 40);
  await(store->load());
  ASSERT_EQ(store->products.size(), 2U);
  open();
  waitForLoad();  // no sales: the card is empty but for its heading
  EXPECT_TRUE(page->topItemsCard()->findChildren<QLabel*>("topItemName").isEmpty());

  // A report answered by a service that writes quantities as text.
  store->report.topItems = {{{"sku", store->products[0].sku.toStdString()}, {"quantity", "oops"}},
                            {{"sku", store->products[1].sku.toStdString()}, {"quantity", "12"}}};
  // Notifying listeners makes the page redraw from the report that was edited by hand, without
  // loading it again.
  store->notifyListeners();
  const auto sold = page->topItemsCard()->findChildren<QLabel*>("topItemSold");
  ASSERT_EQ(sold.size(), 2);
  // The row for "12" comes first. The text "oops" still shows a row, but as 0 sold.
  EXPECT_EQ(sold[0]->text(), "12 sold");
  EXPECT_EQ(sold[1]->text(), "0 sold");
  EXPECT_EQ(page->topItemsCard()->sellers()[0].product.sku, store->products[1].sku);
}

TEST_F(ReportsPageTest, ProfitShowsBesideRevenueWithWhatHasNoKnownCost) {
  Json costed = {{"name", "Hinge"},   {"category", "Fittings"}, {"selling_price", 10.0},
                 {"cost_price", 6.0}, {"stock_quantity", 40},   {"stock_capacity", 100}};
  await(engine->createProduct(costed));
  const Product putty = addProduct(QStringLiteral("Putty"), 4, 40);  // no cost price
  Product hinge;
  // The hinge is read back from the engine so that the checkout uses the product exactly as it was
  // stored.
  for (const Product& product : await(engine->products())) {
    if (product.name == "Hinge") hinge = product;
  }
  // Three hinges paid 30.00 against a cost of 6.00 each, which gives a profit of 30 − 18 = 12 and
  // a margin of 12 / 30 = 40.0%. The putty has no cost, so its 4.00 is counted apart.
  sell(hinge, 3, 30);
  sell(putty, 1, 4);
  await(store->load());

  open();
  // The empty notice shows until the first report arrives.
  EXPECT_TRUE(page->topProfitCard()->findChild<QLabel*>("topProfitEmpty")->isVisibleTo(page.get()))
      << "before the report is in";
  waitForLoad();
  // 30.00 − 3 × 6.00 from the hinges; the putty's 4.00 is shown apart.
  EXPECT_EQ(page->profitStat()->value(), money(12));
  EXPECT_EQ(page->profitStat()->subtitle(), "40.0% margin");
  EXPECT_EQ(page->costStat()->value(), money(18));
  EXPECT_EQ(page->uncostedStat()->value(), money(4));
  const auto names = page->topProfitCard()->findChildren<QLabel*>("topProfitName");
  // Only the hinge has a known cost, so it is the only row in the profit card.
  ASSERT_EQ(names.size(), 1);
  EXPECT_EQ(page->topProfitCard()->findChild<QLabel*>("topProfitValue")->text(),
            money(12) + " · 40.0%");
  EXPECT_FALSE(
      page->topProfitCard()->findChild<QLabel*>("topProfitEmpty")->isVisibleTo(page.get()));
}

TEST_F(ReportsPageTest, StatsAndCardsStackOnNarrowPages) {
  open(1200);
  waitForLoad();
  // At 1200 px the stats share one row and the two cards share another.
  EXPECT_EQ(page->revenueStat()->y(), page->discountsStat()->y());
  EXPECT_EQ(page->revenueCard()->y(), page->topItemsCard()->y());
  page->resize(700, 900);
  // processEvents lets the resize be laid out before the positions are read.
  QCoreApplication::processEvents();
  EXPECT_LT(page->revenueStat()->y(), page->unitsStat()->y());
  EXPECT_LT(page->revenueCard()->y(), page->topItemsCard()->y());
}

// A month of a busy shop at 800 px: the three stats stay side by side inside the page, and the
// amount shrinks to fit its card rather than widening the row or being cut.
TEST_F(ReportsPageTest, LargeAmountsShrinkToFitTheirCardAndStayWhole) {
  const Product roof = addProduct(QStringLiteral("Roofing sheet bundle"), 99999.99, 500);
  // One hundred bundles paid 9,999,999 in a single sale, which makes a revenue amount too long for
  // the stat's full font.
  sell(roof, 100, 9999999);
  await(store->load());
  open(800);
  waitForLoad();
  QCoreApplication::processEvents();

  auto* pad = page->findChild<PagePad*>();
  ASSERT_NE(pad, nullptr);
  // If the content is no wider than the viewport, the page has not had to scroll sideways.
  EXPECT_LE(pad->widget()->width(), pad->viewport()->width()) << "the page scrolls sideways";
  EXPECT_EQ(page->revenueStat()->y(), page->discountsStat()->y());
  EXPECT_LE(page->discountsStat()->geometry().right(), pad->widget()->width());

  auto* value = page->revenueStat()->findChild<FittedLabel*>(QStringLiteral("statValue"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->text(), money(9999999));
  const QFont drawn = value->fittedFont();
  // The stat value's full size is 24 px, and the fitted font must come out smaller than that.
  EXPECT_LT(drawn.pixelSize(), 24) << "this amount does not fit at full size";
  // The text, measured in the fitted font, must fit inside the label's contents rectangle.
  EXPECT_LE(QFontMetrics(drawn).horizontalAdvance(value->text()), value->contentsRect().width());

  // A small amount keeps the full size.
  auto* units = page->unitsStat()->findChild<FittedLabel*>(QStringLiteral("statValue"));
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(units->fittedFont().pixelSize(), 24);
}

}  // namespace
}  // namespace qb::test

namespace qb::test {
namespace {

// The reports page of an online store whose service answers one period slowly.
class OnlineReportsPageTest : public OnlineStoreTest {
 protected:
  // Builds a 200 reply with the given revenue. count is used for both units and sale_count, and
  // the top items and series are left empty.
  static LoopbackReply summary(double revenue, int count) {
    const Json body{
        {"totals",
         {{"revenue", revenue}, {"discounts", 0}, {"units", count}, {"sale_count", count}}},
        {"top_items", Json::array()},
        {"series", Json::array()}};
    return LoopbackReply::json(200, QByteArray::fromStdString(body.dump()));
  }
};

TEST_F(OnlineReportsPageTest, ALateAnswerForTheLastPeriodNeverShowsUnderTheNewTitle) {
  bool dailyFails = false;
  // Weekly requests get 900 back, delayed by 400 ms. Daily requests get 40, or a 422 error once
  // dailyFails is set.
  server.handle("GET", "/api/reports/summary", [&](const RecordedRequest& request) {
    if (request.target.contains("period=weekly")) {
      LoopbackReply slow = summary(900, 9);
      slow.delay = std::chrono::milliseconds(400);
      return slow;
    }
    if (dailyFails) return LoopbackReply::json(422, R"({"error":"The report is not ready."})");
    return summary(40, 2);
  });
  store = makeStore();
  auto page = std::make_unique<ReportsPage>(store.get());
  page->resize(1000, 700);
  page->show();
  // The weekly report is asked for at once; the user picks "Daily" before it is in.
  ASSERT_TRUE(
      spinUntil([&] { return server.requests("GET", "/api/reports/summary").size() == 1; }));
  // The click comes while the weekly reply is still on its way.
  QTest::mouseClick(page->findChild<QPushButton*>("period-Daily"), Qt::LeftButton);
  EXPECT_EQ(page->revenueStat()->title(), "Daily revenue");
  EXPECT_NE(page->revenueStat()->value(), money(900));
  // The trend card waits too, rather than claim the day made nothing.
  EXPECT_EQ(page->findChild<QLabel*>("revenueAmount")->text(), "—");
  // showsFigures turns true only once the daily answer has been applied.
  ASSERT_TRUE(spinUntil([&] { return page->showsFigures(); }));
  EXPECT_EQ(page->revenueStat()->value(), money(40));

  // The weekly answer arrives afterwards and is dropped.
  QTest::qWait(600);
  EXPECT_EQ(page->revenueStat()->title(), "Daily revenue");
  EXPECT_EQ(page->revenueStat()->value(), money(40));
  // The store stays on the daily period, so the late weekly answer did not overwrite it.
  EXPECT_EQ(store->reportPeriod, "daily");

  // A failed answer says so instead of leaving the daily figures under "Monthly".
  dailyFails = true;
  // From here on every summary request fails with 422.
  server.handle("GET", "/api/reports/summary", [](const RecordedRequest&) {
    return LoopbackReply::json(422, R"({"error":"The report is not ready."})");
  });
  QSignalSpy loaded(page.get(), &ReportsPage::reportLoaded);
  QTest::mouseClick(page->findChild<QPushButton*>("period-Monthly"), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return loaded.count() > 0; }));
  // After a failed load the page shows no figures, and the service's error message appears in the
  // subtitle in their place.
  EXPECT_FALSE(page->showsFigures());
  EXPECT_EQ(page->revenueStat()->title(), "Monthly revenue");
  EXPECT_NE(page->revenueStat()->value(), money(40));
  EXPECT_TRUE(page->revenueStat()->subtitle().contains("The report is not ready."))
      << page->revenueStat()->subtitle().toStdString();
  page.reset();
}

}  // namespace
}  // namespace qb::test
