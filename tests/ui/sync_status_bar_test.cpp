// The sync strip of an online workspace and its local work dialogs, over the real service
// client against the loopback server and an offline workspace on a real SQLite file.
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "models/display_text.h"
#include "models/formatting.h"
#include "store/store_fixture.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/sync_status_bar.h"

namespace qb::test {
namespace {

// Builds a scripted loopback reply with the given HTTP status and a JSON body whose only key is
// "error", carrying the message. The tests pass 409 so that the service refuses queued work and
// the store marks it "needs attention" with that message.
LoopbackReply refusal(int status, const char* message) {
  return LoopbackReply::json(status, QByteArray::fromStdString(Json{{"error", message}}.dump()));
}

// Opened offline with product 1 (10.00, 20 units) in a wide shell; the service answers the
// next pull.
class SyncStatusBarTest : public OnlineStoreTest {
 protected:
  // The order matters: the base fixture comes first, then the offline workspace holding product 1,
  // then `pane` read back from the listing. Next a pull answer is scripted, so the first sync has
  // a reply whether the shell or a test starts it. The shell is built last so it sees the restored
  // store, and 1100x760 gives it the wide layout.
  void SetUp() override {
    OnlineStoreTest::SetUp();
    openOffline(Json::array({productRow(1, "Pane", 10, 20)}));
    pane = *listed(1);
    servePull(pullAnswer(Json::array({productRow(1, "Pane", 10, 20)})));
    shell = std::make_unique<AppShell>(store.get(), [] {});
    shell->resize(1100, 760);
    shell->show();
    // Runs pending events once so the shell lays out and its strip shows the store's state before
    // any test reads it.
    QCoreApplication::processEvents();
  }

  // The shell goes first, so its widgets are destroyed while the store they point at still exists.
  void TearDown() override {
    shell.reset();
    OnlineStoreTest::TearDown();
  }

  // Looks the strip up by object name anywhere under the shell. It returns null if no such child
  // exists, which the first test checks before using it.
  SyncStatusBar* bar() const { return shell->findChild<SyncStatusBar*>("syncStatusBar"); }

  // A provisional sale queued offline, of `units` panes paid in cash.
  Json queueSale(int units) {
    // Puts one pane in the cart and sets that line to `units`. It then checks out offline, paying
    // cash of exactly 10.00 per unit (the pane's price), so 3 units pay 30.00. It returns the last
    // provisional sale, the one just queued.
    store->addToCart(pane);
    store->cart.back().quantity = units;
    auto sale = await(
        store->checkoutLive("Yaw", false, std::nullopt, Json::array({pay("cash", 10.0 * units)})));
    EXPECT_TRUE(sale.has_value());
    return store->provisionalSales.back();
  }

  // A queued sale the service refused on the next sync.
  Json rejectedSale() {
    // Queues 2 units, then scripts a 409 for the next provisional-sale upload and refreshes. The
    // sync uploads the queued sale and gets the refusal, so the first queued sale is expected to
    // be in "needs attention" with the refusal text kept.
    const Json sale = queueSale(2);
    server.script("POST", "/api/sales/provisional", {refusal(409, "Out of stock on the server.")});
    await(store->refresh());
    EXPECT_EQ(store->provisionalSales.at(0)["state"], "needs attention");
    return sale;
  }

  // An estimate draft the service refused.
  Json rejectedDraft() {
    // The estimate is created first and the refusal is scripted only afterwards. The helper then
    // waits on the store's refreshing flag instead of calling refresh, and expects exactly one
    // pending draft that the refusal left in "needs attention".
    store->addToCart(pane);
    const auto estimate = await(store->createEstimateLive("Efua"));
    EXPECT_TRUE(estimate.has_value());
    server.script("POST", "/api/estimates", {refusal(409, "Stock changed.")});
    spinUntil([&] { return !store->refreshing; });
    EXPECT_EQ(store->pendingDrafts.size(), 1u);
    EXPECT_EQ(store->pendingDrafts.at(0)["state"], "needs attention");
    return store->pendingDrafts.at(0);
  }

