// Loading, refreshing, filters and the derived values of the store.
#include <QSignalSpy>

#include "store_fixture.h"
#include "support/small_stack.h"

namespace qb::test {
namespace {

// Exercises the store's loading, refreshing, filtering and derived totals, first against a local
// store and then against a remote one whose service replies are scripted per route. Each test
// builds data through fixture helpers, awaits a load or refresh, then reads the store's public
// fields and derived values. Several tests stop live sync or start a second refresh while a
// request is still in flight, to check that an abandoned refresh applies nothing and leaves the
// flags of a newer refresh alone. The offline tests apply pull answers to the workspace and
// rebuild the store with restoreLocal to read back what was cached.
TEST_F(LocalStoreTest, LoadReadsCatalogueSettingsAndTeamOfTheBusiness) {
  addProduct("Window pane", 40, 50);
  addProduct("Putty", 5, 0, "Sealants");

  await(store->load());

  ASSERT_EQ(store->products.size(), 2u);
  EXPECT_EQ(store->products[0].name, "Window pane");
  EXPECT_EQ(store->lowStockCount(), 1);  // the putty is out of stock
  // Derived totals sum over the products: 50 panes at 40 give 50 units and a value of 40 × 50 =
  // 2000, and the putty adds nothing with zero units.
  EXPECT_EQ(store->totalUnits(), 50);
  EXPECT_DOUBLE_EQ(store->inventoryValue(), 2000);
  ASSERT_EQ(store->team.size(), 1u);
  EXPECT_EQ(store->team[0]["email"], "owner@shop.example");
  EXPECT_TRUE(store->settings.is_object());
  EXPECT_TRUE(store->sales.empty());
}

TEST_F(LocalStoreTest, CategoryFilterFollowsTheCatalogue) {
  addProduct("Window pane", 40, 10, "Glass");
  addProduct("Everything box", 3, 10, "All items");
  addProduct("Gloss white", 12, 10, "Paint");
  await(store->load());

  // The list starts with All items, then holds each product category once, so a product filed
  // under All items adds no second entry.
  EXPECT_EQ(store->categories(), (QStringList{"All items", "Glass", "Paint"}));

  // The query matches product names without regard to case, so WINDOW finds the pane.
  store->setQuery("WINDOW");
  ASSERT_EQ(store->filteredProducts().size(), 1u);
  store->setQuery(store->products[2].sku.toLower());
  ASSERT_EQ(store->filteredProducts().size(), 1u) << "the SKU matches regardless of case";
  store->setQuery("");
  EXPECT_EQ(store->filteredProducts().size(), 3u) << "All items shows every product";

  // A name not in the category list is ignored, so the selection stays on All items.
  store->setCategory("paint");
  EXPECT_EQ(store->category, "All items") << "categories compare case-sensitively";
  store->setCategory("Paint");
  ASSERT_EQ(store->filteredProducts().size(), 1u);
  EXPECT_EQ(store->filteredProducts()[0].name, "Gloss white");

  // The last product of the selected category moves to another one.
  const Product paint = store->filteredProducts()[0];
  // Moving the only Paint product to Glass removes Paint from the list, and the selection falls
  // back to All items.
  await(store->updateProductLive(paint, "Glass", paint.name, paint.stockQuantity,
                                 paint.sellingPrice));
  EXPECT_EQ(store->category, "All items");
  EXPECT_EQ(store->categories(), (QStringList{"All items", "Glass"}));
}

TEST_F(LocalStoreTest, RefreshLocksWhenTheSignedInAccountChanged) {
  await(store->load());
  // Signing another user in makes the next refresh see a different account from the one the store
  // loaded with.
  engine->signInAs(addUser("manager"));

  await(store->refresh());

  // A changed account locks the store and blocks online writes, and the refreshing flag is still
  // cleared on this path.
  EXPECT_TRUE(store->locked);
  EXPECT_EQ(store->syncError, "Account changed. Sign in again.");
  EXPECT_FALSE(store->canWriteOnline());
  EXPECT_FALSE(store->refreshing);
}

TEST_F(LocalStoreTest, LiveSyncRefreshesUntilStopped) {
  await(store->load());
  // The product is added after the load, so only a refresh fired by the live sync timer can list
  // it.
  addProduct("Window pane", 40, 10);
  store->startLiveSync();
  ASSERT_TRUE(spinUntil([&] { return store->products.size() == 1; }));
  store->stopLiveSync();
  EXPECT_EQ(store->liveSyncTimer, nullptr);

  // After dispose, starting live sync must create no timer and changing the query must emit no
  // changed signal.
  store->dispose();
  QSignalSpy changes(store.get(), &StockStore::changed);
  store->startLiveSync();
  EXPECT_EQ(store->liveSyncTimer, nullptr) << "a disposed store starts no timer";
  store->setQuery("x");
  EXPECT_EQ(changes.count(), 0) << "a disposed store does not notify";
}

// A store of the online service without an offline workspace.
class PlainOnlineStoreTest : public OnlineStoreTest {
 protected:
  // Builds a remote store with no workspace and scripts one reply for each route that a load
  // reads.
  void SetUp() override {
    OnlineStoreTest::SetUp();
    StockStoreOptions options;
    options.clock = clock;
    store = StockStore::remote(client.get(), userJsonUser(), nullptr, std::move(options));
    serveJson("GET", "/api/products", {{"products", Json::array({productRow(1, "Pane", 40, 5)})}});
    serveJson("GET", "/api/sales", {{"sales", Json::array()}, {"total", 0}, {"unread_total", 0}});
    serveJson("GET", "/api/estimates", {{"estimates", Json::array()}});
    serveJson("GET", "/api/settings", {{"settings", Json::object()}});
    serveJson("GET", "/api/users", {{"users", Json::array()}});
  }

