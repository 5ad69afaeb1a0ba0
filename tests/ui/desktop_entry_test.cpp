/*
 * Drives the DesktopEntry window with gtest and QTest through its states: the first-start choices,
 * creating a business, signing in and out locally, the online workspace, and backup restore. Each
 * test gets its own temporary app-data folder, a scripted file picker and a recording print
 * service from the fixture. It opens an entry and polls busy() until its asynchronous work has
 * finished. Widgets are found by object name and driven with simulated clicks and keys, so the
 * tests depend on those names. Repository, engine and store calls are awaited directly, either to
 * set up data or to check what was stored.
 */
#include "ui/shell/desktop_entry.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "api/errors.h"
#include "local_business/business_backup.h"
#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "platform/data_directories.h"
#include "platform/print_service.h"
#include "platform/secure_storage.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "support/running_service.h"
#include "support/temp_app_data.h"
#include "ui/backup/backup_recovery_page.h"
#include "ui/backup/restore_local_page.h"
#include "ui/common/file_picker.h"
#include "ui/common/keyboard.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/resources.h"
#include "ui/common/status_message.h"
#include "ui/online/login_page.h"
#include "ui/online/tallyharbor_app.h"
#include "ui/shell/app_shell.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// Upper bound in milliseconds for every QTest::qWaitFor poll; a test fails only when a state is
// not reached within 30 seconds.
constexpr int kWaitMs = 30000;
const QString kBusiness = QStringLiteral("Corner Hardware");
const QString kAdminEmail = QStringLiteral("ama@corner.example");
const QString kAdminPassword = QStringLiteral("correct horse battery");
// The exact error text that an entry shows when another open entry already holds the business
// file; the lock test compares shownError against it.
const QString kLockedMessage = QStringLiteral(
    "Could not open local storage: Bad state: This local business is already open in another "
    "Quillbase window. Close that window first.");

// The fixture members are rebuilt for each test, so every test opens its entries against its own
// TempAppData folder, which the first-start test expects to hold no business.
class DesktopEntryTest : public ::testing::Test {
 protected:
  // Registers the UI resources before any entry is constructed in the test body.
  void SetUp() override { initUiResources(); }

  // Builds an entry with the fixture's printer and picker, shows it at a fixed size and waits
  // until its start-up work is done. The refresh interval defaults to 20 seconds, which the
  // creation test reads back; the refresh test passes 20 ms so that ticks arrive within the test.
  std::unique_ptr<DesktopEntry> openEntry(std::chrono::milliseconds refresh = 20000ms) {
    DesktopEntry::Options options;
    options.printService = printer;
    options.refreshInterval = refresh;
    options.picker = &picker;
    auto entry = std::make_unique<DesktopEntry>(options);
    entry->resize(1280, 800);
    entry->show();
    waitIdle(*entry);
    return entry;
  }

