#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "api/api_client.h"
#include "api/errors.h"
#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "models/coercion.h"
#include "offline/local_database_native.h"
#include "offline/offline_workspace.h"
#include "platform/clock.h"
#include "platform/print_service.h"
#include "platform/secure_storage.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "support/loopback_server.h"
#include "support/outcome.h"
#include "support/temp_app_data.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace qb::test {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds (for work the store starts without waiting). The
// deadline only keeps a broken build from hanging; nothing is measured.
inline bool spinUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(30s);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

inline Json pay(const char* method, double amount) {
  return Json{{"payment_method", method}, {"amount", amount}};
}

// The local engine with a test hook: signing in without hashing a password.
class TestEngine : public LocalBusinessApi {
 public:
  using LocalBusinessApi::LocalBusinessApi;
  void signInAs(std::optional<qint64> userId) { _userId = userId; }
};

// A store on the real local engine over a business file in a temporary LOCALAPPDATA,
// signed in as the administrator, with a test clock and a recording print service.
class LocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repository = await(SqliteBusinessRepository::open(clock));
    await(repository->create(businessTemplate()));
    engine = std::make_unique<TestEngine>(repository.get(), clock);
    engine->signInAs(1);
    store = makeStore();
  }

  void TearDown() override {
    if (store) store->dispose();
    store.reset();
    engine.reset();
    if (repository) await(repository->close());
  }

  std::unique_ptr<StockStore> makeStore() {
    AppUser user = await(engine->me());
    StockStoreOptions options;
    options.liveSyncInterval = 1ms;
    options.clock = clock;
    options.printService = printer;
    return StockStore::remote(engine.get(), std::move(user), nullptr, std::move(options));
  }

  // The business every test starts from, created once through the real `create`.
  static Json businessTemplate() {
    static const Json document = [] {
      TempAppData folder;
      auto repository = await(SqliteBusinessRepository::open());
      Json form = {{"name", "Corner Hardware"},
                   {"admin_name", "Ama Owner"},
                   {"email", "owner@shop.example"},
                   {"phone", "020 000 0000"},
                   {"password", "correct horse battery"}};
      await(LocalBusinessApi::create(repository.get(), std::move(form)));
      Json created = *await(repository->read());
      await(repository->close());
      return created;
    }();
    return document;
  }

  Json document() { return *await(repository->read()); }

  // Adds a product through the engine (not the store) and returns it as the engine lists it.
  Product addProduct(const QString& name, double price, int stock,
                     const QString& category = QStringLiteral("Glass")) {
    Json body = {{"name", name.toStdString()},
                 {"category", category.toStdString()},
                 {"selling_price", price},
                 {"stock_quantity", stock},
                 {"stock_capacity", 100}};
    await(engine->createProduct(std::move(body)));
    for (const Product& product : await(engine->products())) {
      if (product.name == name) return product;
    }
    ADD_FAILURE() << "no product named " << name.toStdString();
    return {};
  }

  const Product* listed(const QString& name) const {
    for (const Product& product : store->products) {
      if (product.name == name) return &product;
    }
    return nullptr;
  }

  // Adds a user with `role` directly to the document (sharing the administrator's password
  // record) and returns its id.
  qint64 addUser(const QString& role) {
    auto id = std::make_shared<qint64>();
    auto add = [role, id](Json& document) {
      *id = LocalBusinessApi::_id(document) + 1;
      Json user = {{"id", *id},
                   {"name", "Staff " + role.toStdString()},
                   {"email", role.toStdString() + "@shop.example"},
                   {"role", role.toStdString()},
                   {"password", document["users"][0]["password"]}};
      document["users"].push_back(std::move(user));
    };
    await(repository->transaction(std::move(add)));
    return *id;
  }

  TempAppData appData;
  std::shared_ptr<TestClock> clock =
      std::make_shared<TestClock>(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  std::shared_ptr<RecordingPrintService> printer = std::make_shared<RecordingPrintService>();
  std::unique_ptr<SqliteBusinessRepository> repository;
  std::unique_ptr<TestEngine> engine;
  std::unique_ptr<StockStore> store;
};

// A store of an online workspace: the real service client against the loopback server, and
// an offline workspace whose documents are a real SQLite file in a temporary LOCALAPPDATA.
class OnlineStoreTest : public ::testing::Test {
 protected:
  static constexpr int kUserId = 5;
  static constexpr const char* kBusinessId = "12";

