// The online service under load: tills (threads, each with its own HTTP connection) making
// checkouts against one business, with a pull every fifth request as a live till does, on
// SQLite and on PostgreSQL, in this program and as 1, 2 or 3 quillbase-service programs
// behind HAProxy; and the pull of a year-old shop (5,000 products, 20,000 sales) from
// scratch. Counters: sales per second and the 50th/99th percentile of a checkout and a pull,
// in milliseconds.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "models/json.h"
#include "service/import_preview.h"
#include "service/postgres_cluster.h"
#include "service/service.h"
#include "service/service_farm.h"

namespace {

using qb::Json;
using Clock = std::chrono::steady_clock;

enum Backend : int { kSqlite = 0, kPostgresql = 1 };

constexpr auto kLoadTime = std::chrono::seconds(5);

// A business on an in-process service, its administrator's token and its products.
struct Shop {
  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<qb::service::Service> service;
  // Or the programs and the balancer in front of them.
  std::vector<std::unique_ptr<qb::test::ServiceProgram>> programs;
  std::unique_ptr<qb::test::Balancer> balancer;
  int port = 0;
  std::string token;
  std::vector<long long> products;
  double price = 2.5;

  httplib::Headers headers() const {
    return {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
  }
};

Json post(httplib::Client& client, const Shop& shop, const std::string& path, const Json& body,
          int* status = nullptr) {
  auto result = client.Post(("/api" + path).c_str(), shop.headers(), body.dump(),
                            "application/json; charset=utf-8");
  if (status) *status = result ? result->status : 0;
  if (!result) {
    // Transport failures are counted by the caller; the first one's kind is worth seeing.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) {
      std::cerr << path << ": no answer (" << httplib::to_string(result.error()) << ")\n";
    }
    return Json::object();
  }
  if (status && *status >= 300) {
    static std::mutex mutex;
    static std::set<int> told;
    std::lock_guard lock(mutex);
    if (told.insert(*status).second) {
      std::cerr << path << ": " << *status << " " << result->body.substr(0, 200) << "\n";
    }
  }
  if (!status && result->status >= 300) {
    throw std::runtime_error(path + " answered " + std::to_string(result->status) + ": " +
                             result->body);
  }
  return Json::parse(result->body, nullptr, false);
}

Json checkoutBody(const Shop& shop, long long product) {
  return Json{{"customer_name", "Walk-in customer"},
              {"order_discount_percent", 0},
              {"lines", Json::array({Json{{"product_id", product},
                                          {"quantity", 1},
                                          {"discount_percent", 0},
                                          {"expected_unit_price", shop.price}}})},
              {"payments", Json::array({Json{{"payment_method", "cash"}, {"amount", shop.price}}})},
              {"credit_sale", false}};
}

// Runs `work(thread)` on `threads` threads until each has done `count` calls of it in all.
template <typename Work>
void inParallel(int threads, int count, Work work) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (next.fetch_add(1) < count) work(t);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

std::string newPostgresDatabase() {
  qb::test::PostgresCluster& cluster = qb::test::PostgresCluster::shared();
  if (!cluster.running()) {
    throw std::runtime_error("PostgreSQL could not be started: " + cluster.error().toStdString());
  }
  return cluster.newDatabase();
}

// Signs the business up, adds `products` products with ample stock and makes `sales` sales.
void fillShop(Shop& shop, const char* name, int products, int sales);

std::unique_ptr<Shop> openShop(Backend backend, const char* name, int products, int sales) {
  auto shop = std::make_unique<Shop>();
  shop->dir = std::make_unique<QTemporaryDir>();
  qb::service::ServiceOptions options;
  options.dataDir = (shop->dir->path() + QStringLiteral("/service")).toStdString();
  options.listenPort = 0;
  options.threads = 64;
  // The tills are threads of this program and all share 127.0.0.1; the limit of 16
  // connections per address would refuse the seventeenth, as it would a seventeenth PC
  // behind one router.
  options.connections.perAddress = 1024;
  options.passwordOpsLimit = 1;
  options.passwordMemLimit = 8192;
  if (backend == kPostgresql) options.database = newPostgresDatabase();
  shop->service = std::make_unique<qb::service::Service>(options);
  shop->service->start();
  shop->port = shop->service->port();
  fillShop(*shop, name, products, sales);
  return shop;
}

// `processes` quillbase-service programs over one database behind HAProxy (SQLite: one).
std::unique_ptr<Shop> openBalancedShop(Backend backend, int processes) {
  auto shop = std::make_unique<Shop>();
  shop->dir = std::make_unique<QTemporaryDir>();
  const std::string database = backend == kPostgresql ? newPostgresDatabase() : std::string();
  std::vector<int> ports;
  for (int i = 0; i < processes; ++i) {
    const QString folder = shop->dir->path() + QStringLiteral("/service%1").arg(i);
    QStringList arguments = {QStringLiteral("--data"), folder, QStringLiteral("--balancer"),
                             QStringLiteral("127.0.0.1")};
    if (!database.empty()) {
      arguments << QStringLiteral("--database") << QString::fromStdString(database);
    }
    shop->programs.push_back(std::make_unique<qb::test::ServiceProgram>(
        QStringLiteral(QB_SERVICE_PROGRAM), arguments, folder + QStringLiteral(".log")));
    ports.push_back(qb::test::freeLoopbackPort());
    shop->programs.back()->start(ports.back());
  }
  shop->balancer = std::make_unique<qb::test::Balancer>(ports);
  shop->port = shop->balancer->port();
  fillShop(*shop, "Chain Shop", 200, 0);
  return shop;
}

void fillShop(Shop& shop, const char* name, int products, int sales) {
  httplib::Client client("127.0.0.1", shop.port);
  const Json signUp = post(client, shop, "/businesses",
                           Json{{"business_name", name},
                                {"name", "Kofi Mensah"},
                                {"email", "kofi@harbor.example"},
                                {"phone", "020 000 0000"},
                                {"password", "correct horse battery"}});
  const Json signedIn = post(client, shop, "/auth/sign-in",
                             Json{{"email", "kofi@harbor.example"},
                                  {"password", "correct horse battery"},
                                  {"business_slug", signUp["slug"]}});
  shop.token = signedIn["session_token"];
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int t = 0; t < 8; ++t) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", shop.port));
  }
  std::atomic<int> made{0};
  inParallel(8, products, [&](int t) {
    const int n = made.fetch_add(1);
    post(*clients[static_cast<std::size_t>(t)], shop, "/products",
         Json{{"sku", "SKU-" + std::to_string(n)},
              {"name", "Product " + std::to_string(n)},
              {"category", "Glass"},
              {"selling_price", shop.price},
              {"stock_quantity", 100000000},
              {"stock_capacity", 100000000}});
  });
  const auto answer = client.Get("/api/products", shop.headers());
  if (!answer || answer->status != 200)
    throw std::runtime_error("the products could not be listed");
  const Json listed = Json::parse(answer->body);
  for (const Json& product : listed["products"]) {
    shop.products.push_back(product["id"].get<long long>());
  }
  if (shop.products.size() != static_cast<std::size_t>(products)) {
    throw std::runtime_error("made " + std::to_string(shop.products.size()) + " products of " +
                             std::to_string(products) + ": " + answer->body.substr(0, 300));
  }
  std::atomic<int> sold{0};
  inParallel(8, sales, [&](int t) {
    const auto n = static_cast<std::size_t>(sold.fetch_add(1));
    post(*clients[static_cast<std::size_t>(t)], shop, "/sales/checkout",
         checkoutBody(shop, shop.products[n % shop.products.size()]));
  });
}