  // Finds a shell child by object name, defaulting to ProductFormDialog since each dialog looked
  // up here is one. It returns null while that dialog is not open.
  template <typename T = ProductFormDialog>
  T* dialog(const char* name) const {
    return shell->findChild<T*>(QString::fromLatin1(name));
  }

  // Clicks "Local drafts" and waits for the dialog.
  ProductFormDialog* openLocalWork() {
    // The button is looked up under the strip, not the whole shell. EXPECT rather than ASSERT lets
    // the helper return null, so the caller's ASSERT_TRUE is what stops the test.
    auto* button = bar()->findChild<QToolButton*>("localDrafts");
    EXPECT_TRUE(button && button->isVisible());
    if (!button) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    // Opening can take event-loop turns, so the helper spins until a dialog with that name exists.
    // It returns null if none appears before spinUntil gives up.
    spinUntil([&] { return dialog("localWorkDialog") != nullptr; });
    return dialog("localWorkDialog");
  }

  static QStringList entries(ProductFormDialog* shown, const char* part) {
    QStringList texts;
    // Collects the text of each label in the dialog with the given object name, in findChildren
    // order. The tests pass "entryTitle" or "entrySubtitle" to read the listed entries.
    for (auto* label : shown->findChildren<QLabel*>(QString::fromLatin1(part))) {
      texts << label->text();
    }
    return texts;
  }

  // Returns the action whose text matches exactly, from the menu of the tool button named `menu`.
  // It returns null when the button is absent, as for an entry offered no actions, when the button
  // has no menu, or when no action matches.
  static QAction* menuAction(ProductFormDialog* shown, const QString& menu, const char* text) {
    auto* button = shown->findChild<QToolButton*>(menu);
    if (!button || !button->menu()) return nullptr;
    for (QAction* action : button->menu()->actions()) {
      if (action->text() == QLatin1String(text)) return action;
    }
    return nullptr;
  }

  static bool closed(QPointer<ProductFormDialog>& shown) {
    // A dialog counts as closed once it is deleted (the QPointer goes null) or reports finished.
    // The null check comes first so a deleted dialog is never dereferenced. The result is whether
    // this happened before spinUntil gave up.
    return spinUntil([&] { return shown.isNull() || shown->isFinished(); });
  }

  // The product read back from the listing in SetUp; the helpers add it to the cart.
  Product pane;
  std::unique_ptr<AppShell> shell;
};

TEST_F(SyncStatusBarTest, StatusLineTellsSyncTimeQueuedWorkAndOfflineState) {
  ASSERT_NE(bar(), nullptr);
  // The expected time is built the same way the strip shows it: 10:00 UTC on 1 Mar 2024, converted
  // to local time. The startsWith check pins the date part, so the test expects a local zone in
  // which that instant still falls on 1 Mar.
  const QString synced =
      displayDateTime(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC).toLocalTime());
  EXPECT_TRUE(synced.startsWith("1 Mar 2024 ")) << synced.toStdString();
  // The fields are joined by bullets: business name, last sync, draft count, provisional-sale
  // count, and, while the store is offline, the offline note.
  EXPECT_EQ(bar()->statusText(), "Harbor Goods • Last sync: " + synced +
                                     " • 0 drafts • 0 provisional sales • Offline: browse "
                                     "inventory and prepare orders; sales are saved on this PC "
                                     "and checked at the next sync");
  // With nothing queued, the strip offers no local-work button.
  EXPECT_FALSE(bar()->localWorkOffered());

  // Where this PC may not take offline sales, the strip says new sales need the internet.
  store->locked = true;
  // The fields are set directly on the store, so listeners are notified by hand before the strip's
  // text is read.
  store->notifyListeners();
  EXPECT_TRUE(bar()->statusText().endsWith("; new sales need the internet"))
      << bar()->statusText().toStdString();
  store->locked = false;

  // A save error stands alone until a save succeeds.
  store->saveError = QStringLiteral("Local save failed.");
  store->notifyListeners();
  EXPECT_EQ(bar()->statusText(), "Local save failed.");
  // The error is cleared before the next step so the later comparisons see the normal line again.
  store->saveError.reset();

