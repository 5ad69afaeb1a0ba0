// The online workspace's root over the real service running in this process: its client,
// its offline cache in a real SQLite file under a temporary LOCALAPPDATA, and its screens.
#include "ui/online/tallyharbor_app.h"

#include <gtest/gtest.h>

#include <map>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "api/api_client.h"
#include "api/errors.h"
#include "models/formatting.h"
#include "offline/local_database_native.h"
#include "offline/offline_workspace.h"
#include "platform/secure_storage.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "support/running_service.h"
#include "support/temp_app_data.h"
#include "ui/common/amount_field.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/resources.h"
#include "ui/online/login_page.h"
#include "ui/online/onboarding_page.h"
#include "ui/online/startup_page.h"
#include "ui/reports_settings/credit_ledger_view.h"
#include "ui/reports_settings/end_of_day_panel.h"
#include "ui/reports_settings/reports_page.h"
#include "ui/selling/purchase_catalogue_model.h"
#include "ui/selling/purchase_page.h"
#include "ui/selling/recent_sales_card.h"
#include "ui/selling/sales_page.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/sync_status_bar.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using Screen = TallyHarborApp::Screen;

// The default limit for waitFor. The waits here go through a real service and real disk writes.
constexpr int kWaitMs = 20000;
const QString kPassword = QStringLiteral("correct horse battery");

// On a timeout this returns false instead of failing, so each caller chooses ASSERT or EXPECT and
// can add its own message.
bool waitFor(const std::function<bool()>& done, int ms = kWaitMs) {
  return QTest::qWaitFor(done, ms);
}