  // ASSERT inside a void helper returns only from the helper, so callers wrap helpers in
  // ASSERT_NO_FATAL_FAILURE where a timeout must stop the whole test.
  static void waitIdle(DesktopEntry& entry) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entry.busy(); }, kWaitMs));
  }

  // Form fields are named field_ followed by their key, for example field_email; the result is
  // null when no such field exists.
  static QLineEdit* field(DesktopEntry& entry, const QString& key) {
    return entry.findChild<QLineEdit*>(QStringLiteral("field_") + key);
  }

  static QPushButton* button(QWidget& parent, const QString& name) {
    return parent.findChild<QPushButton*>(name);
  }

  // Returns the status text only while the status is visible and of the Error kind, and an empty
  // string otherwise, so a success line and a hidden earlier error both compare as empty.
  static QString shownError(DesktopEntry& entry) {
    auto* status = entry.findChild<StatusMessage*>(QStringLiteral("entryStatus"));
    return status->isVisible() && status->kind() == StatusMessage::Kind::Error ? status->text()
                                                                               : QString();
  }

  // Clears the field first so the typed text replaces earlier text instead of being appended;
  // keyClicks sends key events one by one, as typing would.
  static void type(DesktopEntry& entry, const QString& key, const QString& text) {
    QLineEdit* edit = field(entry, key);
    edit->clear();
    QTest::keyClicks(edit, text);
  }

  // Opens the creation form and fills every field. The name gets two leading spaces and one
  // trailing space so that a later read of the stored document can check trimming.
  static void fillCreationForm(DesktopEntry& entry, const QString& password,
                               const QString& confirm) {
    QTest::mouseClick(button(entry, QStringLiteral("createBusinessButton")), Qt::LeftButton);
    ASSERT_TRUE(entry.creating());
    type(entry, QStringLiteral("name"), QStringLiteral("  ") + kBusiness + QStringLiteral(" "));
    type(entry, QStringLiteral("admin_name"), QStringLiteral("Ama Mensah"));
    type(entry, QStringLiteral("phone"), QStringLiteral("024 000 0000"));
    type(entry, QStringLiteral("email"), kAdminEmail);
    type(entry, QStringLiteral("password"), password);
    type(entry, QStringLiteral("confirm"), confirm);
  }

  // Clicks submit and waits until busy() clears, so on return the creation or sign-in has ended,
  // whether it succeeded or failed.
  static void submit(DesktopEntry& entry) {
    QTest::mouseClick(button(entry, QStringLiteral("submitButton")), Qt::LeftButton);
    waitIdle(entry);
  }

  // On failure the assertion prints the entry's error text, or an empty string when there is none.
  static void createAndSignIn(DesktopEntry& entry) {
    fillCreationForm(entry, kAdminPassword, kAdminPassword);
    submit(entry);
    ASSERT_EQ(entry.view(), DesktopEntry::View::SignedIn)
        << entry.error().value_or("").toStdString();
  }

  static void signIn(DesktopEntry& entry, const QString& email, const QString& password) {
    type(entry, QStringLiteral("email"), email);
    type(entry, QStringLiteral("password"), password);
    submit(entry);
  }

  // The shell's own sign-out button, as a user presses it.
  static void pressSignOut(DesktopEntry& entry) {
    // Buttons are matched by tooltip and visibility; if several match, the last visible one in the
    // list is kept.
    QAbstractButton* signOut = nullptr;
    for (auto* candidate : entry.shell()->findChildren<QAbstractButton*>()) {
      if (candidate->toolTip() == QLatin1String("Sign out") && candidate->isVisible()) {
        signOut = candidate;
      }
    }
    ASSERT_NE(signOut, nullptr);
    QTest::mouseClick(signOut, Qt::LeftButton);
  }

  // Members are destroyed in reverse order after the test body's local entries, so the app-data
  // folder outlives every entry a test opens.
  test::TempAppData appData;
  ScriptedFilePicker picker;
  // Passed to each entry through Options, so a test can check that the online workspace uses this
  // same pointer.
  std::shared_ptr<RecordingPrintService> printer = std::make_shared<RecordingPrintService>();
};

// On an empty folder the entry shows only its three start buttons. The form and the progress bar
// stay hidden until creation is chosen, and cancel hides the form again.
TEST_F(DesktopEntryTest, FirstStartOffersCreationAndRestoreButNoSignInForm) {
  auto entry = openEntry();
  EXPECT_EQ(entry->windowTitle(), "Quillbase");
  EXPECT_EQ(entry->view(), DesktopEntry::View::Entry);
  EXPECT_EQ(entry->findChild<QLabel*>(QStringLiteral("entryTitle"))->text(),
            "Quillbase for Windows");
  EXPECT_TRUE(button(*entry, QStringLiteral("createBusinessButton"))->isVisible());
  EXPECT_TRUE(button(*entry, QStringLiteral("restoreBackupButton"))->isVisible());
  EXPECT_TRUE(button(*entry, QStringLiteral("openOnlineButton"))->isVisible());
  EXPECT_FALSE(entry->findChild<QWidget*>(QStringLiteral("entryForm"))->isVisible());
  EXPECT_FALSE(entry->findChild<QProgressBar*>(QStringLiteral("entryProgress"))->isVisible());

  QTest::mouseClick(button(*entry, QStringLiteral("createBusinessButton")), Qt::LeftButton);
  EXPECT_EQ(entry->findChild<QLabel*>(QStringLiteral("entryTitle"))->text(),
            "Create your local business");
  EXPECT_EQ(button(*entry, QStringLiteral("submitButton"))->text(), "Create business");
  // Every field key the entry defines is visible in creation mode, including confirm, which the
  // sign-in form hides.
  for (const QString& key : DesktopEntry::fieldKeys()) {
    EXPECT_TRUE(field(*entry, key)->isVisible()) << key.toStdString();
  }
  QTest::mouseClick(button(*entry, QStringLiteral("cancelButton")), Qt::LeftButton);
  EXPECT_FALSE(entry->creating());
  EXPECT_FALSE(entry->findChild<QWidget*>(QStringLiteral("entryForm"))->isVisible());
}

