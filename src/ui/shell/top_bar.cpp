/*
 * Builds the top bar of the shell and keeps it in step with the StockStore: the constructor lays
 * out a compact or wide variant once, and refresh rereads the store's page index, low-stock count,
 * online flag and client kind each time it runs. The compact variant adds a menu button that calls
 * the openDrawer callback; the wide one adds a search field. The bell asks the store to select
 * page 4, and the three accessors read back what is shown.
 */
#include "ui/shell/top_bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "local_business/local_business_api.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/theme.h"
#include "ui/shell/navigation.h"

namespace qb {

namespace {

// Shared look of the bar's icon buttons: a 24 px icon in a fixed 42 px square, with the tooltip
// doubling as the accessible name.
QToolButton* iconButton(const QString& icon, const QString& name, const QString& tip,
                        QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAccessibleName(tip);
  button->setToolTip(tip);
  button->setIcon(Icons::icon(icon, Theme::colors().onSurface, 24));
  button->setIconSize(QSize(24, 24));
  button->setFixedSize(42, 42);
  button->setCursor(Qt::PointingHandCursor);
  Theme::setIconButton(button);
  return button;
}

}  // namespace

TopBar::TopBar(StockStore* store, bool compact, std::function<void()> openDrawer, QWidget* parent)
    : QFrame(parent), _store(store), _compact(compact) {
  setObjectName(QStringLiteral("topBar"));
  setFixedHeight(kHeight);
  setStyleSheet(QStringLiteral("#topBar { background: white; border-bottom: 1px solid %1; }")
                    .arg(Theme::colors().outlineVariant.name()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(compact ? 8 : 24, 0, compact ? 12 : 24, 0);
  row->setSpacing(10);

  if (compact) {
    QToolButton* menu = iconButton(QStringLiteral("menu"), QStringLiteral("openDrawer"),
                                   QStringLiteral("Open navigation menu"), this);
    // The callback is moved into the lambda; an empty std::function makes the button do nothing
    // instead of throwing bad_function_call.
    connect(menu, &QToolButton::clicked, this, [openDrawer = std::move(openDrawer)] {
      if (openDrawer) openDrawer();
    });
    row->addWidget(menu);
    _menu = menu;
  }

  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("pageTitle"));
  _title->setTextFormat(Qt::PlainText);
  _title->setFont(Theme::font(compact ? 19 : 22, QFont::ExtraBold));
  row->addWidget(_title);
  row->addStretch(1);

  if (!compact) {
    // Not read by any page: each page has its own catalogue search.
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("globalSearch"));
    search->setAccessibleName(QStringLiteral("Search anything..."));
    search->setPlaceholderText(QStringLiteral("Search anything..."));
    search->setFixedSize(260, 42);
    search->setProperty("focusRadius", 21);
    search->addAction(Icons::icon(QStringLiteral("search"), Theme::colors().onSurfaceVariant, 20),
                      QLineEdit::LeadingPosition);
    search->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; "
                       "border-radius: 21px; padding: 0 12px 0 4px; }")
            .arg(Theme::colors().pageBackground.name(), Theme::colors().outlineVariant.name()));
    row->addWidget(search);
  }

  _bell = iconButton(QStringLiteral("notifications"), QStringLiteral("bell"),
                     QStringLiteral("Stock alerts"), this);
  connect(_bell, &QToolButton::clicked, this, [this] {
    if (_store) _store->selectPage(4);
  });
  // The dot is a child of the bell, so it moves with it; at (25, 9) the 9 px square sits near the
  // icon's top right inside the 42 px button, hidden until refresh finds low stock.
  _bellDot = new QWidget(_bell);
  _bellDot->setObjectName(QStringLiteral("bellDot"));
  _bellDot->setFixedSize(9, 9);
  _bellDot->move(25, 9);
  _bellDot->setStyleSheet(
      QStringLiteral("background: #E53935; border: 1px solid white; border-radius: 4px;"));
  _bellDot->hide();
  row->addWidget(_bell);

  _connection = new QFrame(this);
  _connection->setObjectName(QStringLiteral("connectionIndicator"));
  _connection->setFixedHeight(38);
  auto* box = new QHBoxLayout(_connection);
  box->setContentsMargins(12, 0, 14, 0);
  box->setSpacing(8);
  _connectionIcon = new QLabel(_connection);
  _connectionIcon->setFixedSize(20, 20);
  _connectionLabel = new QLabel(_connection);
  _connectionLabel->setObjectName(QStringLiteral("connectionLabel"));
  _connectionLabel->setFont(Theme::font(13, QFont::Bold));
  box->addWidget(_connectionIcon);
  box->addWidget(_connectionLabel);
  row->addWidget(_connection);

  // Fills title, dot and indicator from the store now rather than waiting for the first outside
  // refresh call.
  refresh();
}

void TopBar::refresh() {
  if (!_store) return;
  // Clamped so a stray page index cannot read past the six-entry page list: -1 shows entry 0 and 9
  // shows entry 5.
  const int index = std::clamp(_store->pageIndex, 0, 5);
  _title->setText(shellPages()[index].title);
  _bellDot->setVisible(_store->lowStockCount() > 0);

  const bool online = _store->online;
  const QColor ink = online ? QColor(0x1E, 0x8E, 0x4E) : QColor(0xC6, 0x28, 0x28);
  const QColor fill = online ? QColor(0xE6, 0xF6, 0xEC) : QColor(0xFD, 0xEA, 0xEA);
  _connectionIcon->setPixmap(
      Icons::pixmap(online ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"), ink, 20,
                    devicePixelRatioF()));
  QString label;
  // A LocalBusinessApi client is labelled Local PC whatever the online flag says, while the icon
  // and colours still follow that flag.
  if (dynamic_cast<LocalBusinessApi*>(_store->client)) {
    label = QStringLiteral("Local PC");
  } else {
    label = online ? QStringLiteral("Online") : QStringLiteral("Offline");
  }
  _connectionLabel->setText(label);
  _connection->setAccessibleName(label);
  _connection->setStyleSheet(
      QStringLiteral("#connectionIndicator { background: %1; border-radius: 12px; } "
                     "#connectionLabel { color: %2; }")
          .arg(fill.name(), ink.name()));
}

QString TopBar::title() const { return _title->text(); }

QString TopBar::connectionLabel() const { return _connectionLabel->text(); }

// isHidden reports the explicit hide and show state, so the answer is right even before the bar
// itself is on screen.
bool TopBar::bellDotShown() const { return !_bellDot->isHidden(); }

}  // namespace qb
