// The service under faults, as it runs in production: tills selling through HAProxy to three
// quillbase-service programs over one PostgreSQL server while a random program is killed
// (SIGKILL) every few seconds and started again and PostgreSQL itself restarts once; and one
// program over SQLite, killed the same way. Afterwards every acknowledged sale exists exactly
// once, the stock fell by exactly the acknowledged sales, invoice numbers are unique, every
// reading job finished once, and every failure a till saw was one it retries or shows.
//
// The short form runs in CTest; scripts/scale-test runs the long form (QB_FAULT_SECONDS).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/stock_list_fixtures.h"
#include "models/json.h"
#include "postgres_cluster.h"
#include "service/database.h"
#include "service_farm.h"
#include "support/temp_app_data.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kTills = 16;
constexpr int kProducts = 5;
constexpr long long kStartStock = 1'000'000;

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

std::string hexId(std::mt19937_64& random) {
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) id += digits[random() % 16];
  return id;
}

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// The till's view of a failure: the product's client retries these (no answer, or a
// transient status) with the same operation id, and shows 409/422 to the cashier.
bool retried(int status) {
  return status == 0 || status == 408 || status == 429 || status == 500 || status == 502 ||
         status == 503 || status == 504;
}
bool shown(int status) { return status == 409 || status == 422; }

struct Acknowledged {
  std::string operationId;
  long long saleId = 0;
  std::string invoice;
  int product = 0;
  int quantity = 0;
};

struct Job {
  std::string requestId;
  SteadyClock::time_point sent;
  SteadyClock::time_point finished;
  bool complete = false;
  std::size_t rows = 0;
};

// Everything the tills and the fault maker saw, shared between their threads.
struct Record {
  std::mutex mutex;
  std::vector<Acknowledged> sales;
  std::map<int, long long> retriedByStatus;
  std::vector<std::string> unexpected;  // failures a till neither retries nor shows
  long long unresolved = 0;             // sales still unanswered after a minute of retries
  std::vector<Job> jobs;
  std::vector<SteadyClock::time_point> faults;  // kills and the database restart
  std::vector<std::string> halfSent;            // operation ids sent with half a body

  void failed(int status, const std::string& what) {
    std::lock_guard lock(mutex);
    if (retried(status)) {
      ++retriedByStatus[status];
    } else {
      unexpected.push_back(std::to_string(status) + " " + what.substr(0, 200));
    }
  }
};

Json sale(const std::string& operationId, long long productId, int quantity) {
  const double price = 2.5;
  return Json{
      {"operation_id", operationId},
      {"customer_name", "Walk-in customer"},
      {"order_discount_percent", 0},
      {"lines", Json::array({Json{{"product_id", productId},
                                  {"quantity", quantity},
                                  {"discount_percent", 0},
                                  {"expected_unit_price", price}}})},
      {"payments", Json::array({Json{{"payment_method", "cash"}, {"amount", price * quantity}}})},
      {"credit_sale", false}};
}

// One till: rings up sales one after another, each under its own operation id, and sends a
// sale again (the same id and body) until the service acknowledges it.
void till(int port, const std::string& token, const std::vector<long long>& products, int seed,
          const std::atomic<bool>& stop, Record& record) {
  std::mt19937_64 random(static_cast<unsigned long long>(seed));
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2s);
  client.set_read_timeout(20s);
  client.set_write_timeout(20s);
  client.set_keep_alive(true);
  while (!stop) {
    const std::string operationId = hexId(random);
    const int product = static_cast<int>(random() % products.size());
    const int quantity = 1 + static_cast<int>(random() % 3);
    const std::string body =
        sale(operationId, products[static_cast<std::size_t>(product)], quantity).dump();
    const auto giveUp = SteadyClock::now() + 60s;
    for (;;) {
      auto answer = client.Post("/api/sales/checkout", bearer(token), body, "application/json");
      const int status = answer ? answer->status : 0;
      if (status == 200 || status == 201) {
        const Json json = Json::parse(answer->body, nullptr, false);
        std::lock_guard lock(record.mutex);
        record.sales.push_back({operationId, json["sale"]["id"].get<long long>(),
                                json["sale"]["invoice_number"], product, quantity});
        break;
      }
      if (shown(status)) {
        record.failed(status, answer->body);  // none expected: the stock is ample
        break;
      }
      record.failed(status, answer ? answer->body : httplib::to_string(answer.error()));
      if (!retried(status)) break;
      if (SteadyClock::now() > giveUp) {
        std::lock_guard lock(record.mutex);
        ++record.unresolved;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 150));
    }
  }
}

