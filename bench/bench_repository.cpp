// The cost of one changing transaction on a year-old shop's document (20,000 sales, 5,000
// products), next to one plain durable write of the whole text, so the ratio can be read.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <QTemporaryDir>

#include "bench/year_old_shop.h"
#include "local_business/repository.h"
#include "support/await.h"
#include "support/temp_app_data.h"

namespace {

using qb::Json;

Json bigDocument() {
  return Json{{"schema", 1},
              {"id", "0123456789abcdef0123456789abcdef"},
              {"name", "Shop"},
              {"users", Json::array()},
              {"products", qb::bench::yearOldShopProducts(5000)},
              {"sales", qb::bench::yearOldShopSales(20000, 5000)},
              {"estimates", Json::array()},
              {"imports", Json::object()},
              {"draft", Json::object()},
              {"settings", Json{{"company_name", "Shop"}}},
              {"next_id", 25001}};
}

void BM_TransactionChangingOneValue(benchmark::State& state) {
  qb::test::TempAppData appData;
  auto repository = qb::test::await(qb::SqliteBusinessRepository::open());
  qb::test::await(repository->create(bigDocument()));
  int counter = 0;
  for (auto _ : state) {
    ++counter;
    qb::test::await(repository->transaction(
        [counter](Json& document) { document["products"][0]["stock_quantity"] = counter; }));
  }
  state.SetLabel(std::to_string(bigDocument().dump().size() / 1024) + " KiB document");
}
BENCHMARK(BM_TransactionChangingOneValue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainDurableWriteOfTheSameText(benchmark::State& state) {
  QTemporaryDir dir;
  SQLite::Database db(dir.filePath("plain.sqlite").toStdString(),
                      SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  {
    SQLite::Statement journal(db, "PRAGMA journal_mode=WAL");
    journal.executeStep();
  }
  db.exec("PRAGMA synchronous=FULL");
  db.exec("CREATE TABLE business (id INTEGER PRIMARY KEY, data TEXT NOT NULL)");
  const std::string base = bigDocument().dump();
  db.exec("INSERT INTO business (id, data) VALUES (1, '')");
  bool longer = false;
  for (auto _ : state) {
    // A text of another length each time, so SQLite rewrites every page of it: keeping the
    // length and flipping one character would rewrite a single page.
    longer = !longer;
    const std::string text = longer ? base + ' ' : base;
    SQLite::Statement update(db, "UPDATE business SET data = ? WHERE id = 1");
    update.bindNoCopy(1, text);
    update.exec();
  }
}
BENCHMARK(BM_PlainDurableWriteOfTheSameText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
