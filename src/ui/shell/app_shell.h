#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

class QProgressBar;

namespace qb {

class StockStore;
class SideNav;
class TopBar;
class BottomNavBar;
class NavDrawer;
class SyncStatusBar;

// The window of a signed-in user: navigation (a side column, or a drawer and a bottom bar
// on narrow windows), the top bar, the sync strip of online workspaces and the current page.
// It keeps no state of its own: page, badges and connection all come from the store, and
// every change of page goes through StockStore::selectPage.
class AppShell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideBreakpoint = 920;
  static constexpr int kSideNavWidth = 248;
  static constexpr int kBottomBarHeight = 68;
  static constexpr int kPageCount = 6;

  // `signOut` signs the user out; the shell calls it only when no local work would be lost.
  AppShell(StockStore* store, std::function<void()> signOut, QWidget* parent = nullptr);
  ~AppShell() override;

  // A strip shown above the whole shell (the desktop entry's "Local business" line).
  // A running bar while the store's lists are still on their way (the shell shows before
  // them).
  void setLoading(bool loading);
  // The shell takes ownership; nullptr removes the current one.
  void setTopStrip(QWidget* strip);

  bool isWide() const { return _wide; }
  // The page widget shown at `index` right now (a placeholder until the page was visited).
  QWidget* pageAt(int index) const;
  QStackedWidget* pageStack() const { return _stack; }

  // Space the on-screen keyboard takes at the bottom of the window; the bottom bar is left
  // out while it is greater than 0.
  void setKeyboardInset(int px);

  // Opens or closes the drawer of the narrow layout.
  // Closing returns the focus to the menu button when it was inside the drawer.
  void openDrawer();
  void closeDrawer();
  bool drawerOpen() const;
  NavDrawer* drawer() const { return _drawer; }

  // Puts the focus on the navigation: the current page's entry of the side panel, or the
  // menu button of the narrow layout.
  void focusNavigation();
  // The controls Tab visits, in the order they are shown: the strip above the shell, the
  // side panel, the top bar, the sync strip, the current page, the bottom bar.
  QList<QWidget*> tabStops() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void rebuild();
  void applyLayout(bool wide);
  void rebuildPages();
  void placeDrawer();

  QPointer<StockStore> _store;
  std::function<void()> _signOut;
  bool _wide = true;
  bool _layoutChosen = false;
  int _keyboardInset = 0;

  QVBoxLayout* _outer = nullptr;
  QPointer<QWidget> _topStrip;
  QProgressBar* _loadingBar = nullptr;
  QHBoxLayout* _body = nullptr;
  SideNav* _sideNav = nullptr;
  TopBar* _topBar = nullptr;
  SyncStatusBar* _syncBar = nullptr;
  QStackedWidget* _stack = nullptr;
  BottomNavBar* _bottomBar = nullptr;
  NavDrawer* _drawer = nullptr;
  // What each stack slot holds now: 0 placeholder, 1 the page itself.
  std::array<int, kPageCount> _slotKind{};
};

}  // namespace qb