  // Scripts a single 200 reply carrying the dumped JSON body for the given method and path.
  void serveJson(const QByteArray& method, const QByteArray& path, const Json& body) {
    server.script(method, path, {LoopbackReply::json(200, QByteArray::fromStdString(body.dump()))});
  }
};

TEST_F(PlainOnlineStoreTest, TwoRefreshesBackToBackSendOneSetOfRequests) {
  // The second refresh starts while the first is still in flight; each route still sees exactly
  // one request, so the two share one set of requests.
  auto first = store->refresh();
  auto second = store->refresh();
  await(std::move(second));
  await(std::move(first));

  EXPECT_EQ(server.requests("GET", "/api/products").size(), 1);
  EXPECT_EQ(server.requests("GET", "/api/sales").size(), 1);
  EXPECT_EQ(server.requests("GET", "/api/estimates").size(), 1);
  EXPECT_EQ(store->products.size(), 1u);
  EXPECT_TRUE(store->online);
}

TEST_F(PlainOnlineStoreTest, RefreshStartedBeforeStopLiveSyncChangesNothing) {
  // The application leaves the foreground while the catalogue is on its way.
  server.script("GET", "/api/products", {});
  // The handler stops live sync while the catalogue request is in flight, then still answers it
  // with a product.
  server.handle("GET", "/api/products", [&](const RecordedRequest&) {
    store->stopLiveSync();
    return LoopbackReply::json(
        200, QByteArray::fromStdString(
                 Json{{"products", Json::array({productRow(1, "Pane", 40, 5)})}}.dump()));
  });

  await(store->refresh());

  EXPECT_TRUE(store->products.empty()) << "the abandoned refresh applied its results";
  // The abandoned refresh applies nothing yet clears refreshing, while syncing stays set.
  EXPECT_FALSE(store->refreshing);
  EXPECT_TRUE(store->syncing) << "shown as syncing until the next refresh ends";
  EXPECT_EQ(server.requests("GET", "/api/products").size(), 1);
}

TEST_F(PlainOnlineStoreTest, EstimateRowsKeepOpenOnesWithKnownProducts) {
  // Only open estimates are kept, matched without regard to case, so the converted EST-8 is
  // dropped; numeric fields may arrive as strings.
  Json rows = Json::array({
      {{"id", 7},
       {"status", "OPEN"},
       {"estimate_number", "EST-7"},
       {"customer_name", "Esi"},
       {"created_at", "2024-03-01T09:00:00"},
       {"total", "80.5"},
       {"order_discount_percent", 5},
       {"lines",
        {{{"product_id", 1}, {"quantity", "abc"}, {"discount_percent", "2.5"}},
         {{"product_id", 99}, {"quantity", 1}, {"discount_percent", 0}},
         {{"product_id", "1"}, {"quantity", 3}, {"discount_percent", "x"}}}}},
      {{"id", 8}, {"status", "converted"}, {"estimate_number", "EST-8"}},
      {{"id", "not a number"}, {"status", "open"}, {"estimate_number", "EST-9"}},
  });
  serveJson("GET", "/api/estimates", {{"estimates", rows}});

  await(store->load());

  ASSERT_EQ(store->estimates.size(), 2u);
  const Estimate& open = store->estimates[0];
  EXPECT_EQ(open.number, "EST-7");
  EXPECT_EQ(open.backendId, 7);
  EXPECT_EQ(open.customerName, "Esi");
  EXPECT_DOUBLE_EQ(open.total, 80.5);
  EXPECT_DOUBLE_EQ(open.orderDiscount, 5);
  // A timestamp without a zone is read as UTC.
  EXPECT_EQ(open.createdAt, QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
  // Of the three lines, the one for product 99 is dropped, while a product_id given as the string
  // 1 still matches.
  ASSERT_EQ(open.lines.size(), 2u) << "the line of an unknown product is dropped";
  // A quantity that is not a number becomes 1, and an unreadable discount becomes 0.
  EXPECT_EQ(open.lines[0].quantity, 1);
  EXPECT_DOUBLE_EQ(open.lines[0].discountPercent, 2.5);
  EXPECT_EQ(open.lines[1].quantity, 3);
  EXPECT_DOUBLE_EQ(open.lines[1].discountPercent, 0);
  // An id that is not a number leaves backendId empty but the estimate is still kept.
  EXPECT_EQ(store->estimates[1].backendId, std::nullopt);
}

TEST_F(PlainOnlineStoreTest, OlderSalesAddOnlyWhatIsNotListed) {
  // With no sales loaded there is no oldest id to page from, so no request is sent.
  await(store->loadOlderSales());
  EXPECT_TRUE(server.requests("GET", "/api/sales").isEmpty()) << "no history, no request";

  serveJson("GET", "/api/sales",
            {{"sales", Json::array({{{"id", 60}, {"invoice_number", "S-60"}},
                                    {{"id", 51}, {"invoice_number", "S-51"}}})},
             {"total", 90},
             {"unread_total", 0}});
  await(store->load());
  serveJson("GET", "/api/sales",
            {{"sales", Json::array({{{"id", 51}, {"invoice_number", "S-51"}},
                                    {{"id", 50}, {"invoice_number", "S-50"}}})},
             {"total", 90}});

  await(store->loadOlderSales());

  const auto requests = server.requests("GET", "/api/sales");
  // The page asks for sales before the oldest listed id, 51, at 50 per page; the reply repeats 51,
  // which is skipped, so only 50 joins the two listed sales.
  EXPECT_EQ(requests.last().target, "/api/sales?before=51&limit=50");
  ASSERT_EQ(store->sales.size(), 3u);
  EXPECT_EQ(store->sales[2].invoiceNumber, "S-50");
  EXPECT_EQ(store->olderSales.count(50), 1u);
  EXPECT_EQ(store->salesTotal, 90);
}

TEST_F(OnlineStoreTest, SnapshotIsRecentForTwelveHoursExactly) {
  struct Case {
    const char* syncedAt;
    bool recent;
  };
  // The clock reads 2024-03-01T10:00:00Z.
  const Case cases[] = {
      {"2024-02-29T22:00:00Z", true},          // exactly 12 hours
      {"2024-02-29T21:59:59.999999Z", false},  // 12 hours and 1 microsecond
      {"2024-03-01T10:00:00Z", true},          // just now
      {"2024-03-01T10:00:01Z", false},         // in the future
  };
  // Each case applies a pull answer with its own synced_at, then builds and disposes a fresh store
  // from the cache, so no case sees another's store.
  for (const Case& c : cases) {
    Json answer = pullAnswer(Json::array({productRow(1, "Pane", 40, 5)}));
    answer["synced_at"] = c.syncedAt;
    await(workspace->apply(std::move(answer)));
    store = makeStore();
    await(store->restoreLocal());
    EXPECT_EQ(store->hasRecentStockSnapshot(), c.recent) << c.syncedAt;
    store->dispose();
  }
}

TEST_F(OnlineStoreTest, AbandonedSyncLeavesTheNewerRefreshAlone) {
  // The cache holds 20 panes and the pull would bring 3, so the stock shows whether a pull was
  // applied.
  openOffline(Json::array({productRow(1, "Pane", 40, 20)}));
  servePull(pullAnswer(Json::array({productRow(1, "Pane", 40, 3)})));
  // The application goes to the background and back while the first sync waits for its user.
  std::optional<QCoro::Task<void>> newer;
  server.script("GET", "/api/auth/me", {});
  // On its first call only, the identity request stops live sync and starts a newer refresh; that
  // newer refresh's own identity request then just receives the user.
  server.handle("GET", "/api/auth/me", [&](const RecordedRequest&) {
    if (!newer) {
      store->stopLiveSync();
      newer.emplace(store->refresh());
    }
    return LoopbackReply::json(200, QByteArray::fromStdString(Json{{"user", userJson()}}.dump()));
  });

  auto old = store->refresh();
  // The old refresh's done signal is copied before the newer refresh can replace it, so the wait
  // follows the old refresh alone.
  const QFuture<void> oldDone = *store->refreshDone;
  ASSERT_TRUE(spinUntil([&] { return oldDone.isFinished(); }));

  ASSERT_TRUE(newer.has_value());
  // After the old refresh ends, the stock is still the cached 20, the newer refresh is still
  // running, and its done signal is kept.
  EXPECT_EQ(listed(1)->stockQuantity, 20);
  EXPECT_TRUE(store->refreshing) << "the abandoned sync cleared the newer one's flag";
  EXPECT_TRUE(store->refreshDone.has_value()) << "the abandoned sync forgot the newer signal";
  await(std::move(old));
  await(std::move(*newer));

  // Only one pull reaches the service, and its 3 panes replace the cached 20.
  EXPECT_EQ(server.requests("POST", "/api/sync/pull").size(), 1) << "only the newer sync pulls";
  EXPECT_EQ(listed(1)->stockQuantity, 3);
  EXPECT_FALSE(store->refreshing);
  EXPECT_FALSE(store->syncing);
  EXPECT_FALSE(store->refreshDone.has_value());
}

TEST_F(OnlineStoreTest, RefreshRejectedWith403LocksAndForgetsTheCachedIdentity) {
  openOffline(Json::array({productRow(1, "Pane", 40, 5)}));
  // The identity is saved first so that the workspace counts as active before the refresh.
  await(workspace->saveIdentity());
  ASSERT_TRUE(await(OfflineWorkspace::active(documents, workspace->scope(), clock)).has_value());
  server.script("GET", "/api/auth/me",
                {LoopbackReply::json(403, R"({"error":"Your role no longer allows this."})")});

  await(store->refresh());

  // A 403 locks the store with the error text from the reply body and removes the saved identity,
  // while the cached catalogue stays listed.
  EXPECT_TRUE(store->locked);
  EXPECT_EQ(store->syncError, "Your role no longer allows this.");
  EXPECT_FALSE(await(OfflineWorkspace::active(documents, workspace->scope(), clock)).has_value());
  EXPECT_FALSE(store->refreshing);
  EXPECT_EQ(store->products.size(), 1u) << "the cached catalogue stays";
}

// A setting value from the cache is JSON text read like every outside JSON: one nested far
// too deep stays text, so copying the settings later cannot overflow a 1 MiB stack.
TEST_F(OnlineStoreTest, CachedSettingNestedTooDeepStaysText) {
  // Ten thousand nested brackets make valid JSON that is deeper than the store will read as JSON.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  Json answer = pullAnswer(Json::array());
  answer["collections"]["settings"] = {
      {"remove", Json::array()},
      {"upsert", Json::array({Json{{"id", "low_stock_percent"}, {"setting_value", "25"}},
                              Json{{"id", "layout"}, {"setting_value", deep}}})},
      {"versions", 1}};
  await(workspace->apply(std::move(answer)));
  store = makeStore();
  ASSERT_TRUE(await(store->restoreLocal()));

  // A shallow setting text is parsed, so 25 becomes a number, while the deep one is kept as a
  // string.
  EXPECT_EQ(store->settings["low_stock_percent"], 25);
  EXPECT_EQ(store->settings["layout"], Json(deep));
  // Copying and dumping the settings on the smaller stack completes because the layout setting is
  // one string rather than nested arrays.
  runWithStack(kWindowsMainStack, [&] {
    const Json copy = store->settings;
    EXPECT_EQ(copy.dump().size(), store->settings.dump().size());
  });
}

}  // namespace
}  // namespace qb::test
