/*
 * Drives the service's sign-up, sign-in, session, team and settings flows through ApiClient, and
 * through a raw httplib client where the status codes, headers or key order matter. Each
 * parameterised test runs once per backend registered by QB_SERVICE_BACKENDS and starts from new
 * clients made by the ServiceTest fixture. The fixture's clock can be advanced to age sessions and
 * check lease ends. Fixture helpers such as signUp, adminOfNewBusiness and staffClient set up
 * businesses and staff. outcomeOf turns a call's result into the message and HTTP status the tests
 * compare, and noFailure stands for success. The last test reads an update manifest written into
 * the service's data folder.
 */
#include <httplib.h>

#include <QDir>
#include <QFile>

#include "models/app_user.h"
#include "service_fixture.h"

namespace qb::test {
namespace {

class AccountsTest : public ServiceTest {
 protected:
  // Returns the token kept in the client's session store, or an empty string when none is stored.
  // A sign-in that still waits for a business choice leaves no token.
  QString tokenOf(ApiClient& client) { return await(client.sessionStore().read()).value_or(""); }
};
// Registers the parameterised tests below with the fixture's backends.
QB_SERVICE_BACKENDS(AccountsTest);

TEST_P(AccountsTest, SignUpOpensASessionWithAnOfflineLease) {
  auto client = newClient();
  // The slug is built from the business name with its ends trimmed and its inner run of blanks
  // folded to one hyphen.
  Json answer = await(client->signup(signUpForm("  Harbor   Goods ", "Kofi@Harbor.example")));
  EXPECT_EQ(answer["slug"], "harbor-goods");
  EXPECT_EQ(answer["url"], origin().toStdString() + "/harbor-goods");
  EXPECT_EQ(client->businessSlug(), QStringLiteral("harbor-goods"));

  const AppUser me = await(client->me());
  EXPECT_EQ(me.role, QStringLiteral("administrator"));
  // Only the account email is lower-cased. The business name below keeps its inner blanks and is
  // only trimmed at the ends.
  EXPECT_EQ(me.email, QStringLiteral("kofi@harbor.example"));
  EXPECT_EQ(me.businessName, QStringLiteral("Harbor   Goods"));
  EXPECT_EQ(me.businessSlug, QStringLiteral("harbor-goods"));
  EXPECT_EQ(me.syncProtocol, 2);
  EXPECT_TRUE(me.offlineSalesAllowed);
  ASSERT_TRUE(me.offlineUntil.has_value());
  // The offline lease ends exactly 72 hours after sign-up on the fixture clock. Both sides are
  // compared in UTC so that a time-zone offset cannot hide a difference.
  EXPECT_EQ(me.offlineUntil->toUTC(), clock->nowUtc().addSecs(72 * 3600));

  const Json settings = await(client->settings());
  EXPECT_EQ(settings["company_name"], "Harbor   Goods");
  // The settings keep the email exactly as typed, unlike the lower-cased account email returned by
  // me().
  EXPECT_EQ(settings["email"], "Kofi@Harbor.example");
  EXPECT_EQ(settings["currency"], "GHS");
}

TEST_P(AccountsTest, SignUpRefusesBadFormsAndTakenAddresses) {
  auto first = newClient();
  signUp(*first);
  struct Case {
    Json form;
    Outcome expected;
  };
  const QString details = QStringLiteral("Enter your business and administrator details.");
  const QString taken = QStringLiteral("This business address is taken. Choose another.");
  Json longPhone = signUpForm("Long Phone", "a@b.example");
  // A 191-digit phone is refused with the general details message, not a phone-specific one.
  longPhone["phone"] = std::string(191, '5');
  // The first three rows are refused as taken. One is the first business's name with different
  // case, and the other two are the names that slug to primary and tally-harbor.
  const Case cases[] = {
      {signUpForm("harbor GOODS", "other@harbor.example"), {taken, 409}},
      {signUpForm("Primary", "p@harbor.example"), {taken, 409}},
      {signUpForm("Tally Harbor", "t@harbor.example"), {taken, 409}},
      {signUpForm("Short Password", "s@harbor.example", "eleven char"),
       {QStringLiteral("Use a password of 12–72 characters."), 422}},
      {signUpForm("No Dot", "nodot@harbor"), {QStringLiteral("Enter a valid email address."), 422}},
      {longPhone, {details, 422}},
  };
  for (const Case& item : cases) {
    // Each case gets a new client, so it starts without the first client's session.
    auto client = newClient();
    EXPECT_EQ(outcomeOf(client->signup(item.form)), item.expected) << item.form.dump();
  }
  // The sign-up form leaves the phone optional.
  Json noPhone = signUpForm("No Phone", "nophone@harbor.example");
  // A phone made only of blanks counts as no phone and is not refused.
  noPhone["phone"] = "  ";
  auto client = newClient();
  EXPECT_TRUE(await(client->signup(noPhone)).contains("user"));
}

TEST_P(AccountsTest, SignInOffersTheBusinessesOfAnAccountAndSignsIntoTheChosenOne) {
  auto owner = newClient();
  signUp(*owner, "Harbor Goods", "kofi@harbor.example");
  auto second = newClient();
  signUp(*second, "Harbor Annex", "kofi@harbor.example");

  auto pc = newClient();
  const QString email = QStringLiteral("  KOFI@harbor.example ");
  const QString password = QStringLiteral("correct horse battery");
  // The email has outer blanks and capitals but still matches. With two businesses and no slug
  // given, sign-in returns the choices, no user and no stored token.
  SignInResult choice = await(pc->signIn(email, password));
  EXPECT_FALSE(choice.user.has_value());
  ASSERT_EQ(choice.choices.size(), 2u);
  EXPECT_EQ(choice.choices[0].slug, QStringLiteral("harbor-goods"));
  EXPECT_EQ(choice.choices[1].name, QStringLiteral("Harbor Annex"));
  EXPECT_EQ(tokenOf(*pc), QString());

  // The locked store's sign-in sends the default slug: that names no business.
  EXPECT_FALSE(await(pc->signIn(email, password, QStringLiteral("tally-harbor"))).user);
  // A business can be chosen by its display name as well as its slug; here it resolves to
  // harbor-annex.
  SignInResult chosen = await(pc->signIn(email, password, QStringLiteral("Harbor Annex")));
  ASSERT_TRUE(chosen.user.has_value());
  EXPECT_EQ(chosen.user->businessSlug, QStringLiteral("harbor-annex"));
  EXPECT_EQ(await(pc->me()).businessName, QStringLiteral("Harbor Annex"));

  const Outcome wrong{QStringLiteral("Email or password is incorrect."), 401};
  // A password one character short and an unknown email get the same 401 message, so the refusal
  // does not tell which part was wrong.
  EXPECT_EQ(outcomeOf(newClient()->signIn(email, QStringLiteral("correct horse batter"))), wrong);
  EXPECT_EQ(outcomeOf(newClient()->signIn(QStringLiteral("nobody@harbor.example"), password)),
            wrong);
}

// Accounts are shared by every business and their e-mails are never confirmed, so neither
// sign-up nor creating a login may tell whether an e-mail has an account elsewhere, and an
// account that exists keeps its own password.
TEST_P(AccountsTest, AnEmailWithAnAccountElsewhereIsAnsweredAsANewOneAndKeepsItsPassword) {
  auto owner = newClient();
  signUp(*owner, "Harbor Goods", "kofi@harbor.example");
  const QString kofi = QStringLiteral("kofi@harbor.example");
  const QString ownPassword = QStringLiteral("correct horse battery");

  // Calls through this raw client expose status codes and JSON key order that ApiClient does not
  // show.
  httplib::Client raw(service->origin());
  const auto post = [&raw](const std::string& path, const httplib::Headers& headers,
                           const Json& body) {
    auto answer = raw.Post(path, headers, body.dump(), "application/json");
    // A failed connection gives status 0 and a null Json. Parsing with exceptions off turns a bad
    // body into a discarded value instead of throwing.
    return answer ? std::make_pair(answer->status, Json::parse(answer->body, nullptr, false))
                  : std::make_pair(0, Json());
  };
  // The same answer for a new e-mail and for one whose account's password was not given.
  const auto fresh = post("/api/businesses", {}, signUpForm("Corner Shop", "esi@corner.example"));
  // An existing account's email with a wrong password still gets 201 and wording shaped like the
  // answer for a new email.
  const auto taken = post("/api/businesses", {},
                          signUpForm("Squat Shop", "kofi@harbor.example", "not the right one"));
  EXPECT_EQ(fresh.first, 201);
  EXPECT_EQ(taken.first, 201);
  EXPECT_EQ(fresh.second["message"],
            "Your business Corner Shop is ready. Sign in with your email and password.");
  EXPECT_EQ(taken.second["message"],
            "Your business Squat Shop is ready. Sign in with your email and password.");
  // Both answers carry exactly the keys slug, message and url, in that order, so no extra field
  // can set one apart from the other.
  for (const Json& answer : {fresh.second, taken.second}) {
    std::vector<std::string> keys;
    for (const auto& item : answer.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"slug", "message", "url"})) << answer.dump();
  }

