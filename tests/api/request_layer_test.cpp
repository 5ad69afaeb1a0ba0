// The request layer against a real loopback HTTP server: headers, decoding, error answers,
// read retries, write time-outs and the diagnostic lines.
#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>

#include "api/errors.h"
#include "api/no_network.h"
#include "api_test_support.h"
#include "support/await.h"

namespace qb::test {
namespace {

// Fixed user-facing texts the client raises after its read attempts all time out, after a dropped
// connection, and after a write whose answer never arrived.
const QString kTimedOut =
    QStringLiteral("The server took too long to respond. Check your connection and try again.");
const QString kInterrupted =
    QStringLiteral("Connection interrupted. Check your internet connection and try again.");
const QString kUnconfirmed = QStringLiteral(
    "No server confirmation was received. Queued drafts will retry safely; check sales history "
    "before retrying other actions.");

// Each test gets a fresh loopback server, an empty in-memory secure storage and a client aimed at
// that server that reads its tokens from that storage.
class RequestLayerTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::unique_ptr<TestApiClient> client = loopbackClient(server, storage);

  // Runs _request to completion on the test's event loop and returns the decoded answer; any
  // exception passes straight through.
  Json request(const char* method, const QString& path, std::optional<Json> data = std::nullopt) {
    return await(client->_request(method, path, std::move(data)));
  }

  // The ApiException a request raises; fails the test when it succeeds or raises another.
  ApiException failure(const char* method, const QString& path,
                       std::optional<Json> data = std::nullopt) {
    // Only ApiException is caught, so other exception types, such as a transport error, escape
    // this helper and fail the test on their own.
    try {
      request(method, path, std::move(data));
    } catch (const ApiException& error) {
      return error;
    }
    ADD_FAILURE() << "no ApiException";
    // The test already failed above; this placeholder only satisfies the return type.
    return ApiException({}, -1);
  }

