// Catalogue, returns, settings and team changes through the store.
#include "store_fixture.h"

namespace qb::test {
namespace {

// The outcome each change on a locked online store must yield in ChangesNeedAUsableConnection. It
// is compared whole, so the message text has to match the store's exactly.
const Outcome kOnlineRequired{
    "Internet and a valid sign-in are required to complete this action. Your draft is kept on "
    "this device.",
    0};

// Runs the real local engine with two products, the pane in "Glass" and a paint in "Paint", so
// that a category filter has something to hide.
class LocalCatalogueTest : public LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    pane = addProduct("Window pane", 40, 10, "Glass");
    addProduct("Gloss white", 12, 10, "Paint");
    // The products are added through the engine, not the store, so the store lists them only after
    // this load.
    await(store->load());
  }

  Product pane;
};

TEST_F(LocalCatalogueTest, ProductEditsAreCheckedBeforeAnyRequest) {
  // The code point lies outside the Basic Multilingual Plane. The 190-emoji case is 380 QString
  // units long, yet it is accepted and 191 is refused, so the name limit counts characters, not
  // UTF-16 units.
  const QString emoji = QString::fromUcs4(U"\U0001F4A1");  // two UTF-16 units each
  struct Case {
    const char* name;
    QString category;
    QString productName;
    Outcome expected;
  };
  const Outcome categoryMessage = stateError("Enter a category of 1–100 characters.");
  const Outcome nameMessage = stateError("Enter a product name of 1–190 characters.");
  // In the first case both fields are blank, yet the category message comes back, so the category
  // is checked before the name. Fields of only spaces count as empty.
  const Case cases[] = {
      {"blank category first", "   ", "", categoryMessage},
      {"101-character category", QString(101, 'c'), "Pane", categoryMessage},
      {"empty name", "Glass", "  ", nameMessage},
      {"191 emoji", "Glass", emoji.repeated(191), nameMessage},
      {"190 emoji", "Glass", emoji.repeated(190), noFailure()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcomeOf(store->updateProductLive(pane, c.category, c.productName,
                                                 pane.stockQuantity, pane.sellingPrice)),
              c.expected)
        << c.name;
  }
  // The 190-emoji name was really stored, because the store lists a product under it.
  EXPECT_EQ(listed(emoji.repeated(190)) != nullptr, true);

  // makeStore reads the engine's signed-in user, so this second store acts as the cashier.
  const qint64 cashier = addUser("cashier");
  engine->signInAs(cashier);
  auto cashierStore = makeStore();
  EXPECT_EQ(outcomeOf(cashierStore->updateProductLive(pane, "Glass", "Pane", 1, 1)),
            stateError("You do not have permission to edit products."));
  // For a cashier, resolving pending stock ends with 0 rather than an error outcome.
  EXPECT_EQ(await(cashierStore->resolvePendingStock(3)), 0);
  // TearDown disposes only `store`, so each extra store is disposed here.
  cashierStore->dispose();
}

TEST_F(LocalCatalogueTest, ArchivingRemovesTheProductsAndResetsTheFilter) {
  // The filter and a stale availability entry are set first, so that the reset done by archiving
  // can be seen.
  store->setCategory("Glass");
  store->availability[pane.id] = pane;

  const int changed = await(store->setProductsArchived({pane.id}, true));

  EXPECT_EQ(changed, 1);
  EXPECT_EQ(store->category, "All items");
  EXPECT_TRUE(store->availability.empty());
  EXPECT_EQ(listed("Window pane"), nullptr);
  EXPECT_FALSE(store->archiving);
  EXPECT_EQ(await(engine->archivedProducts()).size(), 1u);

  // The restore also reports one change, and the refresh after it lists the pane again.
  EXPECT_EQ(await(store->setProductsArchived({pane.id}, false)), 1);
  EXPECT_NE(listed("Window pane"), nullptr) << "the refresh brings restored products back";
}