  // The new business's administrator creates logins: one for a new e-mail, one for Kofi's.
  auto corner = newClient();
  // The new administrator signs in with signUpForm's default password, which is the same as the
  // existing account's password.
  ASSERT_TRUE(await(corner->signIn(QStringLiteral("esi@corner.example"), ownPassword)).user);
  const httplib::Headers auth = {
      {"Authorization",
       "Bearer " + await(corner->sessionStore().read()).value_or("").toStdString()}};
  const auto login = [](const char* email) {
    return Json{
        {"name", "Staff"}, {"email", email}, {"password", "chosen by esi 1"}, {"role", "cashier"}};
  };
  const auto newLogin = post("/api/users", auth, login("yaw@corner.example"));
  const auto kofisLogin = post("/api/users", auth, login(" KOFI@harbor.example"));
  // Both logins answer 201 with an empty object, so the administrator cannot tell a new email from
  // one that already has an account.
  EXPECT_EQ(newLogin, (std::make_pair(201, Json::object())));
  EXPECT_EQ(kofisLogin, newLogin);

  // Kofi's password stays his own; the one chosen for him opens nothing.
  const Outcome wrong{QStringLiteral("Email or password is incorrect."), 401};
  // The password the administrator chose does not replace the existing account's password.
  EXPECT_EQ(outcomeOf(newClient()->signIn(kofi, QStringLiteral("chosen by esi 1"))), wrong);
  const SignInResult home = await(newClient()->signIn(kofi, ownPassword));
  ASSERT_TRUE(home.user.has_value());
  EXPECT_EQ(home.user->businessSlug, QStringLiteral("harbor-goods"));
  // Signing in to the new business's address takes its invitation, once.
  auto pc = newClient();
  // Naming the inviting business's slug at sign-in joins it with the role the login was created
  // with. The team then has three members, and a second login for the same email is refused as not
  // unique.
  const SignInResult joined = await(pc->signIn(kofi, ownPassword, QStringLiteral("corner-shop")));
  ASSERT_TRUE(joined.user.has_value());
  EXPECT_EQ(joined.user->role, QStringLiteral("cashier"));
  EXPECT_EQ(await(pc->me()).businessName, QStringLiteral("Corner Shop"));
  EXPECT_EQ(await(corner->users()).size(), 3u);
  EXPECT_EQ(outcomeOf(corner->createUser(login("kofi@harbor.example"))),
            (Outcome{QStringLiteral("Enter a unique email, name and valid role."), 422}));
  // Someone else's password reaches no business, offered or not.
  EXPECT_EQ(outcomeOf(newClient()->signIn(kofi, QStringLiteral("not the right one"),
                                          QStringLiteral("squat-shop"))),
            wrong);
  // The business signed up with this email and a wrong password is reached only with the account's
  // own password. It makes the account its administrator, under the account's existing name.
  const SignInResult squat =
      await(newClient()->signIn(kofi, ownPassword, QStringLiteral("squat-shop")));
  ASSERT_TRUE(squat.user.has_value());
  EXPECT_EQ(squat.user->role, QStringLiteral("administrator"));
  EXPECT_EQ(squat.user->name, QStringLiteral("Kofi Mensah"));
  // A business that offered nothing stays closed to him.
  auto other = newClient();
  signUp(*other, "Market Stall", "abena@market.example");
  // A business that made no login and no sign-up for this email refuses the sign-in, even with the
  // right password.
  EXPECT_FALSE(await(newClient()->signIn(kofi, ownPassword, QStringLiteral("market-stall"))).user);
}

