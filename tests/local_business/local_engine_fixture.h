#pragma once

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/errors.h"
#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "models/coercion.h"
#include "models/product.h"
#include "platform/clock.h"
#include "platform/data_directories.h"
#include "stored_text.h"
#include "support/await.h"
#include "support/temp_app_data.h"

namespace qb::test {

// The engine with one test hook: signing a user in without hashing a password. Sign-in
// itself is tested through `login`; every other test starts signed in through this hook so
// the suite does not spend 0.15 s of PBKDF2 per test.
class TestEngine : public LocalBusinessApi {
 public:
  using LocalBusinessApi::LocalBusinessApi;
  void signInAs(std::optional<qint64> userId) { _userId = userId; }
};

// The failure of `action` as {message, status}; {"<no failure>", -1} when it succeeds and
// {"<other failure>", -2} for anything that is not an ApiException.
struct Refusal {
  QString message;
  int status = 0;
  bool operator==(const Refusal&) const = default;
};

inline void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << '"' << refusal.message.toStdString() << "\" (" << refusal.status << ')';
}

// Runs `start` (a callable that starts the operation) and returns how it was refused;
// {"<no failure>", -1} when it succeeds. Any failure other than an ApiException fails the test.
template <typename Start>
Refusal refusalOf(Start start) {
  try {
    await(start());
  } catch (const ApiException& error) {
    return {error.message(), error.status()};
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected failure: " << error.what();
    return {QStringLiteral("<other failure>"), -2};
  }
  return {QStringLiteral("<no failure>"), -1};
}

// A real business file in a temporary LOCALAPPDATA, created through LocalBusinessApi::create
// (the administrator's password record is hashed once per test program), with an engine
// signed in as the administrator and a test clock.
class LocalEngineTest : public ::testing::Test {
 public:
  static constexpr const char* kAdminEmail = "owner@shop.example";
  static constexpr const char* kPassword = "correct horse battery";

 protected:
  void SetUp() override {
    const Json document = businessTemplate();
    repository = await(SqliteBusinessRepository::open(clock));
    await(repository->create(document));
    engine = std::make_unique<TestEngine>(repository.get(), clock);
    engine->signInAs(1);
  }

  void TearDown() override {
    engine.reset();
    if (repository) await(repository->close());
  }

  // The business every test starts from: created once through the real `create` in a
  // folder of its own, then copied into each test's file.
  static Json businessTemplate() {
    static const Json document = [] {
      TempAppData folder;
      auto repository = await(SqliteBusinessRepository::open());
      Json form = {{"name", "Corner Hardware"},
                   {"admin_name", "Ama Owner"},
                   {"email", kAdminEmail},
                   {"phone", "020 000 0000"},
                   {"password", kPassword}};
      await(LocalBusinessApi::create(repository.get(), std::move(form)));
      Json created = *await(repository->read());
      await(repository->close());
      return created;
    }();
    return document;
  }

  // The committed document as the engine sees it. The reference stays valid until the next
  // call (so `for (... : document()["sales"])` is safe); copy it to keep a state.
  Json& document() {
    _snapshot = *await(repository->read());
    return _snapshot;
  }

  // The business row as stored in the file, read through a second connection.
  static std::string storedText() {
    SQLite::Database db((localBusinessDirectory() + "/business.sqlite").toStdString(),
                        SQLite::OPEN_READONLY);
    SQLite::Statement row(db, "SELECT data FROM business WHERE id = 1");
    return row.executeStep() ? row.getColumn(0).getString() : std::string();
  }

  // Changes the stored document directly (set-up of unusual states).
  void edit(std::function<void(Json&)> change) {
    auto action = [change = std::move(change)](Json& document) { change(document); };
    await(repository->transaction(std::move(action)));
  }

  // Adds a product through createProduct and returns it as the catalogue lists it.
  Product addProduct(const QString& name, double price, int stock, Json extra = Json::object()) {
    Json body = {{"name", name.toStdString()},
                 {"category", "Glass"},
                 {"selling_price", price},
                 {"stock_quantity", stock},
                 {"stock_capacity", 100}};
    for (auto& [key, value] : extra.items()) body[key] = value;
    await(engine->createProduct(std::move(body)));
    return productNamed(name);
  }

  Product productNamed(const QString& name) {
    const Json stored = document();
    for (const Json& entry : stored["products"]) {
      if (detail::textForm(entry["name"]) == name) return Product::fromJson(entry);
    }
    ADD_FAILURE() << "no product named " << name.toStdString();
    return {};
  }

  static CartLine line(const Product& product, int quantity, double discount = 0) {
    return CartLine{product, quantity, discount};
  }

  static Json pay(const char* method, double amount) {
    return Json{{"payment_method", method}, {"amount", amount}};
  }

  // Adds a user entry with `role` directly to the document (sharing the administrator's
  // password record, so no hashing) and returns its id.
  qint64 addUser(const QString& role, const QString& email) {
    auto id = std::make_shared<qint64>();
    edit([role, email, id](Json& document) {
      *id = LocalBusinessApi::_id(document) + 1;
      Json user = {{"id", *id},
                   {"name", "Staff " + role.toStdString()},
                   {"email", email.toStdString()},
                   {"role", role.toStdString()},
                   {"password", document["users"][0]["password"]}};
      document["users"].push_back(std::move(user));
    });
    return *id;
  }

  // Signs in as a new user with `role`.
  qint64 signInAsNew(const QString& role) {
    const qint64 id = addUser(role, role + "@shop.example");
    engine->signInAs(id);
    return id;
  }

  // Runs `start`, expects it to be refused with `expected`, and checks that neither the
  // committed document nor the file changed (the id counter included).
  template <typename Start>
  void expectRefused(Start start, const Refusal& expected) {
    const Json before = document();
    const std::string fileBefore = storedText();
    EXPECT_EQ(refusalOf(std::move(start)), expected);
    EXPECT_EQ(document(), before) << "the committed document changed";
    EXPECT_EQ(storedText(), fileBefore) << "the file changed";
  }

  TempAppData appData;
  std::shared_ptr<TestClock> clock =
      std::make_shared<TestClock>(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  std::unique_ptr<SqliteBusinessRepository> repository;
  std::unique_ptr<TestEngine> engine;

 private:
  Json _snapshot;
};

}  // namespace qb::test