// Passwords that differ by one trailing character are rejected before anything is written. The
// form keeps both typed values, and the repository still reports no business.
TEST_F(DesktopEntryTest, MismatchedPasswordsShowTheMessageAndCreateNothing) {
  auto entry = openEntry();
  fillCreationForm(*entry, kAdminPassword, kAdminPassword + QStringLiteral("x"));
  submit(*entry);

  EXPECT_EQ(shownError(*entry), "Passwords do not match.");
  EXPECT_TRUE(entry->creating());
  EXPECT_EQ(entry->view(), DesktopEntry::View::Entry);
  EXPECT_EQ(field(*entry, QStringLiteral("password"))->text(), kAdminPassword);
  EXPECT_EQ(field(*entry, QStringLiteral("confirm"))->text(), kAdminPassword + "x");
  EXPECT_FALSE(test::await(entry->repository()->hasBusiness()));
}

// Clicks submit without waiting so the busy state can be seen, then waits and checks the signed-in
// result: the administrator role, a loaded draft, a visible shell and a running refresh timer.
TEST_F(DesktopEntryTest, CreatingShowsProgressWithControlsDisabledThenSignsIn) {
  auto entry = openEntry();
  fillCreationForm(*entry, kAdminPassword, kAdminPassword);
  QTest::mouseClick(button(*entry, QStringLiteral("submitButton")), Qt::LeftButton);

  // The password hashing runs off the window's thread: the click returns at once.
  EXPECT_TRUE(entry->busy());
  // While the work runs, the progress bar shows and both the submit button and the fields are
  // disabled.
  EXPECT_TRUE(entry->findChild<QProgressBar*>(QStringLiteral("entryProgress"))->isVisible());
  EXPECT_FALSE(button(*entry, QStringLiteral("submitButton"))->isEnabled());
  EXPECT_FALSE(field(*entry, QStringLiteral("email"))->isEnabled());
  waitIdle(*entry);

  ASSERT_EQ(entry->view(), DesktopEntry::View::SignedIn);
  ASSERT_NE(entry->store(), nullptr);
  EXPECT_EQ(entry->store()->user.role, "administrator");
  // draftLoaded is already true after this first sign-in, even though no cart draft has been saved
  // yet.
  EXPECT_TRUE(entry->store()->draftLoaded);
  ASSERT_NE(entry->shell(), nullptr);
  EXPECT_TRUE(entry->shell()->isVisible());
  EXPECT_TRUE(entry->findChild<QLabel*>(QStringLiteral("localBusinessLabel"))->isVisible());
  ASSERT_NE(entry->refreshTimer(), nullptr);
  EXPECT_TRUE(entry->refreshTimer()->isActive());
  // Matches the 20000 ms default that openEntry passes.
  EXPECT_EQ(entry->refreshTimer()->interval(), 20000);

  // The business name was stored trimmed; the typed passwords are gone from the form.
  auto document = test::await(entry->repository()->read());
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ((*document)["name"], kBusiness.toStdString());
  EXPECT_TRUE(field(*entry, QStringLiteral("password"))->text().isEmpty());
  EXPECT_TRUE(field(*entry, QStringLiteral("confirm"))->text().isEmpty());
}

// Sign-out through the shell button returns to a sign-in form for the existing business, not to
// the creation choices, and it also ends the engine's session.
TEST_F(DesktopEntryTest, SignOutReturnsToTheSignInFormWithAnEmptyPassword) {
  auto entry = openEntry();
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  // A QPointer becomes null once the old store is deleted, which lets the test wait for that
  // deletion after the entry has already let go of the store.
  QPointer<StockStore> store = entry->store();

  pressSignOut(*entry);
  ASSERT_TRUE(QTest::qWaitFor([&] { return entry->view() == DesktopEntry::View::Entry; }, kWaitMs));
  EXPECT_EQ(entry->findChild<QLabel*>(QStringLiteral("entryTitle"))->text(),
            "Sign in to " + kBusiness);
  EXPECT_EQ(entry->store(), nullptr);
  EXPECT_EQ(entry->refreshTimer(), nullptr);
  // Deletion can happen after the view changes, so it is polled for instead of checked once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return store.isNull(); }, kWaitMs));
  EXPECT_TRUE(field(*entry, QStringLiteral("password"))->isVisible());
  EXPECT_TRUE(field(*entry, QStringLiteral("password"))->text().isEmpty());
  // confirm is shown only in creation mode, and the restore and create buttons are gone once a
  // business exists.
  EXPECT_FALSE(field(*entry, QStringLiteral("confirm"))->isVisible());
  EXPECT_EQ(button(*entry, QStringLiteral("submitButton"))->text(), "Sign in locally");
  EXPECT_FALSE(button(*entry, QStringLiteral("restoreBackupButton"))->isVisible());
  EXPECT_FALSE(button(*entry, QStringLiteral("createBusinessButton"))->isVisible());
  // The engine is signed out too.
  EXPECT_THROW(test::await(entry->engine()->me()), ApiException);

  // And the same user can come back.
  signIn(*entry, kAdminEmail, kAdminPassword);
  EXPECT_EQ(entry->view(), DesktopEntry::View::SignedIn);
}