// Uploads a photo or PDF to read, one at a time, and follows each job to its end as the
// client's job protocol does: a transient failure of the upload finds the job by its id.
void reader(int port, const std::string& token, const std::atomic<bool>& stop, Record& record) {
  std::mt19937_64 random(7);
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(2s);
  client.set_read_timeout(30s);
  const QByteArray files[] = {croppedStockListPhotoPng(), stockListPdf()};
  for (int n = 0; !stop; ++n) {
    Job job{hexId(random), SteadyClock::now(), {}, false, 0};
    const bool photo = n % 2 == 0;
    const std::string body = Json{
        {"request_id", job.requestId},
        {"filename", photo ? "photo-cropped.png" : "stock-list.pdf"},
        {"content", files[photo ? 0 : 1].toBase64().toStdString()},
        {"consent", true},
        {"document_kind",
         "stock"}}.dump();
    const std::string path = "/api/imports/jobs/" + job.requestId;
    bool created = false;
    const auto giveUp = SteadyClock::now() + 180s;
    while (!created && SteadyClock::now() < giveUp) {
      auto answer = client.Post("/api/imports/jobs", bearer(token), body, "application/json");
      if (answer && answer->status < 300) break;
      const int status = answer ? answer->status : 0;
      record.failed(status, answer ? answer->body : "no answer to an upload");
      if (!retried(status)) break;
      auto found = client.Get(path, bearer(token));
      if (found && found->status == 200) created = true;
      std::this_thread::sleep_for(200ms);
    }
    while (SteadyClock::now() < giveUp) {
      auto answer = client.Get(path, bearer(token));
      const int status = answer ? answer->status : 0;
      if (status == 200) {
        const Json json = Json::parse(answer->body, nullptr, false);
        if (json["status"] == "complete") {
          job.complete = true;
          job.rows = json["result"]["rows"].size();
          break;
        }
        if (json["status"] == "failed") break;
      } else {
        record.failed(status, answer ? answer->body : "no answer to a poll");
        if (!retried(status)) break;
      }
      std::this_thread::sleep_for(200ms);
    }
    job.finished = SteadyClock::now();
    std::lock_guard lock(record.mutex);
    record.jobs.push_back(job);
  }
}

// A client that sends a sale's headers and half its body, then goes: nothing of it may be
// written.
void halfSender(int port, const std::string& token, const std::atomic<bool>& stop, Record& record) {
  std::mt19937_64 random(11);
  while (!stop) {
    const std::string operationId = hexId(random);
    const std::string body = sale(operationId, 1, 1).dump();
    const std::string request =
        "POST /api/sales/checkout HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: Bearer " +
        token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body.substr(0, body.size() / 2);
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
      std::lock_guard lock(record.mutex);
      record.halfSent.push_back(operationId);
    }
    std::this_thread::sleep_for(300ms);
    ::close(sock);
    std::this_thread::sleep_for(700ms);
  }
}

struct Shop {
  std::string token;  // the administrator's
  std::vector<std::string> tillTokens;
  std::vector<long long> products;
};

