// The fault proxy of tests/support between the real client and the loopback server: each
// fault reaches the client as the failure it stands for, and the server sees what the
// fault lets through.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "api/errors.h"
#include "api/http_client.h"
#include "api_test_support.h"
#include "support/await.h"
#include "support/fault_proxy.h"

namespace qb::test {
namespace {

const QString kUnconfirmed = QStringLiteral(
    "No server confirmation was received. Queued drafts will retry safely; check sales history "
    "before retrying other actions.");
const QString kInvalid = QStringLiteral("The server returned an invalid response.");
const QString kInterrupted =
    QStringLiteral("Connection interrupted. Check your internet connection and try again.");

class FaultProxyTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  FaultProxy proxy{QHostAddress::LocalHost, server.port()};
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::unique_ptr<TestApiClient> client = proxiedClient();

  void SetUp() override {
    server.script("GET", "/api/products",
                  {LoopbackReply::json(200, R"({"products":[{"id":1,"name":"Glass pane"}]})")});
    server.script("POST", "/api/sales/provisional",
                  {LoopbackReply::json(201, R"({"sale":{"id":7,"invoice_number":"INV-7"}})")});
  }

  std::unique_ptr<TestApiClient> proxiedClient() {
    auto proxied =
        std::make_unique<TestApiClient>(proxy.origin() + QStringLiteral("/api"), nullptr, storage);
    proxied->readTimeout = 5s;
    proxied->writeTimeout = 5s;
    proxied->retryStep = 5ms;
    return proxied;
  }

  Json request(const char* method, const QString& path, std::optional<Json> data = std::nullopt) {
    return await(client->_request(method, path, std::move(data)));
  }

  // The ApiException of a request; {"<no failure>", -1} when it succeeds.
  std::pair<QString, int> refusal(const char* method, const QString& path,
                                  std::optional<Json> data = std::nullopt) {
    try {
      request(method, path, std::move(data));
    } catch (const ApiException& error) {
      return {error.message(), error.status()};
    }
    return {QStringLiteral("<no failure>"), -1};
  }