// entry->logout() is awaited, so the view can be asserted as soon as it returns.
TEST_F(DesktopEntryTest, SignInFailureShowsTheEngineMessageAndKeepsTheForm) {
  auto entry = openEntry();
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  test::await(entry->logout());
  ASSERT_EQ(entry->view(), DesktopEntry::View::Entry);

  signIn(*entry, kAdminEmail, QStringLiteral("not the password"));
  // The message comes from the engine. The typed email and the wrong password stay in the form so
  // they can be corrected.
  EXPECT_EQ(shownError(*entry), "Email or password is incorrect.");
  EXPECT_EQ(entry->view(), DesktopEntry::View::Entry);
  EXPECT_EQ(field(*entry, QStringLiteral("email"))->text(), kAdminEmail);
  EXPECT_EQ(field(*entry, QStringLiteral("password"))->text(), "not the password");

  signIn(*entry, kAdminEmail, kAdminPassword);
  EXPECT_EQ(entry->view(), DesktopEntry::View::SignedIn);
  // A successful sign-in also clears the error left by the failed one.
  EXPECT_FALSE(entry->error().has_value());
}

// A cashier created through the engine signs in to the same local business but gets no backup
// button.
TEST_F(DesktopEntryTest, OnlyAnAdministratorSeesBackupAndRestore) {
  auto entry = openEntry();
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  EXPECT_TRUE(button(*entry, QStringLiteral("backupAndRestoreButton"))->isVisible());

  const QString cashierPassword = QStringLiteral("cashier password 1");
  test::await(entry->engine()->createUser({{"name", "Kofi Boateng"},
                                           {"email", "kofi@corner.example"},
                                           {"password", cashierPassword.toStdString()},
                                           {"role", "cashier"}}));
  test::await(entry->logout());
  signIn(*entry, QStringLiteral("kofi@corner.example"), cashierPassword);
  ASSERT_EQ(entry->view(), DesktopEntry::View::SignedIn);
  EXPECT_EQ(entry->store()->user.role, "cashier");
  EXPECT_TRUE(entry->findChild<QLabel*>(QStringLiteral("localBusinessLabel"))->isVisible());
  auto* backup = entry->findChild<QPushButton*>(QStringLiteral("backupAndRestoreButton"));
  // Passes whether the button is missing or only hidden.
  EXPECT_TRUE(backup == nullptr || !backup->isVisible());
}

// The shell's sign-out is refused while the cart holds an item. A notice explains why, and the
// view, the store, the cart and the engine session all remain.
TEST_F(DesktopEntryTest, SignOutWithItemsInTheCartIsRefusedAndKeepsTheUserSignedIn) {
  auto entry = openEntry();
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  StockStore* store = entry->store();
  test::await(store->createProduct({{"name", "Hinge"},
                                    {"category", "Door Materials"},
                                    {"selling_price", 12.5},
                                    {"cost_price", 8},
                                    {"stock_quantity", 10},
                                    {"stock_capacity", 20}}));
  ASSERT_EQ(store->products.size(), 1u);
  store->addToCart(store->products.front());
  ASSERT_EQ(store->cart.size(), 1u);

  pressSignOut(*entry);
  NoticeBar* notice = Notice::current(entry.get());
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(),
            "Connect and sync or resolve your local work before signing out. Nothing has been "
            "deleted.");
  QTest::qWait(50);  // let any sign-out that was wrongly started run
  EXPECT_EQ(entry->view(), DesktopEntry::View::SignedIn);
  EXPECT_EQ(entry->store(), store);
  EXPECT_EQ(store->cart.size(), 1u);
  // me() succeeding shows that the engine session was not ended behind the refused sign-out.
  EXPECT_NO_THROW(test::await(entry->engine()->me()));
}

// Unlike the shell button, entry->logout() accepts a non-empty cart and stores it as a draft, and
// the next sign-in loads it back into the cart.
TEST_F(DesktopEntryTest, SignOutSavesTheCartDraftForTheNextSignIn) {
  auto entry = openEntry();
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  test::await(entry->store()->createProduct({{"name", "Hinge"},
                                             {"category", "Door Materials"},
                                             {"selling_price", 12.5},
                                             {"stock_quantity", 10}}));
  entry->store()->addToCart(entry->store()->products.front());

  // The entry's own sign-out (the shell refuses one with a cart) saves the draft first.
  test::await(entry->logout());
  ASSERT_EQ(entry->view(), DesktopEntry::View::Entry);
  signIn(*entry, kAdminEmail, kAdminPassword);
  ASSERT_EQ(entry->view(), DesktopEntry::View::SignedIn);
  ASSERT_EQ(entry->store()->cart.size(), 1u);
  EXPECT_EQ(entry->store()->cart.front().product.name, "Hinge");
}

