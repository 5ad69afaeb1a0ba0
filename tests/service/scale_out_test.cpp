// Several service processes over one PostgreSQL database, here as several Service objects in
// one test program: each has its own pool of connections, readers, heartbeat and clean-up,
// exactly as separate processes would; only the database is shared.
#include <httplib.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "fixtures/stock_list_fixtures.h"
#include "service/database.h"
#include "service_fixture.h"

namespace qb::test {
namespace {

using Clock = std::chrono::steady_clock;

// Polls `done` until it holds or `limit` passes; the wait is for another thread's work.
template <typename Check>
bool eventually(Check done, std::chrono::milliseconds limit = 60s) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

struct JobRow {
  std::string status;
  std::string owner;
  long long attempts = -1;
  std::string result;
};

class ScaleOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PostgresCluster& cluster = PostgresCluster::shared();
    if (cluster.running()) address = cluster.newDatabase();
    ASSERT_TRUE(cluster.running() && !address.empty())
        << "PostgreSQL could not be started: " << cluster.error().toStdString();
  }

  void TearDown() override {
    for (auto& service : services) service->stop();
  }

  service::ServiceOptions options() const {
    service::ServiceOptions options;
    options.dataDir = (appData.path() + QStringLiteral("/service")).toStdString();
    options.database = address;
    options.listenPort = 0;
    options.threads = 16;
    options.passwordOpsLimit = 1;
    options.passwordMemLimit = 8192;
    options.readers = 1;
    options.readingLease = 300ms;
    return options;
  }

  // Another "process" of the service, on the real clock so that leases lapse in real time.
  service::Service& startProcess(service::ServiceOptions options) {
    services.push_back(std::make_unique<service::Service>(std::move(options)));
    services.back()->start();
    return *services.back();
  }

  static httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }

  // Signs a business up through `service` and returns its administrator's token.
  static std::string signUp(service::Service& service) {
    httplib::Client client("127.0.0.1", service.port());
    const Json form = {{"business_name", "Harbor Goods"},
                       {"name", "Kofi Mensah"},
                       {"email", "kofi@harbor.example"},
                       {"phone", "020 000 0000"},
                       {"password", "correct horse battery"}};
    auto made = client.Post("/api/businesses", form.dump(), "application/json");
    EXPECT_TRUE(made && made->status < 300) << (made ? made->body : "no answer");
    auto signedIn = client.Post("/api/auth/sign-in",
                                Json{{"email", "kofi@harbor.example"},
                                     {"password", "correct horse battery"},
                                     {"business_slug", Json::parse(made->body)["slug"]}}
                                    .dump(),
                                "application/json");
    EXPECT_TRUE(signedIn && signedIn->status == 200);
    return Json::parse(signedIn->body)["session_token"];
  }

  JobRow job(service::Service& service, const std::string& requestId) {
    JobRow row;
    service.database().read([&](soci::session& sql) {
      sql << "SELECT status, lease_owner, attempts, result FROM reading_jobs"
             " WHERE request_id = :r",
          soci::into(row.status), soci::into(row.owner), soci::into(row.attempts),
          soci::into(row.result), soci::use(requestId, "r");
    });
    return row;
  }

  static Json jobUpload(const std::string& requestId, const QByteArray& bytes) {
    return Json{{"request_id", requestId},
                {"filename", "photo-cropped.png"},
                {"content", bytes.toBase64().toStdString()},
                {"consent", true},
                {"document_kind", "stock"}};
  }

  TempAppData appData;
  std::string address;
  std::vector<std::unique_ptr<service::Service>> services;
};

TEST_F(ScaleOutTest, ProcessesStartedTogetherOnANewDatabaseAllComeUp) {
  std::vector<std::thread> starting;
  std::atomic<int> failed{0};
  std::vector<std::unique_ptr<service::Database>> databases(4);
  for (std::size_t i = 0; i < databases.size(); ++i) {
    starting.emplace_back([&, i] {
      try {
        databases[i] =
            std::make_unique<service::Database>(service::Database::Backend::postgresql, address, 2);
      } catch (const std::exception& error) {
        ++failed;
        ADD_FAILURE() << "a process could not start: " << error.what();
      }
    });
  }
  for (std::thread& thread : starting) thread.join();
  ASSERT_EQ(failed, 0);
  for (const auto& database : databases) EXPECT_EQ(database->epoch(), databases[0]->epoch());
}

