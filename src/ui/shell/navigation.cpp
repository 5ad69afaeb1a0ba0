/*
 * Builds the navigation that moves the user between the six shell pages: the dark side panel, the
 * five-button bottom bar and a drawer that shows the side panel over a scrim. Each reads the
 * current page, badge counts and user from the StockStore in refresh(), and a click only calls
 * selectPage on the store. The side panel's look follows only once refresh() runs again; the
 * bottom bar refreshes itself after its own clicks. The drawer's close paths all go through one
 * close step, and sign-out passes through requestSignOut, which may refuse it.
 */
#include "ui/shell/navigation.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include "store/stock_store.h"
#include "ui/common/brand_mark.h"
#include "ui/common/elided_label.h"
#include "ui/common/icons.h"
#include "ui/common/keyboard.h"
#include "ui/common/notice.h"
#include "ui/common/theme.h"

namespace qb {

// Built once on first call. Position matters: the side panel, the bottom bar, badgeCount (2 Sales,
// 4 Alerts) and makeMainPage all look pages up by index.
const std::array<ShellPage, 6>& shellPages() {
  static const std::array<ShellPage, 6> pages{{
      {QStringLiteral("Inventory"), QStringLiteral("Inventory"), QStringLiteral("inventory_2"),
       QStringLiteral("inventory")},
      {QStringLiteral("Purchase"), QStringLiteral("Purchase"),
       QStringLiteral("shopping_cart_checkout"), QStringLiteral("purchase")},
      {QStringLiteral("Sales"), QStringLiteral("Sales"), QStringLiteral("receipt_long"),
       QStringLiteral("sales")},
      {QStringLiteral("Reports"), QStringLiteral("Sales reports"), QStringLiteral("bar_chart"),
       QStringLiteral("reports")},
      {QStringLiteral("Alerts"), QStringLiteral("Stock alerts"), QStringLiteral("notifications"),
       QStringLiteral("alerts")},
      {QStringLiteral("Settings"), QStringLiteral("Settings"), QStringLiteral("settings"),
       QStringLiteral("settings")},
  }};
  return pages;
}

// Up to two initials from the first two blank-separated words, uppercased: "  ada lovelace king"
// gives "AL". An empty or all-blank name trims to empty, splits into one empty word, which is
// skipped, so the result is empty.
QString initialsOf(const QString& name) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList words = name.trimmed().split(blanks);
  QString initials;
  for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
    if (words[i].isEmpty()) continue;
    // A whole code point, so a name that starts with an emoji or a rare script keeps it.
    const QChar first = words[i].front();
    initials += first.isHighSurrogate() && words[i].size() > 1 ? words[i].left(2) : QString(first);
  }
  return initials.toUpper();
}

namespace {

// The dark panel the navigation sits on; its text is light.
QColor panelColor() { return Theme::tone(Theme::colors().seed, 18, 14); }
QColor panelText() { return QColor(0xD5, 0xE3, 0xDC); }
QColor panelMuted() { return QColor(0x8F, 0xA8, 0x9C); }
const QColor kBadgeRed(0xE5, 0x39, 0x35);

// Which count badge an entry carries: unread sales on Sales, low stock on Alerts.
int badgeCount(const StockStore& store, int index) {
  // Indices follow shellPages(); every other entry reports 0, which keeps its badge hidden.
  if (index == 2) return store.unreadSalesCount();
  if (index == 4) return store.lowStockCount();
  return 0;
}

}  // namespace

// Starts hidden; only setCount with a positive number shows it. The fixed 18-pixel height with a
// 9-pixel radius makes a pill, and the side padding lets it widen as digits are added.
CountBadge::CountBadge(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("countBadge"));
  setAlignment(Qt::AlignCenter);
  setFont(Theme::font(11, QFont::Bold));
  setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 9px; "
                               "padding: 0 6px; min-width: 6px;")
                    .arg(kBadgeRed.name()));
  setFixedHeight(18);
  hide();
}

// The number is shown without a cap and also becomes the accessible name so it is read aloud; zero
// or a negative count hides the badge.
void CountBadge::setCount(int count) {
  _count = count;
  setText(QString::number(count));
  setAccessibleName(QString::number(count));
  setVisible(count > 0);
}