Shop openShop(int port) {
  Shop shop;
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60s);
  auto made = client.Post("/api/businesses",
                          Json{{"business_name", "Harbor Goods"},
                               {"name", "Kofi Mensah"},
                               {"email", "kofi@harbor.example"},
                               {"phone", "020 000 0000"},
                               {"password", "correct horse battery"}}
                              .dump(),
                          "application/json");
  if (!made || made->status >= 300) throw std::runtime_error("sign-up failed");
  const Json slug = Json::parse(made->body)["slug"];
  // Each till signs in on its own; the sessions live in the database, whichever process
  // a request reaches.
  for (int t = 0; t <= kTills; ++t) {
    auto signedIn = client.Post("/api/auth/sign-in",
                                Json{{"email", "kofi@harbor.example"},
                                     {"password", "correct horse battery"},
                                     {"business_slug", slug}}
                                    .dump(),
                                "application/json");
    if (!signedIn || signedIn->status != 200) throw std::runtime_error("sign-in failed");
    const std::string token = Json::parse(signedIn->body)["session_token"];
    if (t == 0) {
      shop.token = token;
    } else {
      shop.tillTokens.push_back(token);
    }
  }
  for (int p = 0; p < kProducts; ++p) {
    auto product = client.Post("/api/products", bearer(shop.token),
                               Json{{"sku", "SKU-" + std::to_string(p)},
                                    {"name", "Product " + std::to_string(p)},
                                    {"category", "Glass"},
                                    {"selling_price", 2.5},
                                    {"stock_quantity", kStartStock},
                                    {"stock_capacity", kStartStock}}
                                   .dump(),
                               "application/json");
    if (!product || product->status >= 300) throw std::runtime_error("a product failed");
  }
  auto listed = client.Get("/api/products", bearer(shop.token));
  if (!listed) throw std::runtime_error("the products could not be listed");
  const Json list = Json::parse(listed->body);
  for (const Json& product : list["products"]) {
    shop.products.push_back(product["id"].get<long long>());
  }
  if (shop.products.size() != kProducts) {
    throw std::runtime_error("the products listed: " + listed->body.substr(0, 300));
  }
  return shop;
}

// The faults: every `every` a random program is killed and started again a moment later on
// its port; once, half-way, the database restarts (`restartDatabase`, when given).
struct FaultPlan {
  std::chrono::milliseconds length;
  std::chrono::milliseconds every;
  std::function<bool()> restartDatabase;
};

struct Counts {
  int kills = 0;
  int databaseRestarts = 0;
};

Counts runFaults(std::vector<std::unique_ptr<ServiceProgram>>& programs, const FaultPlan& plan,
                 Record& record) {
  std::mt19937 random(3);
  Counts counts;
  const auto begin = SteadyClock::now();
  auto nextKill = begin + plan.every;
  bool restarted = !plan.restartDatabase;
  while (SteadyClock::now() - begin < plan.length) {
    if (!restarted && SteadyClock::now() - begin > plan.length / 2) {
      restarted = true;
      {
        std::lock_guard lock(record.mutex);
        record.faults.push_back(SteadyClock::now());
      }
      EXPECT_TRUE(plan.restartDatabase()) << "PostgreSQL did not come back";
      ++counts.databaseRestarts;
    }
    if (SteadyClock::now() >= nextKill) {
      ServiceProgram& victim = *programs[random() % programs.size()];
      {
        std::lock_guard lock(record.mutex);
        record.faults.push_back(SteadyClock::now());
      }
      victim.kill();
      ++counts.kills;
      QThread::msleep(300 + random() % 700);
      // A program that cannot start (its database restarting) is started again.
      for (int attempt = 0;; ++attempt) {
        try {
          victim.start(victim.port());
          break;
        } catch (const std::exception& error) {
          if (attempt == 20) {
            ADD_FAILURE() << "a killed service did not start again: " << error.what();
            break;
          }
          QThread::msleep(500);
        }
      }
      nextKill = SteadyClock::now() + plan.every;
    }
    QThread::msleep(50);
  }
  return counts;
}

