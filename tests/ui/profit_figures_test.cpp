// Profit worked out by hand, in pesewas, for the same sales, return and cost change made in a
// local business and on the online service: both report the same figures to the pesewa.
#include <cmath>

#include "platform/secure_storage.h"
#include "store/store_fixture.h"
#include "support/running_service.h"

namespace qb::test {
namespace {

QDateTime at(int day, int hour) { return QDateTime(QDate(2024, 3, day), QTime(hour, 0), Qt::UTC); }

std::int64_t pesewas(double amount) { return std::llround(amount * 100); }
std::int64_t pesewas(const Json& amount) { return pesewas(amount.get<double>()); }

Product named(ApiClient& client, const QString& name) {
  for (const Product& product : await(client.products())) {
    if (product.name == name) return product;
  }
  ADD_FAILURE() << "no product named " << name.toStdString();
  return {};
}

// Three products: one with a cost, one whose cost is never set (0), one whose cost goes up
// between two sales; one unit of the first sale comes back.
void trade(ApiClient& client, TestClock& clock) {
  const Json products[] = {
      {{"sku", "A-1"}, {"name", "Hinge"}, {"selling_price", 10.0}, {"cost_price", 6.0}},
      {{"sku", "B-1"}, {"name", "Putty"}, {"selling_price", 4.0}},
      {{"sku", "C-1"}, {"name", "Screws"}, {"selling_price", 2.5}, {"cost_price", 1.2}},
  };
  for (Json product : products) {
    product["category"] = "Fittings";
    product["stock_quantity"] = 50;
    product["stock_capacity"] = 100;
    await(client.createProduct(std::move(product)));
  }
  const Product hinge = named(client, "Hinge");
  const Product putty = named(client, "Putty");

  // 4 March: 3 hinges (30.00) and 2 screws (5.00), 10 % off the order: 31.50.
  clock.set(at(4, 9));
  const Json first = await(client.checkout(
      {{hinge, 3, 0}, {named(client, "Screws"), 2, 0}}, {},
      Json::array({{{"payment_method", "cash"}, {"amount", 31.5}}}), false, std::nullopt, 10));
  ASSERT_EQ(pesewas(first["total"]), 3150);

  // Screws now cost 1.50 a unit.
  const Product screws = named(client, "Screws");
  await(client.updateProduct(screws, screws.stockQuantity, screws.category, screws.name,
                             screws.sellingPrice, 1.5));

  // 5 March: 4 screws at 25 % off (7.50) and a tub of putty (4.00): 11.50.
  clock.set(at(5, 10));
  const Json second = await(client.checkout(
      {{named(client, "Screws"), 4, 25}, {putty, 1, 0}}, {},
      Json::array({{{"payment_method", "cash"}, {"amount", 11.5}}}), false, std::nullopt, 0));
  ASSERT_EQ(pesewas(second["total"]), 1150);

  // One hinge of the first sale comes back: 10.00 less the order's 10 %.
  clock.set(at(5, 11));
  const Json refund = await(
      client.returnSale(first["id"].get<int>(),
                        Json::array({{{"product_id", hinge.id.toLongLong()}, {"quantity", 1}}})));
  ASSERT_EQ(pesewas(refund["refund_total"]), 900);
}

struct ProfitRow {
  const char* name;
  qint64 units;
  std::int64_t revenue, cost, profit;
};

void expectHandFigures(ApiClient& client, TestClock& clock) {
  clock.set(at(5, 12));
  const ReportSummary report = await(client.report(QStringLiteral("monthly")));
  // Revenue: 31.50 − 9.00 + 11.50. Putty (4.00) has no known cost.
  EXPECT_EQ(pesewas(report.revenue), 3400);
  EXPECT_EQ(pesewas(report.revenueWithoutCost), 400);
  // Cost of the units kept: 2 hinges × 6.00 + 2 screws × 1.20 (the cost when sold) + 4 × 1.50.
  EXPECT_EQ(pesewas(report.costOfGoods), 2040);
  // (34.00 − 4.00) − 20.40.
  EXPECT_EQ(pesewas(report.grossProfit), 960);
  ASSERT_TRUE(report.marginPercent().has_value());
  EXPECT_DOUBLE_EQ(*report.marginPercent(), 32.0);

  // Hinges: 2 kept of 30.00 less 10 % = 18.00, less 12.00. Screws: 4.50 + 7.50 less 8.40.
  const ProfitRow expected[] = {{"Hinge", 2, 1800, 1200, 600}, {"Screws", 6, 1200, 840, 360}};
  ASSERT_EQ(report.topProfitItems.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const Json& row = report.topProfitItems[i];
    EXPECT_EQ(row["name"], expected[i].name);
    EXPECT_EQ(row["units"].get<qint64>(), expected[i].units);
    EXPECT_EQ(pesewas(row["revenue"]), expected[i].revenue);
    EXPECT_EQ(pesewas(row["cost"]), expected[i].cost);
    EXPECT_EQ(pesewas(row["profit"]), expected[i].profit);
  }

  // Per day: 4 March 22.50 − 14.40; 5 March 11.50, of which 7.50 − 6.00 with a known cost.
  ASSERT_EQ(report.series.size(), 2u);
  EXPECT_EQ(pesewas(report.series[0]["revenue"]), 2250);
  EXPECT_EQ(pesewas(report.series[0]["profit"]), 810);
  EXPECT_EQ(pesewas(report.series[1]["revenue"]), 1150);
  EXPECT_EQ(pesewas(report.series[1]["profit"]), 150);

  const EndOfDay fifth = await(client.endOfDay(at(5, 0), at(6, 0)));
  EXPECT_EQ(fifth.grossProfit, 150);
  EXPECT_EQ(fifth.revenueWithoutCost, 400);
  const EndOfDay fourth = await(client.endOfDay(at(4, 0), at(5, 0)));
  EXPECT_EQ(fourth.grossProfit, 810) << "net of the hinge returned the next day";
  EXPECT_EQ(fourth.revenueWithoutCost, 0);
}

class ProfitFiguresTest : public LocalStoreTest {};

TEST_F(ProfitFiguresTest, BothWorkspacesReportTheHandWorkedProfit) {
  {
    SCOPED_TRACE("local business");
    trade(*engine, *clock);
    expectHandFigures(*engine, *clock);
    // The sale lines carry the cost when sold; the product without a cost records none.
    const Json first = document()["sales"][0];
    EXPECT_EQ(first["items"][0]["unit_cost"], 6.0);
    EXPECT_EQ(first["items"][1]["unit_cost"], 1.2);
    EXPECT_FALSE(document()["sales"][1]["items"][1].contains("unit_cost"));
  }
  {
    SCOPED_TRACE("online service");
    RunningService service(clock);
    ApiClient online(service.apiBase(), nullptr, std::make_shared<InMemorySecureStorage>());
    online.retryStep = 5ms;
    await(online.signup(Json{{"business_name", "Harbor Goods"},
                             {"name", "Kofi Mensah"},
                             {"email", "kofi@harbor.example"},
                             {"phone", "020 000 0000"},
                             {"password", "correct horse battery"}}));
    trade(online, *clock);
    expectHandFigures(online, *clock);
  }
}

// Sales recorded before costs were kept count as revenue with no known cost, never as free.
TEST_F(ProfitFiguresTest, OlderSalesHaveNoKnownCost) {
  trade(*engine, *clock);
  auto strip = [](Json& document) {
    for (Json& sale : document["sales"]) {
      for (Json& item : sale["items"]) item.erase("unit_cost");
    }
  };
  await(repository->transaction(std::move(strip)));
  clock->set(at(5, 12));
  const ReportSummary report = await(engine->report(QStringLiteral("monthly")));
  EXPECT_EQ(pesewas(report.revenue), 3400);
  EXPECT_EQ(pesewas(report.revenueWithoutCost), 3400);
  EXPECT_EQ(pesewas(report.costOfGoods), 0);
  EXPECT_EQ(pesewas(report.grossProfit), 0);
  EXPECT_FALSE(report.marginPercent().has_value());
  EXPECT_TRUE(report.topProfitItems.empty());
}

}  // namespace
}  // namespace qb::test
