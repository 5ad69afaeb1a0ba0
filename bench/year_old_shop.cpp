/*
 * Builds a benchmark fixture. It generates product and sale JSON, creates a business in a SQLite
 * repository, writes the generated lists into its document in one transaction, signs in through
 * the local engine and loads a store over it. The shared-shop helpers keep one lazily built
 * instance in a function-static slot until closeSharedShop resets it. Teardown runs in a fixed
 * order: the store is disposed first, then the engine is dropped, then the repository is closed.
 */
#include "bench/year_old_shop.h"

#include <string>

#include "support/await.h"

namespace qb::bench {

Json yearOldShopProducts(int products) {
  static const char* const categories[] = {"Window Materials", "Door Materials",
                                           "Showcase Materials", "Eco Materials", "Accessories"};
  Json list = Json::array();
  // Ids start at 1 so they match the 1-based product ids the sales refer to. The category cycles
  // with i % 5, so product 7 gets categories[2]. Stock quantity stays between 100 and 149, below
  // the capacity of 200.
  for (int i = 1; i <= products; ++i) {
    list.push_back(Json{{"id", i},
                        {"sku", "SKU-" + std::to_string(i)},
                        {"name", "Product number " + std::to_string(i)},
                        {"category", categories[i % 5]},
                        {"selling_price", 12.5},
                        {"cost_price", 8.0},
                        {"stock_quantity", 100 + i % 50},
                        {"stock_capacity", 200},
                        {"count_pending", false},
                        {"archived", false}});
  }
  return list;
}

Json yearOldShopSales(int sales, int products) {
  Json list = Json::array();
  for (int i = 1; i <= sales; ++i) {
    Json items = Json::array();
    for (int line = 0; line < 3; ++line) {
      // The result is always in 1..products, and products must be positive. With 5000 products,
      // sale 1 gets products 8, 9 and 10.
      const int product = (i * 7 + line) % products + 1;
      items.push_back(Json{{"product_id", product},
                           {"sku", "SKU-" + std::to_string(product)},
                           {"product_name", "Product number " + std::to_string(product)},
                           {"quantity", 2},
                           {"unit_price", 12.5},
                           {"discount_percent", 0},
                           {"line_total", 25.0},
                           {"returned_quantity", 0}});
    }
    // Sale ids continue after the product ids (products + i), so no two records share an id. The
    // totals are fixed: three lines of 2 × 12.5 give item_count 6 and total 75, paid in full in
    // cash.
    list.push_back(
        Json{{"id", products + i},
             {"invoice_number", "LOCAL-" + std::to_string(products + i)},
             {"customer_name", "Walk-in customer"},
             {"created_at", "2026-01-01T10:00:00.000"},
             {"item_count", 6},
             {"total", 75.0},
             {"discount_total", 0.0},
             {"order_discount_percent", 0},
             {"items", items},
             {"status", "paid"},
             {"invoice_viewed", false},
             {"amount_paid", 75.0},
             {"balance_due", 0.0},
             {"payments", Json::array({Json{{"payment_method", "cash"}, {"amount", 75}}})}});
  }
  return list;
}

YearOldShop::YearOldShop(int products, int sales)
    : clock(std::make_shared<TestClock>(QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC))),
      printer(std::make_shared<RecordingPrintService>()) {
  using qb::test::await;
  repository = await(SqliteBusinessRepository::open(clock));
  Json form = {{"name", "Corner Hardware"},
               {"admin_name", "Ama Owner"},
               {"email", "owner@shop.example"},
               {"phone", "020 000 0000"},
               {"password", kPassword}};
  await(LocalBusinessApi::create(repository.get(), std::move(form)));
  Json productList = yearOldShopProducts(products);
  Json saleList = yearOldShopSales(sales, products);
  // The lambda moves the lists into the document, so both locals are empty afterwards. Capturing
  // them by reference holds because the awaited transaction finishes before the constructor goes
  // on.
  auto fill = [&productList, &saleList, products, sales](Json& document) {
    document["products"] = std::move(productList);
    document["sales"] = std::move(saleList);
    // The next id follows the highest id used by either list.
    document["next_id"] = products + sales + 1;
  };
  await(repository->transaction(std::move(fill)));
  engine = std::make_unique<LocalBusinessApi>(repository.get(), clock);
  // This signs in with the credentials registered by create above.
  AppUser user =
      await(engine->login(QStringLiteral("owner@shop.example"), QString::fromUtf8(kPassword)));
  StockStoreOptions options;
  options.clock = clock;
  options.printService = printer;
  store = StockStore::remote(engine.get(), std::move(user), nullptr, std::move(options));
  // The local draft is restored before the first load.
  await(store->restoreLocalBusinessDraft());
  await(store->load());
}

YearOldShop::~YearOldShop() {
  // The store is disposed while the engine it points at still exists. The repository is closed
  // last, and the destructor waits for it.
  if (store) store->dispose();
  store.reset();
  engine.reset();
  if (repository) qb::test::await(repository->close());
}

namespace {
std::unique_ptr<YearOldShop>& sharedSlot() {
  static std::unique_ptr<YearOldShop> shop;
  return shop;
}
}  // namespace

// `prepare` runs only when the shop is first built; later calls ignore their argument. The default
// shop has 5000 products and 20000 sales.
YearOldShop& sharedShop(const std::function<void(YearOldShop&)>& prepare) {
  std::unique_ptr<YearOldShop>& shop = sharedSlot();
  if (!shop) {
    shop = std::make_unique<YearOldShop>();
    if (prepare) prepare(*shop);
  }
  return *shop;
}

// Resetting the slot runs the destructor, which waits for the repository to close.
void closeSharedShop() { sharedSlot().reset(); }

}  // namespace qb::bench