void checkOutcome(service::Database& database, Record& record, const Counts& counts,
                  const std::vector<long long>& products) {
  EXPECT_TRUE(record.unexpected.empty())
      << record.unexpected.size() << " failures a till neither retries nor shows, first: "
      << (record.unexpected.empty() ? "" : record.unexpected.front());
  EXPECT_EQ(record.unresolved, 0) << "sales still unanswered after a minute of retries";
  ASSERT_FALSE(record.sales.empty());

  // Exactly once: as many sales as acknowledgements, each answer its own sale.
  long long stored = 0;
  std::vector<std::string> bodies;
  std::map<long long, long long> stock;
  database.read([&](soci::session& sql) {
    sql << "SELECT COUNT(*) FROM sales", soci::into(stored);
    std::string body;
    soci::statement sales = (sql.prepare << "SELECT body FROM sales", soci::into(body));
    sales.execute();
    while (sales.fetch()) bodies.push_back(body);
    long long id = 0;
    std::string productBody;
    soci::statement rows =
        (sql.prepare << "SELECT id, body FROM products", soci::into(id), soci::into(productBody));
    rows.execute();
    while (rows.fetch()) {
      stock[id] = Json::parse(productBody)["stock_quantity"].get<long long>();
    }
  });
  EXPECT_EQ(stored, static_cast<long long>(record.sales.size()))
      << "sales stored and sales acknowledged differ";
  std::set<long long> saleIds;
  std::set<std::string> acknowledgedNumbers;
  std::map<long long, long long> sold;
  for (const Acknowledged& sale : record.sales) {
    saleIds.insert(sale.saleId);
    acknowledgedNumbers.insert(sale.invoice);
    sold[products[static_cast<std::size_t>(sale.product)]] += sale.quantity;
  }
  EXPECT_EQ(saleIds.size(), record.sales.size()) << "two acknowledgements name one sale";
  std::set<std::string> numbers;
  for (const std::string& body : bodies) {
    numbers.insert(Json::parse(body)["invoice_number"].get<std::string>());
  }
  EXPECT_EQ(numbers.size(), bodies.size()) << "an invoice number was given twice";
  EXPECT_EQ(acknowledgedNumbers.size(), record.sales.size());
  for (long long product : products) {
    EXPECT_EQ(stock[product], kStartStock - sold[product]) << "product " << product;
  }
  // Half-sent sales left nothing.
  long long halfWritten = 0;
  database.read([&](soci::session& sql) {
    for (std::string key : record.halfSent) {
      long long found = 0;
      sql << "SELECT COUNT(*) FROM operations WHERE op_key = :k", soci::into(found),
          soci::use(key, "k");
      halfWritten += found;
    }
  });
  EXPECT_EQ(halfWritten, 0);

  // Reading jobs: each finished with its rows, and was claimed at most once more than the
  // faults that struck while it was being read (a reading whose process died is taken over;
  // one claimed by two readers at once would show more claims). A job whose readings were
  // cut off three times is failed by the service, which cannot tell a file that kills its
  // reader from a process killed from outside; it needs three faults within its reading.
  int takenOver = 0;
  int givenUp = 0;
  for (const Job& job : record.jobs) {
    SCOPED_TRACE(job.requestId);
    long long attempts = 0;
    std::string status;
    database.read([&](soci::session& sql) {
      sql << "SELECT attempts, status FROM reading_jobs WHERE request_id = :r",
          soci::into(attempts), soci::into(status), soci::use(job.requestId, "r");
    });
    long long faults = 0;
    for (auto at : record.faults) faults += at >= job.sent && at <= job.finished ? 1 : 0;
    EXPECT_LE(attempts, 1 + faults);
    if (attempts > 1) ++takenOver;
    if (status == "failed" && attempts == 4 && faults >= 3) {
      ++givenUp;
      continue;
    }
    EXPECT_EQ(status, "complete");
    EXPECT_TRUE(job.complete) << "a reading job did not finish";
    EXPECT_EQ(job.rows, printedStockList().size());
  }
  long long retries = 0;
  for (const auto& [status, count] : record.retriedByStatus) retries += count;
  std::printf(
      "[ faults   ] %d kills, %d database restarts; %zu sales acknowledged, %lld retried "
      "requests; %zu reading jobs (%d read again after a fault, %d failed after three); "
      "%zu half-sent sales\n",
      counts.kills, counts.databaseRestarts, record.sales.size(), retries, record.jobs.size(),
      takenOver, givenUp, record.halfSent.size());
  for (const auto& [status, count] : record.retriedByStatus) {
    std::printf("[ faults   ]   retried after status %d: %lld\n", status, count);
  }
}