// The shell shows as soon as the password is checked; the lists and the cart draft arrive
// behind it, with the shell's loading bar running meanwhile and no refresh started yet.
TEST_F(DesktopEntryTest, TheShellShowsRightAfterTheSignInCheckAndLoadsBehindIt) {
  auto entry = openEntry();
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  test::await(entry->store()->createProduct({{"name", "Hinge"},
                                             {"category", "Door Materials"},
                                             {"selling_price", 12.5},
                                             {"stock_quantity", 10}}));
  entry->store()->addToCart(entry->store()->products.front());
  test::await(entry->logout());
  ASSERT_EQ(entry->view(), DesktopEntry::View::Entry);

  // A snapshot of the entry taken at the first stateChanged that reports SignedIn, before the
  // lists and the draft have loaded.
  struct FirstShown {
    bool captured = false;
    bool shellVisible = false;
    bool barVisible = false;
    std::size_t products = 0;
    std::size_t cart = 0;
    bool refreshTimer = false;
  } first;
  QObject::connect(entry.get(), &DesktopEntry::stateChanged, entry.get(), [&] {
    // Later emissions are ignored, so the snapshot shows the moment the shell first appears rather
    // than the finished load.
    if (first.captured || entry->view() != DesktopEntry::View::SignedIn) return;
    first.captured = true;
    first.shellVisible = entry->shell() && entry->shell()->isVisible();
    auto* bar = entry->shell()
                    ? entry->shell()->findChild<QProgressBar*>(QStringLiteral("shellLoading"))
                    : nullptr;
    first.barVisible = bar && bar->isVisible();
    first.products = entry->store()->products.size();
    first.cart = entry->store()->cart.size();
    first.refreshTimer = entry->refreshTimer() != nullptr;
  });
  signIn(*entry, kAdminEmail, kAdminPassword);

  ASSERT_TRUE(first.captured);
  EXPECT_TRUE(first.shellVisible);
  EXPECT_TRUE(first.barVisible);
  // No products and an empty cart at that moment, against one of each at the end, show that the
  // data arrived after the shell appeared.
  EXPECT_EQ(first.products, 0u);
  EXPECT_EQ(first.cart, 0u);
  EXPECT_FALSE(first.refreshTimer);

  ASSERT_EQ(entry->view(), DesktopEntry::View::SignedIn);
  EXPECT_FALSE(
      entry->shell()->findChild<QProgressBar*>(QStringLiteral("shellLoading"))->isVisible());
  ASSERT_EQ(entry->store()->products.size(), 1u);
  ASSERT_EQ(entry->store()->cart.size(), 1u);
  EXPECT_EQ(entry->store()->cart.front().product.name, "Hinge");
  ASSERT_NE(entry->refreshTimer(), nullptr);
  EXPECT_TRUE(entry->refreshTimer()->isActive());
}

// With a 20 ms interval the timer ticks many times within the wait, so a product created through
// the engine alone reaches the store's list.
TEST_F(DesktopEntryTest, TheRefreshTimerKeepsTheStoreCurrent) {
  auto entry = openEntry(20ms);
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  ASSERT_TRUE(entry->store()->products.empty());

  // A change that does not go through the store shows up on a later tick.
  test::await(entry->engine()->createProduct({{"name", "Glue"},
                                              {"category", "Accessories"},
                                              {"selling_price", 3},
                                              {"stock_quantity", 4}}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return entry->store()->products.size() == 1; }, kWaitMs));
  // Waits for any refresh in progress to finish, so teardown happens with no refresh still
  // running.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !entry->store()->refreshing; }, kWaitMs));
}

