/*
 * Tests the accounts side of the local business engine: creating the business document in an empty
 * repository, password records, sign-in and sign-out, the role checks on each operation, the team
 * list, settings and the cart draft. LocalCreateTest opens a fresh repository for each test, so
 * every case starts with no stored business. The other tests use LocalEngineTest, whose engine
 * already holds a business and starts signed in as its administrator (user 1) until a test calls
 * signInAs, logout or login. A refusal is checked as a message and status pair, and most tests
 * read the stored document back to check what was written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "local_engine_fixture.h"

namespace qb {
namespace {

using test::await;
using test::LocalEngineTest;
using test::Refusal;

// The engine's message text and status code must both match exactly, so a change to either in the
// engine has to be mirrored here.
const Refusal kSignIn{"Sign in to your local business.", 401};
const Refusal kForbidden{"You do not have permission for this action.", 403};
const Refusal kDetails{"Enter your business and administrator details.", 422};
const Refusal kBadEmail{"Enter a valid email address.", 422};
const Refusal kPasswordLength{"Use a password of 12–72 characters.", 422};
const Refusal kWrongLogin{"Email or password is incorrect.", 401};
const Refusal kBadUser{"Enter a unique email, name and valid role.", 422};

// Keeps the keys in the order items() yields them; the key lists checked below are not
// alphabetical, so those checks depend on Json keeping insertion order.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// ---------------------------------------------------------------------------------------
// create: a repository without a business.

class LocalCreateTest : public ::testing::Test {
 protected:
  // Members are built before SetUp and destroyed after TearDown, so appData outlives the
  // repository, which TearDown closes first.
  void SetUp() override { repository = await(SqliteBusinessRepository::open()); }
  void TearDown() override { await(repository->close()); }

  // A valid form whose e-mail has capitals, so tests can see it lower-cased in the document and
  // the user but kept as typed in the settings.
  static Json form() {
    return {{"name", "Corner Hardware"},
            {"admin_name", "Ama Owner"},
            {"email", "Ama.Owner@Shop.Example"},
            {"phone", "020 000 0000"},
            {"password", "correct horse battery"}};
  }

  test::TempAppData appData;
  std::unique_ptr<SqliteBusinessRepository> repository;
};

TEST_F(LocalCreateTest, WritesTheDocumentWithItsAdministrator) {
  Json given = form();
  // 190 characters is the longest name accepted; the next test refuses 191.
  given["name"] = std::string(190, 'n');
  await(LocalBusinessApi::create(repository.get(), given));

  const Json document = *await(repository->read());
  // The whole top-level layout in order: an added, dropped or reordered key fails here.
  EXPECT_THAT(keysOf(document),
              ::testing::ElementsAre("schema", "id", "name", "admin_name", "email", "phone",
                                     "users", "products", "sales", "estimates", "imports", "draft",
                                     "settings", "next_id"));
  EXPECT_EQ(document["schema"], 1);
  // The business id must be exactly 32 lower-case hexadecimal characters.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$")
                  .match(QString::fromStdString(document["id"].get<std::string>()))
                  .hasMatch());
  EXPECT_EQ(document["name"], std::string(190, 'n'));
  EXPECT_EQ(document["admin_name"], "Ama Owner");
  EXPECT_EQ(document["email"], "ama.owner@shop.example");
  EXPECT_EQ(document["phone"], "020 000 0000");
  for (const char* empty : {"products", "sales", "estimates"}) {
    EXPECT_EQ(document[empty], Json::array()) << empty;
  }
  EXPECT_EQ(document["imports"], Json::object());
  EXPECT_EQ(document["draft"], Json::object());
  // Compared through dump(), so key order and number formatting count as well as the values;
  // company_name copies the business name and the currency and stock percentage are filled in by
  // create.
  EXPECT_EQ(document["settings"].dump(), Json({{"company_name", std::string(190, 'n')},
                                               {"email", "Ama.Owner@Shop.Example"},
                                               {"phone", "020 000 0000"},
                                               {"currency", "GHS"},
                                               {"low_stock_percent", 10}})
                                             .dump());
  EXPECT_EQ(document["next_id"], 1);

  ASSERT_EQ(document["users"].size(), 1u);
  const Json& admin = document["users"][0];
  EXPECT_THAT(keysOf(admin), ::testing::ElementsAre("id", "name", "email", "role", "password"));
  EXPECT_EQ(admin["id"], 1);
  EXPECT_EQ(admin["name"], "Ama Owner");
  EXPECT_EQ(admin["email"], "ama.owner@shop.example");
  EXPECT_EQ(admin["role"], "administrator");
  // The record holds only a salt and a hash, never the password text, and checkPassword must
  // accept the original password against it.
  EXPECT_THAT(keysOf(admin["password"]), ::testing::ElementsAre("salt", "hash"));
  EXPECT_TRUE(LocalBusinessApi::checkPassword("correct horse battery", admin["password"]));

  // A second business is refused by the repository.
  EXPECT_THROW(await(LocalBusinessApi::create(repository.get(), form())), StateError);
}

TEST_F(LocalCreateTest, RefusesIncompleteOrInvalidFormsAndStoresNothing) {
  struct Case {
    const char* what;
    const char* key;
    Json value;
    Refusal expected;
  };
  // Each case changes one field of the valid form, and a null value removes that key. The long
  // e-mail is 179 letters plus the 12 characters of "@example.com", 191 in all, one past the
  // limit, and it is refused as incomplete details rather than as a bad address. A trailing line
  // break is refused rather than trimmed away.
  const std::vector<Case> cases = {
      {"name of 191 characters", "name", std::string(191, 'n'), kDetails},
      {"phone of only blanks", "phone", "   ", kDetails},
      {"missing administrator name", "admin_name", nullptr, kDetails},
      {"e-mail of 191 characters", "email", std::string(179, 'a') + "@example.com", kDetails},
      {"no dot after the @", "email", "owner@shop", kBadEmail},
      {"blank inside the e-mail", "email", "own er@shop.example", kBadEmail},
      {"line break after the e-mail", "email", "owner@shop.example\n", kBadEmail},
      {"password of 11 characters", "password", std::string(11, 'p'), kPasswordLength},
      {"password of 73 characters", "password", std::string(73, 'p'), kPasswordLength},
      {"missing password", "password", nullptr, kPasswordLength},
  };
  for (const Case& c : cases) {
    Json given = form();
    if (c.value.is_null()) {
      given.erase(c.key);
    } else {
      given[c.key] = c.value;
    }
    EXPECT_EQ(test::refusalOf([&] { return LocalBusinessApi::create(repository.get(), given); }),
              c.expected)
        << c.what;
    // read() yields no value while no business is stored, so this proves a refused form wrote
    // nothing.
    EXPECT_FALSE(await(repository->read()).has_value()) << c.what;
  }
}

// ---------------------------------------------------------------------------------------
// Password records.

TEST(LocalPasswords, HashIsPbkdf2OverTheSaltTextInBase64Url) {
  // Expected values computed independently (Python hashlib.pbkdf2_hmac, 600,000 rounds).
  EXPECT_EQ(
      LocalBusinessApi::passwordHash("correct horse battery", "0123456789abcdef0123456789abcdef"),
      "ei0_k-JZZ8hTfpnT92Axbp7OyEcNKZ5XHL5O6tDFdIU");
  // A password with accented letters and an emoji checks that non-ASCII text hashes to the same
  // result as the reference value.
  EXPECT_EQ(LocalBusinessApi::passwordHash(QString::fromUtf8("pässwörd 🔑 long enough"),
                                           "ffeeddccbbaa99887766554433221100"),
            "di3IsOmV905Ny50ep8vN7bMqZ_dqNMQEGh5ik5kdInY");
}

// 12 and 72 characters are the inclusive bounds of an accepted password.
TEST(LocalPasswords, RecordsOfTwelveAndSeventyTwoCharactersVerify) {
  const QString twelve = "twelve chars";
  const QString seventyTwo = QString(72, 'x');
  const Json first = await(LocalBusinessApi::passwordRecord(twelve));
  const Json second = await(LocalBusinessApi::passwordRecord(twelve));
  const Json longest = await(LocalBusinessApi::passwordRecord(seventyTwo));

  EXPECT_EQ(first["salt"].get<std::string>().size(), 32u);
  // 43 characters is 32 bytes in base64url without padding: 32 × 4 / 3 = 42.67, rounded up.
  EXPECT_EQ(first["hash"].get<std::string>().size(), 43u);
  // Each record draws its own salt, so the same password gives a different salt and therefore a
  // different hash.
  EXPECT_NE(first["salt"], second["salt"]);
  EXPECT_NE(first["hash"], second["hash"]);
  EXPECT_TRUE(LocalBusinessApi::checkPassword(twelve, second));
  EXPECT_TRUE(LocalBusinessApi::checkPassword(seventyTwo, longest));
  // Never trimmed: a trailing blank is part of the password.
  EXPECT_FALSE(LocalBusinessApi::checkPassword(twelve + " ", first));
}

TEST(LocalPasswords, CheckRefusesHashesThatDifferInLengthOrAreMissing) {
  const QString password = "correct horse battery";
  const QString salt = "0123456789abcdef0123456789abcdef";
  const QString hash = "ei0_k-JZZ8hTfpnT92Axbp7OyEcNKZ5XHL5O6tDFdIU";
  auto record = [&](const QString& storedHash) {
    return Json{{"salt", salt.toStdString()}, {"hash", storedHash.toStdString()}};
  };
  // A stored hash one character short or long must fail the check rather than match on a shared
  // prefix.
  EXPECT_FALSE(LocalBusinessApi::checkPassword(password, record(hash.chopped(1))));
  EXPECT_FALSE(LocalBusinessApi::checkPassword(password, record(hash + "A")));
  // A record with no salt or hash returns false instead of throwing.
  EXPECT_FALSE(LocalBusinessApi::checkPassword(password, Json::object()));
}

TEST(LocalPasswords, RecordRefusesWrongLengthsBeforeHashing) {
  // The empty QString has length 0 and falls under the same length refusal as 11 and 73.
  for (const QString& password : {QString(11, 'p'), QString(73, 'p'), QString()}) {
    EXPECT_EQ(test::refusalOf([&] { return LocalBusinessApi::passwordRecord(password); }),
              kPasswordLength)
        << password.size();
  }
}

// ---------------------------------------------------------------------------------------
// Sign-in and the signed-in user.

TEST_F(LocalEngineTest, LoginTrimsAndLowerCasesTheEmailAndReturnsTheUser) {
  // Signs out directly, so only the login below can sign anyone in.
  engine->signInAs(std::nullopt);
  // The e-mail has outer blanks and capitals; it still matches the stored lower-case address.
  const AppUser user = await(engine->login("  OWNER@Shop.Example ", LocalEngineTest::kPassword));
  EXPECT_EQ(user.id, 1);
  EXPECT_EQ(user.name, "Ama Owner");
  EXPECT_EQ(user.email, "owner@shop.example");
  EXPECT_EQ(user.role, "administrator");
  EXPECT_EQ(user.businessId, QString::fromStdString(document()["id"].get<std::string>()));
  EXPECT_EQ(user.businessName, "Corner Hardware");
  // A local business has no slug, sync protocol 0 and no offline sales.
  EXPECT_EQ(user.businessSlug, "");
  EXPECT_EQ(user.syncProtocol, 0);
  EXPECT_FALSE(user.offlineSalesAllowed);
  EXPECT_EQ(engine->signedInUserId(), 1);
  EXPECT_EQ(await(engine->me()), user);
}

TEST_F(LocalEngineTest, LoginRefusesAWrongPasswordAndAnUnknownEmailAlike) {
  engine->signInAs(std::nullopt);
  // The password with a trailing blank is not trimmed and is refused with the same message and
  // status as an unknown e-mail, so the answer does not tell whether the address exists.
  expectRefused([&] { return engine->login(kAdminEmail, "correct horse battery "); }, kWrongLogin);
  expectRefused([&] { return engine->login("nobody@shop.example", kPassword); }, kWrongLogin);
  EXPECT_FALSE(engine->signedInUserId().has_value());
}

// Whoever tries to sign in is at the PC now: the administrator signed in before must not
// stay signed in behind a failed attempt.
TEST_F(LocalEngineTest, AFailedLoginSignsTheEarlierUserOut) {
  // Runs once with a known and once with an unknown e-mail, since both failures must sign the
  // earlier user out.
  for (const char* email : {"owner@shop.example", "nobody@shop.example"}) {
    SCOPED_TRACE(email);
    engine->signInAs(1);
    expectRefused([&] { return engine->login(email, "not the password"); }, kWrongLogin);
    EXPECT_FALSE(engine->signedInUserId().has_value());
    expectRefused([&] { return engine->products(); }, kSignIn);
  }
}

TEST_F(LocalEngineTest, AfterLogoutEveryOperationAsksToSignIn) {
  await(engine->logout());
  EXPECT_FALSE(engine->signedInUserId().has_value());
  expectRefused([&] { return engine->products(); }, kSignIn);
  expectRefused([&] { return engine->me(); }, kSignIn);
  // Writes are refused as well as reads.
  expectRefused([&] { return engine->localWriteDraft(Json{{"lines", 1}}); }, kSignIn);
}

TEST_F(LocalEngineTest, AUserWhoNoLongerExistsIsNotSignedIn) {
  // A signed-in id that matches no stored user is treated as nobody signed in.
  engine->signInAs(99);
  expectRefused([&] { return engine->settings(); }, kSignIn);
}

// The whole document holds every password record: only for a signed-in administrator.
TEST_F(LocalEngineTest, StateIsTheCommittedDocumentForAnAdministratorOnly) {
  // state() returns the stored document itself, password records included.
  EXPECT_EQ(await(engine->state()), document());
  engine->signInAs(std::nullopt);
  expectRefused([&] { return engine->state(); }, kSignIn);
}

TEST_F(LocalEngineTest, OperationsItDoesNotAnswerNeverReachANetwork) {
  // Operations the local engine does not handle are refused with status 400 and the message below.
  EXPECT_EQ(engine->baseUrl(), LocalBusinessApi::kPlaceholderBaseUrl);
  expectRefused(
      [&] {
        return engine->invite(Json{{"email", "a@b.c"}, {"role", "cashier"}});
      },
      Refusal{"This feature needs an online workspace. Local records have not been "
              "sent.",
              400});
}

// ---------------------------------------------------------------------------------------
// Roles.

TEST_F(LocalEngineTest, EachOperationRefusesRolesBelowItsOwn) {
  const Product product = addProduct("Clear Glass", 10, 5);
  struct Case {
    const char* operation;
    std::function<QCoro::Task<void>()> start;
    // Every operation is refused to a cashier; a manager is checked only for the operations marked
    // false here.
    bool managerMay;
  };
  // Wrapped so that every operation is awaited the same way, whatever it returns.
  auto run = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
  const std::vector<Case> cases = {
      {"users", [&] { return run(engine->users()); }, false},
      {"createUser",
       [&] {
         return engine->createUser(Json{{"name", "Kofi"},
                                        {"email", "kofi@shop.example"},
                                        {"role", "administrator"},
                                        {"password", "kofi password 1"}});
       },
       false},
      {"updateSettings",
       [&] {
         return run(engine->updateSettings(Json{{"company_name", "Mine now"}}));
       },
       false},
      {"archivedProducts", [&] { return run(engine->archivedProducts()); }, false},
      {"state", [&] { return run(engine->state()); }, false},
      {"setProductsArchived", [&] { return run(engine->setProductsArchived({product.id}, true)); },
       false},
      {"createProduct",
       [&] {
         return engine->createProduct(Json{{"name", "Frosted Glass"}, {"category", "Glass"}});
       },
       true},
      {"updateProduct", [&] { return engine->updateProduct(product, 9, "Glass", "Renamed", 10); },
       true},
      {"resolvePendingStock", [&] { return run(engine->resolvePendingStock(3)); }, true},
  };
  // The users are added after the list is built; the cases capture by reference, so they see the
  // same engine and product when run.
  const qint64 cashier = addUser("cashier", "cashier@shop.example");
  const qint64 manager = addUser("manager", "manager@shop.example");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    engine->signInAs(cashier);
    expectRefused(c.start, kForbidden);
    if (!c.managerMay) {
      engine->signInAs(manager);
      expectRefused(c.start, kForbidden);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Team.

TEST_F(LocalEngineTest, UsersListsEveryUserWithoutPasswordRecords) {
  addUser("cashier", "cashier@shop.example");
  const Json users = await(engine->users());
  ASSERT_EQ(users.size(), 2u);
  // Compared as text, so the listed user must carry exactly these four keys in this order and no
  // password record.
  EXPECT_EQ(users[0].dump(),
            R"({"id":1,"name":"Ama Owner","email":"owner@shop.example","role":"administrator"})");
  EXPECT_THAT(keysOf(users[1]), ::testing::ElementsAre("id", "name", "email", "role"));
}

TEST_F(LocalEngineTest, CreateUserDrawsTheIdAfterTheCounterAndCanSignIn) {
  edit([](Json& document) { document["next_id"] = 5; });
  await(engine->createUser(Json{{"name", " Kofi Mensah "},
                                {"email", "  Kofi@Shop.Example "},
                                {"role", "cashier"},
                                {"password", "kofi password 1"}}));
  const Json stored = document();
  const Json& kofi = stored["users"][1];
  EXPECT_EQ(kofi["id"], 6);
  // The name is stored as given, blanks included, while the e-mail is trimmed and lower-cased.
  EXPECT_EQ(kofi["name"], " Kofi Mensah ");
  EXPECT_EQ(kofi["email"], "kofi@shop.example");
  EXPECT_EQ(kofi["role"], "cashier");
  EXPECT_EQ(stored["next_id"], 6);

  addProduct("Clear Glass", 10, 5);
  EXPECT_EQ(document()["products"][0]["id"], 6);

  // The new user's password record must let that user sign in with the password given at creation.
  const AppUser user = await(engine->login("kofi@shop.example", "kofi password 1"));
  EXPECT_EQ(user.id, 6);
  EXPECT_EQ(user.role, "cashier");
}

TEST_F(LocalEngineTest, CreateUserRefusesDuplicateOrIncompleteUsers) {
  // Builds a valid user and applies one case's changes, where a null value removes the key.
  auto body = [](Json changes) {
    Json given = {{"name", "Kofi"},
                  {"email", "kofi@shop.example"},
                  {"role", "manager"},
                  {"password", "kofi password 1"}};
    for (auto& [key, value] : changes.items()) {
      if (value.is_null()) {
        given.erase(key);
      } else {
        given[key] = value;
      }
    }
    return given;
  };
  struct Case {
    const char* what;
    Json changes;
    Refusal expected;
  };
  // The first case collides with the administrator only after trimming and lower-casing, so the
  // duplicate check compares normalised e-mails. Roles must match a known role exactly, in lower
  // case. "short pass!" is 11 characters, one under the minimum.
  const std::vector<Case> cases = {
      {"the administrator's e-mail in capitals with blanks",
       {{"email", " OWNER@shop.example  "}},
       kBadUser},
      {"an e-mail without @", {{"email", "kofi.shop.example"}}, kBadUser},
      {"a blank name", {{"name", "   "}}, kBadUser},
      {"an unknown role", {{"role", "owner"}}, kBadUser},
      {"a role in capitals", {{"role", "Manager"}}, kBadUser},
      {"no role", {{"role", nullptr}}, kBadUser},
      {"a password of 11 characters", {{"password", "short pass!"}}, kPasswordLength},
      {"no password", {{"password", nullptr}}, kPasswordLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json given = body(c.changes);
    expectRefused([&] { return engine->createUser(given); }, c.expected);
  }
}

// ---------------------------------------------------------------------------------------
// Settings and the cart draft.

TEST_F(LocalEngineTest, UpdateSettingsMergesIntoTheStoredSettings) {
  // Merging keeps every stored key in place and appends the new one at the end; dump() makes the
  // order part of the check.
  const Json merged = await(engine->updateSettings(Json{{"address", "12 Ring Road, Accra"}}));
  EXPECT_EQ(merged.dump(), Json({{"company_name", "Corner Hardware"},
                                 {"email", "owner@shop.example"},
                                 {"phone", "020 000 0000"},
                                 {"currency", "GHS"},
                                 {"low_stock_percent", 10},
                                 {"address", "12 Ring Road, Accra"}})
                               .dump());
  // Setting one key replaces just that key and leaves the address added before.
  const Json overwritten = await(engine->updateSettings(Json{{"company_name", "Corner Glass"}}));
  EXPECT_EQ(overwritten["company_name"], "Corner Glass");
  EXPECT_EQ(overwritten["address"], "12 Ring Road, Accra");

  // Reading settings needs only a cashier, though updating them is kept for administrators.
  signInAsNew("cashier");
  EXPECT_EQ(await(engine->settings()), document()["settings"]);
}

TEST_F(LocalEngineTest, TheDraftIsStoredAsGivenAndReadBackAsACopy) {
  // With nothing saved yet the draft reads as an empty object.
  EXPECT_EQ(await(engine->localReadDraft()), Json::object());
  const Json draft = {{"lines", {{{"product_id", 7}, {"quantity", 2}}}}, {"customer", "Efua"}};
  // A cashier may write the draft, which is stored exactly as given.
  signInAsNew("cashier");
  await(engine->localWriteDraft(draft));
  EXPECT_EQ(document()["draft"], draft);
  Json copy = await(engine->localReadDraft());
  EXPECT_EQ(copy, draft);
  // Changing the returned copy must not change what the next read returns.
  copy["customer"] = "changed";
  EXPECT_EQ(await(engine->localReadDraft()), draft);
}

}  // namespace
}  // namespace qb
