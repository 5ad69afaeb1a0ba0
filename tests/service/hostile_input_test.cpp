// Input from clients that mean harm: bodies read only after the token, within limits, parsed
// with a depth limit; password checks a few at a time; guessing shut per account and address.
#include <httplib.h>
#include <soci/soci.h>

#include <atomic>
#include <future>
#include <thread>

#include "models/json_reader.h"
#include "service/bounded_pool.h"
#include "service/database.h"
#include "service/request_body.h"
#include "service/service_error.h"
#include "service_fixture.h"

namespace qb::test {
namespace {

// Builds depth opening brackets around inner and closes them again: nested(3) gives "[[[1]]]", so
// depth counts the array levels alone.
std::string nested(int depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Joins count zeros with commas, so zeros(3) gives "0,0,0": an array of exactly count members.
std::string zeros(int count) {
  std::string text = "0";
  for (int i = 1; i < count; ++i) text += ",0";
  return text;
}

// Returns 0 when the body is accepted and the status of the ServiceError when it is refused; any
// other exception escapes and fails the test.
int refusalOf(const std::string& text, std::size_t maxValues = 1000) {
  try {
    service::readRequestBody(text, maxValues);
  } catch (const service::ServiceError& error) {
    return error.status();
  }
  return 0;
}

TEST(RequestBodyTest, AcceptsObjectsWithinTheLimitsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::size_t maxValues;
    int status;  // 0: accepted
  };
  // Counting values as the comment below does, {"a":[zeros(997)]} is 1 object + 1 key + 1 array +
  // 997 members = 1000, exactly the limit, while 998 members make 1001 and get 413; depth is
  // counted the same way, the object plus kMaxJsonDepth - 1 arrays being the deepest accepted.
  const Case cases[] = {
      {R"({"email":"a@b.example","password":"x"})", 1000, 0},
      // The outer object and 63 arrays: as deep as the desktop's readers go.
      {"{\"a\":" + nested(kMaxJsonDepth - 1) + "}", 1000, 0},
      {"{\"a\":" + nested(kMaxJsonDepth) + "}", 1000, 400},
      {"{\"a\":" + nested(100'000) + "}", 1'000'000, 400},
      {"[1, 2]", 1000, 400},
      {"\"text\"", 1000, 400},
      {R"({"a":1,})", 1000, 400},
      {R"({"a":1} {"b":2})", 1000, 400},
      // Values: the object, its keys and their values, the array and its members.
      {R"({"a":1,"b":2})", 5, 0},
      {R"({"a":1,"b":2})", 4, 413},
      {"{\"a\":[" + zeros(997) + "]}", 1000, 0},
      {"{\"a\":[" + zeros(998) + "]}", 1000, 413},
      {"{\"a\":[" + zeros(1'000'000) + "]}", 1000, 413},
  };
  // Only the first 80 characters are printed, because some cases are megabytes long.
  for (const Case& item : cases) {
    EXPECT_EQ(refusalOf(item.text, item.maxValues), item.status) << item.text.substr(0, 80);
  }
}

TEST(RequestBodyTest, KeepsKeyOrderAndTheLastOfARepeatedKey) {
  // The repeated "z" keeps its first place in the order but takes the last value, 3, so the dump
  // starts with "z":3 and not "z":1.
  const Json body = service::readRequestBody(R"({"z":1,"a":{"k":[1,2]},"z":3})", 100);
  EXPECT_EQ(body.dump(), R"({"z":3,"a":{"k":[1,2]}})");
}

// Only bounds are checked, so the exact limits can change as long as sign-in stays small, imports
// stay large and checkout allows fewer values than a commit.
TEST(RequestBodyTest, SignInTakesAFewKilobytesAndImportsTakeTheirFiles) {
  EXPECT_LE(service::bodyLimitsFor("/auth/sign-in").bytes, 16u * 1024);
  EXPECT_LE(service::bodyLimitsFor("/businesses").bytes, 16u * 1024);
  EXPECT_LE(service::bodyLimitsFor("/sales/checkout").bytes, 128u * 1024);
  EXPECT_GE(service::bodyLimitsFor("/imports/preview").bytes, 7u * 1024 * 1024);
  EXPECT_LT(service::bodyLimitsFor("/sales/checkout").values,
            service::bodyLimitsFor("/imports/commit").values);
}

// The test expects one check to run, one more to wait in the queue for up to 200ms, and any beyond
// those to be turned away at once.
TEST(BoundedPoolTest, RunsAFewAtOnceQueuesSomeAndTurnsTheRestAwayWithRetryAfter) {
  service::BoundedPool pool(1, 1, 200ms);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Set from inside the running task so that the main thread knows the single running place is
  // taken before it queues anything.
  std::atomic<bool> started{false};
  std::thread holder([&] {
    pool.run([&] {
      started = true;
      // Blocks the task until the end of the test, which keeps the pool full for every later call.
      released.wait();
      return 0;
    });
  });
  while (!started) std::this_thread::sleep_for(1ms);

  // One waits its turn and gives up after the longest wait; a second beyond the queue is
  // refused at once.
  auto waiter = std::async(std::launch::async, [&] {
    // The queued call can only end by timing out, because the holder is not released until after
    // waiter.get().
    try {
      pool.run([] { return 0; });
      return 0;
    } catch (const service::RetryLaterError& error) {
      return error.status();
    }
  });
  // While the waiter sits in the queue, each extra call finds the queue full and must be refused
  // with 503 and a positive Retry-After. A call that runs instead means the pool let two run at
  // once. The loop stops at the first refusal and may not run at all if the waiter finishes first.
  while (waiter.wait_for(1ms) != std::future_status::ready) {
    try {
      pool.run([] { return 0; });
      ADD_FAILURE() << "a check ran beside the running one";
    } catch (const service::RetryLaterError& error) {
      EXPECT_EQ(error.status(), 503);
      EXPECT_GT(error.retryAfter(), 0);
      break;
    }
  }
  // The waiter gives up after its 200ms wait with the same 503.
  EXPECT_EQ(waiter.get(), 503);
  // Releasing the holder before join is needed, or join would block forever.
  release.set_value();
  holder.join();
  // After the held task ends no place stays taken, and run returns the callable's own result.
  EXPECT_EQ(pool.running(), 0);
  EXPECT_EQ(pool.run([] { return 7; }), 7);
}

class HostileInputTest : public ServiceTest {
 protected:
  // A plain HTTP client to the service's origin, used to send bodies, headers and hosts that
  // ApiClient would never produce.
  httplib::Client raw() const { return httplib::Client(service->origin()); }
  static std::string tokenOf(ApiClient& client) {
    // An empty token results when no session is stored, and the service should then refuse the
    // request as unsigned.
    return await(client.sessionStore().read()).value_or("").toStdString();
  }
};

TEST_P(HostileInputTest, TheTokenAndTheRoleAreCheckedBeforeTheBodyIsRead) {
  auto admin = adminOfNewBusiness();
  auto cashier = staffClient(*admin, "cashier", "ama@harbor.example");
  const httplib::Headers cashierAuth = {{"Authorization", "Bearer " + tokenOf(*cashier)}};
  httplib::Client client = raw();
  // Not JSON at all: a refusal for the token or the role, never for the body.
  const std::string garbage = nested(100'000);
  auto anonymous = client.Post("/api/products", garbage, "application/json");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  // The first 60,000 characters are all '[', an unterminated body that is still refused only for
  // the cashier's role.
  auto wrongRole =
      client.Post("/api/products", cashierAuth, garbage.substr(0, 60'000), "application/json");
  ASSERT_TRUE(wrongRole);
  EXPECT_EQ(wrongRole->status, 403);
  // The connection that carried an unread body is not read on as if it were the next request.
  auto me = client.Get("/api/auth/me", cashierAuth);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
}

TEST_P(HostileInputTest, ChunkedBodiesAndBodiesOnBodilessRoutesAreHeldToTheLimits) {
  auto admin = adminOfNewBusiness();
  const httplib::Headers auth = {{"Authorization", "Bearer " + tokenOf(*admin)}};
  httplib::Client client = raw();
  std::size_t offered = 0;
  // No length declared: the client sends chunks until the service stops taking them.
  auto endless = [&offered](std::size_t, httplib::DataSink& sink) {
    const std::string chunk(16 * 1024, ' ');
    offered += chunk.size();
    return offered < 4u * 1024 * 1024 ? sink.write(chunk.data(), chunk.size()) : false;
  };
  auto signIn = client.Post("/api/auth/sign-in", endless, "application/json");
  // The service may close the connection instead of answering, leaving no result, so the 413 is
  // only checked when an answer came back.
  if (signIn) {
    EXPECT_EQ(signIn->status, 413);
  }
  // offered is shared by reference and already stands at its 4 MiB stop, so it is reset or the
  // second upload would end at once.
  offered = 0;
  auto product = client.Post("/api/products", auth, endless, "application/json");
  if (product) {
    EXPECT_EQ(product->status, 413);
  }

  struct Case {
    const char* method;
    const char* path;
  };
  // A GET on a route that takes no body and a POST to a route that does not exist both carry a
  // body, and each is expected to get 404.
  for (const Case& item : {Case{"GET", "/api/products"}, Case{"POST", "/api/no-such-route"}}) {
    httplib::Request request;
    request.method = item.method;
    request.path = item.path;
    request.headers = auth;
    request.body = R"({"a":1})";
    request.set_header("Content-Type", "application/json");
    // Each case gets a new connection so that a body left on one cannot spoil the next case.
    httplib::Client fresh = raw();
    auto answer = fresh.send(request);
    ASSERT_TRUE(answer) << item.path;
    EXPECT_EQ(answer->status, 404) << item.path;
  }
  // A signed-in till still works.
  auto products = raw().Get("/api/products", auth);
  ASSERT_TRUE(products);
  EXPECT_EQ(products->status, 200);
}

TEST_P(HostileInputTest, GuessingPasswordsShutsTheAccountUntilTheWaitHasPassed) {
  auto admin = adminOfNewBusiness();
  httplib::Client client = raw();
  auto signIn = [&client](const char* password) {
    const Json form = {{"email", "kofi@harbor.example"}, {"password", password}};
    return client.Post("/api/auth/sign-in", form.dump(), "application/json");
  };
  int shut = 0;
  // Of the 30 wrong guesses, the first six are answered 401, the sixth failure also closing the
  // account, and the remaining 24 get 429.
  for (int i = 0; i < 30; ++i) {
    auto answer = signIn("a wrong guess of a password");
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->status == 401 || answer->status == 429) << answer->body;
    if (answer->status == 429) ++shut;
  }
  // Five free failures, the sixth shuts the account, the rest are not even checked.
  EXPECT_EQ(shut, 24);
  // Once the account is shut, even the right password gets 429, with the fixed message and a
  // Retry-After header.
  auto right = signIn("correct horse battery");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 429);
  EXPECT_EQ(Json::parse(right->body)["error"], "Too many attempts. Try again in a minute.");
  EXPECT_FALSE(right->get_header_value("Retry-After").empty());

  // A day later the account opens again and the right password signs in.
  clock->advance(24 * 3600);
  right = signIn("correct horse battery");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200) << right->body;
}

TEST_P(HostileInputTest, TheThrottleLivesInTheDatabaseSoEveryProcessSharesIt) {
  // With SQLite both services would share a single file in a single process, which would not show
  // separate processes sharing the throttle.
  if (GetParam() != Backend::postgresql) GTEST_SKIP() << "one SQLite file, one process";
  auto admin = adminOfNewBusiness();
  // A second service with the same database options and clock; port 0 leaves the port choice to
  // the service, and its origin is read back below.
  service::ServiceOptions second = serviceOptions;
  second.listenPort = 0;
  service::Service other(second, clock);
  other.start();
  const Json wrong = {{"email", "kofi@harbor.example"}, {"password", "a wrong guess"}};
  httplib::Client first = raw();
  // Six failures are enough to shut the account, as the previous test shows.
  for (int i = 0; i < 6; ++i) first.Post("/api/auth/sign-in", wrong.dump(), "application/json");
  httplib::Client elsewhere(other.origin());
  const Json right = {{"email", "kofi@harbor.example"}, {"password", "correct horse battery"}};
  // The right password is refused with 429 by the other service, which only its reading the shared
  // database can explain.
  auto answer = elsewhere.Post("/api/auth/sign-in", right.dump(), "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 429);
  other.stop();
}

TEST_P(HostileInputTest, PooledConnectionsOpenAgainAfterTheDatabaseDroppedThem) {
  if (GetParam() != Backend::postgresql) GTEST_SKIP() << "PostgreSQL connections only";
  auto admin = adminOfNewBusiness();
  // What a restart of the server does to every open connection.
  service::Database killer(service::Database::Backend::postgresql, serviceOptions.database, 1);
  long long dropped = 0;
  killer.write([&dropped](soci::session& sql) {
    // Terminates every backend on the current database except this session's own and counts them;
    // a count above zero shows the pool had open connections to lose.
    sql << "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity"
           " WHERE datname = current_database() AND pid <> pg_backend_pid()",
        soci::into(dropped);
  });
  ASSERT_GT(dropped, 0);
  // Every connection of the pool is dropped; each request must still be answered.
  for (int i = 0; i < 12; ++i) {
    EXPECT_NO_THROW(await(admin->products())) << "request " << i;
  }
}

TEST_P(HostileInputTest, InvitationLinksUseTheServiceAddressNotTheRequestsHost) {
  auto admin = adminOfNewBusiness();
  httplib::Client client = raw();
  // The forged Host header must not reach the invitation link.
  const httplib::Headers headers = {{"Authorization", "Bearer " + tokenOf(*admin)},
                                    {"Host", "shop.attacker.example"}};
  const Json form = {{"email", "new.hand@harbor.example"}, {"role", "cashier"}};
  auto answer = client.Post("/api/invitations", headers, form.dump(), "application/json");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 201) << answer->body;
  const std::string url = Json::parse(answer->body)["invitation_url"];
  // rfind with position 0 only matches at the start, so this asserts the URL begins with the
  // service origin followed by "/invitations/".
  EXPECT_EQ(url.rfind(origin().toStdString() + "/invitations/", 0), 0u) << url;
}

TEST_P(HostileInputTest, ADeviceTokenStaysWithTheAccountThatRegisteredIt) {
  auto owner = adminOfNewBusiness();
  await(owner->registerDeviceToken(QStringLiteral("device-1")));
  auto other = newClient();
  signUp(*other, "Rival Goods", "rival@rival.example");
  // A second business registers the same device token; the row must still point to the first
  // business.
  await(other->registerDeviceToken(QStringLiteral("device-1")));
  std::string slug;
  service->database().read([&](soci::session& sql) {
    sql << "SELECT b.slug FROM devices d JOIN businesses b ON b.id = d.business_id"
           " WHERE d.token = 'device-1'",
        soci::into(slug);
  });
  EXPECT_EQ(slug, "harbor-goods");
}

TEST_P(HostileInputTest, AProductNamedTwiceInOneArchiveChangeCountsOnce) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 4);
  // The id is listed twice but archived once, so the count is 1; the second call finds it already
  // archived and changes 0.
  EXPECT_EQ(await(admin->setProductsArchived({pane.id, pane.id}, true)), 1);
  EXPECT_EQ(await(admin->setProductsArchived({pane.id, pane.id}, true)), 0);
}

TEST_P(HostileInputTest, SessionsEndAtTheirAbsoluteLifetimeHoweverOftenTheyAreUsed) {
  auto admin = adminOfNewBusiness();
  // Used every 20 days: never idle for the 30 days that end a session, yet it ends 90 days
  // after sign-in.
  for (int day = 20; day <= 80; day += 20) {
    clock->advance(20 * 24 * 3600);
    EXPECT_NO_THROW(await(admin->me())) << "day " << day;
  }
  // Day 100 is past the 90 days from sign-in, so the session ends even though it was last used 20
  // days before.
  clock->advance(20 * 24 * 3600);
  EXPECT_EQ(outcomeOf(admin->me()).status, 401);
}

TEST_P(HostileInputTest, ACustomerNameIsHeldToTheLengthOfOtherNames) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 4);
  const std::vector<CartLine> lines = {CartLine{pane, 1, 0}};
  EXPECT_EQ(outcomeOf(admin->createEstimate(lines, QString(191, QChar(u'a')), 0)),
            (Outcome{QStringLiteral("Enter a customer name of at most 190 characters."), 422}));
  // Counted in characters, not bytes.
  const QString ghanaian = QString(190, QChar(0x0254));
  EXPECT_EQ(outcomeOf(admin->createEstimate(lines, ghanaian, 0)), noFailure());
}