  static Json sale() { return Json{{"operation_id", "0123456789abcdef0123456789abcdef"}}; }
};

TEST_F(FaultProxyTest, WithoutFaultsEveryExchangePassesUnchanged) {
  EXPECT_EQ(request("GET", QStringLiteral("/products?active=1")),
            Json::parse(R"({"products":[{"id":1,"name":"Glass pane"}]})"));
  EXPECT_EQ(request("POST", QStringLiteral("/sales/provisional"), sale()),
            Json::parse(R"({"sale":{"id":7,"invoice_number":"INV-7"}})"));

  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_EQ(server.requests()[0].target, "/api/products?active=1");
  EXPECT_EQ(bodyOf(server.requests()[1]), sale());
  EXPECT_EQ(server.requests()[1].header("Authorization"), QByteArray());
  ASSERT_EQ(proxy.requests().size(), 2);
  EXPECT_EQ(proxy.requests()[1].method, "POST");
  EXPECT_EQ(proxy.requests()[1].path, "/api/sales/provisional");
  EXPECT_EQ(proxy.count(ProxyFault::None), 2);
}

// The server acts on the write; the client only sees its connection end.
TEST_F(FaultProxyTest, ADroppedAnswerOnAWriteReachesTheServerOnce) {
  proxy.script({ProxyFault::DropAnswer});
  EXPECT_THROW(request("POST", QStringLiteral("/sales/provisional"), sale()), HttpTransportError);
  EXPECT_EQ(server.requests("POST", "/api/sales/provisional").size(), 1);
}

TEST_F(FaultProxyTest, ADroppedRequestNeverReachesTheServer) {
  proxy.script({ProxyFault::DropRequest});
  EXPECT_THROW(request("POST", QStringLiteral("/sales/provisional"), sale()), HttpTransportError);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(proxy.count(ProxyFault::DropRequest), 1);
}

// An answer held past the client's limit: the sale was recorded, the client cannot know.
TEST_F(FaultProxyTest, AnAnswerLatePastTheWriteLimitIsUnconfirmed) {
  client->writeTimeout = 150ms;
  proxy.answerDelay = 2s;
  proxy.script({ProxyFault::DelayAnswer});
  EXPECT_EQ(refusal("POST", QStringLiteral("/sales/provisional"), sale()),
            std::pair(kUnconfirmed, 0));
  EXPECT_EQ(server.requests("POST", "/api/sales/provisional").size(), 1);
}

// A read comes through any one fault. Qt's network layer itself re-sends a GET whose
// connection closed before any answer arrived; a late or broken answer is retried by the
// client, which says so in the debug output.
TEST_F(FaultProxyTest, ReadsAreRetriedThroughEachFault) {
  proxy.answerDelay = 2s;
  struct Case {
    ProxyFault fault;
    qsizetype serverRequests;
    QStringList debugLines;
  };
  const QString interrupted = QStringLiteral("GET /api/products: connection interrupted; retrying");
  const QString timedOut = QStringLiteral("GET /api/products: timed out; retrying");
  for (const Case& c : std::vector<Case>{{ProxyFault::DropRequest, 1, {}},
                                         {ProxyFault::DropAnswer, 2, {}},
                                         {ProxyFault::DelayAnswer, 2, {timedOut}},
                                         {ProxyFault::CutBody, 2, {interrupted}}}) {
    SCOPED_TRACE(faultName(c.fault));
    // Only the late answer needs the short limit; the others must not hit it on a slow
    // machine (Qt's own re-sent GET is then counted as a timeout and a third request).
    client->readTimeout = c.fault == ProxyFault::DelayAnswer ? 150ms : 1500ms;
    server.clearRequests();
    DebugCapture debug;
    proxy.script({c.fault});
    EXPECT_EQ(request("GET", QStringLiteral("/products")),
              Json::parse(R"({"products":[{"id":1,"name":"Glass pane"}]})"));
    EXPECT_EQ(server.requests().size(), c.serverRequests);
    EXPECT_EQ(debug.lines(), c.debugLines);
  }
}

TEST_F(FaultProxyTest, ABodyThatEndsEarlyIsAnInterruptionOrAnInvalidAnswer) {
  // The declared length is never reached: the read is retried, three times in all.
  proxy.setChooser(FaultProxy::only("GET", "/api/products", ProxyFault::CutBody));
  EXPECT_EQ(refusal("GET", QStringLiteral("/products")), std::pair(kInterrupted, 0));
  EXPECT_EQ(server.requests().size(), 3);

  // Without a declared length the half body looks whole, and is not a JSON object.
  proxy.setChooser(FaultProxy::only("GET", "/api/products", ProxyFault::TruncateBody));
  EXPECT_EQ(refusal("GET", QStringLiteral("/products")), std::pair(kInvalid, 200));
  proxy.setChooser(FaultProxy::only("POST", "/api/sales/provisional", ProxyFault::TruncateBody));
  EXPECT_EQ(refusal("POST", QStringLiteral("/sales/provisional"), sale()),
            std::pair(kInvalid, 201));
}

TEST_F(FaultProxyTest, RandomFaultsFollowTheSeed) {
  const FaultOdds oneInThree{.dropAnswer = 1.0 / 3};
  const auto draws = [&](std::uint64_t seed) {
    const FaultProxy::Chooser choose = FaultProxy::randomFaults(oneInThree, seed);
    std::vector<ProxyFault> faults;
    for (int index = 0; index < 300; ++index) faults.push_back(choose(ProxiedRequest{}));
    return faults;
  };
  const std::vector<ProxyFault> first = draws(42);
  EXPECT_EQ(draws(42), first);
  EXPECT_NE(draws(43), first);
  const auto dropped = std::count(first.begin(), first.end(), ProxyFault::DropAnswer);
  EXPECT_GT(dropped, 70);
  EXPECT_LT(dropped, 130);
  EXPECT_EQ(std::count(first.begin(), first.end(), ProxyFault::None), 300 - dropped);

  // Limited to the uploads, reads always pass.
  proxy.setChooser(FaultProxy::randomFaults(
      FaultOdds{.dropAnswer = 1}, 7,
      FaultProxy::only("POST", "/api/sales/provisional", ProxyFault::DropAnswer)));
  for (int index = 0; index < 3; ++index) request("GET", QStringLiteral("/products"));
  EXPECT_THROW(request("POST", QStringLiteral("/sales/provisional"), sale()), HttpTransportError);
  EXPECT_EQ(proxy.count(ProxyFault::None), 3);
  EXPECT_EQ(proxy.count(ProxyFault::DropAnswer), 1);
}

// Twenty uploads with about one answer in three dropped: each reached the server once, and
// only the dropped ones failed on the client.
TEST_F(FaultProxyTest, DroppedAnswersAreCountedPerRequest) {
  proxy.setChooser(FaultProxy::randomFaults(FaultOdds{.dropAnswer = 1.0 / 3}, 2024));
  int failed = 0;
  for (int index = 0; index < 20; ++index) {
    try {
      request("POST", QStringLiteral("/sales/provisional"), sale());
    } catch (const HttpTransportError&) {
      ++failed;
    }
  }
  EXPECT_EQ(server.requests().size(), 20);
  EXPECT_EQ(failed, proxy.count(ProxyFault::DropAnswer));
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, 20);
}

}  // namespace
}  // namespace qb::test
