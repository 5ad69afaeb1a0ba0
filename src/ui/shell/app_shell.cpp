#include "ui/shell/app_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "store/stock_store.h"
#include "ui/common/keyboard.h"
#include "ui/shell/main_pages.h"
#include "ui/shell/navigation.h"
#include "ui/shell/shell_pages.h"
#include "ui/shell/sync_status_bar.h"
#include "ui/shell/top_bar.h"

namespace qb {

namespace {

enum SlotKind { kEmpty = 0, kPage = 1, kRestricted = 2 };

// What the stack holds at `index` for the store's current state. Purchase, Sales and Alerts
// are built on their first visit and then kept; Reports and Settings exist only while they
// are current, so each visit starts afresh.
int wantedKind(const StockStore& store, int index) {
  const bool current = store.pageIndex == index;
  switch (index) {
    case 0:
      return kPage;
    case 3:
      return current && store.canManage() ? kPage : kRestricted;
    case 5:
      return current ? kPage : kEmpty;
    default:
      return store.visitedPages.count(index) ? kPage : kEmpty;
  }
}

QWidget* makeSlot(int kind, int index, StockStore* store) {
  const ShellPage& page = shellPages()[index];
  QWidget* made = nullptr;
  if (kind == kPage) {
    made = makeMainPage(index, store);
    // A placeholder carries its padding's generic name; a real page may bring its own.
    if (made->objectName().isEmpty() || dynamic_cast<PlaceholderPage*>(made)) {
      made->setObjectName(QStringLiteral("page-") + page.key);
    }
  } else if (kind == kRestricted) {
    made = new RestrictedPage;
  } else {
    made = new QWidget;
    made->setObjectName(QStringLiteral("emptyPage-") + page.key);
  }
  return made;
}

}  // namespace

AppShell::AppShell(StockStore* store, std::function<void()> signOut, QWidget* parent)
    : QWidget(parent), _store(store), _signOut(std::move(signOut)) {
  setObjectName(QStringLiteral("appShell"));
  Keyboard::install();
  _outer = new QVBoxLayout(this);
  _outer->setContentsMargins(0, 0, 0, 0);
  _outer->setSpacing(0);
  _body = new QHBoxLayout;
  _body->setContentsMargins(0, 0, 0, 0);
  _body->setSpacing(0);
  _outer->addLayout(_body, 1);
  // A thin running bar while the store's first load is on its way (setLoading).
  _loadingBar = new QProgressBar(this);
  _loadingBar->setObjectName(QStringLiteral("shellLoading"));
  _loadingBar->setAccessibleName(QStringLiteral("Loading"));
  _loadingBar->setRange(0, 0);
  _loadingBar->setTextVisible(false);
  _loadingBar->setFixedHeight(3);
  _loadingBar->setVisible(false);
  _outer->insertWidget(0, _loadingBar);

  _stack = new QStackedWidget(this);
  _stack->setObjectName(QStringLiteral("pageStack"));
  for (int index = 0; index < kPageCount; ++index) {
    _stack->addWidget(makeSlot(kEmpty, index, nullptr));
    _slotKind[index] = kEmpty;
  }
  if (store && store->offline) _syncBar = new SyncStatusBar(store, this);

  applyLayout(width() >= kWideBreakpoint);
  if (store) connect(store, &StockStore::changed, this, &AppShell::rebuild);
  rebuild();
}

AppShell::~AppShell() = default;

void AppShell::setLoading(bool loading) { _loadingBar->setVisible(loading); }

void AppShell::setTopStrip(QWidget* strip) {
  if (_topStrip) _topStrip->deleteLater();
  _topStrip = strip;
  if (strip) {
    strip->setParent(this);
    _outer->insertWidget(0, strip);
    strip->show();
  }
}

QWidget* AppShell::pageAt(int index) const { return _stack->widget(index); }

void AppShell::setKeyboardInset(int px) {
  _keyboardInset = std::max(0, px);
  if (_bottomBar) _bottomBar->setVisible(!_wide && _keyboardInset == 0);
}

void AppShell::openDrawer() {
  if (!_drawer) return;
  placeDrawer();
  _drawer->refresh();
  _drawer->show();
  _drawer->raise();
  const int current = std::clamp(_store ? _store->pageIndex : 0, 0, kPageCount - 1);
  _drawer->sideNav()->entryAt(current)->setFocus(Qt::TabFocusReason);
}

void AppShell::closeDrawer() {
  if (!_drawer) return;
  QWidget* focused = QApplication::focusWidget();
  const bool focusInside = focused && _drawer->isAncestorOf(focused);
  _drawer->hide();
  if (focusInside && _topBar && _topBar->menuButton()) {
    _topBar->menuButton()->setFocus(Qt::TabFocusReason);
  }
}

void AppShell::focusNavigation() {
  const int current = std::clamp(_store ? _store->pageIndex : 0, 0, kPageCount - 1);
  if (_sideNav) {
    _sideNav->entryAt(current)->setFocus(Qt::TabFocusReason);
  } else if (_topBar && _topBar->menuButton()) {
    _topBar->menuButton()->setFocus(Qt::TabFocusReason);
  }
}

QList<QWidget*> AppShell::tabStops() const {
  QList<QWidget*> stops;
  for (QWidget* region : std::initializer_list<QWidget*>{_topStrip, _sideNav, _topBar, _syncBar,
                                                         _stack->currentWidget(), _bottomBar}) {
    if (region && region->isVisible()) stops << Keyboard::tabStops(region);
  }
  return stops;
}

bool AppShell::focusNextPrevChild(bool next) {
  // The focus chain follows the order widgets were made in (pages come later than the bars);
  // Tab follows the screen instead.
  const QList<QWidget*> stops = tabStops();
  if (stops.contains(QApplication::focusWidget())) return Keyboard::cycleFocus(stops, next);
  return QWidget::focusNextPrevChild(next);
}

bool AppShell::drawerOpen() const { return _drawer && !_drawer->isHidden(); }

void AppShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout(event->size().width() >= kWideBreakpoint);
  placeDrawer();
}