// Select-all followed by Backspace clears whatever the field held, so the new text replaces the
// old instead of being appended. On an empty field it changes nothing.
void type(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

// Members are destroyed in reverse order. The app goes first and appData goes last, and the clock
// is built before the service that takes it.
class OnlineAppTest : public ::testing::Test {
 protected:
  void SetUp() override { initUiResources(); }

  void TearDown() override {
    // The root is released before the service, storage and temporary app data it uses are
    // destroyed.
    app.reset();
    // Lets the retired stores and workspaces go before the folders do.
    QCoreApplication::processEvents();
  }

  // The options are read from the fixture's fields at each open(). A test that changes liveSync or
  // backgroundAfter must do so before it opens the root.
  TallyHarborApp::Options options() const {
    TallyHarborApp::Options result;
    result.baseUrl = service.apiBase();
    result.secureStorage = storage;
    result.clock = clock;
    result.liveSyncInterval = liveSync;
    result.backgroundAfter = backgroundAfter;
    result.printService = printer;
    // The short retry step keeps failed requests against a stopped service quick. The 10 s
    // timeouts stay well inside kWaitMs.
    result.configureClient = [](ApiClient& client) {
      client.readTimeout = 10s;
      client.writeTimeout = 10s;
      client.retryStep = 5ms;
    };
    return result;
  }

  // Opens the root (a new start of the program on this PC) and waits until its start-up
  // has ended.
  TallyHarborApp& open() {
    // Closing first lets any pending draft write finish, so each open() starts a fresh root over
    // the same storage, cache file, clock and service.
    closeApp();
    QCoreApplication::processEvents();
    app = std::make_unique<TallyHarborApp>(options());
    app->resize(1280, 800);
    app->show();
    // This is an EXPECT, so the root is still returned when start-up does not end in time, and the
    // test goes on to its own checks.
    EXPECT_TRUE(waitFor([&] { return !app->restoring(); }));
    return *app;
  }

  // A business made through another PC's client; `email` may already own one.
  void signUpElsewhere(const char* business,
                       const QString& email = QStringLiteral("kofi@harbor.example")) {
    // The other client has its own in-memory secure storage, so its session never touches this
    // PC's storage.
    ApiClient other(service.apiBase(), nullptr, std::make_shared<InMemorySecureStorage>());
    other.retryStep = 5ms;
    await(other.signup(Json{{"business_name", business},
                            {"name", "Kofi Mensah"},
                            {"email", email.toStdString()},
                            {"phone", "020 000 0000"},
                            {"password", kPassword.toStdString()}}));
  }

  // Signs in on this PC through the sign-in screen.
  void signInThroughScreen(const QString& email = QStringLiteral("kofi@harbor.example")) {
    // These ASSERTs only leave this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test.
    ASSERT_TRUE(waitFor([&] { return app->loginPage() && app->loginPage()->isVisible(); }));
    LoginPage* page = app->loginPage();
    type(page->emailField(), email);
    type(page->passwordField(), kPassword);
    QTest::keyClick(page->passwordField(), Qt::Key_Return);
    // On failure the message appends the sign-in page's error text, or an empty string when it has
    // none.
    ASSERT_TRUE(waitFor([&] { return app->screen() == Screen::Shell && app->shell(); }))
        << (page ? page->error().value_or("").toStdString() : "");
  }

  void addProduct(const char* name, double price, int stock) {
    // The sku is sent as an empty string and the capacity is fixed at 100. Only the name, price
    // and stock vary between calls.
    await(app->store()->createProduct(Json{{"sku", ""},
                                           {"name", name},
                                           {"category", "Glass"},
                                           {"selling_price", price},
                                           {"stock_quantity", stock},
                                           {"stock_capacity", 100}}));
  }

  // The cache documents of the signed-in user: identity, snapshot and draft.
  struct CacheNames {
    QString active, snapshot, draft;
  };
  CacheNames cacheNames() const {
    // The snapshot and draft names come from a key built from the root's origin and the signed-in
    // user. The identity document is named from the client's cache scope.
    const QString key = OfflineWorkspace::workspaceKeyFor(app->origin(), app->store()->user);
    return {OfflineWorkspace::activeDocument(app->client()->cacheScope()),
            OfflineWorkspace::snapshotDocument(key), OfflineWorkspace::draftDocument(key)};
  }
  // Each call opens the SQLite cache file anew and closes it again, so the answer reflects what is
  // on disk at that moment.
  static bool stored(const QString& name) {
    auto documents = await(openSqliteDocuments(offlineCachePath()));
    const bool found = await(documents->read(name)).has_value();
    await(documents->close());
    return found;
  }

  // Signs up elsewhere, signs in here, adds a product and leaves the program (its cache and
  // session stay on this PC).
  void preparedPc() {
    // Two opens happen around these steps. When the helper returns, the session, identity,
    // snapshot and the one product are all stored, and no root is open.
    signUpElsewhere("Harbor Goods");
    open();
    ASSERT_NO_FATAL_FAILURE(signInThroughScreen());
    addProduct("Pane", 10, 20);
    await(app->store()->refresh());
    closeApp();
  }

  // Closes the root as the program's exit does; the cart draft saved after the last
  // notification is on disk first, as it is when a process ends.
  void closeApp() {
    // The draft writes are waited on only when a workspace exists, for example once signed in.
    if (app && app->workspace()) await(app->workspace()->waitForDraftWrites());
    app.reset();
    QCoreApplication::processEvents();
  }

  TempAppData appData;
  // The service and every root share this clock, so advancing it moves both the lease expiry and
  // the service's sense of today.
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(QDateTime::currentDateTimeUtc());
  RunningService service{clock};
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<RecordingPrintService> printer = std::make_shared<RecordingPrintService>();
  // One hour keeps the live-sync timer from firing during any wait here. Refreshes happen only
  // when a test asks for them or on a return to the foreground.
  std::chrono::milliseconds liveSync = std::chrono::hours(1);
  std::chrono::milliseconds backgroundAfter = std::chrono::minutes(1);
  std::unique_ptr<TallyHarborApp> app;
};

TEST_F(OnlineAppTest, NoStoredSessionShowsTheSignInWithoutMessage) {
  open();
  EXPECT_EQ(app->screen(), Screen::SignIn);
  EXPECT_FALSE(app->startupError().has_value());
  ASSERT_NE(app->loginPage(), nullptr);
  EXPECT_FALSE(app->loginPage()->error().has_value());
  EXPECT_EQ(QApplication::focusWidget(), app->loginPage()->emailField());
}

TEST_F(OnlineAppTest, AMissingKeychainIsNamedNotTheConnection) {
  // Secure storage is made to fail before the root opens. The start-up error names that failure,
  // with no mention of the connection.
  storage->setUnavailable(true);
  open();
  ASSERT_TRUE(app->startupError().has_value());
  EXPECT_EQ(*app->startupError(),
            "Could not open your workspace: Secure storage is unavailable: no keychain service.");
}

TEST_F(OnlineAppTest, ValidLeaseWithTheServiceStoppedOpensTheShellAtOnceOffline) {
  ASSERT_NO_FATAL_FAILURE(preparedPc());
  service.stop();

  // The lease is still valid and the cache holds a snapshot, so the shell opens from the cache
  // even though the service is down.
  open();
  ASSERT_EQ(app->screen(), Screen::Shell);
  ASSERT_NE(app->shell(), nullptr);
  EXPECT_TRUE(app->shell()->isVisible());
  StockStore* store = app->store();
  ASSERT_EQ(store->products.size(), 1u);
  EXPECT_EQ(store->products.front().name, "Pane");
  // The refresh on opening fails: the sync strip says the workspace is offline.
  ASSERT_TRUE(waitFor([&] { return !store->refreshing && store->syncError.has_value(); }));
  auto* bar = app->shell()->findChild<SyncStatusBar*>("syncStatusBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(bar->statusText().contains("Offline: browse inventory and prepare orders"))
      << bar->statusText().toStdString();
  // Offline with a valid lease, the store can still queue sales.
  EXPECT_TRUE(store->canQueueOfflineSale());
}

TEST_F(OnlineAppTest, ExpiredLeaseWithTheServiceStoppedShowsTryAgainWhichSignsInOnceItIsBack) {
  ASSERT_NO_FATAL_FAILURE(preparedPc());
  service.stop();
  // The clock advances in seconds: 73 * 3600 is 262800.
  clock->advance(73 * 3600);  // the 72-hour lease has run out

  open();
  ASSERT_EQ(app->screen(), Screen::Startup);
  StartupPage* page = app->startupPage();
  ASSERT_TRUE(page->showingError());
  EXPECT_FALSE(page->errorText().isEmpty());
  EXPECT_EQ(page->errorText(), *app->startupError());
  ASSERT_TRUE(page->retryButton()->isVisible());
  EXPECT_EQ(page->retryButton()->text(), "Try again");

  // Still stopped: the error stays.
  QTest::mouseClick(page->retryButton(), Qt::LeftButton);
  // Clicking retry starts the restore again, so the check waits for it to end before reading the
  // screen.
  ASSERT_TRUE(waitFor([&] { return !app->restoring(); }));
  EXPECT_EQ(app->screen(), Screen::Startup);
  EXPECT_TRUE(page->showingError());

  service.start();
  // With the service back, the same retry reaches the shell and its product.
  QTest::mouseClick(page->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return app->screen() == Screen::Shell && !app->restoring(); }));
  EXPECT_TRUE(app->store()->online);
  EXPECT_TRUE(app->store()->canWriteOnline());
  EXPECT_EQ(app->store()->products.size(), 1u);
}

