// A cashier's day by keyboard only, on the real desktop entry over a real business file:
// every step is a key press, and after every step the test checks where the focus is.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "platform/print_service.h"
#include "store/stock_store.h"
#include "support/temp_app_data.h"
#include "ui/backup/backup_recovery_page.h"
#include "ui/backup/restore_local_page.h"
#include "ui/common/file_picker.h"
#include "ui/common/resources.h"
#include "ui/common/status_message.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/desktop_entry.h"
#include "ui/shell/navigation.h"
#include "ui/shell/top_bar.h"

namespace qb {
namespace {

constexpr int kWaitMs = 30000;
const QString kBusiness = QStringLiteral("Corner Hardware");
const QString kEmail = QStringLiteral("ama@corner.example");
const QString kPassword = QStringLiteral("correct horse battery");

QWidget* focused() { return QApplication::focusWidget(); }

QString focusedName() { return focused() ? focused()->objectName() : QStringLiteral("<none>"); }

class KeyboardWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initUiResources();
    DesktopEntry::Options options;
    options.printService = std::make_shared<RecordingPrintService>();
    options.picker = &picker;
    entry = std::make_unique<DesktopEntry>(options);
    entry->resize(1280, 800);
    entry->show();
    entry->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(entry.get()));
    waitIdle();
  }

  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entry->busy(); }, kWaitMs));
  }

  // Waits until the control named `name` holds the focus (some moves finish in the event loop).
  static void expectFocus(const QString& name) {
    const bool reached = QTest::qWaitFor([&] { return focusedName() == name; }, 2000);
    EXPECT_TRUE(reached) << "focus is on " << focusedName().toStdString() << ", expected "
                         << name.toStdString();
  }

  static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = focused();
    ASSERT_NE(target, nullptr) << "no control has the focus";
    QTest::keyClick(target, key, modifiers);
  }

  static void type(const QString& text) {
    ASSERT_NE(focused(), nullptr);
    QTest::keyClicks(focused(), text);
  }

  // Presses Tab (or Shift+Tab) until `name` has the focus and returns the stops passed on
  // the way. Every stop must be a visible control a user can name: no scroll area, page or
  // card takes the focus unseen (a list or table is a control of its own: arrows move in it).
  static QStringList tabTo(const QString& name, bool forward = true) {
    QStringList passed;
    for (int i = 0; i < 80 && focusedName() != name; ++i) {
      QTest::keyClick(focused(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
      QWidget* now = focused();
      if (!now) break;
      EXPECT_TRUE(now->isVisible()) << now->objectName().toStdString();
      EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(now) &&
                   !qobject_cast<QAbstractItemView*>(now))
          << now->objectName().toStdString();
      EXPECT_FALSE(now->objectName().isEmpty() && now->accessibleName().isEmpty())
          << now->metaObject()->className();
      passed << now->objectName();
    }
    EXPECT_EQ(focusedName(), name) << "passed " << passed.join(", ").toStdString();
    return passed;
  }

  // Creates the business with the keyboard only, the way a new user would.
  void createByKeyboard() {
    expectFocus("createBusinessButton");
    press(Qt::Key_Return);
    ASSERT_TRUE(entry->creating());
    expectFocus("field_name");
    const std::pair<const char*, QString> fields[] = {
        {"field_name", kBusiness},       {"field_admin_name", QStringLiteral("Ama Mensah")},
        {"field_phone", "024 000 0000"}, {"field_email", kEmail},
        {"field_password", kPassword},   {"field_confirm", kPassword},
    };
    for (const auto& [name, text] : fields) {
      ASSERT_EQ(focusedName(), name);
      type(text);
      if (QLatin1String(name) != QLatin1String("field_confirm")) press(Qt::Key_Tab);
    }
    press(Qt::Key_Return);
    waitIdle();
    ASSERT_EQ(entry->view(), DesktopEntry::View::SignedIn)
        << entry->error().value_or("").toStdString();
  }

  QString title() const { return entry->shell()->findChild<TopBar*>("topBar")->title(); }

  test::TempAppData appData;
  QTemporaryDir files;
  ScriptedFilePicker picker;
  std::unique_ptr<DesktopEntry> entry;
};