TEST_P(AccountsTest, LogoutRevokesTheTokenOnTheService) {
  auto client = adminOfNewBusiness();
  const QString token = tokenOf(*client);
  ASSERT_FALSE(token.isEmpty());
  // Logout revokes the token on the service and not only in the client's store, so a new client
  // that reuses the same token is refused.
  await(client->logout());
  auto sameToken = newClient();
  await(sameToken->selectBusiness(QStringLiteral("harbor-goods")));
  await(sameToken->sessionStore().write(token));
  EXPECT_EQ(outcomeOf(sameToken->me()),
            (Outcome{QStringLiteral("Your session has ended. Sign in again."), 401}));
}

TEST_P(AccountsTest, SessionsEndAfterThirtyIdleDaysAndUseMovesTheEnd) {
  auto client = adminOfNewBusiness();
  // Twenty-nine idle days are within the 30-day limit, and each me() call moves the end. A second
  // stretch of 29 days, 58 in total, therefore still passes, and only 31 idle days end the
  // session.
  clock->advance(29 * 24 * 3600);
  EXPECT_EQ(outcomeOf(client->me()), noFailure());
  clock->advance(29 * 24 * 3600);
  EXPECT_EQ(outcomeOf(client->me()), noFailure());
  clock->advance(31 * 24 * 3600);
  EXPECT_EQ(outcomeOf(client->me()).status, 401);
}