// Readers of two processes share one queue: a reading renewed by its heartbeat is never
// claimed by the other process, however long it takes.
TEST_F(ScaleOutTest, AReadingOutlivingItsLeaseIsKeptByItsHeartbeatAndReadOnce) {
  // A lease far shorter than the reading of a photo (0.7 s and more), so the reading outlives
  // several of them on a fast machine too.
  service::ServiceOptions shortLease = options();
  shortLease.readingLease = 100ms;
  service::Service& first = startProcess(shortLease);
  service::Service& second = startProcess(shortLease);
  const std::string token = signUp(first);
  const std::string requestId = "0123456789abcdef0123456789abcdef";
  httplib::Client client("127.0.0.1", first.port());
  auto posted =
      client.Post("/api/imports/jobs", bearer(token),
                  jobUpload(requestId, croppedStockListPhotoPng()).dump(), "application/json");
  ASSERT_TRUE(posted && posted->status < 300);
  ASSERT_TRUE(eventually([&] { return job(first, requestId).status == "processing"; }, 10s));
  const auto began = Clock::now();
  // Past the first lease, an upload to the second process wakes its reader, which would
  // take the older job first if its claim had lapsed.
  std::this_thread::sleep_for(2 * shortLease.readingLease);
  httplib::Client other("127.0.0.1", second.port());
  const std::string later = "33333333333333333333333333333333";
  ASSERT_TRUE(other.Post("/api/imports/jobs", bearer(token),
                         jobUpload(later, stockListPdf()).dump(), "application/json"));
  ASSERT_TRUE(eventually([&] { return job(second, requestId).status == "complete"; }));
  ASSERT_TRUE(eventually([&] { return job(second, later).status == "complete"; }));
  // The reading took several leases: its heartbeat renewed the claim throughout.
  EXPECT_GT(Clock::now() - began, 3 * shortLease.readingLease);
  const JobRow done = job(first, requestId);
  EXPECT_EQ(done.attempts, 1) << "the job was claimed by a second reader";
  EXPECT_GE(scoreRows(Json::parse(done.result)["rows"]).share(), 0.9);
}

// A process that dies mid-reading leaves a claim nobody renews; another process takes the
// job over once the lease has lapsed, and not before.
TEST_F(ScaleOutTest, AJobOfADeadProcessIsTakenOverWhenItsLeaseLapses) {
  service::ServiceOptions slow = options();
  slow.readingLease = 2s;
  service::Service& survivor = startProcess(slow);
  const std::string token = signUp(survivor);
  long long business = 0;
  survivor.database().read(
      [&](soci::session& sql) { sql << "SELECT MIN(id) FROM businesses", soci::into(business); });
  // The dead process's claim: running out a second from now.
  const std::string requestId = "fedcba9876543210fedcba9876543210";
  const std::string content = stockListPdf().toBase64().toStdString();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const std::string created = now.toString(Qt::ISODateWithMs).chopped(1).toStdString();
  const std::string until = now.addMSecs(1000).toString(Qt::ISODateWithMs).chopped(1).toStdString();
  survivor.database().write([&](soci::session& sql) {
    sql << "INSERT INTO reading_jobs (business_id, request_id, payload_hash, file_name,"
           " document_kind, content, status, result, error, attempts, created_at, finished_at,"
           " lease_owner, lease_until) VALUES (:b, :r, 'x', 'stock-list.pdf', 'stock', :c,"
           " 'processing', '', '', 1, :t, '', 'dead-process-1', :u)",
        soci::use(business, "b"), soci::use(requestId, "r"), soci::use(content, "c"),
        soci::use(created, "t"), soci::use(until, "u");
  });
  // A process started while the claim holds leaves the job alone.
  service::Service& late = startProcess(slow);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(job(late, requestId).owner, "dead-process-1");
  EXPECT_EQ(job(late, requestId).status, "processing");
  // Wakes the readers after the lapse, as any new upload does.
  std::this_thread::sleep_for(1s);
  httplib::Client client("127.0.0.1", late.port());
  auto posted = client.Post("/api/imports/jobs", bearer(token),
                            jobUpload("11111111111111111111111111111111", stockListPdf()).dump(),
                            "application/json");
  ASSERT_TRUE(posted && posted->status < 300);
  ASSERT_TRUE(eventually([&] { return job(late, requestId).status == "complete"; }));
  const JobRow done = job(late, requestId);
  EXPECT_EQ(done.attempts, 2);
  EXPECT_EQ(Json::parse(done.result)["rows"].size(), printedStockList().size());
}

