#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QThread>
#include <memory>
#include <ostream>
#include <string>

#include "api/api_client.h"
#include "api/errors.h"
#include "offline/local_database_native.h"
#include "offline/offline_workspace.h"
#include "platform/clock.h"
#include "platform/secure_storage.h"
#include "postgres_cluster.h"
#include "service/service.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "support/outcome.h"
#include "support/temp_app_data.h"

namespace qb::test {

using namespace std::chrono_literals;

enum class Backend { sqlite, postgresql };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

// One PC of an online workspace: the product's client, its offline workspace in a real
// SQLite file, and the store on top, as the online root builds them after a sign-in.
struct Till {
  std::unique_ptr<ApiClient> client;
  std::shared_ptr<LocalDocuments> documents;
  std::unique_ptr<OfflineWorkspace> workspace;
  std::unique_ptr<StockStore> store;

  ~Till() {
    if (store) store->dispose();
    store.reset();
    if (workspace) await(workspace->waitForDraftWrites());
    workspace.reset();
    if (documents) await(documents->close());
  }
};

// The real service on a free loopback port, over a fresh SQLite file or a fresh PostgreSQL
// database, with a clock the test sets. Clients are the product's own ApiClient.
class ServiceTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    service::ServiceOptions options;
    options.dataDir = (appData.path() + QStringLiteral("/service")).toStdString();
    options.listenPort = 0;
    options.threads = 8;
    // The cheapest Argon2id the library allows: the tests check sessions, not hashing cost.
    options.passwordOpsLimit = 1;
    options.passwordMemLimit = 8192;
    if (GetParam() == Backend::postgresql) {
      PostgresCluster& cluster = PostgresCluster::shared();
      if (cluster.running()) options.database = cluster.newDatabase();
      ASSERT_TRUE(cluster.running() && !options.database.empty())
          << "PostgreSQL could not be started for the service tests: "
          << cluster.error().toStdString();
    }
    serviceOptions = options;
    startService();
  }

  // Starts the service on `serviceOptions`; a restart keeps the port the clients know.
  void startService() {
    service = std::make_unique<service::Service>(serviceOptions, clock);
    service->start();
    serviceOptions.listenPort = service->port();
  }

  void stopService() {
    service->stop();
    service.reset();
  }

  void TearDown() override {
    if (service) service->stop();
  }

  QString origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(serviceOptions.listenPort);
  }

  // A fresh client of the service, with its own session storage (another PC).
  std::unique_ptr<ApiClient> newClient() {
    auto client = std::make_unique<ApiClient>(origin() + QStringLiteral("/api"), nullptr,
                                              std::make_shared<InMemorySecureStorage>());
    client->readTimeout = 10s;
    client->writeTimeout = 10s;
    client->retryStep = 5ms;
    return client;
  }

  static Json signUpForm(const char* address, const char* email,
                         const char* password = "correct horse battery") {
    return Json{{"business_name", address},
                {"name", "Kofi Mensah"},
                {"email", email},
                {"phone", "020 000 0000"},
                {"password", password}};
  }

  // Signs a new business up through `client`, which ends signed in as its administrator.
  Json signUp(ApiClient& client, const char* address = "Harbor Goods",
              const char* email = "kofi@harbor.example") {
    return await(client.signup(signUpForm(address, email)));
  }

  // An administrator's client of a new business with the products given as name/price/stock.
  std::unique_ptr<ApiClient> adminOfNewBusiness() {
    auto client = newClient();
    signUp(*client);
    return client;
  }

  static Json productForm(const char* name, double price, int stock,
                          const char* category = "Glass") {
    return Json{{"sku", ""},
                {"name", name},
                {"category", category},
                {"selling_price", price},
                {"stock_quantity", stock},
                {"stock_capacity", 100}};
  }

  Product addProduct(ApiClient& client, const char* name, double price, int stock) {
    await(client.createProduct(productForm(name, price, stock)));
    for (const Product& product : await(client.products())) {
      if (product.name == QString::fromUtf8(name)) return product;
    }
    ADD_FAILURE() << "no product named " << name;
    return {};
  }

  // Adds a staff member through the administrator's client and signs them in on a new client.
  std::unique_ptr<ApiClient> staffClient(ApiClient& admin, const char* role, const char* email) {
    await(admin.createUser(Json{{"name", std::string("Staff ") + role},
                                {"email", email},
                                {"password", "staff password 1"},
                                {"role", role}}));
    auto client = newClient();
    await(client->signIn(QString::fromUtf8(email), QStringLiteral("staff password 1")));
    return client;
  }

  // Builds a till for a signed-in client and loads it (a workspace sync: me, uploads, pull).
  std::unique_ptr<Till> openTill(std::unique_ptr<ApiClient> client, const char* name) {
    auto till = std::make_unique<Till>();
    till->client = std::move(client);
    const AppUser user = await(till->client->me());
    till->documents = std::shared_ptr<LocalDocuments>(await(openSqliteDocuments(
        appData.path() + QStringLiteral("/") + QString::fromUtf8(name) + QStringLiteral(".db"))));
    till->workspace = std::make_unique<OfflineWorkspace>(till->documents, origin(), user,
                                                         till->client->cacheScope(), clock);
    await(till->workspace->saveIdentity());
    StockStoreOptions options;
    options.liveSyncInterval = std::chrono::hours(1);
    options.clock = clock;
    till->store =
        StockStore::remote(till->client.get(), user, till->workspace.get(), std::move(options));
    await(till->store->restoreLocal());
    await(till->store->load());
    return till;
  }

  // A second PC signed in as the same administrator.
  std::unique_ptr<ApiClient> signedIn(const char* email = "kofi@harbor.example",
                                      const char* password = "correct horse battery") {
    auto client = newClient();
    await(client->signIn(QString::fromUtf8(email), QString::fromUtf8(password)));
    return client;
  }

  TempAppData appData;
  std::shared_ptr<TestClock> clock =
      std::make_shared<TestClock>(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  service::ServiceOptions serviceOptions;
  std::unique_ptr<service::Service> service;
};

#define QB_SERVICE_BACKENDS(Suite)          \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite, \
                           ::testing::Values(Backend::sqlite, Backend::postgresql), backendName)

}  // namespace qb::test