// The form does not wait for the document: a file damaged past the business's name shows
// its sign-in form, then says the file is damaged, and signing in is refused.
TEST_F(DesktopEntryTest, ADamagedFileShowsItsFormThenSaysItIsDamaged) {
  {
    // The first entry creates the business, signs out through the shell and closes, which releases
    // the file so it can be edited directly.
    auto entry = openEntry();
    ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
    pressSignOut(*entry);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return entry->view() == DesktopEntry::View::Entry; }, kWaitMs));
    ASSERT_TRUE(entry->close());
  }
  {
    SQLite::Database db((localBusinessDirectory() + "/business.sqlite").toStdString(),
                        SQLite::OPEN_READWRITE);
    // Replaces the last character of the stored data with a comma, so the document no longer
    // parses as JSON while its beginning, which holds the name, is unchanged.
    db.exec("UPDATE business SET data = substr(data, 1, length(data) - 1) || ',' WHERE id = 1");
  }
  const QString damaged = QStringLiteral(
      "Bad state: The local business file is damaged: its data is not valid JSON. No records "
      "were changed.");

  auto entry = openEntry();
  EXPECT_EQ(entry->findChild<QLabel*>(QStringLiteral("entryTitle"))->text(),
            "Sign in to " + kBusiness);
  // The open error carries the prefix "Could not open local storage: ", and it is polled for
  // because it arrives after the form is already shown.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return shownError(*entry) == "Could not open local storage: " + damaged; }, kWaitMs))
      << shownError(*entry).toStdString();
  signIn(*entry, kAdminEmail, kAdminPassword);
  EXPECT_EQ(entry->view(), DesktopEntry::View::Entry);
  // A sign-in attempt reports the damage text alone, without the open-storage prefix.
  EXPECT_EQ(shownError(*entry), damaged);
}

// The first entry holds the business file. A second entry opened meanwhile gets no repository,
// shows the lock message, and offers only the online button.
TEST_F(DesktopEntryTest, ASecondWindowShowsTheLockMessageAndNoFormUntilTheFirstCloses) {
  auto first = openEntry();
  ASSERT_NE(first->repository(), nullptr);

  auto second = openEntry();
  EXPECT_EQ(second->repository(), nullptr);
  EXPECT_EQ(shownError(*second), kLockedMessage);
  EXPECT_EQ(second->findChild<QLabel*>(QStringLiteral("entryTitle"))->text(),
            "Quillbase for Windows");
  EXPECT_FALSE(second->findChild<QWidget*>(QStringLiteral("entryForm"))->isVisible());
  EXPECT_FALSE(button(*second, QStringLiteral("createBusinessButton"))->isVisible());
  EXPECT_FALSE(button(*second, QStringLiteral("restoreBackupButton"))->isVisible());
  EXPECT_TRUE(button(*second, QStringLiteral("openOnlineButton"))->isVisible());
  EXPECT_TRUE(button(*second, QStringLiteral("openOnlineButton"))->isEnabled());

  // Closing the first window releases the business file.
  EXPECT_TRUE(first->close());
  EXPECT_EQ(first->repository(), nullptr);
  // A third entry opened after the close gets the file and reports no error.
  auto third = openEntry();
  EXPECT_NE(third->repository(), nullptr);
  EXPECT_FALSE(third->error().has_value());
}

// Builds the entry directly instead of through openEntry, so the online options can point at a
// running test service and use in-memory secure storage.
TEST_F(DesktopEntryTest, OpenOnlineWorkspaceShowsTheOnlineRootAndBackKeepsTheLocalSignIn) {
  test::RunningService service;
  DesktopEntry::Options options;
  options.printService = printer;
  options.picker = &picker;
  options.online.baseUrl = service.apiBase();
  options.online.secureStorage = std::make_shared<InMemorySecureStorage>();
  auto entry = std::make_unique<DesktopEntry>(options);
  entry->resize(1280, 800);
  entry->show();
  waitIdle(*entry);
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  test::await(entry->logout());
  type(*entry, QStringLiteral("email"), kAdminEmail);
  // onlineRoot stays null until the online button is pressed; the streamed text is printed only if
  // this check fails.
  EXPECT_EQ(entry->onlineRoot(), nullptr) << "the service is not contacted before it is asked for";

  QTest::mouseClick(button(*entry, QStringLiteral("openOnlineButton")), Qt::LeftButton);
  EXPECT_EQ(entry->view(), DesktopEntry::View::Online);
  TallyHarborApp* root = entry->onlineRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->isVisible());
  EXPECT_EQ(root->printService(), printer) << "the online workspace prints as the local one does";
  // No session on this PC: the sign-in, its first field focused.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return root->screen() == TallyHarborApp::Screen::SignIn; }, kWaitMs));
  ASSERT_NE(root->loginPage(), nullptr);
  EXPECT_TRUE(root->loginPage()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), root->loginPage()->emailField());
  auto* back = button(*entry, QStringLiteral("backToLocalButton"));
  ASSERT_TRUE(back->isVisible());
  QWidget* online = entry->findChild<QWidget*>(QStringLiteral("onlineView"));
  // The back button sits 12 pixels in from the right and bottom edges of the online view. right()
  // and bottom() are inclusive, hence the extra 1: in a view 1280 wide, a right() of 1267 gives
  // 1280 - 1267 - 1 = 12.
  EXPECT_EQ(online->width() - back->geometry().right() - 1, 12);
  EXPECT_EQ(online->height() - back->geometry().bottom() - 1, 12);
  // Tab reaches the way back last, after the sign-in's own controls.
  const QList<QWidget*> stops = Keyboard::tabStops(online);
  // Here the list is only checked to be non-empty. Focus is then set on the create-account button,
  // and a single Tab must land on the back button.
  ASSERT_FALSE(stops.isEmpty());
  root->loginPage()->findChild<QWidget*>(QStringLiteral("createAccountButton"))->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), back);

  // Escape on the sign-in goes back; the local form is as it was.
  QTest::keyClick(root->loginPage()->emailField(), Qt::Key_Escape);
  EXPECT_EQ(entry->view(), DesktopEntry::View::Entry);
  EXPECT_EQ(field(*entry, QStringLiteral("email"))->text(), kAdminEmail);
  EXPECT_FALSE(root->foreground()) << "no syncing behind the local workspace";

  // Coming back finds the same root.
  QTest::mouseClick(button(*entry, QStringLiteral("openOnlineButton")), Qt::LeftButton);
  // The root is kept rather than rebuilt, so the online workspace keeps its state across trips
  // back and forth.
  EXPECT_EQ(entry->onlineRoot(), root);
}