// One entry of the side panel: icon, label and (Sales, Alerts) the count badge.
class SideNavEntry : public QAbstractButton {
 public:
  // The object name is "nav-" plus the page key, e.g. "nav-sales". The closing setSelected(false)
  // gives the label its font and colour and the icon its pixmap before the entry is first drawn.
  SideNavEntry(const ShellPage& page, QWidget* parent) : QAbstractButton(parent), _page(page) {
    setObjectName(QStringLiteral("nav-") + page.key);
    setAccessibleName(page.label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(44);
    setProperty("focusRadius", 12);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 12, 0);
    row->setSpacing(12);
    _icon = new QLabel(this);
    _icon->setFixedSize(22, 22);
    _label = new QLabel(page.label, this);
    _label->setTextFormat(Qt::PlainText);
    badge = new CountBadge(this);
    row->addWidget(_icon);
    row->addWidget(_label, 1);
    row->addWidget(badge);
    setSelected(false);
  }

  void setSelected(bool selected) {
    _selected = selected;
    setProperty("selected", selected);
    // The selected entry is filled green: its focus ring stands off it.
    setProperty("greenSurface", selected);
    _label->setFont(Theme::font(14, selected ? QFont::Bold : QFont::Medium));
    const QColor text = selected ? QColor(Qt::white) : panelText();
    // A style sheet, not the palette: the application's style sheet repaints labels that
    // sit inside buttons in the button's colours.
    _label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(text.name()));
    // The icon is re-rendered in the same colour as the text at the widget's pixel ratio, so a
    // selected entry's icon turns white with its label.
    _icon->setPixmap(Icons::pixmap(_page.iconName, text, 22, devicePixelRatioF()));
    update();
  }
  bool selected() const { return _selected; }
  QString labelText() const { return _label->text(); }

  CountBadge* badge;

 protected:
  // Only a selected or hovered entry draws a background: solid primary when selected, primary at
  // 14% opacity on hover; otherwise the panel colour shows through.
  void paintEvent(QPaintEvent*) override {
    if (!_selected && !underMouse()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::colors().primary;
    if (!_selected) fill.setAlphaF(0.14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
  }
  // Hover only changes painting, so entering and leaving just schedule a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  ShellPage _page;
  QLabel* _icon;
  QLabel* _label;
  bool _selected = false;
};

// inDrawer picks the object name and whether entry clicks call closeDrawer first. The palette
// gives the panel its dark fill and light text; the brand and user names take a white palette, the
// tagline, heading and role a muted one.
SideNav::SideNav(StockStore* store, bool inDrawer, std::function<void()> onSignOut,
                 std::function<void()> closeDrawer, QWidget* parent)
    : QFrame(parent),
      _store(store),
      _inDrawer(inDrawer),
      _onSignOut(std::move(onSignOut)),
      _closeDrawer(std::move(closeDrawer)) {
  setObjectName(inDrawer ? QStringLiteral("drawerNav") : QStringLiteral("sideNav"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, panelColor());
  palette.setColor(QPalette::WindowText, panelText());
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 22, 16, 16);
  column->setSpacing(4);

  auto* brand = new QHBoxLayout;
  brand->setSpacing(12);
  brand->addWidget(new BrandMark(44, QString::fromLatin1(BrandMark::kSplashMark), this));
  auto* brandText = new QVBoxLayout;
  brandText->setSpacing(0);
  auto* brandName = new QLabel(QStringLiteral("Quillbase"), this);
  brandName->setFont(Theme::font(18, QFont::ExtraBold));
  QPalette white = brandName->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  brandName->setPalette(white);
  auto* tagline = new QLabel(QStringLiteral("Business health, live"), this);
  tagline->setFont(Theme::font(12));
  QPalette muted = tagline->palette();
  muted.setColor(QPalette::WindowText, panelMuted());
  tagline->setPalette(muted);
  brandText->addStretch();
  brandText->addWidget(brandName);
  brandText->addWidget(tagline);
  brandText->addStretch();
  brand->addLayout(brandText, 1);
  column->addLayout(brand);
  column->addSpacing(26);

  auto* heading = new QLabel(QStringLiteral("WORKSPACE"), this);
  heading->setFont(Theme::font(11, QFont::Bold));
  heading->setPalette(muted);
  heading->setContentsMargins(14, 0, 0, 6);
  column->addWidget(heading);

  // One entry per row of shellPages(); _entries uses the same indices, so refresh and entryAt map
  // an index straight to its page.
  for (int index = 0; index < 6; ++index) {
    auto* entry = new SideNavEntry(shellPages()[index], this);
    _entries[index] = entry;
    column->addWidget(entry);
    connect(entry, &QAbstractButton::clicked, this, [this, index] {
      // Closing first: selecting rebuilds the shell, which may replace this drawer.
      auto close = _closeDrawer;
      if (_inDrawer && close) close();
      // This only tells the store; the highlight moves when refresh() next reads pageIndex.
      if (_store) _store->selectPage(index);
    });
  }
  column->addStretch(1);

  auto* userBox = new QFrame(this);
  userBox->setObjectName(QStringLiteral("userBox"));
  userBox->setStyleSheet(
      QStringLiteral("#userBox { background: rgba(255, 255, 255, 0.07); border-radius: 14px; }"));
  auto* userRow = new QHBoxLayout(userBox);
  userRow->setContentsMargins(10, 10, 6, 10);
  userRow->setSpacing(10);
  _avatar = new QLabel(userBox);
  _avatar->setObjectName(QStringLiteral("avatar"));
  _avatar->setFixedSize(38, 38);
  _avatar->setAlignment(Qt::AlignCenter);
  _avatar->setTextFormat(Qt::PlainText);
  _avatar->setFont(Theme::font(14, QFont::Bold));
  _avatar->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 19px;")
                             .arg(Theme::tone(Theme::colors().seed, 28, 84).name(),
                                  Theme::colors().onPrimaryContainer.name()));
  auto* userText = new QVBoxLayout;
  userText->setSpacing(1);
  // Typed by people: cut with "…" in the panel's fixed width, the whole name as a tooltip.
  _userName = new ElidedLabel(userBox);
  _userName->setObjectName(QStringLiteral("userName"));
  _userName->setFont(Theme::font(13, QFont::Bold));
  _userName->setPalette(white);
  _userName->setMinimumWidth(0);
  _userName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _userRole = new QLabel(userBox);
  _userRole->setObjectName(QStringLiteral("userRole"));
  _userRole->setTextFormat(Qt::PlainText);
  _userRole->setFont(Theme::font(12));
  _userRole->setPalette(muted);
  _userRole->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  userText->addWidget(_userName);
  userText->addWidget(_userRole);
  _signOut = new QToolButton(userBox);
  _signOut->setObjectName(QStringLiteral("signOut"));
  _signOut->setToolTip(QStringLiteral("Sign out"));
  _signOut->setAccessibleName(QStringLiteral("Sign out"));
  _signOut->setIcon(Icons::icon(QStringLiteral("logout"), panelText(), 20));
  _signOut->setIconSize(QSize(20, 20));
  _signOut->setFixedSize(36, 36);
  _signOut->setCursor(Qt::PointingHandCursor);
  Theme::setIconButton(_signOut, IconButtonSurface::Dark);
  // Clicks go through requestSignOut instead of straight to the callback, so the store can refuse.
  connect(_signOut, &QToolButton::clicked, this, &SideNav::requestSignOut);
  userRow->addWidget(_avatar);
  userRow->addLayout(userText, 1);
  userRow->addWidget(_signOut);
  column->addWidget(userBox);

  // Fills selection, badges and user details once at construction; later changes need another
  // refresh().
  refresh();
}