  // Two drafts and one cancelled sale: the cancelled sale is not counted, but is still work
  // the dialog shows.
  store->pendingDrafts = {Json{{"id", "a"}, {"state", "pending"}, {"payload", Json::object()}},
                          Json{{"id", "b"}, {"state", "needs attention"}}};
  // Drafts "a" and "b" both count whatever their state, while sale "c" is cancelled and left out,
  // giving "2 drafts • 0 provisional sales". Setting the store online removes the offline note
  // from the end of the line.
  store->provisionalSales = {Json{{"id", "c"}, {"state", "cancelled"}}};
  store->online = true;
  store->notifyListeners();
  EXPECT_EQ(bar()->statusText(),
            "Harbor Goods • Last sync: " + synced + " • 2 drafts • 0 provisional sales");
  EXPECT_TRUE(bar()->localWorkOffered());
  // One of each: the words agree with the counts.
  store->pendingDrafts.pop_back();
  store->provisionalSales.push_back(Json{{"id", "d"}, {"state", "pending"}});
  store->notifyListeners();
  EXPECT_EQ(bar()->statusText(),
            "Harbor Goods • Last sync: " + synced + " • 1 draft • 1 provisional sale");
  store->provisionalSales.pop_back();
  // With only the cancelled sale left, both counts read 0, yet local work is still offered.
  store->pendingDrafts.clear();
  store->notifyListeners();
  EXPECT_TRUE(bar()->localWorkOffered()) << "a cancelled sale still opens the dialog";