  // Blocks until the server signals that a request arrived, so the caller can act while that
  // request is still unanswered.
  void waitForRequest() {
    auto task = [this]() -> QCoro::Task<void> {
      auto received = qCoro(&server, &LoopbackServer::requestReceived);
      co_await std::move(received);
    };
    await(task());
  }
};

TEST_F(RequestLayerTest, SendsTheHeadersInOrderAndTheBodyAsUtf8Json) {
  // The token is stored under the session prefix, the server origin and the business id primary;
  // it must come back as the Bearer header below.
  await(storage->write(
      QStringLiteral("tally_harbor_session_token:") + server.origin() + QStringLiteral("|primary"),
      QStringLiteral("secret-token")));
  // Scripted under /api/things while requested as /things: the client prefixes its base path.
  server.script("POST", "/api/things", {LoopbackReply::json(200, R"({"ok":true})")});
  Json body = Json::object();
  body["name"] = "Crème";
  body["count"] = 2;
  EXPECT_EQ(request("POST", QStringLiteral("/things"), body), Json::parse(R"({"ok":true})"));

  const auto sent = server.requests().at(0);
  QList<std::pair<QByteArray, QByteArray>> ours;
  // Other headers the transport may add are dropped, so only the client's own headers, in their
  // order, are compared.
  for (const auto& header : sent.headers) {
    if (header.first.startsWith("X-") || header.first == "Accept" ||
        header.first == "Content-Type" || header.first == "Authorization") {
      ours.append(header);
    }
  }
  // Order matters: the common headers come first, then the business scope, the body type and
  // finally the token.
  const QList<std::pair<QByteArray, QByteArray>> expected{
      {"Accept", "application/json"},
      {"X-Tally-Harbor", "1"},
      {"X-Business-Slug", "tally-harbor"},
      {"X-Client-Platform", "android"},
      {"X-Business-Id", "primary"},
      {"Content-Type", "application/json; charset=utf-8"},
      {"Authorization", "Bearer secret-token"},
  };
  EXPECT_EQ(ours, expected);
  // The body keeps the keys in insertion order, has no spaces and carries the non-ASCII name as
  // raw UTF-8 bytes, not as an escape.
  EXPECT_EQ(sent.body, QByteArray(R"({"name":"Crème","count":2})"));
}

TEST_F(RequestLayerTest, UnscopedAndTokenlessRequestsCarryOnlyTheCommonHeaders) {
  server.script("GET", "/api/open", {LoopbackReply::json(200, "{}")});
  // With both flags false, the header list holds only Accept and the two common markers, in that
  // order.
  const auto headers = await(client->_headers(false, false));
  QList<QByteArray> names;
  for (const auto& header : headers) names.append(header.first);
  EXPECT_EQ(names, (QList<QByteArray>{"Accept", "X-Tally-Harbor", "X-Client-Platform"}));

  // A real request to /open still gets the business slug. It gets no Authorization header because
  // storage is empty, and no Content-Type because there is no body.
  request("GET", QStringLiteral("/open"));
  const auto sent = server.requests().at(0);
  EXPECT_TRUE(sent.hasHeader("X-Business-Slug"));
  EXPECT_FALSE(sent.hasHeader("Authorization"));  // no token stored
  EXPECT_FALSE(sent.hasHeader("Content-Type"));
}

TEST_F(RequestLayerTest, DecodesTheBodyByItsDeclaredCharset) {
  struct Case {
    QByteArray contentType;
    QByteArray body;
    std::string name;
  };
  // The first case declares UTF-8. In the second, each of the two bytes becomes a separate Latin-1
  // character, so the expected name is those two characters re-encoded. The last two decode a
  // single byte as Latin-1, whether named or by default.
  const std::vector<Case> cases{
      {"application/json; charset=utf-8", "{\"name\":\"Caf\xc3\xa9\"}", "Caf\xc3\xa9"},
      // No charset: Latin-1, so each byte is one character.
      {"application/json", "{\"name\":\"Caf\xc3\xa9\"}", "Caf\xc3\x83\xc2\xa9"},
      {"application/json; charset=ISO-8859-1", "{\"name\":\"Caf\xe9\"}", "Caf\xc3\xa9"},
      {"", "{\"name\":\"Caf\xe9\"}", "Caf\xc3\xa9"},
  };
  for (const auto& entry : cases) {
    LoopbackReply reply = LoopbackReply::json(200, entry.body);
    reply.contentType = entry.contentType;
    server.script("GET", "/api/item", {reply});
    EXPECT_EQ(request("GET", QStringLiteral("/item"))["name"], entry.name)
        << entry.contentType.toStdString();
  }
}

TEST_F(RequestLayerTest, RejectsAnswersThatAreNotJsonObjects) {
  struct Case {
    int status;
    QByteArray contentType;
    QByteArray body;
  };
  // Arrays, bare strings, a truncated object, bytes invalid under a declared UTF-8, and an HTML
  // error page all count as invalid.
  const std::vector<Case> cases{
      {200, "application/json", "[1,2]"},
      {200, "application/json", "\"text\""},
      {200, "application/json", "{\"open\":"},
      {201, "application/json; charset=utf-8", "{\"bad\":\"\xff\"}"},  // not UTF-8
      {500, "text/html", "<html><body>Internal error</body></html>"},
  };
  for (const auto& entry : cases) {
    LoopbackReply reply = LoopbackReply::json(entry.status, entry.body);
    reply.contentType = entry.contentType;
    server.script("POST", "/api/item", {reply});
    const auto error = failure("POST", QStringLiteral("/item"));
    EXPECT_EQ(error.message(), QStringLiteral("The server returned an invalid response."));
    // The status is kept even when the body is unusable, so a 201 and a 500 stay distinguishable.
    EXPECT_EQ(error.status(), entry.status) << entry.body.toStdString();
  }
}

// The message is taken from a text error field. A detail field, like an empty body, falls back to
// the generic text, while the status is still reported.
TEST_F(RequestLayerTest, ErrorStatusesRaiseTheServiceMessage) {
  server.script("POST", "/api/a", {LoopbackReply::json(409, R"({"error":"Out of stock."})")});
  server.script("POST", "/api/b", {LoopbackReply::json(422, R"({"detail":"x"})")});
  server.script("POST", "/api/c", {LoopbackReply::json(401, "")});
  const auto a = failure("POST", QStringLiteral("/a"));
  EXPECT_EQ(a.message(), QStringLiteral("Out of stock."));
  EXPECT_EQ(a.status(), 409);
  const auto b = failure("POST", QStringLiteral("/b"));
  EXPECT_EQ(b.message(), QStringLiteral("Request failed."));
  EXPECT_EQ(b.status(), 422);
  const auto c = failure("POST", QStringLiteral("/c"));
  EXPECT_EQ(c.message(), QStringLiteral("Request failed."));
  EXPECT_EQ(c.status(), 401);
}

// Answers a broken or hostile server could send: each ends as an invalid response within
// bounded memory, never as a crash or an answer the screens would show.
TEST_F(RequestLayerTest, HostileAnswersAreRefusedAsInvalid) {
  struct Case {
    const char* what;
    LoopbackReply reply;
  };
  // Arrays nested 10,000 deep inside one object must end as invalid rather than bring the client
  // down.
  LoopbackReply deep =
      LoopbackReply::json(200, "{\"a\":" + QByteArray(10000, '[') + QByteArray(10000, ']') + "}");
  // A 9 MiB reply, over the size the client accepts for an answer.
  LoopbackReply declaredTooLarge = LoopbackReply::json(200, QByteArray(9 * 1024 * 1024, ' '));
  // An unterminated string sent without end, so only a cap on the bytes read can stop it.
  LoopbackReply endless = LoopbackReply::json(200, "{\"padding\":\"" + QByteArray(65536, 'x'));
  endless.endless = true;
  const std::vector<Case> cases{{"nested 10,000 deep", deep},
                                {"9 MiB declared", declaredTooLarge},
                                {"endless body", endless}};
  for (const auto& entry : cases) {
    server.script("GET", "/api/hostile", {entry.reply});
    const auto error = failure("GET", QStringLiteral("/hostile"));
    EXPECT_EQ(error.message(), QStringLiteral("The server returned an invalid response."))
        << entry.what;
    EXPECT_EQ(error.status(), 200) << entry.what;
  }
}

// A flat object of 80,000 keys, about 1.1 MB, must still pass the limits that stop the hostile
// answers above.
TEST_F(RequestLayerTest, AWideAnswerIsReadWhole) {
  QByteArray body = "{";
  for (int i = 0; i < 80000; ++i) {
    if (i) body += ',';
    body += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i);
  }
  body += "}";
  server.script("GET", "/api/wide", {LoopbackReply::json(200, body)});
  const Json answer = request("GET", QStringLiteral("/wide"));
  // Both the key count and the last key show nothing was cut off.
  EXPECT_EQ(answer.size(), 80000u);
  EXPECT_EQ(answer["k79999"], 79999);
}