// A null store leaves the panel as built. The role is shown with every underscore replaced by a
// space in a copy, e.g. "store_manager" reads "store manager".
void SideNav::refresh() {
  if (!_store) return;
  for (int index = 0; index < 6; ++index) {
    _entries[index]->setSelected(index == _store->pageIndex);
    _entries[index]->badge->setCount(badgeCount(*_store, index));
  }
  _avatar->setText(initialsOf(_store->user.name));
  _userName->setText(_store->user.name);
  _userRole->setText(QString(_store->user.role).replace(QLatin1Char('_'), QLatin1Char(' ')));
}

CountBadge* SideNav::badgeAt(int index) const { return _entries.at(index)->badge; }

QAbstractButton* SideNav::entryAt(int index) const { return _entries.at(index); }

QAbstractButton* SideNav::signOutButton() const { return _signOut; }

// Signs out only when the store has no unsynced work and can write online; otherwise the refusal
// notice appears and the user stays signed in.
void SideNav::requestSignOut() {
  if (!_store) return;
  if (!_store->hasUnsyncedWork() && _store->canWriteOnline()) {
    auto signOut = _onSignOut;  // the shell, and this panel with it, may go away
    if (signOut) signOut();
    return;
  }
  Notice::show(this, kSignOutRefused);
}

