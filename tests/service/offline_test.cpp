#include <algorithm>

#include "service_fixture.h"
#include "support/fault_proxy.h"

namespace qb::test {
namespace {

class OfflineTest : public ServiceTest {
 protected:
  static Json cash(double amount) {
    return Json::array({Json{{"payment_method", "cash"}, {"amount", amount}}});
  }

  // Records a sale of one unit of the named product while the service is away.
  void sellOffline(Till& till, const QString& name, std::size_t queuedAfter = 1) {
    StockStore& store = *till.store;
    store.online = false;
    const auto product = std::find_if(store.products.begin(), store.products.end(),
                                      [&](const Product& item) { return item.name == name; });
    ASSERT_NE(product, store.products.end());
    await(store.addToCartChecked(*product));
    ASSERT_EQ(store.cart.size(), 1u);
    const auto sale =
        await(store.checkoutLive(QString(), false, std::nullopt, cash(product->sellingPrice)));
    ASSERT_TRUE(sale.has_value());
    ASSERT_EQ(store.provisionalSales.size(), queuedAfter);
  }

  static std::string stateOf(const Till& till) {
    return till.store->provisionalSales.at(0).value("state", std::string());
  }
};
QB_SERVICE_BACKENDS(OfflineTest);

// Two tills sell the last unit while the service is down. When it is back, the first upload
// is confirmed and the second is refused with the service's stock message, not lost and not
// sold twice; the service restarted on the same data kept everything it had answered.
TEST_P(OfflineTest, TwoTillsSellingTheLastUnitOfflineEndWithOneSaleAndOneRefusal) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Last Pane", 12.5, 1);
  const Json earlier = await(admin->checkout({CartLine{addProduct(*admin, "Hinge", 2, 5), 1, 0}},
                                             QString(), cash(2), false, std::nullopt, 0));
  auto tillA = openTill(signedIn(), "till-a");
  auto tillB = openTill(signedIn(), "till-b");

  stopService();
  sellOffline(*tillA, QStringLiteral("Last Pane"));
  sellOffline(*tillB, QStringLiteral("Last Pane"));
  startService();

  await(tillA->store->refresh());
  await(tillB->store->refresh());
  // A confirmed sale leaves the queue once the pull after it holds it.
  EXPECT_TRUE(tillA->store->provisionalSales.empty());
  ASSERT_EQ(tillB->store->provisionalSales.size(), 1u);
  EXPECT_EQ(stateOf(*tillB), "needs attention");
  EXPECT_EQ(tillB->store->provisionalSales[0]["error"], "Not enough stock for Last Pane.");

  EXPECT_EQ(await(admin->productAvailability(pane.id)).stockQuantity, 0);
  const SalesResponse sales = await(admin->sales());
  EXPECT_EQ(sales.total, 2);
  EXPECT_EQ(sales.sales[1]["id"], earlier["id"]);
  // Both tills now hold the service's view: one unit fewer, two sales.
  for (Till* till : {tillA.get(), tillB.get()}) {
    await(till->store->refresh());
    EXPECT_EQ(till->store->sales.size(), 2u);
  }
}

// A day of offline sales uploaded through a connection that loses about one answer in three:
// each lost answer leaves the entry queued and the next sync sends it again with the same
// operation id. The service ends with each sale exactly once, the stock lowered once per sale,
// and a replay of an upload answers the sale it already holds.
TEST_P(OfflineTest, QueuedSalesUploadedThroughLostAnswersAreEachSoldOnce) {
  constexpr int kSales = 200;
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 500);

  FaultProxy proxy(QHostAddress::LocalHost, static_cast<quint16>(serviceOptions.listenPort));
  auto client = std::make_unique<ApiClient>(proxy.origin() + QStringLiteral("/api"), nullptr,
                                            std::make_shared<InMemorySecureStorage>());
  client->readTimeout = 10s;
  client->writeTimeout = 10s;
  client->retryStep = 5ms;
  await(client->signIn(QStringLiteral("kofi@harbor.example"),
                       QStringLiteral("correct horse battery")));
  auto till = openTill(std::move(client), "till-lossy");

  for (int i = 0; i < kSales; ++i) sellOffline(*till, QStringLiteral("Glass Pane"), i + 1);
  std::vector<Json> payloads;
  for (const Json& entry : till->store->provisionalSales) payloads.push_back(entry["payload"]);

  proxy.setChooser(FaultProxy::randomFaults(
      FaultOdds{.dropAnswer = 0.33}, 2026,
      FaultProxy::only("POST", "/api/sales/provisional", ProxyFault::DropAnswer)));
  int syncs = 0;
  while (!till->store->provisionalSales.empty() && syncs < 2 * kSales) {
    ++syncs;
    try {
      await(till->store->refresh());
    } catch (const std::exception&) {
      // a lost answer ends this sync; the entry stays queued for the next one
    }
  }
  const int lost = proxy.count(ProxyFault::DropAnswer);
  EXPECT_GT(lost, kSales / 5) << "the connection lost too few answers to prove anything";
  EXPECT_TRUE(till->store->provisionalSales.empty())
      << till->store->provisionalSales.size() << " still queued after " << syncs << " syncs";

  EXPECT_EQ(await(admin->sales()).total, kSales);
  EXPECT_EQ(await(admin->productAvailability(pane.id)).stockQuantity, 500 - kSales);

  // Replays of one upload answer the same sale and sell nothing more.
  const Json first = await(admin->uploadProvisionalSale(payloads.front()));
  const Json again = await(admin->uploadProvisionalSale(payloads.front()));
  EXPECT_EQ(first["invoice_number"], again["invoice_number"]);
  EXPECT_EQ(first["id"], again["id"]);
  EXPECT_EQ(await(admin->sales()).total, kSales);
}

}  // namespace
}  // namespace qb::test