TEST_P(HostileInputTest, TenCreationsOfOneUserAtOnceMakeOneAndRefuseTheRest) {
  auto admin = adminOfNewBusiness();
  const httplib::Headers auth = {{"Authorization", "Bearer " + tokenOf(*admin)}};
  const Json form = {{"name", "Esi Owusu"},
                     {"email", "esi@harbor.example"},
                     {"password", "staff password 1"},
                     {"role", "cashier"}};
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 10; ++i) {
    // Ten threads send the same new user at once, each over its own connection; a missing answer
    // yields 0 and fails the status check.
    answers.push_back(std::async(std::launch::async, [&] {
      httplib::Client client = raw();
      auto answer = client.Post("/api/users", auth, form.dump(), "application/json");
      return answer ? answer->status : 0;
    }));
  }
  int created = 0;
  for (auto& answer : answers) {
    const int status = answer.get();
    EXPECT_TRUE(status == 201 || status == 409 || status == 422) << status;
    if (status == 201) ++created;
  }
  // Exactly one creation must succeed; the others may see the duplicate as 409 or 422.
  EXPECT_EQ(created, 1);
}

TEST_P(HostileInputTest, ReceiptsOfTwoBusinessesAreDrawnWhileAnotherBusinessDrawsALongSheet) {
  auto big = adminOfNewBusiness();
  for (int i = 0; i < 150; ++i) {
    await(big->createProduct(productForm(("Pane " + std::to_string(i)).c_str(), 12.5, 4)));
  }
  std::vector<CartLine> lines;
  // One line for every product the business lists, so the estimate's PDF runs to a long sheet.
  for (const Product& product : await(big->products())) lines.push_back(CartLine{product, 1, 0});
  const Json sheet = await(big->createEstimate(lines, QString(190, QChar(u'a')), 0));
  std::vector<std::pair<std::string, std::string>> receipts;  // token, path
  for (const auto& [address, email] : {std::pair{"Corner Shop", "ama@first.example"},
                                       std::pair{"Market Stall", "esi@second.example"}}) {
    auto shop = newClient();
    await(shop->signup(signUpForm(address, email)));
    const Product hinge = addProduct(*shop, "Hinge", 2, 5);
    const Json sale = await(shop->checkout(
        {CartLine{hinge, 1, 0}}, QString(),
        Json::array({Json{{"payment_method", "cash"}, {"amount", 2}}}), false, std::nullopt, 0));
    receipts.emplace_back(tokenOf(*shop), sale["pdf_url"].get<std::string>());
  }
  // Returns the first five bytes of the PDF, "%PDF-", on success, or otherwise the status or "no
  // answer", so a failure shows in the test output.
  const auto fetch = [this](const std::string& token, const std::string& path) {
    httplib::Client client = raw();
    client.set_read_timeout(60);
    auto answer = client.Get(path, {{"Authorization", "Bearer " + token}});
    if (!answer) return std::string("no answer");
    if (answer->status != 200) return std::to_string(answer->status);
    return answer->body.substr(0, 5);
  };
  // The long sheet is requested first so that its drawing may still be running while the two small
  // receipts are requested.
  auto longSheet =
      std::async(std::launch::async, fetch, tokenOf(*big), sheet["pdf_url"].get<std::string>());
  std::vector<std::future<std::string>> drawn;
  for (const auto& [token, path] : receipts) {
    drawn.push_back(std::async(std::launch::async, fetch, token, path));
  }
  for (auto& receipt : drawn) {
    // Each receipt must be drawn within 60 seconds even with the long sheet in progress.
    ASSERT_EQ(receipt.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(receipt.get(), "%PDF-");
  }
  EXPECT_EQ(longSheet.get(), "%PDF-");
}

QB_SERVICE_BACKENDS(HostileInputTest);

}  // namespace
}  // namespace qb::test