TEST_F(LocalCatalogueTest, OnlyOneArchiveChangeByAnAdministrator) {
  // The first change is left running on purpose. It is awaited only after the second call has been
  // refused, so it still finishes before TearDown.
  auto first = store->setProductsArchived({pane.id}, true);
  EXPECT_EQ(outcomeOf(store->setProductsArchived({pane.id}, true)),
            stateError("Please wait for the current change."));
  await(std::move(first));

  engine->signInAs(addUser("manager"));
  auto manager = makeStore();
  EXPECT_EQ(outcomeOf(manager->setProductsArchived({pane.id}, false)),
            stateError("Only business administrators can archive or restore items."));
  manager->dispose();
}

// Pane is 40 and cash pays 10, so this credit sale leaves 30 due. A momo payment of 30 then brings
// sales[0] to 0.
TEST_F(LocalCatalogueTest, SettingsTeamAndCreditPayment) {
  await(store->saveSettings({{"company_name", "Corner Glass"}}));
  EXPECT_EQ(store->settings["company_name"], "Corner Glass");

  await(store->createTeamMember({{"name", "Adjoa"},
                                 {"email", "adjoa@shop.example"},
                                 {"password", "a long enough password"},
                                 {"role", "cashier"}}));
  // The team holds the administrator from the template and the member just created.
  EXPECT_EQ(store->team.size(), 2u);

  store->addToCart(pane);
  auto sale = await(
      store->checkoutLive("Esi", true, QString("2024-03-10"), Json::array({pay("cash", 10)})));
  ASSERT_TRUE(sale.has_value());
  EXPECT_NEAR(sale->balanceDue, 30, 0.009);
  await(store->receiveCreditPayment(*sale, Json::array({pay("momo", 30)})));
  EXPECT_NEAR(store->sales[0].balanceDue, 0, 0.009);

  const auto items = await(store->returnableSaleItems(*sale));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(detail::textForm(items[0]["product_id"]), pane.id);
  // A default SaleRecord gives an empty list rather than a failure.
  SaleRecord unsaved;
  EXPECT_TRUE(await(store->returnableSaleItems(unsaved)).empty());

  // Checkout took stock from 10 to 9. Returning the one unit brings it back to 10.
  await(store->returnSaleItems(
      *sale, Json::array({{{"product_id", items[0]["product_id"]}, {"quantity", 1}}})));
  EXPECT_EQ(listed("Window pane")->stockQuantity, 10) << "the returned unit is back in stock";

  // The return adds no sale, so the month still counts one.
  await(store->loadReport("Month"));
  EXPECT_EQ(store->report.saleCount, 1);
}

// A store of the online service without a workspace.
class OnlineCatalogueTest : public OnlineStoreTest {
 protected:
  // The store has no workspace and is given only the test clock. Each GET that load and refresh
  // read gets a scripted answer.
  void SetUp() override {
    OnlineStoreTest::SetUp();
    StockStoreOptions options;
    options.clock = clock;
    store = StockStore::remote(client.get(), userJsonUser(), nullptr, std::move(options));
    serveProducts({productRow(1, "Pane", 40, 5), productRow(2, "Putty", 5, 9)});
    serveJson("GET", "/api/sales", {{"sales", Json::array()}, {"total", 0}});
    serveJson("GET", "/api/estimates", {{"estimates", Json::array()}});
    serveJson("GET", "/api/settings", {{"settings", Json::object()}});
    serveJson("GET", "/api/users", {{"users", Json::array()}});
  }

  void serveJson(const QByteArray& method, const QByteArray& path, const Json& body) {
    server.script(method, path, {LoopbackReply::json(200, QByteArray::fromStdString(body.dump()))});
  }
  void serveProducts(Json rows) { serveJson("GET", "/api/products", {{"products", rows}}); }
};