TEST_F(OnlineAppTest, TwoBusinessesAreOfferedAndTheChosenOneIsSignedIn) {
  // Both sign-ups use the same default e-mail, so signing in with it returns two businesses to
  // choose from.
  signUpElsewhere("Harbor Goods");
  signUpElsewhere("Bay Hardware");
  open();
  LoginPage* page = app->loginPage();
  ASSERT_NE(page, nullptr);
  type(page->emailField(), "kofi@harbor.example");
  type(page->passwordField(), kPassword);
  QTest::mouseClick(page->findChild<QPushButton*>("signInButton"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return page->choosing(); }));
  QStringList slugs;
  for (const BusinessChoice& choice : page->choices()) slugs << choice.slug;
  ASSERT_EQ(slugs.size(), 2);
  EXPECT_TRUE(page->findChild<QWidget*>("loginChoices")->isVisible());
  // filter("bay") keeps the slugs that contain "bay", and value(0) gives an empty string when
  // there are none, so a missing slug shows up as a null button.
  auto* bay = page->findChild<QPushButton*>("business_" + slugs.filter("bay").value(0));
  ASSERT_NE(bay, nullptr);
  EXPECT_TRUE(bay->isVisible());
  EXPECT_EQ(bay->findChild<QLabel*>("choiceName")->text(), "Bay Hardware");
  // The address shown under a business is the root's display host, a slash, and the slug.
  EXPECT_EQ(bay->findChild<QLabel*>("choiceAddress")->text(),
            app->displayHost() + "/" + slugs.filter("bay").value(0));

  // "Use another account" goes back to the fields: the e-mail stays, the password goes.
  QTest::mouseClick(page->findChild<QPushButton*>("useAnotherAccountButton"), Qt::LeftButton);
  EXPECT_FALSE(page->choosing());
  EXPECT_EQ(page->emailField()->text(), "kofi@harbor.example");
  EXPECT_EQ(page->passwordField()->text(), "");
  EXPECT_EQ(QApplication::focusWidget(), page->passwordField());

  type(page->passwordField(), kPassword);
  QTest::keyClick(page->passwordField(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return page->choosing(); }));
  // The button is looked up again after the second sign-in instead of reusing the pointer found
  // earlier.
  bay = page->findChild<QPushButton*>("business_" + slugs.filter("bay").value(0));
  QTest::mouseClick(bay, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return app->screen() == Screen::Shell; }));
  EXPECT_EQ(app->store()->user.businessName, "Bay Hardware");
  EXPECT_EQ(app->client()->businessSlug(), slugs.filter("bay").value(0));

  // The next start reopens the chosen business.
  open();
  ASSERT_EQ(app->screen(), Screen::Shell);
  EXPECT_EQ(app->store()->user.businessName, "Bay Hardware");
}

