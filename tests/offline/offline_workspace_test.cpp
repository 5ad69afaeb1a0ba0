/*
 * Tests OfflineWorkspace, which keeps one business user's offline snapshot, draft and active
 * identity as JSON documents in the local store, keyed by origin, business id and user id. apply
 * takes a sync answer and first checks that it belongs to this workspace and is well formed. It
 * then removes and upserts rows per collection, and writes the new snapshot before replacing the
 * one held in memory. A lease end on the user, compared with an injected clock, decides whether
 * restore and active report a usable workspace. WorkspaceTest runs on a real cache file, and
 * WorkspaceWriteOrderTest uses scripted documents that hold or fail writes, to observe how draft,
 * clear and snapshot writes are queued.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QRegularExpression>
#include <QTest>

#include "api/errors.h"
#include "offline/local_database_native.h"
#include "offline/offline_workspace.h"
#include "scripted_documents.h"
#include "support/await.h"
#include "support/temp_app_data.h"
#include "test_helpers.h"

namespace qb {
namespace {

using test::await;
using test::failureOf;

const QString kOrigin = QStringLiteral("https://shop.example");
const QString kScope = QStringLiteral("https://shop.example/corner-shop");
// Fixed start of the test clock; every lease below is set relative to it.
const QDateTime kNow(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
const QString kDifferentWorkspace =
    QStringLiteral("Sync response belongs to a different workspace.");

// The business id "12" and user id 5 match the answers that pull builds. Tests vary only the lease
// end.
AppUser shopUser(std::optional<QDateTime> offlineUntil) {
  AppUser user;
  user.id = 5;
  user.name = "Ama Owusu";
  user.email = "ama@shop.example";
  user.role = "cashier";
  user.businessId = "12";
  user.businessName = "Corner Shop";
  user.businessSlug = "corner-shop";
  user.offlineSalesAllowed = true;
  user.offlineUntil = offlineUntil;
  user.syncProtocol = 2;
  return user;
}

Json row(const Json& id, const std::string& name) { return Json{{"id", id}, {"name", name}}; }

// Writes versions only when given, so a test can send a collection that carries no version.
Json change(Json remove, Json upsert, std::optional<Json> versions = std::nullopt) {
  Json result{{"remove", std::move(remove)}, {"upsert", std::move(upsert)}};
  if (versions) result["versions"] = *versions;
  return result;
}

// The ids match shopUser, so apply accepts this answer unless a test overwrites them. total,
// unread_total and synced_at are copied into the snapshot.
Json pull(Json collections) {
  return Json{{"business_id", "12"}, {"user_id", 5},      {"collections", collections},
              {"total", 40},         {"unread_total", 2}, {"synced_at", "2024-03-01T09:59:00Z"}};
}

// The ids of the rows of `collection`, in stored order.
std::vector<std::string> ids(const OfflineWorkspace& workspace, const QString& collection) {
  std::vector<std::string> result;
  // dump keeps each id's JSON kind visible: a text id reads as "\"1\"" and a numeric one as 1.
  for (const Json& row : workspace.rows(collection)) result.push_back(row["id"].dump());
  return result;
}

// The documents table as a second connection sees it: key → JSON text.
std::map<std::string, std::string> fileDocuments() {
  SQLite::Database db(offlineCachePath().toStdString(), SQLite::OPEN_READONLY);
  SQLite::Statement query(db, "SELECT key, value FROM documents");
  std::map<std::string, std::string> documents;
  while (query.executeStep()) {
    documents[query.getColumn(0).getString()] = query.getColumn(1).getString();
  }
  return documents;
}

// A workspace on a real cache file in a temporary LOCALAPPDATA, with a clock the test sets.
class WorkspaceTest : public ::testing::Test {
 protected:
  // The lease ends one hour after the clock's start, so the workspace is usable until a test
  // advances the clock.
  void SetUp() override {
    documents = await(openLocalDatabase());
    workspace = open(shopUser(kNow.addSecs(3600)));
  }

  // Each call makes a new workspace over the same documents and clock, so a test can reopen the
  // cache as a later session or as another user.
  std::unique_ptr<OfflineWorkspace> open(AppUser user) {
    return std::make_unique<OfflineWorkspace>(documents, kOrigin, std::move(user), kScope, clock);
  }

  std::string snapshotKey() const {
    return OfflineWorkspace::snapshotDocument(workspace->workspaceKey()).toStdString();
  }
  std::string draftKey() const {
    return OfflineWorkspace::draftDocument(workspace->workspaceKey()).toStdString();
  }
  // The active document is keyed by the scope, not by the workspace key, so active can find it
  // before any user is known.
  std::string activeKey() const { return OfflineWorkspace::activeDocument(kScope).toStdString(); }

  // Products 1, 2 and 3 and one sale, each collection with a version.
  void seed() {
    // Products get a version object with one entry per row, and sales a single version string.
    // forgetProducts depends on that difference.
    await(workspace->apply(pull(Json{
        {"products",
         change(Json::array(), Json::array({row("1", "Rice"), row("2", "Oil"), row("3", "Soap")}),
                Json{{"1", 1}, {"2", 1}, {"3", 1}})},
        {"sales", change(Json::array(), Json::array({row(90, "S-90")}), Json("s1"))}})));
  }

  test::TempAppData appData;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(kNow);
  std::shared_ptr<LocalDocuments> documents;
  std::unique_ptr<OfflineWorkspace> workspace;
};

TEST_F(WorkspaceTest, KeyAndDocumentNames) {
  // The workspace key is a JSON array of origin, business id as text, and user id as a number.
  EXPECT_EQ(workspace->workspaceKey(), R"(["https://shop.example","12",5])");
  await(workspace->saveIdentity());
  await(workspace->saveDraft(Json{{"cart", Json::array()}}));
  seed();
  std::vector<std::string> keys;
  for (const auto& [key, value] : fileDocuments()) keys.push_back(key);
  // One document of each kind. The map sorts by key, which fixes the order compared here.
  EXPECT_EQ(keys, (std::vector<std::string>{"active:https://shop.example/corner-shop",
                                            R"(draft:["https://shop.example","12",5])",
                                            R"(snapshot:["https://shop.example","12",5])"}));
}

TEST_F(WorkspaceTest, AnAnswerForAnotherBusinessOrUserIsRefusedAndChangesNothing) {
  seed();
  const std::string memoryBefore = workspace->snapshot().dump();
  const std::string fileBefore = fileDocuments().at(snapshotKey());

  // This answer would remove every product, so a case that was wrongly accepted would show up in
  // the comparisons below.
  const Json wipe{{"products", change(Json::array({"1", "2", "3"}), Json::array())}};
  struct Case {
    const char* name;
    Json businessId;
    Json userId;
  };
  // Matching is strict about JSON kinds: the business id must be the text "12" and the user id the
  // number 5. A numeric 12 or the text "5" is refused like a different business.
  const std::vector<Case> cases = {
      {"business id as a number", 12, 5}, {"another business", "13", 5},
      {"no business id", nullptr, 5},     {"user id as text", "12", "5"},
      {"another user", "12", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer = pull(wipe);
    answer["business_id"] = c.businessId;
    answer["user_id"] = c.userId;
    EXPECT_EQ(failureOf<StateError>([&] { await(workspace->apply(answer)); }), kDifferentWorkspace);
    // After a refusal, neither the snapshot in memory nor the stored one has changed.
    EXPECT_EQ(workspace->snapshot().dump(), memoryBefore);
    EXPECT_EQ(fileDocuments().at(snapshotKey()), fileBefore);
  }
}

TEST_F(WorkspaceTest, ApplyRemovesThenUpsertsAndKeepsTheRestOfTheSnapshot) {
  // A snapshot with a key of its own, as an older program might have left it.
  await(documents->write(
      QString::fromStdString(snapshotKey()),
      Json{{"collections",
            {{"products",
              {{"1", row("1", "Rice")}, {"2", row("2", "Oil")}, {"7", row("7", "Old sugar")}}},
             {"sales", {{"90", row(90, "S-90")}}}}},
           {"versions", {{"products", "p1"}, {"sales", "s1"}}},
           {"kept", "as it was"}}));
  // restore returns true because a snapshot exists and the lease is still running.
  ASSERT_TRUE(await(workspace->restore()));

  Json answer = pull(Json{
      {"products",
       change(Json::array({2, "1"}),
              Json::array({row(7, "Sugar"), row("9", "Salt"), row("1", "Rice 5kg")}), Json("p2"))},
      {"customers", change(Json::array(), Json::array({row("c1", "Kofi")}))}});
  // With unread_total left out of the answer, the snapshot ends up with no value for it.
  answer.erase("unread_total");
  await(workspace->apply(answer));

  // 2 is gone; 7 (sent as a number) replaced the row stored under "7" in place; 9 is new;
  // 1 was removed and sent again, so it comes last.
  EXPECT_EQ(ids(*workspace, "products"), (std::vector<std::string>{"7", R"("9")", R"("1")"}));
  EXPECT_EQ(workspace->rows("products")[0]["name"], "Sugar");
  EXPECT_EQ(workspace->rows("products")[2]["name"], "Rice 5kg");
  EXPECT_EQ(ids(*workspace, "sales"), (std::vector<std::string>{"90"}));
  EXPECT_EQ(ids(*workspace, "customers"), (std::vector<std::string>{R"("c1")"}));
  EXPECT_TRUE(workspace->rows("estimates").empty());

  // Sales were not in the answer: rows kept, version dropped so the next pull asks afresh.
  EXPECT_EQ(workspace->versions(), (Json{{"products", "p2"}, {"customers", nullptr}}));
  const Json& snapshot = workspace->snapshot();
  // Top-level keys the answer does not touch, such as kept, survive apply.
  EXPECT_EQ(snapshot["kept"], "as it was");
  EXPECT_EQ(snapshot["total"], 40);
  EXPECT_TRUE(snapshot["unread_total"].is_null());
  EXPECT_EQ(snapshot["synced_at"], "2024-03-01T09:59:00Z");

  // What is in memory is what was written.
  EXPECT_EQ(fileDocuments().at(snapshotKey()), snapshot.dump());
}

TEST_F(WorkspaceTest, AMalformedAnswerFailsBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    Json collections;
  };
  // Every case fails with the same StateError before anything is written.
  const std::vector<Case> cases = {
      {"no upsert", Json{{"products", {{"remove", Json::array()}}}}},
      {"no remove", Json{{"products", {{"upsert", Json::array()}}}}},
      {"remove not a list", Json{{"products", {{"remove", "1"}, {"upsert", Json::array()}}}}},
      {"row without id", Json{{"products", change(Json::array(), Json::array({{{"name", "x"}}}))}}},
      {"collections not an object", Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid collection first: nothing of it may land either.
    Json collections = c.collections;
    if (collections.is_object()) {
      // Each malformed collection is merged over a valid sales change, so a partial apply would
      // leave the sales row behind.
      collections = Json{{"sales", change(Json::array(), Json::array({row(1, "S-1")}))}};
      collections.update(c.collections);
    }
    EXPECT_EQ(failureOf<StateError>([&] { await(workspace->apply(pull(collections))); }),
              "Sync response is malformed.");
    // Neither memory nor the file gains a snapshot.
    EXPECT_EQ(workspace->snapshot(), Json::object());
    EXPECT_FALSE(fileDocuments().count(snapshotKey()));
  }
}

TEST_F(WorkspaceTest, LeaseValidityFollowsTheClock) {
  struct Case {
    const char* name;
    std::optional<QDateTime> offlineUntil;
    bool valid;
  };
  // The lease must end strictly after now: ending exactly now is not valid, and ending one
  // millisecond later is. An offset from UTC does not change the comparison.
  const std::vector<Case> cases = {
      {"no lease", std::nullopt, false},
      {"ended a second ago", kNow.addSecs(-1), false},
      {"ends now", kNow, false},
      {"ends in a millisecond", kNow.addMSecs(1), true},
      {"ends in a millisecond, written with an offset", kNow.addMSecs(1).toOffsetFromUtc(3 * 3600),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    workspace->setUser(shopUser(c.offlineUntil));
    EXPECT_EQ(workspace->leaseValid(), c.valid);
  }

  workspace->setUser(shopUser(kNow.addSecs(3600)));
  // After 3599 seconds the lease still runs; one more second ends it.
  clock->advance(3599);
  EXPECT_TRUE(workspace->leaseValid());
  clock->advance(1);
  EXPECT_FALSE(workspace->leaseValid());
}

TEST_F(WorkspaceTest, RestoreLoadsBothDocumentsAndReportsAUsableSnapshot) {
  // With nothing stored, restore returns false and both documents read as empty objects.
  EXPECT_FALSE(await(workspace->restore()));
  EXPECT_EQ(workspace->snapshot(), Json::object());
  EXPECT_EQ(workspace->draft(), Json::object());

  seed();
  await(workspace->saveDraft(Json{{"cart", Json::array({{{"quantity", 1}}})}}));
  // The second draft replaces the first as a whole, with nothing merged from it.
  await(workspace->saveDraft(Json{{"cart", Json::array()}, {"customer", "Kofi"}}));

  auto reopened = open(shopUser(kNow.addSecs(60)));
  EXPECT_TRUE(await(reopened->restore()));
  EXPECT_EQ(reopened->snapshot(), workspace->snapshot());
  EXPECT_EQ(reopened->draft(), (Json{{"cart", Json::array()}, {"customer", "Kofi"}}));

  // A lease that ran out: the documents are still loaded, but the snapshot is not usable.
  auto expired = open(shopUser(kNow.addSecs(-60)));
  // restore still loads both documents but returns false, because this lease ended a minute before
  // now.
  EXPECT_FALSE(await(expired->restore()));
  EXPECT_EQ(ids(*expired, "products"), ids(*workspace, "products"));
  EXPECT_EQ(expired->draft()["customer"], "Kofi");

  // Another user of the same business has a cache of its own.
  AppUser colleague = shopUser(kNow.addSecs(60));
  colleague.id = 6;
  auto other = open(colleague);
  // User id 6 gives a different workspace key, so none of user 5's documents are seen.
  EXPECT_FALSE(await(other->restore()));
  EXPECT_EQ(other->snapshot(), Json::object());
}

TEST_F(WorkspaceTest, ASavedIdentityIsActiveWhileItsLeaseRuns) {
  // Before saveIdentity, nothing is active for this scope.
  EXPECT_EQ(await(OfflineWorkspace::active(documents, kScope, clock)), std::nullopt);

  await(workspace->saveIdentity());
  const std::optional<AppUser> restored = await(OfflineWorkspace::active(documents, kScope, clock));
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(*restored, workspace->user());
  // Another scope under the same origin has no active identity.
  EXPECT_EQ(await(OfflineWorkspace::active(documents, kOrigin + "/other-shop", clock)),
            std::nullopt);

  // active reads the clock: at exactly the lease end it reports nothing.
  clock->advance(3600);  // the lease ends exactly now
  EXPECT_EQ(await(OfflineWorkspace::active(documents, kScope, clock)), std::nullopt);

  AppUser withoutBusiness = shopUser(kNow.addDays(30));
  withoutBusiness.businessId.clear();
  workspace->setUser(withoutBusiness);
  await(workspace->saveIdentity());
  // An identity without a business id is not reported as active, even though its lease still runs.
  EXPECT_EQ(await(OfflineWorkspace::active(documents, kScope, clock)), std::nullopt);
}

TEST_F(WorkspaceTest, LockForgetsTheIdentityAndClearForgetsEverything) {
  await(workspace->saveIdentity());
  await(workspace->saveDraft(Json{{"customer", "Kofi"}}));
  seed();

  // lock removes only the active identity. The snapshot and draft stay, which is why two documents
  // remain and another workspace can still restore.
  await(workspace->lock());
  EXPECT_EQ(await(OfflineWorkspace::active(documents, kScope, clock)), std::nullopt);
  EXPECT_EQ(fileDocuments().size(), 2u);
  auto reopened = open(shopUser(kNow.addSecs(60)));
  EXPECT_TRUE(await(reopened->restore()));

  await(workspace->saveIdentity());
  // clear removes the active identity and every document of this workspace, so the file is left
  // empty.
  await(workspace->clear());
  EXPECT_TRUE(fileDocuments().empty());
  EXPECT_FALSE(await(reopened->restore()));
  EXPECT_EQ(reopened->draft(), Json::object());
}

TEST_F(WorkspaceTest, ForgetProductsDropsTheirRowsAndVersions) {
  seed();
  // Unknown ids are ignored, and the forgotten ids also leave the per-row products version.
  await(workspace->forgetProducts({"2", "3", "unknown"}));
  EXPECT_EQ(ids(*workspace, "products"), (std::vector<std::string>{R"("1")"}));
  EXPECT_EQ(ids(*workspace, "sales"), (std::vector<std::string>{"90"}));
  EXPECT_EQ(workspace->versions(), (Json{{"products", {{"1", 1}}}, {"sales", "s1"}}));
  EXPECT_EQ(fileDocuments().at(snapshotKey()), workspace->snapshot().dump());

  // A products version that is not an object is left as it is.
  await(
      workspace->apply(pull(Json{{"products", change(Json::array(), Json::array(), Json("p9"))}})));
  await(workspace->forgetProducts({"1"}));
  EXPECT_TRUE(workspace->rows("products").empty());
  EXPECT_EQ(workspace->versions(), (Json{{"products", "p9"}}));
}

TEST(OperationIdTest, ThirtyTwoLowerCaseHexDigitsAndNeverTheSame) {
  // 200 ids, each 32 lowercase hex digits and all distinct.
  const QRegularExpression form("^[0-9a-f]{32}$");
  QSet<QString> seen;
  for (int i = 0; i < 200; ++i) {
    const QString id = operationId();
    EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200);
}

// The order of writes, seen through documents that hold and fail writes on demand.
class WorkspaceWriteOrderTest : public ::testing::Test {
 protected:
  // ScriptedDocuments can hold writes, fail them by tag or by key, and log each step.
  std::shared_ptr<test::ScriptedDocuments> documents = std::make_shared<test::ScriptedDocuments>();
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(kNow);
  // Members are initialised in declaration order: documents and clock exist before the workspace
  // that takes them, and the keys are read after it.
  OfflineWorkspace workspace{documents, kOrigin, shopUser(kNow.addSecs(3600)), kScope, clock};
  QString draftKey = OfflineWorkspace::draftDocument(workspace.workspaceKey());
  QString snapshotKey = OfflineWorkspace::snapshotDocument(workspace.workspaceKey());
  QString ledgerKey = OfflineWorkspace::ledgerDocument(workspace.workspaceKey());
};

TEST_F(WorkspaceWriteOrderTest, DraftSavesAreWrittenInIssueOrderEvenWhenTheFirstFails) {
  documents->holdWrites = true;
  documents->failingTags = {"first"};
  // Both tasks start without being awaited. The first write reaches the store and is held there.
  QCoro::Task<void> first = workspace.saveDraft(Json{{"tag", "first"}});
  QCoro::Task<void> second = workspace.saveDraft(Json{{"tag", "second"}});
  // The in-memory draft is the latest one at once, before any write finished.
  EXPECT_EQ(workspace.draft(), (Json{{"tag", "second"}}));

  // Wait until the first write is held, then run pending events. The log shows that the second
  // write has still not started.
  ASSERT_TRUE(QTest::qWaitFor([&] { return documents->heldWrites() >= 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(documents->log, QStringList{"write first"});

  documents->holdWrites = false;
  // Turning holdWrites off lets the second write pass, and the released first write fails because
  // of its tag.
  documents->releaseOne();
  EXPECT_EQ(failureOf<StateError>([&] { await(std::move(first)); }),
            test::ScriptedDocuments::failureMessage());
  // The second save still completes after the first one failed.
  EXPECT_NO_THROW(await(std::move(second)));
  EXPECT_EQ(documents->log,
            (QStringList{"write first", "failed first", "write second", "stored second"}));
  EXPECT_EQ(documents->stored.value(draftKey), (Json{{"tag", "second"}}));

  // A failed write does not stop the next one.
  documents->failingTags = {"third"};
  EXPECT_EQ(failureOf<StateError>([&] {
              await(workspace.saveDraft(Json{{"tag", "third"}}));
            }),
            test::ScriptedDocuments::failureMessage());
  // The in-memory draft still follows the save whose write failed.
  EXPECT_EQ(workspace.draft(), (Json{{"tag", "third"}}));
  EXPECT_NO_THROW(await(workspace.saveDraft(Json{{"tag", "fourth"}})));
  EXPECT_EQ(documents->stored.value(draftKey), (Json{{"tag", "fourth"}}));
}

TEST_F(WorkspaceWriteOrderTest, ClearWaitsForTheDraftWritesIssuedBeforeIt) {
  documents->holdWrites = true;
  QCoro::Task<void> saving = workspace.saveDraft(Json{{"tag", "cart"}});
  // clear is issued while the draft write is still held.
  QCoro::Task<void> clearing = workspace.clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return documents->heldWrites() >= 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(documents->log, QStringList{"write cart"});

  documents->releaseOne();
  await(std::move(saving));
  await(std::move(clearing));
  // clear's removals start only after the earlier draft write was stored. They run in the order
  // active, snapshot, draft, ledger.
  EXPECT_EQ(documents->log,
            (QStringList{"write cart", "stored cart", "remove active:" + kScope,
                         "remove " + snapshotKey, "remove " + draftKey, "remove " + ledgerKey}));
  EXPECT_TRUE(documents->stored.isEmpty());
}

TEST_F(WorkspaceWriteOrderTest, TheSnapshotChangesOnlyAfterItsWriteSucceeded) {
  // Every write of the snapshot key fails.
  documents->failingKeys = {snapshotKey};
  const Json answer =
      pull(Json{{"products", change(Json::array(), Json::array({row("1", "Rice")}))}});
  EXPECT_EQ(failureOf<StateError>([&] { await(workspace.apply(answer)); }),
            test::ScriptedDocuments::failureMessage());
  // After the failed write, memory still holds the empty snapshot and no versions.
  EXPECT_EQ(workspace.snapshot(), Json::object());
  EXPECT_TRUE(workspace.versions().empty());

  documents->failingKeys.clear();
  await(workspace.apply(answer));
  EXPECT_EQ(workspace.rows("products").size(), 1);
}

TEST_F(WorkspaceWriteOrderTest, SnapshotChangesIssuedTogetherBuildOnEachOther) {
  documents->holdWrites = true;
  QCoro::Task<void> applying = workspace.apply(
      pull(Json{{"products", change(Json::array(), Json::array({row("1", "Rice"), row("2", "Oil")}),
                                    Json("p1"))}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return documents->heldWrites() >= 1; }));
  documents->holdWrites = false;
  // forgetProducts is issued while apply's write is held, and the log shows it has not written
  // yet.
  QCoro::Task<void> forgetting = workspace.forgetProducts({"1"});
  QCoreApplication::processEvents();
  EXPECT_EQ(documents->log, QStringList{"write " + snapshotKey});

  documents->releaseOne();
  await(std::move(applying));
  await(std::move(forgetting));
  // forgetProducts works on apply's result, so row 1 is gone and row 2 is kept, and the stored
  // snapshot matches memory.
  EXPECT_EQ(ids(workspace, "products"), (std::vector<std::string>{R"("2")"}));
  EXPECT_EQ(documents->stored.value(snapshotKey), workspace.snapshot());
}

}  // namespace
}  // namespace qb
