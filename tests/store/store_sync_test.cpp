// The workspace sync: uploads of queued work, their states, the pull, and rejected work.
#include <QRegularExpression>

#include "store_fixture.h"

namespace qb::test {
namespace {

// Outcome that both rejected-sale actions must return while the till is locked, compared whole,
// including its trailing 0, by RejectedSaleActionsNeedTheConnection.
const Outcome kOnlineRequired{
    "Internet and a valid sign-in are required to complete this action. Your draft is kept on "
    "this device.",
    0};

// A 200 answer whose body holds a sale with id 500 and the given invoice number; the tests script
// it as the service accepting one provisional sale upload.
LoopbackReply saleReceipt(const char* invoice) {
  return LoopbackReply::json(
      200,
      QByteArray::fromStdString(Json{{"sale", {{"id", 500}, {"invoice_number", invoice}}}}.dump()));
}

// An answer with the given status and an "error" field; the tests expect that text to reappear as
// the "error" of the refused sale or draft.
LoopbackReply refusal(int status, const char* message) {
  return LoopbackReply::json(status, QByteArray::fromStdString(Json{{"error", message}}.dump()));
}

// Opened offline with product 1 (10.00, 20 units); sales are queued, then the service returns.
class WorkspaceSyncTest : public OnlineStoreTest {
 protected:
  // The till opens offline knowing 20 units, then every test's sync pulls 14, so an assertion can
  // tell the opening figure (20) from the synced one (14).
  void SetUp() override {
    OnlineStoreTest::SetUp();
    openOffline(Json::array({productRow(1, "Pane", 10, 20)}));
    pane = *listed(1);
    servePull(pullAnswer(Json::array({productRow(1, "Pane", 10, 14)})));
  }

  // Queues a provisional sale of `units` units of the pane.
  Json queueSale(int units) {
    // checkoutLive runs while the till is offline, so the sale is queued on this device and not
    // sent; cash of 10.0 per unit matches the 10.00 price, e.g. 4 units pay 40.0.
    store->addToCart(pane);
    // Overrides the quantity of the line just added, so one call queues any number of units.
    store->cart.back().quantity = units;
    auto sale = await(
        store->checkoutLive("", false, std::nullopt, Json::array({pay("cash", 10.0 * units)})));
    EXPECT_TRUE(sale.has_value());
    // The returned entry's "id" is what its upload later carries as "operation_id".
    return store->provisionalSales.back();
  }

  // Tests compare this with a queued entry's "id" to check the order of uploads and that a resend
  // reuses the same operation.
  static std::string operationOf(const RecordedRequest& request) {
    return Json::parse(request.body.toStdString())["operation_id"].get<std::string>();
  }

  // Looks the entry up again by id because the stored copy changes during sync while the test
  // holds an old one; "<removed>" means it is no longer listed.
  QString stateOf(const Json& entry) const {
    for (const Json& listed : store->provisionalSales) {
      if (listed["id"] == entry["id"]) {
        return QString::fromStdString(listed["state"].get<std::string>());
      }
    }
    return "<removed>";
  }

