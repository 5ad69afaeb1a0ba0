// The main shell over a real store on the local engine: layouts, navigation, the page stack,
// badges, the connection indicator and the sign-out rule.
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "store/store_fixture.h"
#include "ui/common/elided_label.h"
#include "ui/common/notice.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/navigation.h"
#include "ui/shell/shell_pages.h"
#include "ui/shell/top_bar.h"

namespace qb::test {
namespace {

// Builds an AppShell over the fixture's store. The sign-out callback only counts calls in
// signOuts, which lets tests tell whether a sign-out went through.
class AppShellTest : public LocalStoreTest {
 protected:
  // The shell goes first so that it never outlives anything the base tear-down releases, since it
  // was built on store.get().
  void TearDown() override {
    shell.reset();
    LocalStoreTest::TearDown();
  }

  // A shell as its own window, `width` px wide.
  AppShell& open(int width = 1280) {
    shell = std::make_unique<AppShell>(store.get(), [this] { ++signOuts; });
    shell->show();
    resize(width);
    return *shell;
  }

  // Height stays at 760, so only the width decides the layout. processEvents lets the resize and
  // relayout happen before the test looks.
  void resize(int width) {
    shell->resize(width, 760);
    QCoreApplication::processEvents();
  }

  // Lets replaced pages go (they are deleted later).
  static void settle() {
    // Deferred deletions are sent explicitly, so pages released with deleteLater are really gone
    // when settle returns and QPointers to them read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  // Looks a widget up by object name anywhere under the shell. A null result is how tests check
  // that a part does not exist.
  template <typename T = QWidget>
  T* find(const char* name) const {
    return shell->findChild<T*>(QString::fromLatin1(name));
  }
  // False both for a missing widget and for a hidden one.
  bool shown(const char* name) const {
    QWidget* widget = find(name);
    return widget && widget->isVisible();
  }
  QString title() const { return find<TopBar>("topBar")->title(); }
  // An ASSERT inside a void helper returns only from the helper. The failure is recorded, but the
  // calling test carries on.
  void click(QWidget* widget) const {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
    QCoreApplication::processEvents();
  }

  std::unique_ptr<AppShell> shell;
  int signOuts = 0;
};

TEST_F(AppShellTest, NineHundredTwentyPixelsIsWideAndOneLessIsNarrow) {
  struct Case {
    int width;
    bool wide;
  };
  open(1280);
  // 920 is the first wide width and 919 the last narrow one. 920 appears twice so the switch is
  // checked in both directions, and 600 lies well inside narrow.
  for (const Case& c : {Case{920, true}, Case{919, false}, Case{920, true}, Case{600, false}}) {
    SCOPED_TRACE(c.width);
    resize(c.width);
    EXPECT_EQ(shell->isWide(), c.wide);
    EXPECT_EQ(shown("sideNav"), c.wide);
    EXPECT_EQ(shown("globalSearch"), c.wide);
    EXPECT_EQ(shown("openDrawer"), !c.wide);
    EXPECT_EQ(shown("bottomNav"), !c.wide);
    EXPECT_EQ(find<TopBar>("topBar")->compact(), !c.wide);
    if (c.wide) {
      EXPECT_EQ(find("sideNav")->width(), AppShell::kSideNavWidth);
    } else {
      EXPECT_EQ(find("bottomNav")->height(), AppShell::kBottomBarHeight);
    }
    // The page area holds whatever the other parts leave.
    EXPECT_EQ(find("pageStack")->geometry().right(), shell->width() - 1);
  }
  // A local business has no sync strip.
  EXPECT_EQ(find("syncStatusBar"), nullptr);
}

TEST_F(AppShellTest, PagesAreBuiltOnTheirFirstVisitAndKeptAfterwards) {
  open();
  EXPECT_EQ(title(), "Inventory");
  EXPECT_EQ(shell->pageStack()->currentWidget()->objectName(), "page-inventory");
  // The shell opens on Inventory (index 0). Pages 1, 2 and 4 start as placeholders whose object
  // names begin with "empty".
  for (int index : {1, 2, 4}) EXPECT_TRUE(shell->pageAt(index)->objectName().startsWith("empty"));

  // A nav click sets store->pageIndex, and the shell builds the real page in place of that index's
  // placeholder.
  click(find("nav-purchase"));
  EXPECT_EQ(store->pageIndex, 1);
  EXPECT_EQ(title(), "Purchase");
  // A QPointer would read null if the page were deleted, so comparing it later proves the same
  // object was kept.
  QPointer<QWidget> purchase = shell->pageAt(1);
  EXPECT_EQ(purchase->objectName(), "page-purchase");
  EXPECT_EQ(shell->pageStack()->currentWidget(), purchase);

  click(find("nav-inventory"));
  settle();
  EXPECT_EQ(shell->pageAt(1), purchase) << "a visited page keeps its state";
  EXPECT_TRUE(shell->pageAt(2)->objectName().startsWith("empty"));

  // Settings exists only while it is current, so each visit starts afresh.
  store->selectPage(5);
  EXPECT_EQ(title(), "Settings");
  QPointer<QWidget> settings = shell->pageAt(5);
  EXPECT_EQ(settings->objectName(), "page-settings");
  // Leaving Settings puts a fresh "emptyPage-settings" placeholder at index 5. The old page is
  // deleted once settle delivers its deferred deletion.
  store->selectPage(2);
  settle();
  EXPECT_TRUE(settings.isNull());
  EXPECT_EQ(shell->pageAt(5)->objectName(), "emptyPage-settings");
  EXPECT_EQ(shell->pageAt(1), purchase);

  // The bell leads to the stock alerts.
  click(find("bell"));
  // Index 4 is the stock alerts page.
  EXPECT_EQ(store->pageIndex, 4);
  EXPECT_EQ(title(), "Stock alerts");
  EXPECT_EQ(shell->pageStack()->currentWidget()->objectName(), "page-alerts");
}

TEST_F(AppShellTest, SalesReportsAreForManagersAndAdministratorsOnly) {
  struct Case {
    const char* role;
    bool reports;
  };
  for (const Case& c :
       {Case{"cashier", false}, Case{"manager", true}, Case{"administrator", true}}) {
    SCOPED_TRACE(c.role);
    // Each role gets a fresh shell and store. The old shell is dropped before the store is
    // disposed, the engine signs in as the role's user, and a new store is made. User 1 is the
    // administrator; other roles are added as new users.
    shell.reset();
    store->dispose();
    const qint64 id =
        QString::fromLatin1(c.role) == "administrator" ? 1 : addUser(QString::fromLatin1(c.role));
    engine->signInAs(id);
    store = makeStore();
    open();

    // Before its first visit, index 3 is a RestrictedPage for every role.
    EXPECT_NE(dynamic_cast<RestrictedPage*>(shell->pageAt(3)), nullptr) << "while not current";
    click(find("nav-reports"));
    EXPECT_EQ(title(), "Sales reports");
    QWidget* shownPage = shell->pageStack()->currentWidget();
    if (c.reports) {
      EXPECT_EQ(shownPage->objectName(), "page-reports");
    } else {
      ASSERT_NE(dynamic_cast<RestrictedPage*>(shownPage), nullptr);
      EXPECT_EQ(shownPage->findChild<QLabel*>("restrictedHeading")->text(),
                "Manager access required");
      EXPECT_EQ(shownPage->findChild<QLabel*>("restrictedMessage")->text(),
                "Sales reports are available to managers and administrators.");
    }
    // Leaving and coming back builds the reports page again.
    QPointer<QWidget> first = shownPage;
    // Selecting pages through the store rather than the buttons shows that the shell follows the
    // store either way.
    store->selectPage(0);
    store->selectPage(3);
    settle();
    if (c.reports) {
      EXPECT_TRUE(first.isNull());
      EXPECT_EQ(shell->pageStack()->currentWidget()->objectName(), "page-reports");
    }
  }
}

// Below 920 px the side navigation sits in a drawer opened from the top bar, and choosing an entry
// closes the drawer again.
TEST_F(AppShellTest, NarrowLayoutReachesSettingsThroughTheDrawer) {
  open(800);
  EXPECT_FALSE(shell->drawerOpen());
  click(find("openDrawer"));
  ASSERT_TRUE(shell->drawerOpen());
  auto* drawerNav = find<SideNav>("drawerNav");
  ASSERT_NE(drawerNav, nullptr);
  EXPECT_TRUE(drawerNav->inDrawer());
  click(drawerNav->findChild<QWidget*>("nav-settings"));
  settle();
  EXPECT_FALSE(shell->drawerOpen());
  EXPECT_EQ(store->pageIndex, 5);
  EXPECT_EQ(title(), "Settings");
  // Settings is not on the bottom bar: it marks Alerts meanwhile.
  auto* bottom = find<BottomNavBar>("bottomNav");
  // Index 4 is Alerts, which the bottom bar marks while Settings (index 5) is current.
  EXPECT_EQ(bottom->selectedIndex(), 4);
  EXPECT_TRUE(find<QToolButton>("bottom-alerts")->isChecked());
  EXPECT_EQ(find<QToolButton>("bottom-settings"), nullptr);

  click(find("bottom-sales"));
  EXPECT_EQ(store->pageIndex, 2);
  EXPECT_EQ(title(), "Sales");

  // The on-screen keyboard takes the bottom bar's place while it is open.
  shell->setKeyboardInset(280);
  EXPECT_FALSE(shown("bottomNav"));
  shell->setKeyboardInset(0);
  EXPECT_TRUE(shown("bottomNav"));
}

TEST_F(AppShellTest, BadgesAndTheBellDotFollowTheStore) {
  // Pane at 12 of 50 is above a tenth, so no alert badge shows at first.
  addProduct("Pane", 12, 50);
  await(store->load());
  open(800);
  // A separate wide SideNav, owned by the unique_ptr below, checks that the side panel's badges
  // follow the store even though the narrow shell shows no side panel.
  auto* side = new SideNav(store.get(), false, {});  // the wide panel, beside the narrow shell
  std::unique_ptr<SideNav> owned(side);
  auto* bottom = find<BottomNavBar>("bottomNav");
  auto* top = find<TopBar>("topBar");
  // None of the five navigation entries shows a badge before there is anything to count.
  for (int index = 0; index < 5; ++index) {
    EXPECT_FALSE(side->badgeAt(index)->isVisibleTo(side)) << index;
    EXPECT_FALSE(bottom->badgeAt(index)->isVisibleTo(bottom)) << index;
  }
  EXPECT_FALSE(top->bellDotShown());

  addProduct("Hinge", 3, 4);  // 4 of 100: low
  await(store->refresh());
  // unreadTotal is set directly, and listeners are notified by hand so the shell's bars pick it
  // up. The standalone SideNav is refreshed explicitly.
  store->unreadTotal = 3;
  store->notifyListeners();
  side->refresh();
  EXPECT_EQ(store->lowStockCount(), 1);
  // Index 2 (Sales) carries the unread total of 3 and index 4 (Alerts) the low-stock count of 1.
  // Both bars must agree.
  const std::pair<int, int> expected[] = {{2, 3}, {4, 1}};
  for (const auto& [index, count] : expected) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(side->badgeAt(index)->isVisibleTo(side));
    EXPECT_EQ(side->badgeAt(index)->text(), QString::number(count));
    EXPECT_TRUE(bottom->badgeAt(index)->isVisibleTo(bottom));
    EXPECT_EQ(bottom->badgeAt(index)->text(), QString::number(count));
  }
  for (int index : {0, 1, 3}) EXPECT_FALSE(bottom->badgeAt(index)->isVisibleTo(bottom));
  EXPECT_TRUE(top->bellDotShown());
}

TEST_F(AppShellTest, LocalBusinessShowsLocalPcEvenWhenNotOnline) {
  open();
  auto* top = find<TopBar>("topBar");
  // A local business labels its connection "Local PC" whatever store->online says.
  EXPECT_EQ(top->connectionLabel(), "Local PC");
  store->online = false;
  store->notifyListeners();
  EXPECT_EQ(find<TopBar>("topBar")->connectionLabel(), "Local PC");
}

TEST_F(AppShellTest, UserBoxShowsInitialsAndRole) {
  open();
  // Runs of spaces and tabs around and between words are ignored, giving "AK". Underscores in the
  // role become spaces.
  store->user.name = QStringLiteral("   ama  kofi \t mensah");
  store->user.role = QStringLiteral("store_floor_manager");
  store->notifyListeners();
  EXPECT_EQ(find<QLabel>("avatar")->text(), "AK");
  EXPECT_EQ(find<QLabel>("userRole")->text(), "store floor manager");

  // Initials take the first letter of at most the first two words, upper-cased, including accented
  // letters. An empty or blank name gives no initials.
  const std::pair<const char*, const char*> names[] = {
      {"Ama", "A"}, {"", ""}, {"   ", ""}, {"éva núñez", "ÉN"}, {"a b c", "AB"}};
  for (const auto& [name, initials] : names) {
    EXPECT_EQ(initialsOf(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
  }
}

TEST_F(AppShellTest, ALongUserNameIsCutWithAnEllipsisAndShownWholeAsATooltip) {
  open();
  struct Case {
    QString name;
    bool cut;
  };
  // A single 60-letter word has no space to break at, yet it must still be cut.
  const Case cases[] = {
      {QStringLiteral("Ama Mensah"), false},
      {QStringLiteral("Nana Akosua Serwaa Boatemaa-Frimpong Owusu-Ansah of Kumasi"), true},
      {QString(60, QLatin1Char('W')), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    store->user.name = c.name;
    store->notifyListeners();
    // processEvents lets the label relayout and re-elide before it is read.
    QCoreApplication::processEvents();
    auto* label = find<ElidedLabel>("userName");
    ASSERT_NE(label, nullptr);
    // text() always keeps the full name, while shownText() holds what is drawn.
    EXPECT_EQ(label->text(), c.name);
    EXPECT_EQ(label->isElided(), c.cut);
    if (c.cut) {
      EXPECT_TRUE(label->shownText().endsWith(QStringLiteral("…")));
      EXPECT_EQ(label->toolTip(), c.name);
      // What is drawn fits the panel.
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shownText()), label->width());
    } else {
      EXPECT_EQ(label->shownText(), c.name);
      EXPECT_TRUE(label->toolTip().isEmpty());
    }
    // Cut or not, the label stays inside the side panel.
    EXPECT_LE(label->geometry().right(), find("sideNav")->width());
  }
}

TEST_F(AppShellTest, SignOutWaitsUntilNoLocalWorkWouldBeLost) {
  const Product pane = addProduct("Pane", 12, 50);
  await(store->load());
  open();

  // A non-empty cart blocks sign-out with a notice and leaves the cart as it was.
  store->addToCart(pane);
  click(find("signOut"));
  // The short wait gives a sign-out that wrongly went ahead time to reach the callback.
  QTest::qWait(20);
  EXPECT_EQ(signOuts, 0);
  ASSERT_NE(Notice::current(shell.get()), nullptr);
  EXPECT_EQ(Notice::current(shell.get())->text(),
            "Connect and sync or resolve your local work before signing out. Nothing has been "
            "deleted.");
  EXPECT_EQ(store->cart.size(), 1u) << "nothing is deleted";

  store->clearCart();
  store->online = false;  // the engine cannot confirm the work is safe
  // The notice is dismissed so that the check after the next click sees a notice raised by that
  // click.
  Notice::current(shell.get())->dismiss();
  click(find("signOut"));
  QTest::qWait(20);
  EXPECT_EQ(signOuts, 0);
  EXPECT_NE(Notice::current(shell.get()), nullptr);

  // Only an empty cart with the store online lets sign-out through. spinUntil waits because the
  // callback arrives asynchronously.
  store->online = true;
  click(find("signOut"));
  EXPECT_TRUE(spinUntil([&] { return signOuts == 1; }));
}

TEST_F(AppShellTest, SignOutFromTheDrawerFollowsTheSameRule) {
  const Product pane = addProduct("Pane", 12, 50);
  await(store->load());
  store->addToCart(pane);
  // 700 px is narrow, so the sign-out button is reached through the drawer's SideNav.
  open(700);
  shell->openDrawer();
  click(find<SideNav>("drawerNav")->findChild<QWidget*>("signOut"));
  QTest::qWait(20);
  EXPECT_EQ(signOuts, 0);
  ASSERT_NE(Notice::current(shell.get()), nullptr);
}

// The strip is reparented into the shell and placed at the very top, and the side panel starts no
// higher than the strip's bottom edge.
TEST_F(AppShellTest, TopStripSitsAboveTheShell) {
  open();
  auto* strip = new QLabel(QStringLiteral("Local business"));
  strip->setObjectName(QStringLiteral("strip"));
  shell->setTopStrip(strip);
  QCoreApplication::processEvents();
  EXPECT_EQ(strip->parentWidget(), shell.get());
  EXPECT_EQ(strip->geometry().top(), 0);
  EXPECT_GE(find("sideNav")->geometry().top(), strip->geometry().bottom());
}

}  // namespace
}  // namespace qb::test