// A nested object or a number under error is not shown; only a string is.
TEST_F(RequestLayerTest, OnlyATextErrorIsShown) {
  server.script("POST", "/api/a", {LoopbackReply::json(409, R"({"error":{"nested":"x"}})")});
  server.script("POST", "/api/b", {LoopbackReply::json(422, R"({"error":12})")});
  EXPECT_EQ(failure("POST", QStringLiteral("/a")).message(), QStringLiteral("Request failed."));
  EXPECT_EQ(failure("POST", QStringLiteral("/b")).message(), QStringLiteral("Request failed."));
}

// An empty 204 with no content type becomes an empty object rather than an invalid response.
TEST_F(RequestLayerTest, EmptySuccessAnswersAreEmptyObjects) {
  LoopbackReply noContent;
  noContent.status = 204;
  noContent.contentType = {};
  server.script("PUT", "/api/settings", {noContent});
  EXPECT_EQ(request("PUT", QStringLiteral("/settings"), Json::object()), Json::object());
}

// A 503 to a GET is retried once after a pause, and the 200 is returned. Exactly one diagnostic
// line notes the retry.
TEST_F(RequestLayerTest, ReadsRetryTransientStatusesAfterAPause) {
  DebugCapture debug;
  server.script("GET", "/api/products",
                {LoopbackReply::json(503, "{}"), LoopbackReply::json(200, R"({"products":[]})")});
  EXPECT_EQ(request("GET", QStringLiteral("/products")), Json::parse(R"({"products":[]})"));
  EXPECT_EQ(server.requests().size(), 2);
  EXPECT_EQ(debug.lines(), QStringList{QStringLiteral("GET /api/products: HTTP 503; retrying")});
}