TEST_F(OnlineAppTest, WrongPasswordShowsTheServiceMessageAndKeepsTheFields) {
  signUpElsewhere("Harbor Goods");
  open();
  LoginPage* page = app->loginPage();
  type(page->emailField(), "kofi@harbor.example");
  type(page->passwordField(), "not the password");
  QTest::keyClick(page->passwordField(), Qt::Key_Return);
  // The wait needs both conditions, so it ends only once the request has finished and an error has
  // been set.
  ASSERT_TRUE(waitFor([&] { return !page->busy() && page->error().has_value(); }));
  EXPECT_EQ(app->screen(), Screen::SignIn);
  EXPECT_EQ(page->emailField()->text(), "kofi@harbor.example");
  EXPECT_TRUE(page->findChild<QLabel*>("loginError")->isVisible());
  EXPECT_TRUE(page->emailField()->isEnabled());
}

TEST_F(OnlineAppTest, SignOutWithACartDoesNothingAndWithACleanStoreClearsThisPc) {
  signUpElsewhere("Harbor Goods");
  open();
  ASSERT_NO_FATAL_FAILURE(signInThroughScreen());
  addProduct("Pane", 10, 20);
  StockStore* store = app->store();
  await(store->refresh());
  const CacheNames names = cacheNames();
  ASSERT_TRUE(stored(names.active));
  ASSERT_TRUE(stored(names.snapshot));

  store->addToCart(store->products.front());
  // The draft is written before the sign-out, so the attempt below finds a non-empty cart in the
  // cache.
  await(store->persistDraft());
  ASSERT_TRUE(stored(names.draft));
  await(app->logout());
  // Sign-out is refused here: the same store stays, the shell stays, and the reason is given as
  // the start-up error.
  EXPECT_EQ(app->screen(), Screen::Shell);
  EXPECT_EQ(app->store(), store);
  EXPECT_EQ(app->startupError(), "Sync or resolve your local drafts before signing out.");
  EXPECT_TRUE(stored(names.active));
  EXPECT_TRUE(storage->entries().size() > 0);

  store->clearCart();
  // After the cart is emptied, the draft that is saved no longer blocks the sign-out.
  await(store->persistDraft());
  await(app->logout());
  EXPECT_EQ(app->screen(), Screen::SignIn);
  EXPECT_EQ(app->store(), nullptr);
  EXPECT_FALSE(stored(names.active));
  EXPECT_FALSE(stored(names.snapshot));
  EXPECT_FALSE(stored(names.draft));
  // Other entries may stay in storage. Only keys that start with the session-token prefix must be
  // gone.
  for (auto it = storage->entries().begin(); it != storage->entries().end(); ++it) {
    EXPECT_FALSE(it.key().startsWith("tally_harbor_session_token")) << it.key().toStdString();
  }
  // Nothing to reopen on the next start.
  open();
  EXPECT_EQ(app->screen(), Screen::SignIn);
}