// The archive is asked for while a refresh runs. It must wait for that refresh, so no POST has
// been recorded before anything is awaited.
TEST_F(OnlineCatalogueTest, ArchivingDuringARunningRefreshWaitsThenRefreshesAgain) {
  serveJson("POST", "/api/products/archive-state", {{"changed", 1}});
  auto running = store->refresh();
  auto archive = store->setProductsArchived({"1"}, true);
  // The service stops listing the product once it is archived.
  serveProducts(Json::array({productRow(2, "Putty", 5, 9)}));
  EXPECT_TRUE(server.requests("POST", "/api/products/archive-state").isEmpty());

  EXPECT_EQ(await(std::move(archive)), 1);
  await(std::move(running));

  QList<QByteArray> order;
  for (const RecordedRequest& request : server.requests()) {
    order.append(request.method + " " + request.path);
  }
  const qsizetype archived = order.indexOf("POST /api/products/archive-state");
  // The three GETs of the running refresh come first, then the POST. Exactly two product lists are
  // fetched, and the second comes after the POST.
  ASSERT_GE(archived, 3);
  for (qsizetype i = 0; i < 3; ++i) EXPECT_TRUE(order[i].startsWith("GET ")) << order[i].data();
  EXPECT_EQ(order.count("GET /api/products"), 2) << "one refresh before, one after the change";
  EXPECT_GT(order.lastIndexOf("GET /api/products"), archived);
  ASSERT_EQ(store->products.size(), 1u);
  EXPECT_EQ(store->products[0].id, "2");
}

TEST_F(OnlineCatalogueTest, ChangingOnlyThePriceSendsOnlyThePrice) {
  serveJson("PUT", "/api/products/1", {{"product", productRow(1, "Pane", 45, 5)}});
  await(store->load());
  const Product pane = store->products[0];

  // " Glass " trims to the current category, and the name and stock are unchanged. So the PUT body
  // holds only selling_price.
  await(store->updateProductLive(pane, " Glass ", "Pane", pane.stockQuantity, 45));

  const auto sent = server.requests("PUT", "/api/products/1");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(Json::parse(sent[0].body.toStdString()), (Json{{"selling_price", 45.0}}));
}

TEST_F(OnlineCatalogueTest, ChangesNeedAUsableConnection) {
  await(store->load());
  // With the store locked, each change below must be refused before any request is sent.
  store->locked = true;
  const SaleRecord sale{.invoiceNumber = "S-1", .id = 1};

  EXPECT_EQ(outcomeOf(store->createProduct({{"name", "Glue"}})), kOnlineRequired);
  EXPECT_EQ(outcomeOf(store->updateProductLive(store->products[0], "Glass", "Pane", 1, 1)),
            kOnlineRequired);
  EXPECT_EQ(outcomeOf(store->setProductsArchived({"1"}, true)), kOnlineRequired);
  // A refused archive must not leave the archiving flag set.
  EXPECT_FALSE(store->archiving);
  EXPECT_EQ(outcomeOf(store->resolvePendingStock(1)), kOnlineRequired);
  EXPECT_EQ(outcomeOf(store->returnSaleItems(sale, Json::array())), kOnlineRequired);
  EXPECT_EQ(outcomeOf(store->receiveCreditPayment(sale, Json::array())), kOnlineRequired);
  EXPECT_EQ(outcomeOf(store->saveSettings(Json::object())), kOnlineRequired);
  EXPECT_EQ(outcomeOf(store->createTeamMember(Json::object())), kOnlineRequired);
  EXPECT_EQ(outcomeOf(store->loadTeam()), kOnlineRequired);

  // Only the GETs made by load may reach the server.
  for (const RecordedRequest& request : server.requests()) {
    EXPECT_EQ(request.method, "GET") << request.path.data();
  }
}

TEST_F(OnlineCatalogueTest, PendingStockIsResolvedOnlyByManagers) {
  serveJson("POST", "/api/products/resolve-pending", {{"updated", 4}});
  // The result is the server's "updated" count of 4, not the 3 passed in.
  EXPECT_EQ(await(store->resolvePendingStock(3)), 4);

  // Changing the role on the store alone makes the second call return 0 without a request, as the
  // count of one POST shows.
  store->user.role = "cashier";
  EXPECT_EQ(await(store->resolvePendingStock(3)), 0);
  EXPECT_EQ(server.requests("POST", "/api/products/resolve-pending").size(), 1);
}

}  // namespace
}  // namespace qb::test