// Each case scripts a lone 502. The read is tried three times, then the last answer becomes the
// error under the usual message rules: a text error, the generic text, or invalid for HTML.
TEST_F(RequestLayerTest, ThreeBadGatewaysRaiseTheLastAnswer) {
  struct Case {
    QByteArray contentType;
    QByteArray body;
    QString message;
  };
  const std::vector<Case> cases{
      {"application/json", R"({"error":"Upstream down."})", QStringLiteral("Upstream down.")},
      {"application/json", "{}", QStringLiteral("Request failed.")},
      {"text/html", "<html><h1>502 Bad Gateway</h1></html>",
       QStringLiteral("The server returned an invalid response.")},
  };
  for (const auto& entry : cases) {
    // Clearing per case makes the request count of three apply to this case alone.
    server.clearRequests();
    LoopbackReply reply = LoopbackReply::json(502, entry.body);
    reply.contentType = entry.contentType;
    server.script("GET", "/api/sales", {reply});
    const auto error = failure("GET", QStringLiteral("/sales"));
    EXPECT_EQ(error.message(), entry.message);
    EXPECT_EQ(error.status(), 502);
    EXPECT_EQ(server.requests().size(), 3);
  }
}

// A 500 is not treated as transient, so the read is sent once and its error raised at once.
TEST_F(RequestLayerTest, OtherErrorStatusesOfReadsAreNotRetried) {
  server.script("GET", "/api/sales", {LoopbackReply::json(500, R"({"error":"Broken."})")});
  EXPECT_EQ(failure("GET", QStringLiteral("/sales")).status(), 500);
  EXPECT_EQ(server.requests().size(), 1);
}

// With a 150 ms limit against a 10 s delay, all three attempts time out. Only the first two log a
// retry, and the final error has status 0.
TEST_F(RequestLayerTest, ReadTimeOutsRetryThenRaise) {
  DebugCapture debug;
  client->readTimeout = 150ms;
  LoopbackReply slow = LoopbackReply::json(200, "{}");
  slow.delay = 10s;
  server.script("GET", "/api/slow", {slow});
  const auto error = failure("GET", QStringLiteral("/slow"));
  EXPECT_EQ(error.message(), kTimedOut);
  EXPECT_EQ(error.status(), 0);
  EXPECT_EQ(server.requests().size(), 3);
  EXPECT_EQ(debug.lines(), QStringList({QStringLiteral("GET /api/slow: timed out; retrying"),
                                        QStringLiteral("GET /api/slow: timed out; retrying")}));
}

// Only the body is held back, so this times out only if the read limit spans the whole answer and
// not just the wait for its headers.
TEST_F(RequestLayerTest, TheReadLimitCoversTheBody) {
  client->readTimeout = 150ms;
  LoopbackReply trickle = LoopbackReply::json(200, "{}");
  trickle.bodyDelay = 10s;
  server.script("GET", "/api/trickle", {trickle});
  EXPECT_EQ(failure("GET", QStringLiteral("/trickle")).message(), kTimedOut);
}

// A dropped connection is retried like a timeout: two retry lines, then the interrupted text with
// status 0.
TEST_F(RequestLayerTest, InterruptedReadsRetryThenRaise) {
  DebugCapture debug;
  LoopbackReply dropped;
  dropped.drop = true;
  server.script("GET", "/api/gone", {dropped});
  const auto error = failure("GET", QStringLiteral("/gone"));
  EXPECT_EQ(error.message(), kInterrupted);
  EXPECT_EQ(error.status(), 0);
  EXPECT_EQ(debug.lines(),
            QStringList({QStringLiteral("GET /api/gone: connection interrupted; retrying"),
                         QStringLiteral("GET /api/gone: connection interrupted; retrying")}));
}