  void SetUp() override {
    client =
        std::make_unique<ApiClient>(server.origin() + QStringLiteral("/api"), nullptr, storage);
    client->readTimeout = 5s;
    client->writeTimeout = 5s;
    client->retryStep = 5ms;
    await(client->sessionStore().write(QStringLiteral("session-token")));
    documents = std::shared_ptr<LocalDocuments>(
        await(openSqliteDocuments(appData.path() + QStringLiteral("/offline.db"))));
    workspace = std::make_unique<OfflineWorkspace>(documents, server.origin(), userJsonUser(),
                                                   client->cacheScope(), clock);
    serveMe(userJson());
  }

  void TearDown() override {
    if (store) store->dispose();
    if (workspace) await(workspace->waitForDraftWrites());
    store.reset();
    workspace.reset();
    if (documents) {
      try {
        await(documents->close());
      } catch (const std::exception&) {
        // a test closed them already
      }
    }
  }

  QDateTime now() const { return clock->nowUtc(); }
  static std::string iso(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
  }

  // The signed-in user as the service describes it: sync protocol 2, offline sales allowed,
  // a lease of one day.
  Json userJson(const char* role = "administrator") const {
    return Json{{"id", kUserId},
                {"name", "Kofi Admin"},
                {"email", "kofi@shop.example"},
                {"role", role},
                {"business_id", kBusinessId},
                {"business_name", "Harbor Goods"},
                {"business_slug", "harbor-goods"},
                {"offline_sales_allowed", true},
                {"offline_until", iso(now().addDays(1))},
                {"sync_protocol", 2}};
  }
  AppUser userJsonUser() const { return AppUser::fromJson(userJson()); }

  void serveMe(Json user) {
    server.script("GET", "/api/auth/me",
                  {LoopbackReply::json(
                      200, QByteArray::fromStdString(Json{{"user", std::move(user)}}.dump()))});
  }

  static Json productRow(int id, const char* name, double price, int stock) {
    return Json{{"id", id},
                {"sku", "SKU-" + std::to_string(id)},
                {"name", name},
                {"category", "Glass"},
                {"selling_price", price},
                {"cost_price", price / 2},
                {"stock_quantity", stock},
                {"stock_capacity", 100},
                {"count_pending", false}};
  }

  // A pull answer of this workspace that upserts `products`.
  Json pullAnswer(Json products, std::optional<QDateTime> syncedAt = std::nullopt) const {
    return Json{{"business_id", kBusinessId},
                {"user_id", kUserId},
                {"collections",
                 {{"products",
                   {{"remove", Json::array()}, {"upsert", std::move(products)}, {"versions", 1}}}}},
                {"total", 0},
                {"unread_total", 0},
                {"synced_at", iso(syncedAt.value_or(now()))}};
  }

  void servePull(Json answer) {
    server.script("POST", "/api/sync/pull",
                  {LoopbackReply::json(200, QByteArray::fromStdString(answer.dump()))});
  }

  std::unique_ptr<StockStore> makeStore() {
    StockStoreOptions options;
    options.liveSyncInterval = 1ms;
    options.clock = clock;
    options.printService = printer;
    return StockStore::remote(client.get(), workspace->user(), workspace.get(), std::move(options));
  }

  // A store opened from a cached snapshot holding `products`, as after a start without a
  // connection: restoreLocal has run, `online` is clear.
  void openOffline(Json products) {
    Json answer = pullAnswer(std::move(products));
    await(workspace->apply(std::move(answer)));
    store = makeStore();
    ASSERT_TRUE(await(store->restoreLocal()));
  }

  const Product* listed(int id) const {
    for (const Product& product : store->products) {
      if (product.id == QString::number(id)) return &product;
    }
    return nullptr;
  }

  std::vector<RecordedRequest> uploads() const {
    auto recorded = server.requests("POST", "/api/sales/provisional");
    return {recorded.begin(), recorded.end()};
  }

  TempAppData appData;
  LoopbackServer server;
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<TestClock> clock =
      std::make_shared<TestClock>(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  std::shared_ptr<RecordingPrintService> printer = std::make_shared<RecordingPrintService>();
  std::unique_ptr<ApiClient> client;
  std::shared_ptr<LocalDocuments> documents;
  std::unique_ptr<OfflineWorkspace> workspace;
  std::unique_ptr<StockStore> store;
};

}  // namespace qb::test