// Shops are opened on first use and closed before the PostgreSQL cluster stops.
std::map<std::pair<int, int>, std::unique_ptr<Shop>>& shops() {
  static std::map<std::pair<int, int>, std::unique_ptr<Shop>> opened;
  return opened;
}

Shop& balancedShop(Backend backend, int processes) {
  auto& shop = shops()[{backend, 10 + processes}];
  if (!shop) shop = openBalancedShop(backend, processes);
  return *shop;
}

Shop& loadShop(Backend backend) {
  auto& shop = shops()[{backend, 0}];
  if (!shop) shop = openShop(backend, "Load Shop", 200, 0);
  return *shop;
}

Shop& yearOldShop(Backend backend) {
  auto& shop = shops()[{backend, 1}];
  if (!shop) shop = openShop(backend, "Year Old Shop", 5000, 20000);
  return *shop;
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[at];
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void tillsCheckingOut(benchmark::State& state, Shop& shop, int tills) {
  std::vector<double> checkouts, pulls;
  long long failures = 0;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> checkoutMs(static_cast<std::size_t>(tills));
    std::vector<std::vector<double>> pullMs(static_cast<std::size_t>(tills));
    std::atomic<bool> stop{false};
    std::atomic<long long> failed{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < tills; ++t) {
      threads.emplace_back([&, t] {
        httplib::Client client("127.0.0.1", shop.port);
        client.set_keep_alive(true);
        // The desktop waits 20 s for the answer to a write (both requests here are POSTs);
        // httplib's own 5 s turned the slowest answers at 128 tills into failures.
        client.set_read_timeout(std::chrono::seconds(20));
        client.set_write_timeout(std::chrono::seconds(20));
        // As the desktop app's HTTP stack does: a request is not held back for an ACK.
        client.set_tcp_nodelay(true);
        Json versions = Json::object();
        for (std::size_t i = 0; !stop.load(); ++i) {
          const long long product =
              shop.products[(static_cast<std::size_t>(t) * 7 + i) % shop.products.size()];
          int status = 0;
          auto began = Clock::now();
          post(client, shop, "/sales/checkout", checkoutBody(shop, product), &status);
          if (status == 201 || status == 200) {
            checkoutMs[static_cast<std::size_t>(t)].push_back(millisecondsSince(began));
          } else {
            ++failed;
          }
          if (i % 5 != 4) continue;
          began = Clock::now();
          const Json pulled =
              post(client, shop, "/sync/pull", Json{{"versions", versions}}, &status);
          if (status != 200) {
            ++failed;
            continue;
          }
          pullMs[static_cast<std::size_t>(t)].push_back(millisecondsSince(began));
          for (const auto& [name, collection] : pulled["collections"].items()) {
            versions[name] = collection["versions"];
          }
        }
      });
    }
    std::this_thread::sleep_for(kLoadTime);
    stop = true;
    for (std::thread& thread : threads) thread.join();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& list : checkoutMs) checkouts.insert(checkouts.end(), list.begin(), list.end());
    for (auto& list : pullMs) pulls.insert(pulls.end(), list.begin(), list.end());
    failures += failed.load();
  }
  state.counters["sales_per_s"] = static_cast<double>(checkouts.size()) / seconds;
  state.counters["requests_per_s"] = static_cast<double>(checkouts.size() + pulls.size()) / seconds;
  state.counters["checkout_p50_ms"] = percentile(checkouts, 0.50);
  state.counters["checkout_p99_ms"] = percentile(checkouts, 0.99);
  state.counters["pull_p50_ms"] = percentile(pulls, 0.50);
  state.counters["pull_p99_ms"] = percentile(pulls, 0.99);
  state.counters["failures"] = static_cast<double>(failures);
}