TEST_F(RequestLayerTest, ARefusedConnectionIsAnInterruption) {
  // The server is destroyed when the lambda returns, so nothing listens on its port and connecting
  // there is refused.
  const auto port = [] {
    LoopbackServer closed;
    return closed.port();
  }();
  TestApiClient offline(QStringLiteral("http://127.0.0.1:%1/api").arg(port), nullptr, storage);
  // Keeps the pauses between the refused read's attempts short.
  offline.retryStep = 1ms;
  try {
    await(offline._request("GET", QStringLiteral("/products")));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.message(), kInterrupted);
    EXPECT_EQ(error.status(), 0);
  }
}

// Writes are never retried: each timed-out POST reaches the server once and raises status 0. The
// message depends on the path, telling the user whether retrying is safe.
TEST_F(RequestLayerTest, WritesAreSentOnceAndUnconfirmedOnesRaiseStatusZero) {
  client->writeTimeout = 150ms;
  LoopbackReply slow = LoopbackReply::json(200, "{}");
  slow.delay = 10s;
  struct Case {
    QString path;
    QString message;
  };
  const std::vector<Case> cases{
      {QStringLiteral("/sales/checkout"), kUnconfirmed},
      {QStringLiteral("/imports/commit"),
       QStringLiteral("The server has not confirmed this import yet. Retry without changing "
                      "these rows; the same import will not be added twice.")},
      {QStringLiteral("/imports/preview"),
       QStringLiteral("The connection took too long. Retry reading to recover your uploaded "
                      "file. Nothing was imported.")},
  };
  // The import uploads wait for the long limit instead.
  client->longTimeout = 150ms;
  // The same slow reply is scripted under each path, and the request list is cleared so each count
  // is one.
  for (const auto& entry : cases) {
    server.clearRequests();
    server.script("POST", ("/api" + entry.path).toUtf8(), {slow});
    const auto error = failure("POST", entry.path, Json::object());
    EXPECT_EQ(error.message(), entry.message);
    EXPECT_EQ(error.status(), 0);
    EXPECT_EQ(server.requests().size(), 1);
  }
}

// The plain write limit is 100 ms, but the preview answers after 400 ms and still succeeds, so
// import uploads use the 5 s long limit.
TEST_F(RequestLayerTest, ImportUploadsWaitForTheLongLimit) {
  client->writeTimeout = 100ms;
  client->longTimeout = 5s;
  LoopbackReply slowish = LoopbackReply::json(200, R"({"rows":[]})");
  slowish.delay = 400ms;
  server.script("POST", "/api/imports/preview", {slowish});
  EXPECT_EQ(request("POST", QStringLiteral("/imports/preview"), Json::object()),
            Json::parse(R"({"rows":[]})"));
}

// A dropped write surfaces as the raw transport error, not an ApiException, and is not sent again.
TEST_F(RequestLayerTest, WriteTransportFailuresPropagateUnchanged) {
  LoopbackReply dropped;
  dropped.drop = true;
  server.script("POST", "/api/sales/checkout", {dropped});
  EXPECT_THROW(request("POST", QStringLiteral("/sales/checkout"), Json::object()),
               HttpTransportError);
  EXPECT_EQ(server.requests().size(), 1);
}

// The 503 is delayed by 100 ms so close can land while the request is in flight. After close, the
// 503 is raised with its own message and the scripted 200 is never requested.
TEST_F(RequestLayerTest, AfterCloseATransientAnswerIsReturnedWithoutRetry) {
  LoopbackReply unavailable = LoopbackReply::json(503, R"({"error":"Maintenance."})");
  unavailable.delay = 100ms;
  server.script("GET", "/api/products", {unavailable, LoopbackReply::json(200, "{}")});
  auto pending = client->_request("GET", QStringLiteral("/products"));
  // Ensures the request has reached the server before close, so close happens mid-request rather
  // than before it.
  waitForRequest();
  client->close();
  EXPECT_TRUE(client->isClosed());
  try {
    await(std::move(pending));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Maintenance."));
    EXPECT_EQ(error.status(), 503);
  }
  EXPECT_EQ(server.requests().size(), 1);
}