TEST_F(OnlineAppTest, BackgroundStopsLiveSyncAndTheReturnRefreshesAtOnce) {
  // This is set before open() because the options are read when the root is built.
  backgroundAfter = 300ms;
  signUpElsewhere("Harbor Goods");
  open();
  ASSERT_NO_FATAL_FAILURE(signInThroughScreen());
  StockStore* store = app->store();
  ASSERT_NE(store->liveSyncTimer, nullptr);

  // The state change is delivered by calling the handler directly, with no real window switch.
  app->applicationStateChanged(Qt::ApplicationHidden);
  EXPECT_FALSE(app->foreground());
  EXPECT_EQ(store->liveSyncTimer, nullptr);

  // A product added on another PC meanwhile appears on return, long before the timer.
  {
    ApiClient other(service.apiBase(), nullptr, std::make_shared<InMemorySecureStorage>());
    other.retryStep = 5ms;
    await(other.signIn("kofi@harbor.example", kPassword));
    await(other.createProduct(Json{{"sku", ""},
                                   {"name", "Putty"},
                                   {"category", "Glass"},
                                   {"selling_price", 4},
                                   {"stock_quantity", 9},
                                   {"stock_capacity", 50}}));
  }
  app->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(app->foreground());
  ASSERT_NE(store->liveSyncTimer, nullptr);
  EXPECT_EQ(store->liveSyncTimer->interval(), std::chrono::milliseconds(liveSync).count());
  // This business had no products until the other client added one. A count of 1 means the return
  // to the foreground refreshed before the one-hour timer could.
  EXPECT_TRUE(waitFor([&] { return store->products.size() == 1u; }));

  // A moment behind another window is not the background; a long one is.
  app->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(app->foreground());
  EXPECT_NE(store->liveSyncTimer, nullptr);
  app->applicationStateChanged(Qt::ApplicationActive);
  // The 500 ms wait runs while active, which is longer than the 300 ms limit, yet the app stays in
  // the foreground. Only time spent inactive counts.
  QTest::qWait(500);
  EXPECT_TRUE(app->foreground());
  app->applicationStateChanged(Qt::ApplicationInactive);
  // Inactive for longer than backgroundAfter (300 ms), the app leaves the foreground, and the
  // timer is dropped.
  EXPECT_TRUE(waitFor([&] { return !app->foreground(); }));
  EXPECT_EQ(store->liveSyncTimer, nullptr);

  // Minimising the window is the background at once; restoring it brings sync back.
  app->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_NE(store->liveSyncTimer, nullptr);
  // Minimising goes through the real window state instead of applicationStateChanged.
  app->setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(waitFor([&] { return !app->foreground(); }));
  EXPECT_EQ(store->liveSyncTimer, nullptr);
  app->setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(waitFor([&] { return app->foreground(); }));
  EXPECT_NE(store->liveSyncTimer, nullptr);
}

}  // namespace
}  // namespace qb::test

namespace qb::test {
namespace {

// The purchase screen of the online shell.
struct Till {
  // A pointer to the fixture's root. It does not own the root and must not outlive it.
  TallyHarborApp* app;

  PurchasePage* page() const {
    // Events are processed after the page switch so that pageAt(1) returns the shown purchase
    // page. If that page is something else, the dynamic_cast gives null.
    app->store()->selectPage(1);
    QCoreApplication::processEvents();
    return dynamic_cast<PurchasePage*>(app->shell()->pageAt(1));
  }

  QString notice() const {
    NoticeBar* bar = Notice::current(app->shell());
    // A bar that is still current but dismissed counts as no notice. That is why sell() can
    // dismiss the earlier notice and then wait for a new one.
    return bar && !bar->dismissed() ? bar->text() : QString();
  }