TEST_F(KeyboardWalkTest, AFailedCreationPutsTheFocusOnTheFieldItIsAboutWithItsTextSelected) {
  expectFocus("createBusinessButton");
  // The first-start card has three stops, nothing else.
  press(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), "openOnlineButton");
  EXPECT_EQ(tabTo("createBusinessButton"),
            QStringList({"restoreBackupButton", "createBusinessButton"}));
  press(Qt::Key_Enter);
  expectFocus("field_name");
  type(kBusiness);
  EXPECT_EQ(tabTo("field_password"),
            QStringList({"field_admin_name", "field_phone", "field_email", "field_password"}));
  type(kPassword);
  press(Qt::Key_Tab);
  type(QStringLiteral("another password"));
  press(Qt::Key_Return);
  waitIdle();

  ASSERT_EQ(entry->error().value_or(""), "Passwords do not match.");
  expectFocus("field_confirm");
  EXPECT_EQ(qobject_cast<QLineEdit*>(focused())->selectedText(), "another password");

  // Typing replaces the selected text; the missing details are named next.
  type(kPassword);
  press(Qt::Key_Return);
  waitIdle();
  ASSERT_EQ(entry->error().value_or(""), "Enter your business and administrator details.");
  expectFocus("field_admin_name");
}

TEST_F(KeyboardWalkTest, TabAndEnterVisitEveryPageOfTheWideLayout) {
  ASSERT_NO_FATAL_FAILURE(createByKeyboard());
  expectFocus("nav-inventory");
  const char* entries[] = {"nav-purchase", "nav-sales",    "nav-reports",
                           "nav-alerts",   "nav-settings", "nav-inventory"};
  const char* titles[] = {"Purchase",     "Sales",    "Sales reports",
                          "Stock alerts", "Settings", "Inventory"};
  for (int step = 0; step < 6; ++step) {
    SCOPED_TRACE(entries[step]);
    tabTo(QString::fromLatin1(entries[step]), step < 5);
    press(Qt::Key_Return);
    EXPECT_EQ(entry->store()->pageIndex, (step + 1) % 6);
    EXPECT_EQ(title(), titles[step]);
    // The entry keeps the focus, so the next one is one Tab away; the purchase page takes it
    // into its catalogue search, where a barcode scanner types.
    EXPECT_EQ(focusedName(), step == 0 ? "catalogSearch" : entries[step]);
  }

  // After the panel the top bar and the page, then round again: the strip above, the panel.
  tabTo("nav-settings");
  const QStringList round = tabTo("nav-inventory");
  ASSERT_GE(round.size(), 5);
  EXPECT_EQ(round.mid(0, 3), QStringList({"signOut", "globalSearch", "bell"}));
  EXPECT_EQ(round.mid(round.size() - 2), QStringList({"backupAndRestoreButton", "nav-inventory"}));
  QStackedWidget* pages = entry->shell()->pageStack();
  for (const QString& stop : round.mid(3, round.size() - 5)) {
    EXPECT_NE(pages->currentWidget()->findChild<QWidget*>(stop), nullptr) << stop.toStdString();
  }
  // The bell leads to the stock alerts and keeps the focus.
  tabTo("bell", false);
  press(Qt::Key_Return);
  EXPECT_EQ(entry->store()->pageIndex, 4);
  EXPECT_EQ(focusedName(), "bell");
}

TEST_F(KeyboardWalkTest, TheDrawerOfTheNarrowLayoutHoldsTheFocusAndGivesItBack) {
  ASSERT_NO_FATAL_FAILURE(createByKeyboard());
  expectFocus("nav-inventory");
  entry->resize(800, 700);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !entry->shell()->isWide(); }, 2000));
  // The side panel went away with the focus on it: the menu button takes over.
  expectFocus("openDrawer");

  press(Qt::Key_Return);
  ASSERT_TRUE(entry->shell()->drawerOpen());
  NavDrawer* drawer = entry->shell()->drawer();
  expectFocus("nav-inventory");
  EXPECT_TRUE(drawer->isAncestorOf(focused()));
  // Tab goes round the drawer: seven stops (six entries and sign-out), never behind it.
  QWidget* first = focused();
  for (int i = 0; i < 7; ++i) {
    press(Qt::Key_Tab);
    ASSERT_TRUE(drawer->isAncestorOf(focused())) << focusedName().toStdString();
  }
  EXPECT_EQ(focused(), first);

  tabTo("nav-settings", false);
  press(Qt::Key_Return);
  EXPECT_FALSE(entry->shell()->drawerOpen());
  EXPECT_EQ(entry->store()->pageIndex, 5);
  EXPECT_EQ(title(), "Settings");
  expectFocus("openDrawer");

  // Escape closes the drawer as well, and so does Alt+Left.
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Left}) {
    press(Qt::Key_Return);
    ASSERT_TRUE(entry->shell()->drawerOpen());
    expectFocus("nav-settings");
    press(key, key == Qt::Key_Left ? Qt::AltModifier : Qt::NoModifier);
    EXPECT_FALSE(entry->shell()->drawerOpen());
    expectFocus("openDrawer");
  }
  EXPECT_EQ(entry->store()->pageIndex, 5);

  // The bottom bar is reached with Tab after the top bar.
  tabTo("bottom-sales");
  press(Qt::Key_Return);
  EXPECT_EQ(entry->store()->pageIndex, 2);
  EXPECT_EQ(focusedName(), "bottom-sales");
}