// The fast answer is awaited first and arrives while the slow one is still pending, so requests
// are not serialised.
TEST_F(RequestLayerTest, SeveralRequestsRunAtOnce) {
  LoopbackReply slow = LoopbackReply::json(200, R"({"which":"slow"})");
  slow.delay = 300ms;
  server.script("GET", "/api/slow", {slow});
  server.script("GET", "/api/fast", {LoopbackReply::json(200, R"({"which":"fast"})")});
  auto first = client->_request("GET", QStringLiteral("/slow"));
  auto second = client->_request("GET", QStringLiteral("/fast"));
  EXPECT_EQ(await(std::move(second))["which"], "fast");
  EXPECT_EQ(await(std::move(first))["which"], "slow");
}

TEST_F(RequestLayerTest, ARequestOutlivesItsClient) {
  LoopbackReply slow = LoopbackReply::json(200, R"({"products":[{"id":1}]})");
  slow.delay = 100ms;
  server.script("GET", "/api/products", {slow});
  auto pending = client->products();
  // The client is destroyed while products is pending; the request must still finish and yield its
  // one product.
  client.reset();
  EXPECT_EQ(await(std::move(pending)).size(), 1u);
}

// A stored token makes a 302 to another origin fail, and the other server sees nothing. Once the
// token is cleared, the same redirect is followed and arrives without Authorization.
TEST_F(RequestLayerTest, TheSessionTokenDoesNotFollowARedirectToAnotherOrigin) {
  await(client->sessionStore().write(QStringLiteral("secret-token")));
  LoopbackServer elsewhere;
  elsewhere.script("GET", "/collect", {LoopbackReply::json(200, "{}")});
  LoopbackReply moved = LoopbackReply::json(302, "{}");
  moved.headers.append({"Location", (elsewhere.origin() + QStringLiteral("/collect")).toUtf8()});
  server.script("GET", "/api/settings", {moved});
  EXPECT_THROW(request("GET", QStringLiteral("/settings")), ApiException);
  EXPECT_TRUE(elsewhere.requests().isEmpty());

  // Without a token the redirect is followed.
  await(client->sessionStore().clear());
  EXPECT_EQ(request("GET", QStringLiteral("/settings")), Json::object());
  ASSERT_EQ(elsewhere.requests().size(), 1);
  EXPECT_FALSE(elsewhere.requests().at(0).hasHeader("Authorization"));
}

// With NoNetwork, both a GET and a POST fail with status 400 and the online-workspace text.
TEST_F(RequestLayerTest, NoNetworkRefusesEveryRequest) {
  TestApiClient local(QStringLiteral("http://local.invalid/api"), std::make_shared<NoNetwork>(),
                      storage);
  for (const char* method : {"GET", "POST"}) {
    try {
      await(local._request(method, QStringLiteral("/products"), Json::object()));
      ADD_FAILURE() << "no failure";
    } catch (const ApiException& error) {
      EXPECT_EQ(error.message(), QStringLiteral("This feature needs an online workspace. Local "
                                                "records have not been sent."));
      EXPECT_EQ(error.status(), 400);
    }
  }
}

// With no base URL given, the client falls back to an https address ending in /api. Its session
// store then has an empty scope.
TEST_F(RequestLayerTest, TheDefaultBaseUrlIsTheServiceHostsApi) {
  ApiClient defaults(std::nullopt, std::make_shared<NoNetwork>(), storage);
  EXPECT_TRUE(defaults.baseUrl().startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(defaults.baseUrl().endsWith(QStringLiteral("/api")));
  // The default business of the default service uses the unscoped token key.
  EXPECT_EQ(defaults.sessionStore().scope(), QString());
}

}  // namespace
}  // namespace qb::test