// The backup page opens over a signed-in shell, and closing it returns to the same store. Signing
// out while the page is open deletes it.
TEST_F(DesktopEntryTest, BackupAndRestoreOpensOverTheShellAndClosesWhenItsUserSignsOut) {
  auto entry = openEntry();
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  StockStore* store = entry->store();

  QTest::mouseClick(button(*entry, QStringLiteral("backupAndRestoreButton")), Qt::LeftButton);
  ASSERT_EQ(entry->view(), DesktopEntry::View::Backup);
  auto* page = entry->findChild<BackupRecoveryPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  // Emits the page's closed signal with false, as the page would when it is closed.
  emit page->closed(false);
  EXPECT_EQ(entry->view(), DesktopEntry::View::SignedIn);
  EXPECT_EQ(entry->store(), store);

  // What the restore screen calls before it replaces the document: the refresh stops; the
  // sign-in stays until the restore itself ends it.
  test::await(entry->lockForRestore());
  EXPECT_EQ(entry->refreshTimer(), nullptr);
  EXPECT_EQ(entry->store(), store);
  // The signed-in user id is still 1, the administrator created first and the only user in this
  // business.
  EXPECT_EQ(entry->engine()->signedInUserId(), 1);

  // A backup screen never stays open without its user.
  QTest::mouseClick(button(*entry, QStringLiteral("backupAndRestoreButton")), Qt::LeftButton);
  QPointer<BackupRecoveryPage> second = entry->findChild<BackupRecoveryPage*>();
  ASSERT_EQ(entry->view(), DesktopEntry::View::Backup);
  // Signing out from the backup view returns to the entry; the QPointer shows that the page is
  // deleted afterwards.
  test::await(entry->logout());
  EXPECT_EQ(entry->view(), DesktopEntry::View::Entry);
  EXPECT_EQ(entry->store(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, kWaitMs));
}

// A restore from the backup screen signs its administrator out in the same step that checks
// them, and everything of that sign-in goes: the store, the backup screen. The entry shows
// the sign-in form of the restored business.
TEST_F(DesktopEntryTest, ARestoreFromTheBackupScreenEndsTheSignInAndClosesTheScreen) {
  QTemporaryDir files;
  const QString backup = files.filePath(QStringLiteral("shop.qbak"));
  const QString backupPassword = QStringLiteral("a long backup password");
  auto entry = openEntry();
  ASSERT_NO_FATAL_FAILURE(createAndSignIn(*entry));
  // The current document is encoded with the backup password into a file and then restored over
  // itself, so the final read can be compared with it exactly.
  Json exported = *test::await(entry->repository()->read());
  {
    QFile out(backup);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(BusinessBackup::encodeNow(exported, backupPassword));
  }

  QTest::mouseClick(button(*entry, QStringLiteral("backupAndRestoreButton")), Qt::LeftButton);
  QPointer<BackupRecoveryPage> page = entry->findChild<BackupRecoveryPage*>();
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(button(*page, QStringLiteral("restoreBackup")), Qt::LeftButton);
  RestoreLocalPage* restore = page->restorePage();
  ASSERT_NE(restore, nullptr);
  // The scripted picker is told which path to return before the button that opens it is pressed.
  picker.answerOpen(backup);
  restore->findChild<QLineEdit*>(QStringLiteral("backupPassword"))->setText(backupPassword);
  QTest::mouseClick(button(*restore, QStringLiteral("chooseAndRestore")), Qt::LeftButton);
  QPushButton* confirm = nullptr;
  // The confirm button appears only after the chosen file has been read, so it is polled for by
  // object name.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (confirm = entry->findChild<QPushButton*>("confirmRestore")) != nullptr; },
      kWaitMs));
  QTest::mouseClick(confirm, Qt::LeftButton);

  // Waits until the entry is back in its sign-in form and idle; only then are the cleared store,
  // timer and engine session checked.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return entry->view() == DesktopEntry::View::Entry && !entry->busy(); }, kWaitMs));
  EXPECT_EQ(entry->store(), nullptr);
  EXPECT_EQ(entry->refreshTimer(), nullptr);
  EXPECT_FALSE(entry->engine()->signedInUserId().has_value());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, kWaitMs));
  // The notice names the business taken from the restored document.
  EXPECT_EQ(entry->notice().value_or(QString()), "Backup restored. Sign in to Corner Hardware.");
  EXPECT_TRUE(field(*entry, QStringLiteral("email"))->isVisible());
  EXPECT_EQ(*test::await(entry->repository()->read()), exported);
}