  // Sync is offered again once a sync has ended.
  auto* sync = bar()->findChild<QPushButton*>("syncNow");
  // The sync button follows the `syncing` flag: disabled while it is set, enabled once it clears.
  store->syncing = true;
  store->notifyListeners();
  EXPECT_FALSE(sync->isEnabled());
  store->syncing = false;
  store->notifyListeners();
  EXPECT_TRUE(sync->isEnabled());
}

TEST_F(SyncStatusBarTest, WorkspaceThatNeverSyncedSaysSo) {
  // The shell holds the old store, so it is dropped before that store is disposed and replaced.
  // statusFor is then called without any shell, on a store that has restored nothing.
  shell.reset();
  store->dispose();
  store = makeStore();  // nothing restored
  EXPECT_EQ(SyncStatusBar::statusFor(*store),
            "Harbor Goods • Last sync: Not yet synced • 0 drafts • 0 provisional sales");
}

TEST_F(SyncStatusBarTest, SyncButtonRefreshesTheStore) {
  auto* sync = bar()->findChild<QPushButton*>("syncNow");
  // The click runs a refresh against the pull scripted in SetUp. Exactly one pull request is
  // expected, and the store comes back online, so the offline note leaves the line.
  QTest::mouseClick(sync, Qt::LeftButton);
  EXPECT_TRUE(spinUntil([&] { return store->online && !store->refreshing; }));
  EXPECT_EQ(server.requests("POST", "/api/sync/pull").size(), 1);
  EXPECT_EQ(bar()->statusText().contains("Offline"), false);
}

TEST_F(SyncStatusBarTest, DialogListsTheCartSalesAndDrafts) {
  // Queues a 3-unit sale paid 30.00, then adds one more pane, so the cart holds one line while the
  // dialog is open.
  queueSale(3);
  store->addToCart(pane);
  QPointer<ProductFormDialog> shown = openLocalWork();
  ASSERT_TRUE(shown);
  const QStringList texts = [&] {
    QStringList all;
    // Gathers every label text in the dialog, so the explanatory paragraph is found wherever it
    // sits.
    for (auto* label : shown->findChildren<QLabel*>()) all << label->text();
    return all;
  }();
  // Offline with a valid lease this till takes provisional sales, and the dialog says so.
  ASSERT_TRUE(store->canQueueOfflineSale());
  // The paragraph opens with the cart line count: one, from the addToCart above.
  EXPECT_TRUE(texts.contains(
      "1 cart lines. Without internet, new sales are saved on this PC as provisional sales and "
      "checked by the server at the next sync. Sync or resolve local work before signing out."))
      << texts.join('|').toStdString();
  const Json& sale = store->provisionalSales.at(0);
  EXPECT_EQ(entries(shown, "entryTitle"),
            QStringList{QString::fromStdString(sale["label"].get<std::string>()) + " — pending"});
  EXPECT_EQ(entries(shown, "entrySubtitle"),
            QStringList{isolatedName("Yaw") + " • " + money(30) + "\nRecorded payments: cash: " +
                        money(30) + "\nAwaiting server stock check. Not a confirmed invoice."});
  EXPECT_EQ(shown->findChildren<QToolButton*>(QRegularExpression("^saleMenu-")).size(), 0)
      << "a pending sale has no actions";

  QTest::mouseClick(shown->findChild<QPushButton*>("close"), Qt::LeftButton);
  EXPECT_TRUE(closed(shown));
}

TEST_F(SyncStatusBarTest, RejectedSaleIsResolvedThroughTheResolutionDialog) {
  const Json sale = rejectedSale();
  // Each entry's action menu is named after the entry's id, so this sale's menu is "saleMenu-"
  // plus its id.
  const QString menu = "saleMenu-" + QString::fromStdString(sale["id"].get<std::string>());

  // No actions while the store cannot write online.
  store->online = false;
  QPointer<ProductFormDialog> shown = openLocalWork();
  ASSERT_TRUE(shown);
  // Offline, the rejected sale is still listed with the service's refusal text, but it has no
  // menu.
  EXPECT_EQ(shown->findChild<QToolButton*>(menu), nullptr);
  EXPECT_TRUE(entries(shown, "entrySubtitle").at(0).endsWith("Out of stock on the server."));
  shown->dismiss();
  ASSERT_TRUE(closed(shown));
  // Waits until the old dialog has left the shell, so the next openLocalWork finds the new dialog
  // rather than the closing one.
  spinUntil([&] { return dialog("localWorkDialog") == nullptr; });
  store->online = true;

  shown = openLocalWork();
  ASSERT_TRUE(shown);
  // Back online, the rejected sale's menu offers both recording a resolution and retrying
  // unchanged.
  QAction* resolve = menuAction(shown, menu, "Record resolution / cancel");
  ASSERT_NE(resolve, nullptr);
  EXPECT_NE(menuAction(shown, menu, "Retry unchanged sale"), nullptr);

  // Dismissing the resolution dialog changes nothing.
  resolve->trigger();
  ASSERT_TRUE(spinUntil([&] { return dialog("saleResolutionDialog") != nullptr; }));
  QPointer<ProductFormDialog> resolution = dialog("saleResolutionDialog");
  EXPECT_EQ(resolution->title(), "Resolve rejected provisional sale");
  // keepSale closes only the resolution dialog. The sale stays in "needs attention" and the
  // local-work dialog stays open.
  QTest::mouseClick(resolution->findChild<QPushButton*>("keepSale"), Qt::LeftButton);
  ASSERT_TRUE(closed(resolution));
  spinUntil([&] { return dialog("saleResolutionDialog") == nullptr; });
  EXPECT_EQ(store->provisionalSales.at(0)["state"], "needs attention");
  ASSERT_TRUE(shown && !shown->isFinished());

  resolve->trigger();
  ASSERT_TRUE(spinUntil([&] { return dialog("saleResolutionDialog") != nullptr; }));
  resolution = dialog("saleResolutionDialog");
  auto* note = resolution->findChild<QPlainTextEdit*>("resolutionNote");
  auto* reconciled = resolution->findChild<QCheckBox*>("reconciled");
  auto* record = resolution->findChild<QPushButton*>("recordCancellation");
  // Both a note and the tick are needed.
  EXPECT_FALSE(record->isEnabled());
  note->setPlainText("   ");
  reconciled->setChecked(true);
  EXPECT_FALSE(record->isEnabled());
  note->setPlainText("  Refunded in cash, receipt 17 ");
  reconciled->setChecked(false);
  EXPECT_FALSE(record->isEnabled());
  reconciled->setChecked(true);
  ASSERT_TRUE(record->isEnabled());
  // Recording also closes the local-work dialog. The sale turns cancelled, with the note stored
  // without its leading and trailing spaces.
  QTest::mouseClick(record, Qt::LeftButton);

  EXPECT_TRUE(closed(shown));
  ASSERT_TRUE(spinUntil([&] { return store->provisionalSales.at(0)["state"] == "cancelled"; }));
  EXPECT_EQ(store->provisionalSales.at(0)["resolution"], "Refunded in cash, receipt 17");
}

TEST_F(SyncStatusBarTest, RejectedDraftMovesToTheCartOnlyWhenTheCartIsEmpty) {
  const Json draft = rejectedDraft();
  const QString menu = "draftMenu-" + QString::fromStdString(draft["id"].get<std::string>());
  // A pane is put in the cart first, so moving the draft meets a cart that is not empty.
  store->addToCart(pane);

  QPointer<ProductFormDialog> shown = openLocalWork();
  ASSERT_TRUE(shown);
  EXPECT_EQ(entries(shown, "entryTitle"), QStringList{isolatedName("Efua") + " — needs attention"});
  // A rejected draft's subtitle is the service's refusal message alone.
  EXPECT_EQ(entries(shown, "entrySubtitle"), QStringList{"Stock changed."});
  QAction* review = menuAction(shown, menu, "Move to cart for review");
  ASSERT_NE(review, nullptr);
  review->trigger();
  // The refused move is reported as a notice on the shell. The draft stays pending and the dialog
  // stays open.
  ASSERT_TRUE(spinUntil([&] { return Notice::current(shell.get()) != nullptr; }));
  EXPECT_EQ(Notice::current(shell.get())->text(),
            "Bad state: Save or clear the current cart first.");
  EXPECT_TRUE(shown && !shown->isFinished()) << "the dialog stays after a failure";
  EXPECT_EQ(store->pendingDrafts.size(), 1u);

  // Once the cart is cleared, the same action succeeds: the draft leaves the pending list, its
  // customer becomes the store's customer, and the store's page index becomes 1.
  store->clearCart();
  review->trigger();
  EXPECT_TRUE(closed(shown));
  EXPECT_TRUE(spinUntil([&] { return store->pendingDrafts.empty(); }));
  EXPECT_EQ(store->customerName, "Efua");
  EXPECT_EQ(store->pageIndex, 1);
}

TEST_F(SyncStatusBarTest, RejectedDraftIsDiscardedOnlyAfterConfirmation) {
  const Json draft = rejectedDraft();
  store->clearCart();
  const QString menu = "draftMenu-" + QString::fromStdString(draft["id"].get<std::string>());
  QPointer<ProductFormDialog> shown = openLocalWork();
  ASSERT_TRUE(shown);
  QAction* discard = menuAction(shown, menu, "Discard rejected draft");
  ASSERT_NE(discard, nullptr);

  // Each pass triggers discard and answers the confirmation with one button. "keep" runs first, so
  // the draft survives for the "discard" pass.
  struct Answer {
    const char* button;
    bool discarded;
  };
  for (const Answer& answer : {Answer{"keep", false}, Answer{"discard", true}}) {
    SCOPED_TRACE(answer.button);
    discard->trigger();
    ASSERT_TRUE(spinUntil([&] { return dialog("discardDraftDialog") != nullptr; }));
    QPointer<ProductFormDialog> confirm = dialog("discardDraftDialog");
    EXPECT_EQ(confirm->title(), "Discard this rejected draft?");
    QTest::mouseClick(confirm->findChild<QPushButton*>(answer.button), Qt::LeftButton);
    ASSERT_TRUE(closed(confirm));
    spinUntil([&] { return dialog("discardDraftDialog") == nullptr; });
    if (answer.discarded) {
      EXPECT_TRUE(closed(shown));
      EXPECT_TRUE(spinUntil([&] { return store->pendingDrafts.empty(); }));
    } else {
      // Nothing is awaited after "keep", so a short wait lets any stray change show before the
      // draft and dialog are checked.
      QTest::qWait(20);
      EXPECT_EQ(store->pendingDrafts.size(), 1u);
      EXPECT_TRUE(shown && !shown->isFinished());
    }
  }
  EXPECT_TRUE(store->cart.empty()) << "discarding puts nothing into the cart";
}

}  // namespace
}  // namespace qb::test
