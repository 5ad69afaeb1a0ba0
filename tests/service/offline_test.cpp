#include <algorithm>

#include "service_fixture.h"

namespace qb::test {
namespace {

class OfflineTest : public ServiceTest {
 protected:
  static Json cash(double amount) {
    return Json::array({Json{{"payment_method", "cash"}, {"amount", amount}}});
  }

  // Records a sale of one unit of the named product while the service is away.
  void sellOffline(Till& till, const QString& name) {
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
    ASSERT_EQ(store.provisionalSales.size(), 1u);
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

}  // namespace
}  // namespace qb::test