// The backup is made in a separate TempAppData, giving a business created in another folder, and
// it is restored from the entry's first-start screen.
TEST_F(DesktopEntryTest, ARestoreFromTheEntrySaysItWorkedAndReplacesEarlierMessages) {
  QTemporaryDir files;
  const QString backup = files.filePath(QStringLiteral("shop.qbak"));
  const QString backupPassword = QStringLiteral("a long backup password");
  {
    // The backup of a business made on another PC.
    test::TempAppData otherPc;
    auto repository = test::await(SqliteBusinessRepository::open());
    test::await(
        LocalBusinessApi::create(repository.get(), Json{{"name", "Corner Hardware"},
                                                        {"admin_name", "Ama Mensah"},
                                                        {"email", "ama@corner.example"},
                                                        {"phone", "024 000 0000"},
                                                        {"password", "correct horse battery"}}));
    const Json document = *test::await(repository->read());
    // The repository is closed inside the block, before the other folder's TempAppData goes out of
    // scope.
    test::await(repository->close());
    QFile out(backup);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(BusinessBackup::encodeNow(document, backupPassword));
  }
  auto entry = openEntry();
  // An earlier failure on the entry.
  fillCreationForm(*entry, kAdminPassword, QStringLiteral("something else"));
  submit(*entry);
  ASSERT_EQ(shownError(*entry), "Passwords do not match.");
  // The mismatch error is set before the restore so the test can check that the restore's success
  // line replaces it.
  QTest::mouseClick(button(*entry, QStringLiteral("cancelButton")), Qt::LeftButton);

  QTest::mouseClick(button(*entry, QStringLiteral("restoreBackupButton")), Qt::LeftButton);
  auto* page = entry->findChild<RestoreLocalPage*>();
  ASSERT_NE(page, nullptr);
  picker.answerOpen(backup);
  page->findChild<QLineEdit*>(QStringLiteral("backupPassword"))->setText(backupPassword);
  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("chooseAndRestore")),
                    Qt::LeftButton);
  QPushButton* confirm = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (confirm = entry->findChild<QPushButton*>("confirmRestore")) != nullptr; },
      kWaitMs));
  QTest::mouseClick(confirm, Qt::LeftButton);

  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return entry->view() == DesktopEntry::View::Entry && !entry->busy(); }, kWaitMs));
  auto* status = entry->findChild<StatusMessage*>(QStringLiteral("entryStatus"));
  EXPECT_TRUE(status->isVisible());
  // With the Success kind, shownError returns an empty string here even though the line is
  // visible.
  EXPECT_EQ(status->kind(), StatusMessage::Kind::Success);
  EXPECT_EQ(status->text(), "Backup restored. Sign in to Corner Hardware.");
  EXPECT_EQ(entry->title(), "Sign in to Corner Hardware");
  EXPECT_TRUE(field(*entry, QStringLiteral("email"))->isVisible());

  // The next sign-in attempt replaces the line with its own result.
  signIn(*entry, kAdminEmail, QStringLiteral("not the password"));
  EXPECT_EQ(status->kind(), StatusMessage::Kind::Error);
  EXPECT_EQ(shownError(*entry), "Email or password is incorrect.");
  // The failed attempt also clears the notice that the restore had set.
  EXPECT_FALSE(entry->notice().has_value());
}

}  // namespace
}  // namespace qb
