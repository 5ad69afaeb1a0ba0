#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QAbstractButton;
class QPushButton;
class QToolButton;

namespace qb {

class ElidedLabel;
class StockStore;

// One entry of the fixed page list; its position is the page index used everywhere.
struct ShellPage {
  QString label;     // side panel and bottom bar
  QString title;     // top bar
  QString iconName;  // Material icon
  QString key;       // object names
};

const std::array<ShellPage, 6>& shellPages();

// The letters of the avatar: first characters of the first two words, upper case.
QString initialsOf(const QString& name);

// A small red pill with a whole number in white.
class CountBadge : public QLabel {
 public:
  explicit CountBadge(QWidget* parent = nullptr);
  void setCount(int count);
  int count() const { return _count; }

 private:
  int _count = 0;
};

class SideNavEntry;

// The brand, the six page entries (with the Sales and Alerts badges) and the user box with
// the sign-out button. Inside the drawer, choosing an entry also closes the drawer.
class SideNav : public QFrame {
 public:
  SideNav(StockStore* store, bool inDrawer, std::function<void()> onSignOut,
          std::function<void()> closeDrawer = {}, QWidget* parent = nullptr);

  void refresh();
  bool inDrawer() const { return _inDrawer; }
  // The badge at the end of the entry at `index` (only Sales and Alerts ever show one).
  CountBadge* badgeAt(int index) const;
  QAbstractButton* entryAt(int index) const;
  QAbstractButton* signOutButton() const;
  // Signs out when no local work would be lost, otherwise shows why not.
  void requestSignOut();

  static inline const QString kSignOutRefused = QStringLiteral(
      "Connect and sync or resolve your local work before signing out. Nothing has been "
      "deleted.");

 private:
  QPointer<StockStore> _store;
  bool _inDrawer;
  std::function<void()> _onSignOut;
  std::function<void()> _closeDrawer;
  std::array<SideNavEntry*, 6> _entries{};
  QLabel* _avatar;
  ElidedLabel* _userName;
  QLabel* _userRole;
  QToolButton* _signOut;
};

// The bottom navigation bar of the narrow layout: Inventory to Alerts; Settings lives in the
// drawer, so while it is current the bar marks Alerts.
class BottomNavBar : public QFrame {
 public:
  explicit BottomNavBar(StockStore* store, QWidget* parent = nullptr);
  void refresh();
  int selectedIndex() const { return _selected; }
  CountBadge* badgeAt(int index) const { return _badges.at(index); }
  QToolButton* itemAt(int index) const { return _items.at(index); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeBadges();

  QPointer<StockStore> _store;
  std::array<QToolButton*, 5> _items{};
  std::array<CountBadge*, 5> _badges{};
  int _selected = 0;
};

// The drawer of the narrow layout: a scrim over the shell with the side panel at its left.
// While it is open Tab goes round its controls only, and Escape, Alt+Left, a click on the
// scrim or choosing an entry run `onClose`.
class NavDrawer : public QWidget {
 public:
  NavDrawer(StockStore* store, std::function<void()> onSignOut, std::function<void()> onClose,
            QWidget* parent);
  SideNav* sideNav() const { return _nav; }
  void refresh();

 protected:
  bool focusNextPrevChild(bool next) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  SideNav* _nav;
  std::function<void()> _onClose;
};

}  // namespace qb