  // Taps the product's card `units` times, pays in cash and confirms.
  void sell(const QString& name, int units, const char* cash) const {
    PurchasePage* purchase = page();
    ASSERT_NE(purchase, nullptr);
    StockStore* store = app->store();
    // The earlier notice is dismissed first, so the wait at the end of this method only succeeds
    // on this sale's own notice.
    if (NoticeBar* earlier = Notice::current(app->shell())) earlier->dismiss();
    for (int tap = 0; tap < units; ++tap) {
      QListView* view = purchase->catalogueView();
      PurchaseCatalogueModel* model = purchase->catalogueModel();
      int row = 0;
      while (row < model->rowCount() && model->productAt(row)->name != name) ++row;
      ASSERT_LT(row, model->rowCount()) << "no card for " << name.toStdString();
      // The click lands on the centre of the card's rectangle inside the viewport, which is where
      // QListView takes its mouse events.
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                        view->visualRect(model->index(row)).center());
      // Each tap waits for the cart to finish adding before the next one, so 2 units means two
      // separate additions.
      ASSERT_TRUE(waitFor([&] { return !store->addingToCart; }));
    }
    type(purchase->cashField(), QString::fromLatin1(cash));
    QTest::mouseClick(purchase->mainButton(), Qt::LeftButton);
    ProductFormDialog* confirm = nullptr;
    // The confirmation dialog is found by its object name anywhere under the window, since it is
    // not a child of the purchase page.
    ASSERT_TRUE(waitFor([&] {
      confirm = purchase->window()->findChild<ProductFormDialog*>("orderConfirmation");
      return confirm != nullptr;
    }));
    QTest::mouseClick(confirm->findChild<QPushButton*>("confirmOrder"), Qt::LeftButton);
    // The sale's notice says how it ended.
    ASSERT_TRUE(waitFor([&] { return !notice().isEmpty() && !store->savingSale; }));
  }
};

TEST_F(OnlineAppTest, WholeStorySignUpSellOnlineAndOfflineAndTheSyncBarUploads) {
  open();
  ASSERT_EQ(app->screen(), Screen::SignIn);
  QTest::mouseClick(app->loginPage()->findChild<QPushButton*>("createAccountButton"),
                    Qt::LeftButton);
  ASSERT_EQ(app->screen(), Screen::SignUp);
  OnboardingPage* signup = app->onboardingPage();
  ASSERT_TRUE(waitFor([&] { return signup->isVisible(); }));
  type(signup->field("business_name"), "Harbor Goods");
  type(signup->field("name"), "Kofi Mensah");
  type(signup->field("email"), "kofi@harbor.example");
  type(signup->field("phone"), "020 000 0000");
  type(signup->field("password"), kPassword);
  type(signup->field("confirm"), kPassword);
  QTest::keyClick(signup->field("confirm"), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return app->screen() == Screen::Shell && app->shell(); }))
      << (signup ? signup->error().value_or("").toStdString() : "");
  StockStore* store = app->store();
  EXPECT_EQ(store->user.businessName, "Harbor Goods");
  EXPECT_TRUE(store->isAdmin());
  ASSERT_NE(app->workspace(), nullptr);
  auto* bar = app->shell()->findChild<SyncStatusBar*>("syncStatusBar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());

  addProduct("Pane", 10, 20);
  addProduct("Putty", 4, 9);
  await(store->refresh());
  ASSERT_EQ(store->products.size(), 2u);

  Till till{app.get()};
  // Two panes at 10 each come to 20, paid with exactly 20 in cash.
  ASSERT_NO_FATAL_FAILURE(till.sell("Pane", 2, "20"));
  EXPECT_TRUE(till.notice().endsWith("completed successfully.")) << till.notice().toStdString();

  // The service goes away mid-session: the next sync gets no answer, and the till turns to
  // selling from this PC's cache.
  service.stop();
  auto* syncNow = bar->findChild<QPushButton*>("syncNow");
  ASSERT_NE(syncNow, nullptr);
  ASSERT_TRUE(syncNow->isEnabled());
  // Pressing "sync now" with the service stopped is what moves the store offline here.
  syncNow->click();
  ASSERT_TRUE(waitFor([&] { return !store->online && !store->syncing; }))
      << bar->statusText().toStdString();
  EXPECT_TRUE(bar->statusText().contains("Offline")) << bar->statusText().toStdString();
  // Offline sales are kept on this PC as provisional sales. The two checks below read the notices
  // of the first and second offline sales.
  ASSERT_NO_FATAL_FAILURE(till.sell("Pane", 1, "10"));
  EXPECT_TRUE(till.notice().contains("saved on this device")) << till.notice().toStdString();
  ASSERT_NO_FATAL_FAILURE(till.sell("Pane", 3, "30"));
  EXPECT_TRUE(till.notice().contains("Pending server stock check; not a confirmed invoice."))
      << till.notice().toStdString();
  ASSERT_EQ(store->provisionalSales.size(), 2u);
  EXPECT_TRUE(bar->statusText().contains("2 provisional sales")) << bar->statusText().toStdString();

  // Back on the same data: the sync strip's button uploads both.
  service.start();
  QTest::mouseClick(bar->findChild<QPushButton*>("syncNow"), Qt::LeftButton);
  // Both provisional sales are uploaded by a single press of the sync strip's button.
  ASSERT_TRUE(waitFor([&] { return store->online && store->provisionalSales.empty(); }))
      << bar->statusText().toStdString();

  store->selectPage(2);
  QCoreApplication::processEvents();
  auto* sales = dynamic_cast<SalesPage*>(app->shell()->pageAt(2));
  ASSERT_NE(sales, nullptr);
  SalesListModel* model = sales->salesCard()->model();
  // The list holds three sales: one sold online and two uploaded. None may keep a "LOCAL-" invoice
  // number once uploaded.
  ASSERT_TRUE(waitFor([&] { return model->rowCount() == 3; })) << model->rowCount();
  for (int row = 0; row < model->rowCount(); ++row) {
    EXPECT_FALSE(model->sale(row).invoiceNumber.isEmpty());
    EXPECT_FALSE(model->sale(row).invoiceNumber.startsWith("LOCAL-"));
  }

  ApiClient other(service.apiBase(), nullptr, std::make_shared<InMemorySecureStorage>());
  other.retryStep = 5ms;
  await(other.signIn("kofi@harbor.example", kPassword));
  std::map<QString, int> stock;
  for (const Product& product : await(other.products()))
    stock[product.name] = product.stockQuantity;
  // The stock of Pane is 20 - 2 - 1 - 3 = 14. Putty was never sold and stays at 9.
  EXPECT_EQ(stock, (std::map<QString, int>{{"Pane", 14}, {"Putty", 9}}));
  EXPECT_EQ(await(other.sales()).sales.size(), 3u);
}

