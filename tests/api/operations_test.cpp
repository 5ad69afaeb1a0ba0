// The service operations against the loopback server: business binding, sign-in and
// session handling, request bodies and the invoice download.
#include <gtest/gtest.h>

#include "api/errors.h"
#include "api_test_support.h"
#include "support/await.h"

namespace qb::test {
namespace {

// A sample session token; the tests check where it is sent and that it never shows in errors or
// debug output.
const QString kToken = QStringLiteral("tok-1f2e3d4c5b6a");

class OperationsTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::unique_ptr<TestApiClient> client = loopbackClient(server, storage);

  // The storage key of a session token: a fixed prefix, the origin, '|' and the slug. Its
  // origin|slug part is the session store's scope checked below, so two businesses on one origin,
  // or one slug on two origins, get separate keys.
  QString tokenKey(const QString& slug) const {
    return QStringLiteral("tally_harbor_session_token:") + server.origin() + QLatin1Char('|') +
           slug;
  }

  // A sign-in answer whose user names the business to bind; an empty token gives
  // "session_token":"".
  static Json userAnswer(const char* slug, const QString& token) {
    Json answer = Json::object();
    answer["user"] = {{"id", 7}, {"name", "Ama"}, {"role", "manager"}, {"business_slug", slug}};
    answer["session_token"] = token.toStdString();
    return answer;
  }
};

// The default slug is "tally-harbor" with the bare origin as cache scope. "  My \t Shop " is
// trimmed, lowercased and its inner whitespace run becomes one hyphen: "my-shop". Such a slug is
// sent in both business headers and widens the cache scope. "primary" keeps the default slug
// header and the bare cache scope but is still sent as X-Business-Id. An empty name drops
// X-Business-Id altogether.
TEST_F(OperationsTest, SelectBusinessNormalisesTheSlugAndNamesTheCacheScope) {
  EXPECT_EQ(client->businessSlug(), QStringLiteral("tally-harbor"));
  EXPECT_EQ(client->cacheScope(), server.origin());

  await(client->selectBusiness(QStringLiteral("  My \t Shop ")));
  EXPECT_EQ(client->businessSlug(), QStringLiteral("my-shop"));
  EXPECT_EQ(client->cacheScope(), server.origin() + QStringLiteral("/my-shop"));
  EXPECT_EQ(client->sessionStore().scope(), server.origin() + QStringLiteral("|my-shop"));

  server.script("GET", "/api/settings", {LoopbackReply::json(200, R"({"settings":{}})")});
  await(client->settings());
  EXPECT_EQ(server.requests().last().header("X-Business-Slug"), "my-shop");
  EXPECT_EQ(server.requests().last().header("X-Business-Id"), "my-shop");

  await(client->selectBusiness(QStringLiteral("primary")));
  await(client->settings());
  EXPECT_EQ(server.requests().last().header("X-Business-Slug"), "tally-harbor");
  EXPECT_EQ(server.requests().last().header("X-Business-Id"), "primary");
  EXPECT_EQ(client->cacheScope(), server.origin());

  await(client->selectBusiness(QString()));
  await(client->settings());
  EXPECT_EQ(server.requests().last().header("X-Business-Slug"), "tally-harbor");
  EXPECT_FALSE(server.requests().last().hasHeader("X-Business-Id"));
}

// Sign-in trims the email, binds the client to the slug in the answer's user and stores the token
// under that business's key.
TEST_F(OperationsTest, SignInStoresTheTokenUnderTheUsersBusiness) {
  server.script("POST", "/api/auth/sign-in",
                {LoopbackReply::json(200, json(userAnswer("river-mart", kToken)))});
  const auto result = await(client->signIn(QStringLiteral("  ama@example.com "),
                                           QStringLiteral("pw"), QStringLiteral("river-mart")));
  ASSERT_TRUE(result.user);
  EXPECT_TRUE(result.choices.empty());
  EXPECT_EQ(result.user->name, QStringLiteral("Ama"));
  EXPECT_EQ(client->businessSlug(), QStringLiteral("river-mart"));
  EXPECT_EQ(storage->entries().value(tokenKey(QStringLiteral("river-mart"))), kToken);

  const auto sent = server.requests().at(0);
  EXPECT_EQ(
      sent.body,
      QByteArray(R"({"email":"ama@example.com","password":"pw","business_slug":"river-mart"})"));
  // Sign-in is not scoped: no business headers, no token.
  EXPECT_FALSE(sent.hasHeader("X-Business-Slug"));
  EXPECT_FALSE(sent.hasHeader("X-Business-Id"));
  EXPECT_FALSE(sent.hasHeader("Authorization"));

  // The next scoped request carries the stored token as a Bearer header.
  server.script("GET", "/api/auth/me",
                {LoopbackReply::json(200, json(userAnswer("river-mart", {})))});
  await(client->me());
  EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer " + kToken.toUtf8());
}

// Several businesses and no user: the caller gets the choices, nothing is written to storage, and
// without a requested slug the body has no business_slug.
TEST_F(OperationsTest, SignInWithSeveralBusinessesReturnsTheChoicesAndStoresNothing) {
  server.script("POST", "/api/auth/sign-in",
                {LoopbackReply::json(200, R"({"businesses":[{"slug":"north","name":"North Shop"},)"
                                          R"({"slug":"south","name":"South Shop"}]})")});
  const auto result = await(client->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw")));
  EXPECT_FALSE(result.user);
  ASSERT_EQ(result.choices.size(), 2u);
  EXPECT_EQ(result.choices[0].slug, QStringLiteral("north"));
  EXPECT_EQ(result.choices[1].name, QStringLiteral("South Shop"));
  EXPECT_TRUE(storage->entries().isEmpty());
  EXPECT_EQ(storage->writes(), 0);
  EXPECT_EQ(bodyOf(server.requests().at(0)).contains("business_slug"), false);
}

// These answers are all HTTP 200; the client turns them into its own refusals with statuses 403
// and 500, and stores no token for any of them.
TEST_F(OperationsTest, SignInRefusals) {
  struct Case {
    QByteArray answer;
    QString message;
    int status;
  };
  const std::vector<Case> cases{
      {R"({})", QStringLiteral("No business is available for this account."), 403},
      {R"({"businesses":[]})", QStringLiteral("No business is available for this account."), 403},
      {R"({"user":{"id":1},"session_token":"abc"})",
       QStringLiteral("The server did not identify your business."), 500},
  };
  for (const auto& entry : cases) {
    server.script("POST", "/api/auth/sign-in", {LoopbackReply::json(200, entry.answer)});
    try {
      await(client->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw")));
      ADD_FAILURE() << "no failure for " << entry.answer.toStdString();
    } catch (const ApiException& error) {
      EXPECT_EQ(error.message(), entry.message);
      EXPECT_EQ(error.status(), entry.status);
    }
  }
  EXPECT_TRUE(storage->entries().isEmpty());
}

// The two scripted sign-in answers are used in order, one per call, so each business's token lands
// under its own key.
TEST_F(OperationsTest, TwoBusinessesOnOneOriginKeepSeparateTokens) {
  server.script("POST", "/api/auth/sign-in",
                {LoopbackReply::json(200, json(userAnswer("north", QStringLiteral("tok-north")))),
                 LoopbackReply::json(200, json(userAnswer("south", QStringLiteral("tok-south"))))});
  server.script("GET", "/api/settings", {LoopbackReply::json(200, R"({"settings":{}})")});
  await(client->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"), QStringLiteral("north")));
  await(client->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"), QStringLiteral("south")));
  EXPECT_EQ(storage->entries().value(tokenKey(QStringLiteral("north"))),
            QStringLiteral("tok-north"));
  EXPECT_EQ(storage->entries().value(tokenKey(QStringLiteral("south"))),
            QStringLiteral("tok-south"));

  // Back to the first business: its own token, read from storage, no new sign-in.
  await(client->selectBusiness(QStringLiteral("north")));
  await(client->settings());
  EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer tok-north");
  EXPECT_EQ(server.requests("POST", "/api/auth/sign-in").size(), 2);

  // A second client on the same storage finds the same tokens.
  auto other = loopbackClient(server, storage);
  await(other->selectBusiness(QStringLiteral("south")));
  await(other->settings());
  EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer tok-south");
}

// The form is posted as given; the slug and token come from the answer, binding the client to
// "new-shop".
TEST_F(OperationsTest, SignupBindsTheNewBusiness) {
  server.script(
      "POST", "/api/businesses",
      {LoopbackReply::json(201, R"({"user":{"id":1},"slug":"new-shop","session_token":"tok-new",)"
                                R"("message":"Welcome","url":"https://example.com/new-shop"})")});
  Json form = {{"business_name", "New Shop"},
               {"name", "Kofi"},
               {"email", "k@x.com"},
               {"phone", "020"},
               {"password", "pw"}};
  const auto answer = await(client->signup(form));
  EXPECT_EQ(answer["message"], "Welcome");
  EXPECT_EQ(client->businessSlug(), QStringLiteral("new-shop"));
  EXPECT_EQ(storage->entries().value(tokenKey(QStringLiteral("new-shop"))),
            QStringLiteral("tok-new"));
  EXPECT_EQ(server.requests().at(0).body, json(form));
}

// The dropped answer makes logout throw, but the token for "north" is already gone from storage
// and the store reads back nothing.
TEST_F(OperationsTest, LogoutClearsTheTokenEvenWhenTheServiceIsUnreachable) {
  await(client->selectBusiness(QStringLiteral("north")));
  await(client->sessionStore().write(kToken));
  LoopbackReply dropped;
  dropped.drop = true;
  server.script("POST", "/api/auth/logout", {dropped});
  EXPECT_THROW(await(client->logout()), HttpTransportError);
  EXPECT_FALSE(storage->entries().contains(tokenKey(QStringLiteral("north"))));
  EXPECT_EQ(await(client->sessionStore().read()), std::nullopt);

  // A confirmed logout clears as well.
  await(client->sessionStore().write(kToken));
  server.script("POST", "/api/auth/logout", {LoopbackReply::json(200, "{}")});
  await(client->logout());
  EXPECT_TRUE(storage->entries().isEmpty());
}

// Arguments after the product are new stock, category, name and price. Identical values send no
// request; a stock change alone sends stock_quantity with count_pending false; a full change sends
// every changed field in a fixed order, with category last.
TEST_F(OperationsTest, UpdateProductSendsOnlyTheDifferences) {
  Product product{.id = QStringLiteral("17"),
                  .name = QStringLiteral("Glass pane"),
                  .category = QStringLiteral("Glass"),
                  .sellingPrice = 25.5,
                  .stockQuantity = 4};
  server.script("PUT", "/api/products/17", {LoopbackReply::json(200, "{}")});

  await(client->updateProduct(product, 4, QStringLiteral("Glass"), QStringLiteral("Glass pane"),
                              25.5));
  EXPECT_TRUE(server.requests().isEmpty());

  await(client->updateProduct(product, 9, QStringLiteral("Glass"), QStringLiteral("Glass pane"),
                              25.5));
  EXPECT_EQ(server.requests().last().body,
            QByteArray(R"({"stock_quantity":9,"count_pending":false})"));

  await(client->updateProduct(product, 5, QStringLiteral("Door Materials"),
                              QStringLiteral("Door pane"), 30.0));
  EXPECT_EQ(server.requests().last().body,
            QByteArray(R"({"name":"Door pane","selling_price":30.0,"stock_quantity":5,)"
                       R"("count_pending":false,"category":"Door Materials"})"));
  EXPECT_EQ(server.requests().last().method, "PUT");
}

// An id is one path segment whatever it holds: it cannot reach another endpoint.
TEST_F(OperationsTest, UpdateProductEncodesTheIdInThePath) {
  // Each id holds a character that would otherwise end the segment or start a query or fragment.
  // '/', '?', '=', '#' and space are percent-encoded, while the dots stay, as "..%2Fsettings"
  // shows.
  const struct {
    const char* id;
    const char* target;
  } cases[] = {
      {"../settings", "/api/products/..%2Fsettings"},
      {"7?archived=1", "/api/products/7%3Farchived%3D1"},
      {"7#x", "/api/products/7%23x"},
      {"a b", "/api/products/a%20b"},
  };
  for (const auto& c : cases) {
    Product product{.id = QString::fromUtf8(c.id), .name = QStringLiteral("Pane")};
    server.script("PUT", c.target, {LoopbackReply::json(200, "{}")});
    await(client->updateProduct(product, 3, QString(), QStringLiteral("Pane"), 0));
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().last().target, c.target) << c.id;
    EXPECT_EQ(server.requests().last().method, "PUT");
  }
}

// The string ids "12" and "7" go out as numbers. Each cart line sends its quantity, its line
// discount and the product's selling price as expected_unit_price. checkout returns the object
// under "sale", whose id is 1.
TEST_F(OperationsTest, BodiesKeepTheirKeyOrder) {
  const Product product{
      .id = QStringLiteral("12"), .name = QStringLiteral("Frame"), .sellingPrice = 10.0};
  const std::vector<CartLine> lines{{product, 2, 5.0}};
  server.script("POST", "/api/sales/checkout", {LoopbackReply::json(200, R"({"sale":{"id":1}})")});
  server.script("POST", "/api/estimates/3/convert",
                {LoopbackReply::json(200, R"({"sale":{"id":2}})")});
  server.script("POST", "/api/products/archive-state",
                {LoopbackReply::json(200, R"({"changed":2})")});
  const Json payments = Json::parse(R"([{"payment_method":"momo","amount":19.0}])");

  EXPECT_EQ(await(client->checkout(lines, QStringLiteral("Esi"), payments, true,
                                   QStringLiteral("2024-05-01"), 0.0))["id"],
            1);
  EXPECT_EQ(server.requests().last().body,
            QByteArray(R"({"customer_name":"Esi","order_discount_percent":0.0,)"
                       R"("lines":[{"product_id":12,"quantity":2,"discount_percent":5.0,)"
                       R"("expected_unit_price":10.0}],)"
                       R"("payments":[{"payment_method":"momo","amount":19.0}],)"
                       R"("credit_sale":true,"due_date":"2024-05-01"})"));

  // Only the discount and creditSale are set, and the body holds only order_discount_percent,
  // payments and credit_sale.
  ConvertEstimateOptions options;
  options.discount = 2.5;
  options.creditSale = false;
  await(client->convertEstimate(3, payments, options));
  EXPECT_EQ(server.requests().last().body,
            QByteArray(R"({"order_discount_percent":2.5,)"
                       R"("payments":[{"payment_method":"momo","amount":19.0}],)"
                       R"("credit_sale":false})"));

  // The result is the answer's "changed" count.
  EXPECT_EQ(await(client->setProductsArchived({QStringLiteral("12"), QStringLiteral("7")}, true)),
            2);
  EXPECT_EQ(server.requests().last().body, QByteArray(R"({"ids":[12,7],"archived":true})"));
}

// A numeric product id 5 comes back as the string "5"; the availability id is encoded as one
// segment; olderSales(41) asks for 50 sales before id 41.
TEST_F(OperationsTest, ReadsTakeTheirRecordsFromTheAnswer) {
  server.script("GET", "/api/products",
                {LoopbackReply::json(200, R"({"products":[{"id":5,"name":"Hinge"}]})")});
  server.script("GET", "/api/products/a%20b%2Fc/availability",
                {LoopbackReply::json(200, R"({"product":{"id":"a b/c","stock_quantity":3}})")});
  server.script("GET", "/api/sales",
                {LoopbackReply::json(200, R"({"sales":[{"id":1}],"total":8,"unread_total":2})")});
  server.script("GET", "/api/reports/summary",
                {LoopbackReply::json(200, R"({"totals":{"revenue":12.5,"sale_count":3}})")});
  server.script("POST", "/api/products/resolve-pending", {LoopbackReply::json(200, "{}")});

  const auto products = await(client->products());
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(products[0].id, QStringLiteral("5"));

  EXPECT_EQ(await(client->productAvailability(QStringLiteral("a b/c"))).stockQuantity, 3);

  const auto sales = await(client->olderSales(41));
  EXPECT_EQ(sales.total, 8);
  EXPECT_EQ(sales.unreadTotal, 2);
  EXPECT_EQ(server.requests().last().target, "/api/sales?before=41&limit=50");

  EXPECT_EQ(await(client->report(QStringLiteral("weekly"))).saleCount, 3);
  EXPECT_EQ(server.requests().last().target, "/api/reports/summary?period=weekly");

  EXPECT_EQ(await(client->resolvePendingStock(4)), 0);  // "updated" absent
}

// A 200 answer still fails when the member the operation reads is missing or, as with "estimates"
// given as an object, of the wrong kind.
TEST_F(OperationsTest, AnAnswerWithoutTheExpectedMemberFailsTheOperation) {
  server.script("GET", "/api/settings", {LoopbackReply::json(200, R"({"config":{}})")});
  server.script("GET", "/api/estimates", {LoopbackReply::json(200, R"({"estimates":{}})")});
  EXPECT_THROW(await(client->settings()), ApiException);
  EXPECT_THROW(await(client->estimates()), ApiException);
}

// Drafts stay local: reading gives an empty object and writing reaches no server.
TEST_F(OperationsTest, LocalDraftsAreNoOpsOnTheService) {
  EXPECT_EQ(await(client->localReadDraft()), Json::object());
  await(client->localWriteDraft(Json{{"cart", Json::array()}}));
  EXPECT_TRUE(server.requests().isEmpty());
}

// The PDF download is a scoped request: it carries the stored token and the business headers like
// any service call.
TEST_F(OperationsTest, InvoicePdfOnTheServiceCarriesTheSession) {
  await(client->sessionStore().write(kToken));
  LoopbackReply pdf;
  pdf.contentType = "application/pdf";
  pdf.body = "%PDF-1.4 bytes";
  server.script("GET", "/files/7.pdf", {pdf});
  server.script("GET", "/api/sales/7/pdf", {pdf});

  // An address with a leading slash replaces the base URL's path.
  EXPECT_EQ(await(client->invoicePdf(QStringLiteral("/files/7.pdf"))), pdf.body);
  EXPECT_EQ(server.requests().last().target, "/files/7.pdf");
  EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer " + kToken.toUtf8());
  EXPECT_EQ(server.requests().last().header("X-Business-Slug"), "tally-harbor");

  // An absolute address on the same origin is used unchanged.
  EXPECT_EQ(await(client->invoicePdf(server.origin() + QStringLiteral("/api/sales/7/pdf"))),
            pdf.body);
  EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer " + kToken.toUtf8());

  // An error answer gives a fixed message but keeps the HTTP status, here 404.
  server.script("GET", "/files/8.pdf", {LoopbackReply::json(404, R"({"error":"gone"})")});
  try {
    await(client->invoicePdf(QStringLiteral("/files/8.pdf")));
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Could not download the invoice PDF."));
    EXPECT_EQ(error.status(), 404);
  }
}

// The slow answer waits 2s against a 200ms limit and the endless body never finishes; both end
// with the fixed message and status 0, so no HTTP status was reached.
TEST_F(OperationsTest, InvoicePdfGivesUpOnASlowOrOversizedAnswer) {
  client->readTimeout = 200ms;
  LoopbackReply slow;
  slow.contentType = "application/pdf";
  slow.body = "%PDF-1.4 late";
  slow.delay = 2s;
  LoopbackReply huge;
  huge.contentType = "application/pdf";
  huge.body = "%PDF-1.4 " + QByteArray(64 * 1024, 'x');
  huge.endless = true;
  server.script("GET", "/files/slow.pdf", {slow});
  server.script("GET", "/files/huge.pdf", {huge});
  for (const char* path : {"/files/slow.pdf", "/files/huge.pdf"}) {
    try {
      await(client->invoicePdf(QString::fromLatin1(path)));
      ADD_FAILURE() << "no failure for " << path;
    } catch (const ApiException& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Could not download the invoice PDF.")) << path;
      EXPECT_EQ(error.status(), 0) << path;
    }
  }
}

// Records what would be sent; stands in for the network where a real HTTPS host is needed.
class RecordingHttpClient final : public HttpClient {
 public:
  // Records each request and answers 200 with a fixed body, without any network, so HTTPS origins
  // can be checked.
  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    sent.push_back(request);
    HttpResponse response;
    response.status = 200;
    response.body = "%PDF elsewhere";
    co_return response;
  }
  // Nothing to release, as no connection is ever opened.
  void close() override {}
  std::vector<HttpRequest> sent;
};

// A receipt address on another origin is never requested, over HTTP or HTTPS: a sale's record
// cannot make this PC fetch from a host of its choosing.
TEST_F(OperationsTest, InvoicePdfOnlyComesFromTheServiceItself) {
  // remote has its own origin and so its own storage key; it needs its own token write even on the
  // shared storage.
  await(client->sessionStore().write(kToken));
  LoopbackServer elsewhere;
  auto http = std::make_shared<RecordingHttpClient>();
  TestApiClient remote(QStringLiteral("https://service.example/api"), http, storage);
  await(remote.sessionStore().write(kToken));
  struct Case {
    TestApiClient* client;
    QString address;
  };
  // Each address differs from the service origin in one way: another loopback port, host, scheme,
  // port, a host that only starts with the service name, user info in front of another host, or a
  // scheme-relative address.
  const std::vector<Case> refused = {
      {client.get(), elsewhere.origin() + QStringLiteral("/receipt.pdf")},
      {&remote, QStringLiteral("https://files.example/r/1.pdf")},
      {&remote, QStringLiteral("http://service.example/r/1.pdf")},
      {&remote, QStringLiteral("https://service.example:8443/r/1.pdf")},
      {&remote, QStringLiteral("https://service.example.files.example/r/1.pdf")},
      {&remote, QStringLiteral("https://service.example@files.example/r/1.pdf")},
      {&remote, QStringLiteral("//files.example/r/1.pdf")},
  };
  for (const Case& c : refused) {
    try {
      await(c.client->invoicePdf(c.address));
      ADD_FAILURE() << "fetched " << c.address.toStdString();
    } catch (const ApiException& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Could not download the invoice PDF."));
      EXPECT_EQ(error.status(), 0);
    }
  }
  // The refusals happen before sending: the other server saw nothing and the recording client
  // holds no request.
  EXPECT_TRUE(elsewhere.requests().isEmpty());
  EXPECT_TRUE(http->sent.empty());

  // The service's own HTTPS origin, absolute or relative, with the session.
  EXPECT_EQ(await(remote.invoicePdf(QStringLiteral("https://service.example/r/2.pdf"))),
            QByteArray("%PDF elsewhere"));
  EXPECT_EQ(await(remote.invoicePdf(QStringLiteral("/r/3.pdf"))), QByteArray("%PDF elsewhere"));
  ASSERT_EQ(http->sent.size(), 2u);
  // The relative address is resolved against the service origin, and the https scheme is kept.
  EXPECT_EQ(http->sent[1].url, QUrl(QStringLiteral("https://service.example/r/3.pdf")));
  for (const HttpRequest& sent : http->sent) {
    QList<QByteArray> names;
    for (const auto& header : sent.headers) names.append(header.first);
    EXPECT_TRUE(names.contains("Authorization"));
    EXPECT_TRUE(names.contains("X-Business-Id"));
  }
}

// The first 503 is retried and leaves a debug line; the 401 then ends the call with the server's
// message. The token still went out in the Authorization header, yet it is absent from the error
// text and every debug line.
TEST_F(OperationsTest, TokensStayOutOfDebugOutputAndErrors) {
  DebugCapture debug;
  await(client->sessionStore().write(kToken));
  server.script(
      "GET", "/api/products",
      {LoopbackReply::json(503, "{}"), LoopbackReply::json(401, R"({"error":"Expired."})")});
  try {
    await(client->products());
    ADD_FAILURE() << "no failure";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Expired."));
    EXPECT_FALSE(QString::fromUtf8(error.what()).contains(kToken));
  }
  ASSERT_FALSE(debug.lines().isEmpty());
  for (const auto& line : debug.lines()) EXPECT_FALSE(line.contains(kToken)) << line.toStdString();
  EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer " + kToken.toUtf8());
}

// Registering adds "platform":"android" to the token; unregistering sends the token alone.
TEST_F(OperationsTest, DeviceTokenOperationsSendTheirBodies) {
  server.script("POST", "/api/devices/register", {LoopbackReply::json(200, "{}")});
  server.script("POST", "/api/devices/unregister", {LoopbackReply::json(200, "{}")});
  await(client->registerDeviceToken(QStringLiteral("dev-1")));
  EXPECT_EQ(server.requests().last().body, QByteArray(R"({"token":"dev-1","platform":"android"})"));
  await(client->unregisterDeviceToken(QStringLiteral("dev-1")));
  EXPECT_EQ(server.requests().last().body, QByteArray(R"({"token":"dev-1"})"));
}

}  // namespace
}  // namespace qb::test