TEST_F(KeyboardWalkTest, BackupIsExportedAndLeftWithTheKeyboardThenTheCashierSignsOut) {
  ASSERT_NO_FATAL_FAILURE(createByKeyboard());
  expectFocus("nav-inventory");
  tabTo("backupAndRestoreButton", false);
  press(Qt::Key_Return);
  ASSERT_EQ(entry->view(), DesktopEntry::View::Backup);
  auto* page = entry->findChild<BackupRecoveryPage*>();
  expectFocus("backupPassword");

  // Enter in the password field runs the screen's main action, the export.
  const QString target = files.filePath(QStringLiteral("shop.qbak"));
  picker.answerSave(target);
  type(QStringLiteral("a long backup password"));
  press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }, kWaitMs));
  EXPECT_EQ(page->message(), "Encrypted backup saved.");
  EXPECT_EQ(page->status()->kind(), StatusMessage::Kind::Success);
  EXPECT_TRUE(QFile::exists(target));
  expectFocus("backupPassword");

  // The buttons in screen order, then Escape leaves the screen.
  EXPECT_EQ(tabTo("exportSnapshot"),
            QStringList({"exportBackup", "restoreBackup", "exportSnapshot"}));
  press(Qt::Key_Escape);
  ASSERT_EQ(entry->view(), DesktopEntry::View::SignedIn);
  expectFocus("backupAndRestoreButton");

  // Sign out: the sign-in form comes back with the focus on the password.
  tabTo("signOut", false);
  press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return entry->view() == DesktopEntry::View::Entry; }, kWaitMs));
  waitIdle();
  expectFocus("field_password");

  // A wrong password keeps the focus there, its text selected for typing again.
  type(QStringLiteral("not the password"));
  press(Qt::Key_Return);
  waitIdle();
  EXPECT_EQ(entry->error().value_or(""), "Email or password is incorrect.");
  expectFocus("field_password");
  EXPECT_EQ(qobject_cast<QLineEdit*>(focused())->selectedText(), "not the password");
  type(kPassword);
  press(Qt::Key_Return);
  waitIdle();
  EXPECT_EQ(entry->view(), DesktopEntry::View::SignedIn);
}

TEST_F(KeyboardWalkTest, AltLeftLeavesTheRestoreScreenAndThenTheBackupScreen) {
  ASSERT_NO_FATAL_FAILURE(createByKeyboard());
  expectFocus("nav-inventory");
  tabTo("backupAndRestoreButton", false);
  press(Qt::Key_Space);
  expectFocus("backupPassword");
  tabTo("restoreBackup");
  press(Qt::Key_Return);
  auto* page = entry->findChild<BackupRecoveryPage*>();
  ASSERT_NE(page->restorePage(), nullptr);
  expectFocus("backupPassword");
  EXPECT_TRUE(page->restorePage()->isAncestorOf(focused()));

  // Only the innermost screen goes: first the restore screen, then the backup screen.
  press(Qt::Key_Left, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->restorePage() == nullptr; }, 2000));
  EXPECT_EQ(entry->view(), DesktopEntry::View::Backup);
  expectFocus("restoreBackup");
  press(Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(entry->view(), DesktopEntry::View::SignedIn);
  expectFocus("backupAndRestoreButton");
}

}  // namespace
}  // namespace qb
