// An online workspace with the service reachable: loading, live availability, checkout,
// the restored edit of an estimate, and the settings page's team load.
#include "store_fixture.h"

namespace qb::test {
namespace {

// Runs the store with a workspace against a reachable service: setup pulls a two-product snapshot
// into an empty cache, and tests then script replies per route to drive live availability,
// checkout, team loading and lease expiry. Results are checked both through the requests the
// service recorded and through store fields afterwards. One test saves an estimate edit, disposes
// the store and restores a new one from the cache to check the draft survives. jsonReply wraps a
// JSON body as a 200 reply.
LoopbackReply jsonReply(const Json& body) {
  return LoopbackReply::json(200, QByteArray::fromStdString(body.dump()));
}

class OnlineWorkspaceTest : public OnlineStoreTest {
 protected:
  // The cache starts empty, so restoreLocal reports nothing restored and load must pull the
  // snapshot.
  void SetUp() override {
    OnlineStoreTest::SetUp();
    servePull(
        pullAnswer(Json::array({productRow(1, "Pane", 10, 20), productRow(2, "Putty", 2, 40)})));
    store = makeStore();
    ASSERT_FALSE(await(store->restoreLocal())) << "nothing cached yet";
    await(store->load());
  }
};

TEST_F(OnlineWorkspaceTest, LoadingPullsTheSnapshotAndSetsOnline) {
  EXPECT_TRUE(store->online);
  EXPECT_TRUE(store->canWriteOnline());
  ASSERT_EQ(store->products.size(), 2u);
  EXPECT_EQ(store->products[0].name, "Pane") << "sorted by name";
  EXPECT_TRUE(store->hasRecentStockSnapshot());
  const auto pulls = server.requests("POST", "/api/sync/pull");
  ASSERT_EQ(pulls.size(), 1);
  // The first pull sends empty versions, asking for everything.
  EXPECT_EQ(Json::parse(pulls[0].body.toStdString()), (Json{{"versions", Json::object()}}));

  // The next pull asks only for what changed since.
  await(store->refresh());
  // The second pull sends the versions from the first answer, so only changes since then come
  // back.
  EXPECT_EQ(Json::parse(server.requests("POST", "/api/sync/pull")[1].body.toStdString()),
            (Json{{"versions", {{"products", 1}}}}));
}

TEST_F(OnlineWorkspaceTest, LiveAvailabilityLimitsTheCartAndCheckoutGoesToTheService) {
  // The availability reply says one pane is left, so the first add fits, the second is refused
  // with 409, and the reply is kept in availability.
  server.script("GET", "/api/products/1/availability",
                {jsonReply({{"product", productRow(1, "Pane", 10, 1)}})});
  const Product pane = store->products[0];
  await(store->addToCartChecked(pane));
  EXPECT_EQ(outcomeOf(store->addToCartChecked(pane)),
            (Outcome{"No available synced stock, or offline access has expired. Sync before adding "
                     "this item.",
                     409}))
      << "the service says one unit is left";
  EXPECT_EQ(store->availability.at("1").stockQuantity, 1);

  server.script("POST", "/api/sales/checkout",
                {jsonReply({{"sale",
                             {{"id", 77},
                              {"invoice_number", "INV-77"},
                              {"customer_name", "Walk-in customer"},
                              {"total", 10},
                              {"status", "paid"}}}})});
  // The sync that follows the sale brings the service's copy of it.
  std::optional<int> listedDuringSync;
  Json withSale = pullAnswer(Json::array({productRow(1, "Pane", 10, 0)}));
  withSale["collections"]["sales"] = {
      {"remove", Json::array()},
      {"upsert", Json::array({{{"id", 77}, {"invoice_number", "INV-77"}, {"total", 10}}})},
      {"versions", 1}};
  server.script("POST", "/api/sync/pull", {});
  // The pull handler records which sale was already listed when the sync after checkout began.
  server.handle("POST", "/api/sync/pull", [&](const RecordedRequest&) {
    if (!store->sales.empty()) listedDuringSync = store->sales[0].id;
    return jsonReply(withSale);
  });
  auto sale = await(store->checkoutLive("", false, std::nullopt, Json::array({pay("card", 10)})));

  ASSERT_TRUE(sale.has_value());
  EXPECT_EQ(sale->invoiceNumber, "INV-77");
  const auto sent = server.requests("POST", "/api/sales/checkout");
  ASSERT_EQ(sent.size(), 1);
  const Json body = Json::parse(sent[0].body.toStdString());
  // Online, the card payment is sent as given and an empty customer name goes to the service as
  // Walk-in customer.
  EXPECT_EQ(body["payments"][0]["payment_method"], "card") << "sent unchanged online";
  EXPECT_EQ(body["customer_name"], "Walk-in customer");
  EXPECT_TRUE(store->cart.empty());
  EXPECT_EQ(listedDuringSync, 77) << "the sale is listed at once and followed by a sync";
  ASSERT_EQ(store->sales.size(), 1u);
  EXPECT_EQ(store->sales[0].id, 77);
  // The pull after the sale brings the pane stock down to 0.
  EXPECT_EQ(store->products[0].stockQuantity, 0);
}

TEST_F(OnlineWorkspaceTest, EditedEstimateSurvivesARestart) {
  // No listed estimate matches this one, which holds 3 panes at 10 with a 10 percent order
  // discount.
  const Estimate listedElsewhere{.number = "EST-41",
                                 .customerName = "Abena",
                                 .backendId = 41,
                                 .lines = {CartLine{store->products[0], 3, 0}},
                                 .orderDiscount = 10};
  store->beginEstimateEdit(listedElsewhere);
  await(store->persistDraft());
  EXPECT_FALSE(store->canQueueOfflineSale()) << "no provisional sale while editing";
  store->dispose();
  await(workspace->waitForDraftWrites());

  store = makeStore();
  ASSERT_TRUE(await(store->restoreLocal()));
  ASSERT_TRUE(store->editingEstimate.has_value());
  EXPECT_EQ(store->editingEstimate->number, "EST-41") << "a placeholder for an unlisted one";
  EXPECT_EQ(store->editingEstimate->backendId, 41);
  EXPECT_EQ(store->editingEstimate->customerName, "Abena");
  EXPECT_DOUBLE_EQ(store->editingEstimate->orderDiscount, 10);
  // The placeholder's total is recomputed on restore: 3 × 10 = 30, less 10 percent, gives 27.
  EXPECT_NEAR(store->editingEstimate->total, 27, 0.009);
  ASSERT_EQ(store->cart.size(), 1u);
  EXPECT_EQ(store->cart[0].quantity, 3);
  EXPECT_FALSE(store->online) << "offline until the first sync";
}

TEST_F(OnlineWorkspaceTest, DraftsNeedALeaseAndAnUnlockedStore) {
  store->addToCart(store->products[0]);
  // A locked store refuses a new draft with 401 and leaves the cart and the pending drafts
  // untouched.
  store->locked = true;
  EXPECT_EQ(outcomeOf(store->createEstimateLive("Yaw")),
            (Outcome{"Sign in online before saving more drafts.", 401}));
  EXPECT_EQ(store->cart.size(), 1u);
  EXPECT_TRUE(store->pendingDrafts.empty());
}

TEST_F(OnlineWorkspaceTest, SettingsPageLoadsTheTeamInTheBackground) {
  server.script("GET", "/api/users", {LoopbackReply::json(500, R"({"error":"Server error."})")});
  // Selecting page 5 records the visit and loads the team without blocking; a 500 sets a team
  // error, and selecting the page again retries the load.
  store->selectPage(5);
  EXPECT_TRUE(store->visitedPages.count(5));
  ASSERT_TRUE(spinUntil([&] { return store->syncError.has_value(); }));
  EXPECT_EQ(store->syncError, "Could not load team settings.");

  server.script("GET", "/api/users", {jsonReply({{"users", Json::array({userJson()})}})});
  store->selectPage(5);
  ASSERT_TRUE(spinUntil([&] { return store->team.size() == 1; }));
}

TEST_F(OnlineWorkspaceTest, ExpiredLeaseLocksWhenTheServiceCannotRenewIt) {
  // Two days on, the lease has expired and online writes stop; a 500 from the identity check
  // during live sync then locks the store with the error text from the reply.
  clock->advance(2 * 24 * 3600);
  EXPECT_FALSE(store->canWriteOnline());
  server.script("GET", "/api/auth/me", {LoopbackReply::json(500, R"({"error":"Server error."})")});
  store->startLiveSync();
  ASSERT_TRUE(spinUntil([&] { return store->syncError.has_value() && !store->refreshing; }));
  store->stopLiveSync();
  EXPECT_TRUE(store->locked);
  EXPECT_EQ(store->syncError, "Server error.");
}

}  // namespace
}  // namespace qb::test
