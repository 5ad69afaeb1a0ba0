#pragma once

#include <functional>
#include <memory>

#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "models/json.h"
#include "platform/clock.h"
#include "platform/print_service.h"
#include "store/stock_store.h"
#include "support/temp_app_data.h"

namespace qb::bench {

// A shop after a year of 100 sales a day: `products` products and `sales` sales of three
// lines each, as the local engine stores them.
Json yearOldShopProducts(int products);
Json yearOldShopSales(int sales, int products);

// A real local business file in a temporary LOCALAPPDATA holding a year-old shop, its
// engine signed in as the administrator ("owner@shop.example" / kPassword) and a loaded
// store over it, as the desktop entry builds them. For screen benchmarks.
class YearOldShop {
 public:
  static constexpr const char* kPassword = "correct horse battery";

  explicit YearOldShop(int products = 5000, int sales = 20000);
  ~YearOldShop();

  qb::test::TempAppData appData;
  std::shared_ptr<TestClock> clock;
  std::shared_ptr<RecordingPrintService> printer;
  std::unique_ptr<SqliteBusinessRepository> repository;
  std::unique_ptr<LocalBusinessApi> engine;
  std::unique_ptr<StockStore> store;
};

// The shop every benchmark of a program shares (building it takes seconds), made on first use;
// `prepare` runs once on it then. It is closed by `closeSharedShop`, which the benchmarks' main
// calls while the application still runs: closing waits on the repository's worker.
YearOldShop& sharedShop(const std::function<void(YearOldShop&)>& prepare = {});
void closeSharedShop();

}  // namespace qb::bench