  Product pane;
};

// The first of two queued sales is refused with 422 and the second accepted: a refusal of one item
// does not stop later uploads, and the sync still counts as a success (online, no syncError, one
// pull).
TEST_F(WorkspaceSyncTest, RejectedSaleNeedsAttentionWhileTheNextIsStillUploaded) {
  const Json first = queueSale(2);
  const Json second = queueSale(4);
  server.script("POST", "/api/sales/provisional",
                {refusal(422, "Price changed on the server."), saleReceipt("S-500")});

  await(store->refresh());

  ASSERT_EQ(uploads().size(), 2u);
  EXPECT_EQ(operationOf(uploads()[0]), first["id"]);
  EXPECT_EQ(operationOf(uploads()[1]), second["id"]);
  ASSERT_EQ(store->provisionalSales.size(), 1u) << "the confirmed sale goes after the pull";
  EXPECT_EQ(store->provisionalSales[0]["state"], "needs attention");
  EXPECT_EQ(store->provisionalSales[0]["error"], "Price changed on the server.");
  EXPECT_TRUE(store->online);
  EXPECT_EQ(store->syncError, std::nullopt);
  EXPECT_EQ(listed(1)->stockQuantity, 14);
  // 14 units from the pull minus the 2 still held by the refused sale gives 12.
  EXPECT_EQ(store->availableStock(pane), 12) << "the rejected sale still holds its units";
  EXPECT_EQ(server.requests("POST", "/api/sync/pull").size(), 1);
}

// Three queued sales; the first upload is accepted and the connection is dropped on the second, so
// the third is never sent, no pull happens and the till goes offline.
TEST_F(WorkspaceSyncTest, LostConnectionStopsTheUploadsWhereTheyWere) {
  const Json first = queueSale(1);
  const Json second = queueSale(1);
  const Json third = queueSale(1);
  LoopbackReply dropped;
  dropped.drop = true;
  server.script("POST", "/api/sales/provisional", {saleReceipt("S-1"), dropped});

  await(store->refresh());

  EXPECT_EQ(uploads().size(), 2u);
  EXPECT_EQ(stateOf(first), "confirmed");
  EXPECT_EQ(stateOf(second), "pending");
  EXPECT_EQ(stateOf(third), "pending");
  EXPECT_TRUE(store->syncError.has_value());
  EXPECT_FALSE(store->online);
  EXPECT_TRUE(server.requests("POST", "/api/sync/pull").isEmpty());

  // The next sync sends the same operation again.
  server.script("POST", "/api/sales/provisional", {saleReceipt("S-2")});
  // The next refresh resends the second sale with its original operation id before the third, and
  // afterwards no provisional sale is left.
  await(store->refresh());
  ASSERT_EQ(uploads().size(), 4u);
  EXPECT_EQ(operationOf(uploads()[2]), second["id"]);
  EXPECT_EQ(operationOf(uploads()[3]), third["id"]);
  EXPECT_TRUE(store->provisionalSales.empty());
}

// A dropped connection to /api/auth/me takes the till offline, after which a checkout is queued
// locally and nothing is posted to /api/sales.
TEST_F(WorkspaceSyncTest, ConnectionLostAfterASyncTurnsTheTillToProvisionalSales) {
  await(store->refresh());
  ASSERT_TRUE(store->online);
  LoopbackReply dropped;
  dropped.drop = true;
  server.script("GET", "/api/auth/me", {dropped});

  await(store->refresh());
  EXPECT_FALSE(store->online);
  EXPECT_TRUE(store->syncError.has_value());
  // The sale is queued on this PC rather than sent to a service that cannot be reached.
  const Json queued = queueSale(2);
  EXPECT_EQ(stateOf(queued), "pending");
  EXPECT_TRUE(server.requests("POST", "/api/sales").isEmpty());

  // A refusal that is an answer keeps the till online.
  serveMe(userJson());
  // With the sign-in answer restored, the queued sale uploads and the till comes back online.
  server.script("POST", "/api/sales/provisional", {saleReceipt("S-1")});
  await(store->refresh());
  EXPECT_TRUE(store->online);
  EXPECT_TRUE(store->provisionalSales.empty());
  // A 500 is still an answer from the service, unlike a dropped connection, so the till stays
  // online.
  server.script("GET", "/api/auth/me", {refusal(500, "Server error.")});
  await(store->refresh());
  EXPECT_TRUE(store->online);
}

// The pull handler samples available stock while the pull is in flight: 20 known units minus the 6
// of the confirmed sale is 14; once the pull is applied its own figure, also 14, replaces that
// hold.
TEST_F(WorkspaceSyncTest, ConfirmedSaleHoldsItsStockUntilThePullIsApplied) {
  queueSale(6);
  server.script("POST", "/api/sales/provisional", {saleReceipt("S-9")});
  std::optional<int> duringPull;
  const Json answer = pullAnswer(Json::array({productRow(1, "Pane", 10, 14)}));
  server.handle("POST", "/api/sync/pull", [&](const RecordedRequest&) {
    duringPull = store->availableStock(pane);
    return LoopbackReply::json(200, QByteArray::fromStdString(answer.dump()));
  });
  server.script("POST", "/api/sync/pull", {});

  await(store->refresh());

  ASSERT_TRUE(duringPull.has_value());
  EXPECT_EQ(*duringPull, 14) << "20 synced units minus the 6 of the confirmed sale";
  EXPECT_TRUE(store->provisionalSales.empty());
  EXPECT_EQ(store->availableStock(pane), 14) << "the snapshot's figure replaces the hold";
}

// A pull whose business_id differs in type from the expected one is refused: the snapshot and the
// known stock (20) stay as they were and the till goes offline without locking.
TEST_F(WorkspaceSyncTest, PullForAnotherBusinessIsRefused) {
  Json foreign = pullAnswer(Json::array({productRow(1, "Pane", 10, 1)}));
  foreign["business_id"] = 12;  // a number, not the text "12"
  servePull(foreign);
  const Json snapshotBefore = workspace->snapshot();

  await(store->refresh());

  EXPECT_EQ(store->syncError, "Unable to sync. Local work is retained.");
  EXPECT_EQ(workspace->snapshot(), snapshotBefore);
  EXPECT_EQ(listed(1)->stockQuantity, 20);
  EXPECT_FALSE(store->online);
  EXPECT_FALSE(store->locked);
}

// After saving an identity, a sign-in answer with the role "manager" makes the refresh lock the
// till, ask for a new sign-in and leave no active offline workspace, before any upload is sent.
TEST_F(WorkspaceSyncTest, ChangedRoleAsksForANewSignIn) {
  await(workspace->saveIdentity());
  serveMe(userJson("manager"));

  await(store->refresh());

  EXPECT_TRUE(store->locked);
  EXPECT_EQ(store->syncError, "Account or permissions changed. Sign in again.");
  EXPECT_FALSE(await(OfflineWorkspace::active(documents, workspace->scope(), clock)).has_value());
  EXPECT_TRUE(uploads().empty());
}

// A service reporting sync_protocol 1 gets no provisional uploads; the queued sale stays
// "pending".
TEST_F(WorkspaceSyncTest, OldServerCannotTakeProvisionalSales) {
  queueSale(1);
  Json oldServer = userJson();
  oldServer["sync_protocol"] = 1;
  serveMe(oldServer);

  await(store->refresh());

  EXPECT_EQ(store->syncError, "Server upgrade required to sync provisional sales.");
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(store->provisionalSales[0]["state"], "pending");
}

// A sign-in answer with offline_until 30 days ahead unlocks the till and stores the new lease both
// in the cached workspace and on the user.
TEST_F(WorkspaceSyncTest, SuccessfulSyncRenewsTheLeaseAndUnlocks) {
  Json renewed = userJson();
  renewed["offline_until"] = iso(now().addDays(30));
  serveMe(renewed);
  store->locked = true;

  await(store->refresh());

  EXPECT_FALSE(store->locked);
  EXPECT_TRUE(store->online);
  const auto cached = await(OfflineWorkspace::active(documents, workspace->scope(), clock));
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->offlineUntil, now().addDays(30));
  EXPECT_EQ(store->user.offlineUntil, now().addDays(30));
}

// An estimate made offline gets a LOCAL- number of 8 lowercase hex digits and no backend id, and
// the cart and customer are cleared.
TEST_F(WorkspaceSyncTest, EstimateDraftIsQueuedThenUploadedByTheNextSync) {
  store->addToCart(pane);
  store->customerName = "Yaw";
  auto estimate = await(store->createEstimateLive("Yaw"));
  ASSERT_TRUE(estimate.has_value());
  EXPECT_TRUE(QRegularExpression("^LOCAL-[0-9a-f]{8}$").match(estimate->number).hasMatch());
  EXPECT_EQ(estimate->backendId, std::nullopt);
  EXPECT_TRUE(store->cart.empty());
  EXPECT_EQ(store->customerName, "");

  // The refresh started by the estimate uploads it.
  server.script("POST", "/api/estimates",
                {LoopbackReply::json(200, R"({"estimate":{"id":31,"status":"open"}})")});
  // createEstimateLive starts a refresh it does not wait for, so the test spins the loop until the
  // draft queue is empty and that refresh has ended.
  ASSERT_TRUE(spinUntil([&] { return store->pendingDrafts.empty() && !store->refreshing; }));
  const auto sent = server.requests("POST", "/api/estimates");
  ASSERT_EQ(sent.size(), 1);
  const Json body = Json::parse(sent[0].body.toStdString());
  EXPECT_EQ(body["customer_name"], "Yaw");
  EXPECT_EQ(body["lines"][0]["product_id"], 1);
}

class RejectedWorkTest : public WorkspaceSyncTest {
 protected:
  // A draft the service refused for `pane`.
  Json rejectedDraft() {
    // Builds a draft for customer "Efua" with an order discount of 5, which the review test checks
    // it gets back.
    store->addToCart(pane);
    store->setOrderDiscount(5);
    // The refresh the estimate starts finds the service refusing it.
    const auto estimate = await(store->createEstimateLive("Efua"));
    EXPECT_TRUE(estimate.has_value());
    server.script("POST", "/api/estimates", {refusal(409, "Stock changed.")});
    spinUntil([&] { return !store->refreshing; });
    EXPECT_EQ(store->pendingDrafts.size(), 1u);
    // Returns an empty Json when no draft was kept, so callers fail on their assertions instead of
    // indexing an empty list.
    return store->pendingDrafts.empty() ? Json() : store->pendingDrafts[0];
  }
};

// Review is refused while the cart holds anything; after clearing, it restores product 1, the
// discount of 5 and the customer, removes the draft, and moves to page 1, marking it visited.
TEST_F(RejectedWorkTest, ReviewBringsTheDraftBackIntoTheCart) {
  const Json draft = rejectedDraft();
  ASSERT_EQ(draft["state"], "needs attention");
  ASSERT_EQ(draft["error"], "Stock changed.");

  store->addToCart(pane);
  EXPECT_EQ(outcomeOf(store->reviewRejectedDraft(draft)),
            stateError("Save or clear the current cart first."));
  store->clearCart();

  await(store->reviewRejectedDraft(draft));
  ASSERT_EQ(store->cart.size(), 1u);
  EXPECT_EQ(store->cart[0].product.id, "1");
  EXPECT_DOUBLE_EQ(store->orderDiscount, 5);
  EXPECT_EQ(store->customerName, "Efua");
  EXPECT_TRUE(store->pendingDrafts.empty());
  EXPECT_EQ(store->pageIndex, 1);
  EXPECT_TRUE(store->visitedPages.count(1));
}

// A pull that removes product 1 makes the rejected draft unreviewable; the draft stays listed
// until it is discarded.
TEST_F(RejectedWorkTest, DraftOfAnArchivedProductCannotBeReviewed) {
  const Json draft = rejectedDraft();
  Json gone = pullAnswer(Json::array());
  gone["collections"]["products"]["remove"] = Json::array({1});
  servePull(gone);
  await(store->refresh());
  ASSERT_EQ(listed(1), nullptr);

  EXPECT_EQ(outcomeOf(store->reviewRejectedDraft(draft)),
            stateError("An item was removed. Discard this rejected draft and create a new one."));
  EXPECT_TRUE(store->cart.empty());
  EXPECT_EQ(store->pendingDrafts.size(), 1u);

  await(store->discardRejectedDraft(draft));
  EXPECT_TRUE(store->pendingDrafts.empty());
}

TEST_F(RejectedWorkTest, FailedSaveKeepsTheRejectedDraftListed) {
  const Json draft = rejectedDraft();
  // Waits for the draft's own save first, so the failing writes are those of review and discard,
  // not of the draft.
  await(workspace->waitForDraftWrites());
  await(documents->close());  // every later write fails

  // Both actions fail with the store closed and leave the draft listed exactly as it was, with
  // saveError set.
  EXPECT_NE(outcomeOf(store->reviewRejectedDraft(draft)), noFailure());
  EXPECT_TRUE(store->cart.empty());
  ASSERT_EQ(store->pendingDrafts.size(), 1u);
  EXPECT_EQ(store->pendingDrafts[0], draft);

  EXPECT_NE(outcomeOf(store->discardRejectedDraft(draft)), noFailure());
  ASSERT_EQ(store->pendingDrafts.size(), 1u);
  EXPECT_EQ(store->saveError,
            "Local save failed. Keep this app open and free device storage before closing.");
}

TEST_F(RejectedWorkTest, PendingDraftCanNeitherBeReviewedNorDiscarded) {
  // A hand-made draft still in the "pending" state: neither action may touch it and it stays
  // listed.
  Json pendingDraft = {{"id", "feedfeedfeedfeedfeedfeedfeedfeed"}, {"state", "pending"}};
  store->pendingDrafts.push_back(pendingDraft);
  EXPECT_EQ(outcomeOf(store->reviewRejectedDraft(pendingDraft)),
            stateError("Pending uploads must finish before editing."));
  EXPECT_EQ(outcomeOf(store->discardRejectedDraft(pendingDraft)),
            stateError("A pending upload cannot be discarded before its result is known."));
  EXPECT_EQ(store->pendingDrafts.size(), 1u);
}

// A blank resolution is refused; a retry resends a byte-identical body; resolving trims the text,
// cancels the sale with resolved_at set to now, leaves no unsynced work and frees its 2 units
// (back to 14); a cancelled sale cannot be retried.
TEST_F(RejectedWorkTest, RejectedSaleIsRetriedOrResolved) {
  const Json sale = queueSale(2);
  server.script("POST", "/api/sales/provisional", {refusal(409, "Out of stock on the server.")});
  await(store->refresh());
  ASSERT_EQ(stateOf(sale), "needs attention");

  EXPECT_EQ(outcomeOf(store->resolveRejectedSale(sale, "   ")),
            stateError("Only a rejected sale with a recorded payment/stock resolution can be "
                       "cancelled."));

  // Retrying sends the unchanged payload again.
  server.script("POST", "/api/sales/provisional", {refusal(409, "Out of stock on the server.")});
  await(store->retryRejectedSale(sale));
  ASSERT_EQ(uploads().size(), 2u);
  EXPECT_EQ(uploads()[1].body, uploads()[0].body);
  EXPECT_EQ(stateOf(sale), "needs attention");

  await(store->resolveRejectedSale(sale, "  Refunded the customer in cash "));
  const Json& resolved = store->provisionalSales[0];
  EXPECT_EQ(resolved["state"], "cancelled");
  EXPECT_EQ(resolved["resolution"], "Refunded the customer in cash");
  EXPECT_EQ(resolved["resolved_at"], iso(now()));
  EXPECT_FALSE(store->hasUnsyncedWork());
  EXPECT_EQ(store->availableStock(pane), 14);

  EXPECT_EQ(outcomeOf(store->retryRejectedSale(resolved)),
            stateError("Only definitively rejected sales may be retried."));
}

// With the till locked, both rejected-sale actions return kOnlineRequired and the sale keeps its
// state.
TEST_F(RejectedWorkTest, RejectedSaleActionsNeedTheConnection) {
  const Json sale = queueSale(2);
  server.script("POST", "/api/sales/provisional", {refusal(422, "Bad payment.")});
  await(store->refresh());
  ASSERT_EQ(stateOf(sale), "needs attention");
  store->locked = true;

  EXPECT_EQ(outcomeOf(store->resolveRejectedSale(sale, "Paid back")), kOnlineRequired);
  EXPECT_EQ(outcomeOf(store->retryRejectedSale(sale)), kOnlineRequired);
  EXPECT_EQ(stateOf(sale), "needs attention");
}

}  // namespace
}  // namespace qb::test