// A reader whose claim was taken from it (it was cut off from the database past its lease)
// leaves the job to the reader that has it now: its result does not overwrite anything.
TEST_F(ScaleOutTest, AReaderThatLostItsClaimLeavesTheJobToItsNewHolder) {
  service::Service& process = startProcess(options());
  const std::string token = signUp(process);
  const std::string requestId = "22222222222222222222222222222222";
  httplib::Client client("127.0.0.1", process.port());
  auto posted =
      client.Post("/api/imports/jobs", bearer(token),
                  jobUpload(requestId, croppedStockListPhotoPng()).dump(), "application/json");
  ASSERT_TRUE(posted && posted->status < 300);
  ASSERT_TRUE(eventually([&] { return job(process, requestId).status == "processing"; }, 10s));
  const std::string far = "9999-01-01T00:00:00.000";
  process.database().write([&](soci::session& sql) {
    sql << "UPDATE reading_jobs SET lease_owner = 'other-reader', lease_until = :u"
           " WHERE request_id = :r",
        soci::use(far, "u"), soci::use(requestId, "r");
  });
  // Long enough for the reading to have finished had it gone on.
  std::this_thread::sleep_for(8s);
  const JobRow row = job(process, requestId);
  EXPECT_EQ(row.status, "processing");
  EXPECT_EQ(row.owner, "other-reader");
  EXPECT_EQ(row.result, "");
}

// Checkouts of one business through two processes at once: invoice numbers stay unique and
// consecutive, and the stock falls by exactly the sales made.
TEST_F(ScaleOutTest, ConcurrentCheckoutsOnTwoProcessesGetUniqueNumbersAndExactStock) {
  service::Service& first = startProcess(options());
  service::Service& second = startProcess(options());
  const std::string token = signUp(first);
  httplib::Client admin("127.0.0.1", first.port());
  auto made = admin.Post("/api/products", bearer(token),
                         Json{{"sku", "GP-1"},
                              {"name", "Glass Pane"},
                              {"category", "Glass"},
                              {"selling_price", 12.5},
                              {"stock_quantity", 1000},
                              {"stock_capacity", 1000}}
                             .dump(),
                         "application/json");
  ASSERT_TRUE(made && made->status < 300) << (made ? made->body : "no answer");
  const Json product = Json::parse(admin.Get("/api/products", bearer(token))->body)["products"][0];
  constexpr int kTills = 8;
  constexpr int kSalesPerTill = 15;
  std::vector<std::vector<std::string>> numbers(kTills);
  std::vector<std::thread> tills;
  for (int t = 0; t < kTills; ++t) {
    tills.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", (t % 2 ? second : first).port());
      for (int i = 0; i < kSalesPerTill; ++i) {
        const Json body = {
            {"customer_name", "Walk-in customer"},
            {"order_discount_percent", 0},
            {"lines", Json::array({Json{{"product_id", product["id"]},
                                        {"quantity", 1},
                                        {"discount_percent", 0},
                                        {"expected_unit_price", 12.5}}})},
            {"payments", Json::array({Json{{"payment_method", "cash"}, {"amount", 12.5}}})},
            {"credit_sale", false}};
        auto sold =
            client.Post("/api/sales/checkout", bearer(token), body.dump(), "application/json");
        if (!sold || sold->status != 201) {
          ADD_FAILURE() << "a checkout failed: " << (sold ? sold->body : "no answer");
          continue;
        }
        numbers[static_cast<std::size_t>(t)].push_back(
            Json::parse(sold->body)["sale"]["invoice_number"]);
      }
    });
  }
  for (std::thread& till : tills) till.join();
  std::set<std::string> unique;
  for (const auto& list : numbers) unique.insert(list.begin(), list.end());
  EXPECT_EQ(unique.size(), static_cast<std::size_t>(kTills * kSalesPerTill));
  EXPECT_EQ(*unique.begin(), "INV-000001");
  const Json after = Json::parse(admin.Get("/api/products", bearer(token))->body)["products"][0];
  EXPECT_EQ(after["stock_quantity"], 1000 - kTills * kSalesPerTill);
}