void AppShell::placeDrawer() {
  if (_drawer) _drawer->setGeometry(rect());
}

// Builds the navigation of one layout; the page stack and the sync strip are kept.
void AppShell::applyLayout(bool wide) {
  if (_layoutChosen && wide == _wide) return;
  _layoutChosen = true;
  _wide = wide;
  QWidget* focused = QApplication::focusWidget();
  bool navigationFocused = false;
  for (QWidget* old : std::initializer_list<QWidget*>{_sideNav, _topBar, _bottomBar, _drawer}) {
    if (old && focused && (old == focused || old->isAncestorOf(focused))) navigationFocused = true;
  }

  for (QWidget* old : std::initializer_list<QWidget*>{_sideNav, _topBar, _bottomBar, _drawer}) {
    if (!old) continue;
    old->hide();
    old->deleteLater();
  }
  _sideNav = nullptr;
  _bottomBar = nullptr;
  _drawer = nullptr;
  // Emptied column: the stack and the strip move into the new one.
  while (QLayoutItem* item = _body->takeAt(0)) {
    if (QLayout* column = item->layout()) {
      while (QLayoutItem* inner = column->takeAt(0)) delete inner;
    }
    delete item;
  }

  StockStore* store = _store;
  // Later, from the event loop: signing out usually takes this shell (and the button that
  // was clicked) away.
  auto signOut = [this] {
    QTimer::singleShot(0, this, [this] {
      if (_signOut) _signOut();
    });
  };
  if (wide) {
    _sideNav = new SideNav(store, false, signOut, {}, this);
    _sideNav->setFixedWidth(kSideNavWidth);
    _body->addWidget(_sideNav);
  }
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _topBar = new TopBar(
      store, !wide, [this] { openDrawer(); }, this);
  column->addWidget(_topBar);
  if (_syncBar) column->addWidget(_syncBar);
  column->addWidget(_stack, 1);
  if (!wide) {
    _bottomBar = new BottomNavBar(store, this);
    _bottomBar->setVisible(_keyboardInset == 0);
    column->addWidget(_bottomBar);
    _drawer = new NavDrawer(
        store, signOut, [this] { closeDrawer(); }, this);
    placeDrawer();
  }
  _body->addLayout(column, 1);
  // The navigation that had the focus is gone: its replacement takes it.
  // (once the new controls are shown: the layout shows them from the event loop).
  if (navigationFocused) QTimer::singleShot(0, this, [this] { focusNavigation(); });
}

void AppShell::rebuild() {
  if (!_store || _store->disposed) return;
  if (_sideNav) _sideNav->refresh();
  if (_topBar) _topBar->refresh();
  if (_bottomBar) _bottomBar->refresh();
  if (_drawer) _drawer->refresh();
  if (_syncBar) _syncBar->refresh();
  rebuildPages();
}

void AppShell::rebuildPages() {
  for (int index = 0; index < kPageCount; ++index) {
    const int kind = wantedKind(*_store, index);
    if (kind == _slotKind[index]) continue;
    QWidget* old = _stack->widget(index);
    QWidget* made = makeSlot(kind, index, _store);
    _stack->insertWidget(index, made);
    _stack->removeWidget(old);
    old->hide();
    old->deleteLater();
    _slotKind[index] = kind;
  }
  _stack->setCurrentIndex(std::clamp(_store->pageIndex, 0, kPageCount - 1));
}

}  // namespace qb