// Only the first five pages get buttons; Settings has none here. Clicking toggles a button's
// checked state, but refresh then sets every button from the store's page index.
BottomNavBar::BottomNavBar(StockStore* store, QWidget* parent) : QFrame(parent), _store(store) {
  setObjectName(QStringLiteral("bottomNav"));
  setFixedHeight(68);
  setStyleSheet(QStringLiteral("#bottomNav { background: white; border-top: 1px solid %1; }")
                    .arg(Theme::colors().outlineVariant.name()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 6, 4, 6);
  row->setSpacing(0);
  for (int index = 0; index < 5; ++index) {
    const ShellPage& page = shellPages()[index];
    auto* item = new QToolButton(this);
    item->setObjectName(QStringLiteral("bottom-") + page.key);
    item->setAccessibleName(page.label);
    item->setText(page.label);
    item->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    item->setIconSize(QSize(24, 24));
    item->setCheckable(true);
    item->setAutoRaise(true);
    item->setCursor(Qt::PointingHandCursor);
    item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    item->setFont(Theme::font(12, QFont::DemiBold));
    // The badge sits on the icon's upper right corner.
    auto* badge = new CountBadge(item);
    _items[index] = item;
    _badges[index] = badge;
    row->addWidget(item);
    connect(item, &QToolButton::clicked, this, [this, index] {
      if (_store) _store->selectPage(index);
      // Refreshed right after the click so the checked state, tint and badges match the store
      // without waiting for the owner.
      refresh();
    });
  }
  refresh();
}

void BottomNavBar::refresh() {
  if (!_store) return;
  // Settings (5) has no button, so the index is clamped: on Settings the Alerts button, index 4,
  // shows as selected.
  _selected = std::clamp(_store->pageIndex, 0, 4);
  const ThemeColors& colors = Theme::colors();
  for (int index = 0; index < 5; ++index) {
    QToolButton* item = _items[index];
    const bool selected = index == _selected;
    item->setChecked(selected);
    // Icon and text share one tint: primary for the selected item, the muted variant for the rest.
    const QColor tint = selected ? colors.primary : colors.onSurfaceVariant;
    item->setIcon(Icons::icon(shellPages()[index].iconName, tint, 24));
    item->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: "
                                       "transparent; }")
                            .arg(tint.name()));
    _badges[index]->setCount(badgeCount(*_store, index));
  }
  // A changed count can change a badge's width, so the badges are placed again.
  placeBadges();
}

void BottomNavBar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  placeBadges();
}

// The badges are children of their buttons and no layout holds them, so they are moved by hand:
// left edge 4 pixels right of the button's centre, top edge at 0. On an 80-pixel button a badge
// starts at x = 44.
void BottomNavBar::placeBadges() {
  for (int index = 0; index < 5; ++index) {
    CountBadge* badge = _badges[index];
    badge->adjustSize();
    badge->move(_items[index]->width() / 2 + 4, 0);
    badge->raise();
  }
}

// A full-size overlay: a dimmed scrim with the side panel pinned to its left. Every close path (a
// panel entry, the keys BackKeys installs, a press on the scrim) runs onClose when one was given
// and otherwise just hides. It starts hidden, so the owner shows it.
NavDrawer::NavDrawer(StockStore* store, std::function<void()> onSignOut,
                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _onClose(std::move(onClose)) {
  setObjectName(QStringLiteral("navDrawer"));
  auto close = [this] {
    if (_onClose) {
      _onClose();
    } else {
      hide();
    }
  };
  _nav = new SideNav(store, true, std::move(onSignOut), close, this);
  BackKeys::install(this, close);
  hide();
}

bool NavDrawer::focusNextPrevChild(bool next) {
  // Nothing behind the scrim is reachable while the drawer is open.
  return Keyboard::cycleFocus(Keyboard::tabStops(_nav), next);
}

void NavDrawer::refresh() { _nav->refresh(); }

// A press inside the panel is left to the panel; one on the scrim closes the drawer. The press
// position and the panel's geometry are both in this widget's coordinates, since the panel is a
// direct child.
void NavDrawer::mousePressEvent(QMouseEvent* event) {
  if (_nav->geometry().contains(event->position().toPoint())) return;
  if (_onClose) {
    _onClose();
  } else {
    hide();
  }
}

// Black at alpha 82 of 255, about a third opaque, over whatever lies below.
void NavDrawer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 82));
}

// The panel is 280 pixels wide but leaves at least 56 pixels of scrim to press: in a
// 300-pixel-wide drawer it becomes 244.
void NavDrawer::resizeEvent(QResizeEvent*) {
  _nav->setGeometry(0, 0, std::min(280, width() - 56), height());
}

}  // namespace qb