void BM_TillsCheckingOut(benchmark::State& state) {
  Shop& shop = loadShop(static_cast<Backend>(state.range(0)));
  tillsCheckingOut(state, shop, static_cast<int>(state.range(1)));
}
BENCHMARK(BM_TillsCheckingOut)
    ->ArgNames({"postgresql", "tills"})
    ->ArgsProduct({{kSqlite, kPostgresql}, {1, 8, 32}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The same load through HAProxy to 1, 2 or 3 service programs over one PostgreSQL database,
// beside one program over SQLite (which is one process by nature).
void BM_TillsThroughBalancer(benchmark::State& state) {
  const auto backend = static_cast<Backend>(state.range(0));
  const int processes = static_cast<int>(state.range(1));
  if (backend == kSqlite && processes != 1) {
    state.SkipWithError("SQLite is served by one process");
    for (auto _ : state) {
    }
    return;
  }
  tillsCheckingOut(state, balancedShop(backend, processes), static_cast<int>(state.range(2)));
}
BENCHMARK(BM_TillsThroughBalancer)
    ->ArgNames({"postgresql", "processes", "tills"})
    ->ArgsProduct({{kSqlite}, {1}, {1, 8, 32, 128}})
    ->ArgsProduct({{kPostgresql}, {1, 2, 3}, {1, 8, 32, 128}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A new till's first pull (no versions) of a year-old shop: every product and the newest
// sales window.
void BM_PullYearOldShopFromScratch(benchmark::State& state) {
  Shop& shop = yearOldShop(static_cast<Backend>(state.range(0)));
  httplib::Client client("127.0.0.1", shop.port);
  client.set_keep_alive(true);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto result = client.Post("/api/sync/pull", shop.headers(),
                              Json{{"versions", Json::object()}}.dump(), "application/json");
    if (!result || result->status != 200) {
      state.SkipWithError("the pull failed");
      break;
    }
    bytes = result->body.size();
  }
  state.counters["answer_kib"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_PullYearOldShopFromScratch)
    ->ArgNames({"postgresql"})
    ->Arg(kSqlite)
    ->Arg(kPostgresql)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The duplicate findings of a 10,000-line upload against a 5,000-product catalogue, where a
// tenth of the lines repeat a product's name and another tenth misspell one.
void BM_DuplicateFindings(benchmark::State& state) {
  std::vector<qb::service::CatalogueEntry> catalogue;
  for (long long i = 0; i < 5000; ++i) {
    catalogue.push_back(
        {i + 1, "Window Putty Grade " + std::to_string(i) + " Tin", "WP-" + std::to_string(i), i});
  }
  Json rows = Json::array();
  for (int i = 0; i < 10000; ++i) {
    std::string name = "Door Hinge Brass " + std::to_string(i);
    if (i % 10 == 0) name = "window putty grade " + std::to_string(i / 2) + " tin";
    if (i % 10 == 1) name = "Window Puty Grade " + std::to_string(i / 2) + " Tin";
    rows.push_back(Json{{"name", name}, {"sku", "ROW-" + std::to_string(i)}});
  }
  std::size_t matched = 0;
  for (auto _ : state) {
    const auto findings = qb::service::duplicateFindings(rows, catalogue);
    matched = static_cast<std::size_t>(std::count_if(
        findings.begin(), findings.end(), [](const auto& f) { return !f.matches.empty(); }));
  }
  state.counters["lines_with_matches"] = static_cast<double>(matched);
}
BENCHMARK(BM_DuplicateFindings)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shops().clear();
  qb::test::PostgresCluster::stopShared();
  return 0;
}