TEST_P(AccountsTest, TeamAndSettingsFollowTheRoles) {
  auto admin = adminOfNewBusiness();
  auto cashier = staffClient(*admin, "cashier", "ama@harbor.example");
  auto manager = staffClient(*admin, "manager", "yaw@harbor.example");
  EXPECT_EQ(await(cashier->me()).role, QStringLiteral("cashier"));

  // Cashiers cannot list the team or change settings. Managers cannot change settings or invite.
  // The administrator below can do both.
  const Outcome refused{QStringLiteral("You do not have permission for this action."), 403};
  EXPECT_EQ(outcomeOf(cashier->users()), refused);
  EXPECT_EQ(outcomeOf(cashier->updateSettings(Json{{"address", "Market St"}})), refused);
  EXPECT_EQ(outcomeOf(manager->updateSettings(Json{{"address", "Market St"}})), refused);
  EXPECT_EQ(outcomeOf(manager->invite(Json{{"email", "x@y.example"}, {"role", "cashier"}})),
            refused);

  // A settings update merges into the stored settings, so the company name, which was not sent,
  // survives.
  const Json merged = await(admin->updateSettings(Json{{"address", "Market St"}}));
  EXPECT_EQ(merged["address"], "Market St");
  EXPECT_EQ(merged["company_name"], "Harbor Goods");
  EXPECT_EQ(await(cashier->settings())["address"], "Market St");

  const Json team = await(admin->users());
  // The team is the administrator plus the two staff, with the cashier second. The cashier's entry
  // carries no password field.
  ASSERT_EQ(team.size(), 3u);
  EXPECT_EQ(team[1]["email"], "ama@harbor.example");
  EXPECT_EQ(team[1]["role"], "cashier");
  EXPECT_FALSE(team[1].contains("password"));

  const QString invalid = QStringLiteral("Enter a unique email, name and valid role.");
  // An email that differs only in case and blanks counts as taken, and owner is not an accepted
  // role. Both get the same 422 message.
  EXPECT_EQ(outcomeOf(admin->createUser(Json{{"name", "Again"},
                                             {"email", " AMA@harbor.example "},
                                             {"password", "staff password 1"},
                                             {"role", "cashier"}})),
            (Outcome{invalid, 422}));
  EXPECT_EQ(outcomeOf(admin->createUser(Json{{"name", "Boss"},
                                             {"email", "boss@harbor.example"},
                                             {"password", "staff password 1"},
                                             {"role", "owner"}})),
            (Outcome{invalid, 422}));
}