// Runs tills, the reader and the half-sender against `port` while `faults` runs on this
// thread; returns when all have stopped.
Counts sellUnderFaults(int port, const Shop& shop, Record& record,
                       const std::function<Counts()>& faults) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int t = 0; t < kTills; ++t) {
    clients.emplace_back(till, port, shop.tillTokens[static_cast<std::size_t>(t)],
                         std::cref(shop.products), 100 + t, std::cref(stop), std::ref(record));
  }
  clients.emplace_back(reader, port, shop.token, std::cref(stop), std::ref(record));
  clients.emplace_back(halfSender, port, shop.token, std::cref(stop), std::ref(record));
  const Counts counts = faults();
  stop = true;
  for (std::thread& client : clients) client.join();
  return counts;
}

TEST(ServiceFaults, ThreeProcessesOverPostgresqlBehindHaproxyUnderKills) {
  PostgresCluster& cluster = PostgresCluster::shared();
  const std::string address = cluster.running() ? cluster.newDatabase() : std::string();
  ASSERT_FALSE(address.empty()) << "PostgreSQL could not be started: "
                                << cluster.error().toStdString();
  TempAppData appData;
  std::vector<std::unique_ptr<ServiceProgram>> programs;
  std::vector<int> ports;
  for (int i = 0; i < 3; ++i) {
    const QString folder = appData.path() + QStringLiteral("/service%1").arg(i);
    programs.push_back(std::make_unique<ServiceProgram>(
        QStringLiteral(QB_SERVICE_PROGRAM),
        QStringList{QStringLiteral("--data"), folder, QStringLiteral("--database"),
                    QString::fromStdString(address), QStringLiteral("--readers"),
                    QStringLiteral("1"), QStringLiteral("--reading-lease"), QStringLiteral("3"),
                    QStringLiteral("--balancer"), QStringLiteral("127.0.0.1")},
        folder + QStringLiteral(".log")));
    ports.push_back(freeLoopbackPort());
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_NO_THROW(
        programs[static_cast<std::size_t>(i)]->start(ports[static_cast<std::size_t>(i)]));
  }
  std::unique_ptr<Balancer> balancer;
  ASSERT_NO_THROW(balancer = std::make_unique<Balancer>(ports));
  const Shop shop = openShop(balancer->port());
  Record record;
  const FaultPlan plan{std::chrono::seconds(setting("QB_FAULT_SECONDS", 45)),
                       std::chrono::milliseconds(setting("QB_FAULT_KILL_EVERY_MS", 4000)),
                       [&cluster] { return cluster.restart(); }};
  const Counts counts = sellUnderFaults(balancer->port(), shop, record,
                                        [&] { return runFaults(programs, plan, record); });
  service::Database database(service::Database::Backend::postgresql, address, 1);
  checkOutcome(database, record, counts, shop.products);
}

TEST(ServiceFaults, OneProcessOverSqliteUnderKills) {
  TempAppData appData;
  const QString folder = appData.path() + QStringLiteral("/service");
  std::vector<std::unique_ptr<ServiceProgram>> programs;
  programs.push_back(std::make_unique<ServiceProgram>(
      QStringLiteral(QB_SERVICE_PROGRAM),
      QStringList{QStringLiteral("--data"), folder, QStringLiteral("--readers"),
                  QStringLiteral("1")},
      folder + QStringLiteral(".log")));
  const int port = freeLoopbackPort();
  ASSERT_NO_THROW(programs[0]->start(port));
  const Shop shop = openShop(port);
  Record record;
  const FaultPlan plan{std::chrono::seconds(setting("QB_FAULT_SQLITE_SECONDS", 25)),
                       std::chrono::milliseconds(setting("QB_FAULT_KILL_EVERY_MS", 4000)),
                       {}};
  const Counts counts =
      sellUnderFaults(port, shop, record, [&] { return runFaults(programs, plan, record); });
  programs[0]->terminate();
  service::Database database(service::Database::Backend::sqlite,
                             (folder + QStringLiteral("/quillbase-service.sqlite")).toStdString(),
                             1);
  checkOutcome(database, record, counts, shop.products);
}

}  // namespace
}  // namespace qb::test
