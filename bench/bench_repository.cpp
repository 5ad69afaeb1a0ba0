// The cost of one changing transaction on a year-old shop's document (20,000 sales, 5,000
// products), next to one plain durable write of the same text, so the ratio can be read.
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include "local_business/repository.h"
#include "support/await.h"
#include "support/temp_app_data.h"

namespace {

using qb::Json;

Json bigDocument() {
  Json products = Json::array();
  for (int i = 1; i <= 5000; ++i) {
    products.push_back(Json{{"id", i},
                            {"sku", "SKU-" + std::to_string(i)},
                            {"name", "Product number " + std::to_string(i)},
                            {"category", "Window Materials"},
                            {"selling_price", 12.5},
                            {"cost_price", 8.0},
                            {"stock_quantity", 100},
                            {"stock_capacity", 200},
                            {"count_pending", false},
                            {"archived", false}});
  }
  Json sales = Json::array();
  for (int i = 1; i <= 20000; ++i) {
    Json items = Json::array();
    for (int line = 0; line < 3; ++line) {
      const int product = (i * 7 + line) % 5000 + 1;
      items.push_back(Json{{"product_id", product},
                           {"sku", "SKU-" + std::to_string(product)},
                           {"product_name", "Product number " + std::to_string(product)},
                           {"quantity", 2},
                           {"unit_price", 12.5},
                           {"discount_percent", 0},
                           {"line_total", 25.0},
                           {"returned_quantity", 0}});
    }
    sales.push_back(Json{{"id", 5000 + i},
                         {"invoice_number", "LOCAL-" + std::to_string(5000 + i)},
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
  return Json{{"schema", 1},       {"id", "0123456789abcdef0123456789abcdef"},
              {"name", "Shop"},    {"users", Json::array()},
              {"products", products}, {"sales", sales},
              {"estimates", Json::array()}, {"imports", Json::object()},
              {"draft", Json::object()},    {"settings", Json{{"company_name", "Shop"}}},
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
  { SQLite::Statement journal(db, "PRAGMA journal_mode=WAL"); journal.executeStep(); }
  db.exec("PRAGMA synchronous=FULL");
  db.exec("CREATE TABLE business (id INTEGER PRIMARY KEY, data TEXT NOT NULL)");
  std::string text = bigDocument().dump();
  db.exec("INSERT INTO business (id, data) VALUES (1, '')");
  for (auto _ : state) {
    text[text.size() - 2] = text[text.size() - 2] == '1' ? '2' : '1';
    SQLite::Statement update(db, "UPDATE business SET data = ? WHERE id = 1");
    update.bindNoCopy(1, text);
    update.exec();
  }
}
BENCHMARK(BM_PlainDurableWriteOfTheSameText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