TEST_F(OnlineAppTest, AReceiptAndTheDaysCloseArePrintedFromThisPc) {
  signUpElsewhere("Harbor Goods");
  open();
  ASSERT_NO_FATAL_FAILURE(signInThroughScreen());
  addProduct("Pane", 10, 20);
  StockStore* store = app->store();
  await(store->refresh());
  Till till{app.get()};
  // This single sale of 2 panes at 10 becomes the business's first invoice, and the receipt checks
  // below expect a total of 20.
  ASSERT_NO_FATAL_FAILURE(till.sell("Pane", 2, "20"));

  // The sale's notice prints its receipt, drawn here from the sale on the service.
  NoticeBar* bar = Notice::current(app->shell());
  ASSERT_TRUE(bar && bar->hasAction());
  QTest::mouseClick(bar->findChild<QPushButton*>("noticeAction"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return printer->jobs.size() == 1; })) << till.notice().toStdString();
  const QString receipt = printer->jobs[0].text;
  EXPECT_TRUE(receipt.contains("Harbor Goods")) << receipt.toStdString();
  EXPECT_TRUE(receipt.contains("Receipt INV-000001")) << receipt.toStdString();
  EXPECT_TRUE(receipt.contains("Pane")) << receipt.toStdString();
  EXPECT_TRUE(receipt.contains("Total: GH₵20.00")) << receipt.toStdString();
  // Using the notice's action also clears the store's unread count.
  EXPECT_TRUE(waitFor([&] { return store->unreadTotal == 0; }));

  // "Close the day" asks the service for the day's figures and prints the sheet.
  store->selectPage(3);
  QCoreApplication::processEvents();
  auto* reports = dynamic_cast<ReportsPage*>(app->shell()->pageAt(3));
  ASSERT_NE(reports, nullptr);
  QTest::mouseClick(reports->findChild<QPushButton*>("closeDay"), Qt::LeftButton);
  EndOfDayPanel* panel = nullptr;
  ASSERT_TRUE(waitFor([&] {
    panel = app->window()->findChild<EndOfDayPanel*>("endOfDayPanel");
    return panel && panel->figures().has_value();
  })) << (panel ? panel->errorText().toStdString() : "");
  EXPECT_EQ(panel->figures()->saleCount, 1);
  // The figures are in hundredths: the 20 paid in cash shows as 2000, and with no other cash
  // movement the expected cash is the same.
  EXPECT_EQ(panel->figures()->cash, 2000);
  EXPECT_EQ(panel->figures()->expectedCash(), 2000);
  auto* dialog = app->window()->findChild<ProductFormDialog*>("endOfDayDialog");
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->findChild<QPushButton*>("endOfDayPrint"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return printer->jobs.size() == 2; }));
  const QString sheet = printer->jobs[1].text;
  EXPECT_TRUE(sheet.contains("End-of-day report")) << sheet.toStdString();
  // The sheet must contain the amount 20 formatted with the same money() helper the views use.
  EXPECT_TRUE(sheet.contains(money(20))) << sheet.toStdString();
  QTest::mouseClick(dialog->findChild<QPushButton*>("endOfDayClose"), Qt::LeftButton);
}