TEST_P(AccountsTest, AnInvitationIsAcceptedOnceThroughItsPage) {
  auto admin = adminOfNewBusiness();
  const Json invitation =
      await(admin->invite(Json{{"email", " Efua@Harbor.example"}, {"role", "manager"}}));
  const std::string url = invitation["invitation_url"];
  // rfind at position 0 checks that the URL begins with the origin followed by the invitation
  // path.
  ASSERT_EQ(url.rfind(origin().toStdString() + "/invitations/", 0), 0u) << url;
  // The path is what follows the origin, so the raw client can fetch the page from the service
  // directly.
  const std::string path = url.substr(origin().size());

  httplib::Client browser(service->origin());
  auto page = browser.Get(path);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Join Harbor Goods"), std::string::npos);

  auto tooShort =
      browser.Post(path, "name=Efua+Owusu&password=short", "application/x-www-form-urlencoded");
  ASSERT_TRUE(tooShort);
  EXPECT_EQ(tooShort->status, 422);

  auto joined = browser.Post(path, "name=Efua+Owusu&password=efua+password+1",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->status, 200);
  auto again = browser.Post(path, "name=Someone&password=another+password",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(again);
  // A used invitation answers 410 to any further form.
  EXPECT_EQ(again->status, 410);

  auto pc = newClient();
  SignInResult result =
      await(pc->signIn(QStringLiteral("efua@harbor.example"), QStringLiteral("efua password 1")));
  ASSERT_TRUE(result.user.has_value());
  EXPECT_EQ(result.user->role, QStringLiteral("manager"));
  EXPECT_EQ(result.user->name, QStringLiteral("Efua Owusu"));
}

// What every client relies on at the HTTP level: JSON objects with a declared charset, also
// for refusals the server itself produces.
TEST_P(AccountsTest, EveryAnswerIsAJsonObjectWithItsCharset) {
  auto admin = adminOfNewBusiness();
  const std::string token = tokenOf(*admin).toStdString();
  httplib::Client raw(service->origin());
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};

  auto me = raw.Get("/api/auth/me", auth);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->get_header_value("Content-Type"), "application/json; charset=utf-8");
  const Json user = Json::parse(me->body)["user"];
  // The lease end is written in UTC with milliseconds and a Z suffix.
  EXPECT_EQ(user["offline_until"], "2024-03-04T10:00:00.000Z");
  // business_id is sent as a string, not a number.
  EXPECT_EQ(user["business_id"].type(), Json::value_t::string);

  struct Case {
    const char* method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    int status;
  };
  httplib::Headers otherBusiness = auth;
  // A valid token sent with a different X-Business-Id header is refused with 401, like a missing
  // or forged token.
  otherBusiness.emplace("X-Business-Id", "someone-else");
  // A JSON array where an object is expected gives 400, and a body just over 1 MiB gives 413.
  // Every refusal, including the 404 for an unknown path, must still be a JSON object with a
  // string error.
  const Case cases[] = {
      {"GET", "/api/no-such-thing", auth, "", 404},
      {"GET", "/api/auth/me", {}, "", 401},
      {"GET", "/api/auth/me", {{"Authorization", "Bearer forged"}}, "", 401},
      {"GET", "/api/auth/me", otherBusiness, "", 401},
      {"POST", "/api/products", auth, "[1, 2]", 400},
      {"POST", "/api/products", auth, std::string(1024 * 1024 + 10, ' '), 413},
  };
  for (const Case& item : cases) {
    auto answer = std::string(item.method) == "GET"
                      ? raw.Get(item.path, item.headers)
                      : raw.Post(item.path, item.headers, item.body, "application/json");
    ASSERT_TRUE(answer) << item.path;
    EXPECT_EQ(answer->status, item.status) << item.path;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json; charset=utf-8")
        << item.path;
    // Parsing without exceptions lets a non-JSON body fail the check below instead of aborting the
    // loop.
    const Json body = Json::parse(answer->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body["error"].is_string()) << answer->body;
  }
}

}  // namespace
}  // namespace qb::test

namespace qb::test {
namespace {

TEST_P(AccountsTest, TheUpdateManifestIsServedFromTheDataFolder) {
  httplib::Client raw(service->origin());
  // Without the file the manifest answers 404; once the file is written, it is served with no
  // restart.
  EXPECT_EQ(raw.Get("/downloads/windows/latest.json")->status, 404);
  const QString folder =
      QString::fromStdString(serviceOptions.dataDir) + QStringLiteral("/downloads/windows");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + QStringLiteral("/latest.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"version": "1.2.3", "build_number": 42})");
  file.close();
  auto manifest = raw.Get("/downloads/windows/latest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->status, 200);
  EXPECT_EQ(Json::parse(manifest->body)["build_number"], 42);
  auto home = raw.Get("/");
  ASSERT_TRUE(home);
  // The home page carries the element with id download-windows.
  EXPECT_NE(home->body.find("id=\"download-windows\""), std::string::npos);
}

}  // namespace
}  // namespace qb::test