// The daily clean-up runs in every process: while one runs it, another skips it instead of
// deleting the same rows at the same time.
TEST_F(ScaleOutTest, TheCleanUpRunsInOneProcessAtATime) {
  service::Service& first = startProcess(options());
  service::Service& second = startProcess(options());
  auto expiredSessions = [&] {
    long long rows = 0;
    first.database().read([&](soci::session& sql) {
      sql << "SELECT COUNT(*) FROM sessions WHERE expires_at < '2000'", soci::into(rows);
    });
    return rows;
  };
  first.database().write([](soci::session& sql) {
    sql << "INSERT INTO sessions (token_hash, account_id, business_id, expires_at, renewed_at,"
           " created_at) VALUES ('old', 1, 1, '1999-01-01T00:00:00Z', '1999-01-01T00:00:00Z',"
           " '1999-01-01T00:00:00Z')";
  });
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread other([&] {
    first.database().write([&](soci::session& sql) {
      EXPECT_TRUE(first.database().tryExclusive(sql, "remove expired"));
      holding = true;
      while (!release) std::this_thread::sleep_for(10ms);
    });
  });
  ASSERT_TRUE(eventually([&] { return holding.load(); }, 10s));
  second.removeExpired();
  EXPECT_EQ(expiredSessions(), 1) << "the clean-up ran while another process ran it";
  release = true;
  other.join();
  second.removeExpired();
  EXPECT_EQ(expiredSessions(), 0);
}

// Behind the load balancer every request comes from its address: its connections are not
// limited per address, and failed sign-ins count against the client the balancer names (the
// last X-Forwarded-For entry; earlier ones are the client's own say). Without --balancer the
// header means nothing.
TEST_F(ScaleOutTest, BehindTheBalancerTheForwardedClientIsThrottledAndConnectionsAreNotCapped) {
  service::ServiceOptions behind = options();
  behind.connections.balancer = "127.0.0.1";
  behind.threads = 64;
  service::Service& balanced = startProcess(behind);
  service::Service& direct = startProcess(options());
  auto signIn = [](service::Service& service, int n, const std::string& forwarded) {
    httplib::Client client("127.0.0.1", service.port());
    const Json form = {{"email", "guess" + std::to_string(n) + "@harbor.example"},
                       {"password", "a wrong guess"}};
    auto answer = client.Post("/api/auth/sign-in", {{"X-Forwarded-For", forwarded}}, form.dump(),
                              "application/json");
    return answer ? answer->status : 0;
  };
  // Twenty free failures per address, each on another account.
  for (int n = 0; n < 21; ++n) ASSERT_NE(signIn(balanced, n, "10.0.0.1"), 0);
  EXPECT_EQ(signIn(balanced, 100, "10.0.0.1"), 429);
  EXPECT_EQ(signIn(balanced, 101, "10.0.0.2, 10.0.0.1"), 429) << "a made-up first entry helped";
  EXPECT_EQ(signIn(balanced, 102, "10.0.0.2"), 401);
  // The same database: without a balancer, the header is no address at all.
  EXPECT_EQ(signIn(direct, 103, "10.0.0.1"), 401);

  std::vector<std::unique_ptr<httplib::Client>> held;
  for (int i = 0; i < 24; ++i) {
    held.push_back(std::make_unique<httplib::Client>("127.0.0.1", balanced.port()));
    held.back()->set_keep_alive(true);
    auto answer = held.back()->Get("/");
    ASSERT_TRUE(answer) << "connection " << i + 1 << " was refused";
    EXPECT_EQ(answer->status, 200);
  }
}

TEST(ScaleOutOptions, TheBalancerAndTheReadingLeaseAreReadFromTheCommandLine) {
  auto parse = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"quillbase-service", "--data", "/tmp/qb"});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    return service::parseCommandLine(static_cast<int>(argv.size()), argv.data());
  };
  const auto both = parse({"--balancer", "127.0.0.1", "--reading-lease", "5"});
  ASSERT_TRUE(both.options) << both.message;
  EXPECT_EQ(both.options->connections.balancer, "127.0.0.1");
  EXPECT_EQ(both.options->readingLease, 5s);
  const auto neither = parse({});
  ASSERT_TRUE(neither.options);
  EXPECT_EQ(neither.options->connections.balancer, "");
  EXPECT_EQ(neither.options->readingLease, 60s);
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case refused[] = {
      {{"--balancer", "haproxy.local"}, "--balancer takes an IP address."},
      {{"--reading-lease", "0"}, "--reading-lease needs a number of seconds from 1 to 3600."},
      {{"--reading-lease", "3601"}, "--reading-lease needs a number of seconds from 1 to 3600."},
      {{"--reading-lease", "5s"}, "--reading-lease needs a number of seconds from 1 to 3600."},
  };
  for (const Case& c : refused) {
    const auto parsed = parse(c.arguments);
    EXPECT_FALSE(parsed.options) << c.arguments.back();
    EXPECT_EQ(parsed.exitCode, 2);
    EXPECT_EQ(parsed.message.rfind(c.message, 0), 0u) << parsed.message;
  }
}

}  // namespace
}  // namespace qb::test