TEST_F(OnlineAppTest, TheOwedViewCountsACreditSaleOlderThanTheNewest200AndKeepsACopy) {
  signUpElsewhere("Harbor Goods");
  {
    ApiClient other(service.apiBase(), nullptr, std::make_shared<InMemorySecureStorage>());
    other.retryStep = 5ms;
    await(other.signIn("kofi@harbor.example", kPassword));
    await(other.createProduct(Json{{"sku", ""},
                                   {"name", "Pane"},
                                   {"category", "Glass"},
                                   {"selling_price", 10},
                                   {"stock_quantity", 500},
                                   {"stock_capacity", 500}}));
    const Product pane = await(other.products()).front();
    const QString due = clock->nowUtc().addDays(1).date().toString(Qt::ISODate);
    // This is the only checkout with no payments, a true flag and a due date: the credit sale of 2
    // panes that the owed view must find.
    await(other.checkout({CartLine{pane, 2, 0}}, QStringLiteral("Kwame Owusu"), Json::array(), true,
                         due, 0));
    // The 205 cash sales that follow push the credit sale behind the newest 200, and the loop
    // below checks that it is missing from the sales the store holds.
    for (int sale = 0; sale < 205; ++sale) {
      await(other.checkout({CartLine{pane, 1, 0}}, QString(),
                           Json::array({Json{{"payment_method", "cash"}, {"amount", 10}}}), false,
                           std::nullopt, 0));
    }
  }
  // The clock moves three days past a due date that was one day ahead, so the debt counts as
  // overdue.
  clock->advance(3 * 24 * 3600);  // the credit sale is overdue now
  open();
  ASSERT_NO_FATAL_FAILURE(signInThroughScreen());
  StockStore* store = app->store();
  for (const SaleRecord& sale : store->sales) {
    ASSERT_NE(sale.customerName, "Kwame Owusu") << "the debt is older than the sales held here";
  }

  store->selectPage(2);
  QCoreApplication::processEvents();
  auto* sales = dynamic_cast<SalesPage*>(app->shell()->pageAt(2));
  ASSERT_NE(sales, nullptr);
  CreditLedgerView* owed = sales->creditLedger();
  ASSERT_NE(owed, nullptr);
  ASSERT_TRUE(waitFor([&] { return owed->ledger().entries.size() == 1; }))
      << owed->summary().toStdString();
  EXPECT_EQ(owed->ledger().entries[0].customer, "Kwame Owusu");
  // 2 panes at 10 give 2000 in hundredths, shown as 20 in both the total and the overdue figure.
  EXPECT_EQ(owed->ledger().entries[0].owed, 2000);
  EXPECT_EQ(owed->summary(), "Total owed " + money(20) + " • Overdue " + money(20));

  // Without the service the copy this PC kept is shown, with when it was taken.
  service.stop();
  // The refresh fails with the service stopped, which leaves the store offline. The view then
  // falls back to its saved copy.
  await(store->refresh());
  ASSERT_FALSE(store->online);
  ASSERT_TRUE(waitFor([&] { return owed->summary().contains("Offline: as of"); }))
      << owed->summary().toStdString();
  EXPECT_TRUE(owed->ledger().savedCopy);
  ASSERT_EQ(owed->ledger().entries.size(), 1u);
  EXPECT_EQ(owed->ledger().entries[0].customer, "Kwame Owusu");
}

TEST_F(OnlineAppTest, ASignUpThatWasSentIsFollowedThroughWhenItsPageIsLeft) {
  open();
  QTest::mouseClick(app->loginPage()->findChild<QPushButton*>("createAccountButton"),
                    Qt::LeftButton);
  OnboardingPage* signup = app->onboardingPage();
  ASSERT_TRUE(waitFor([&] { return signup->isVisible(); }));
  type(signup->field("business_name"), "Harbor Goods");
  type(signup->field("name"), "Kofi Mensah");
  type(signup->field("email"), "kofi@harbor.example");
  type(signup->field("phone"), "020 000 0000");
  type(signup->field("password"), kPassword);
  type(signup->field("confirm"), kPassword);
  QTest::keyClick(signup->field("confirm"), Qt::Key_Return);
  // Left at once, before the service has answered.
  QTest::mouseClick(signup->findChild<QToolButton*>("onboardingBack"), Qt::LeftButton);
  EXPECT_EQ(app->screen(), Screen::SignIn);
  // The root keeps following the request it already sent, and it opens the shell for the new
  // business after its page was left.
  ASSERT_TRUE(waitFor([&] { return app->screen() == Screen::Shell && app->store(); }));
  EXPECT_EQ(app->store()->user.businessName, "Harbor Goods");
}

}  // namespace
}  // namespace qb::test
