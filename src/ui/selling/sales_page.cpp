/*
 * Builds the Sales page as one column: heading, summary cards, a segmented selector, the sales
 * card, a load-older button, a gap, the estimates list and, for users who can manage, the credit
 * ledger. Clicking a segment calls setView, which checks the name and calls applyView. applyView
 * shows the matching sections, sizes their lists and checks the matching segment. refresh, run on
 * every store change, only decides whether the load-older button shows and is enabled.
 * loadOlderSales asks the store for older sales and reports a failure as a notice.
 */
#include "ui/selling/sales_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "api/errors.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/notice.h"
#include "ui/common/theme.h"
#include "ui/reports_settings/credit_ledger_view.h"
#include "ui/reports_settings/sales_summary_cards.h"
#include "ui/selling/credit_payment_dialog.h"
#include "ui/selling/estimates_page.h"
#include "ui/selling/recent_sales_card.h"

namespace qb {

namespace {

// The tall height is used when sales or estimates is shown alone, the short one in the combined
// view.
constexpr int kTallList = 620;
constexpr int kShortList = 360;

struct Segment {
  const char* view;
  const char* label;
  const char* icon;
};
// This order is the order of the selector's buttons; view is the key setView accepts and is stored
// on each button as its view property.
constexpr Segment kSegments[] = {
    {"all", "All", "view_agenda"},
    {"sales", "Sales", "receipt_long"},
    {"estimates", "Estimates", "description"},
    {"owed", "Owed", "account_balance_wallet"},
};

}  // namespace

SalesPage::SalesPage(StockStore* store, std::shared_ptr<const Clock> clock, QWidget* parent)
    : PagePad(parent), _store(store) {
  setObjectName(QStringLiteral("salesPage"));
  setAccessibleName(QStringLiteral("Sales"));
  const ThemeColors& colors = Theme::colors();
  QVBoxLayout* page = column();

  auto* heading = new QLabel(QStringLiteral("Sales"), this);
  heading->setObjectName(QStringLiteral("salesHeading"));
  heading->setFont(Theme::font(Theme::kTitleLargeSize, QFont::Bold));
  auto* line =
      new QLabel(QStringLiteral("Manage customer estimates and review completed sales."), this);
  line->setObjectName(QStringLiteral("salesLine"));
  line->setWordWrap(true);
  QPalette grey = line->palette();
  grey.setColor(QPalette::WindowText, colors.onSurfaceVariant);
  line->setPalette(grey);
  auto* header = new QVBoxLayout;
  header->setSpacing(2);
  header->addWidget(heading);
  header->addWidget(line);
  page->addLayout(header);

  _summary = new SalesSummaryCards(store, clock, this);
  page->addWidget(_summary);

  auto* selector = new QFrame(this);
  selector->setObjectName(QStringLiteral("salesViewSelector"));
  selector->setAccessibleName(QStringLiteral("Sales view"));
  selector->setStyleSheet(
      QStringLiteral(
          "#salesViewSelector { border: 1px solid %1; border-radius: 20px; background: %2; }"
          "#salesViewSelector QToolButton { border: none; border-radius: 16px; "
          "padding: 0 14px; min-height: 32px; font-weight: 600; color: %3; }"
          "#salesViewSelector QToolButton:checked { background: %4; color: %5; }"
          "#salesViewSelector QToolButton:focus { border: 1px solid %6; }")
          .arg(colors.outlineVariant.name(), colors.surface.name(), colors.onSurfaceVariant.name(),
               colors.secondaryContainer.name(), colors.onSecondaryContainer.name(),
               colors.primary.name()));
  auto* segmentsRow = new QHBoxLayout(selector);
  segmentsRow->setContentsMargins(3, 3, 3, 3);
  segmentsRow->setSpacing(2);
  _segments = new QButtonGroup(this);
  _segments->setExclusive(true);
  for (const Segment& segment : kSegments) {
    auto* button = new QToolButton(selector);
    const QString label = QString::fromLatin1(segment.label);
    button->setObjectName(QStringLiteral("salesView-") + QLatin1String(segment.view));
    button->setText(label);
    button->setAccessibleName(label);
    button->setIcon(Icons::icon(QLatin1String(segment.icon), colors.onSurfaceVariant, 18));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setProperty("view", QLatin1String(segment.view));
    // Who owes what is for the people who run the shop.
    if (QLatin1String(segment.view) == QLatin1String("owed") && !(store && store->canManage())) {
      // The button is created but hidden and never added to the group, so it cannot be checked or
      // clicked.
      button->hide();
      continue;
    }
    _segments->addButton(button);
    segmentsRow->addWidget(button);
  }
  connect(_segments, &QButtonGroup::buttonClicked, this,
          [this](QAbstractButton* button) { setView(button->property("view").toString()); });
  page->addWidget(selector, 0, Qt::AlignLeft);

  // A count of -1 makes the card show every stored sale.
  _sales = new RecentSalesCard(store, -1, kShortList, clock, this);
  page->addWidget(_sales);

  _loadOlder = new QPushButton(QStringLiteral("Load older sales (online)"), this);
  _loadOlder->setObjectName(QStringLiteral("loadOlderSales"));
  _loadOlder->setAccessibleName(_loadOlder->text());
  Theme::setButtonVariant(_loadOlder, ButtonVariant::Text);
  connect(_loadOlder, &QPushButton::clicked, this, [this] { loadOlderSales(); });
  page->addWidget(_loadOlder, 0, Qt::AlignLeft);

  _gap = new QWidget(this);
  // Clamped at 0: with a page spacing of 6 the gap widget is 16 px tall.
  _gap->setFixedHeight(22 - page->spacing() > 0 ? 22 - page->spacing() : 0);
  page->addWidget(_gap);

  _estimates = new EstimatesPage(store, kShortList, clock, this);
  page->addWidget(_estimates);

  // Without manage rights _owed stays null, which setView and applyView check before using it.
  if (store && store->canManage()) {
    _owed = new CreditLedgerView(store, this);
    // Taking a payment for a ledger entry opens the credit payment dialog over this page for that
    // sale.
    _owed->takePayment = [this](SaleRecord sale) {
      showCreditPaymentDialog(this, _store, std::move(sale));
    };
    page->addWidget(_owed);
  }

  // Connected before the first refresh so every later store change re-evaluates the load-older
  // button.
  if (store) connect(store, &StockStore::changed, this, &SalesPage::refresh);
  applyView();
  refresh();
}

void SalesPage::setView(const QString& view) {
  // Unknown names are ignored, as is "owed" when no ledger was built, leaving the current view as
  // it was.
  if (view != QLatin1String("all") && view != QLatin1String("sales") &&
      view != QLatin1String("estimates") && !(view == QLatin1String("owed") && _owed)) {
    return;
  }
  _view = view;
  applyView();
}

void SalesPage::applyView() {
  // "all" shows sales and estimates with short lists and the gap; "sales" or "estimates" alone
  // gets the tall list; "owed" hides both and shows only the ledger.
  const bool all = _view == QLatin1String("all");
  const bool sales = all || _view == QLatin1String("sales");
  const bool estimates = all || _view == QLatin1String("estimates");
  // Checks the button whose view matches, so the selector stays in step when setView is called
  // from code.
  for (QAbstractButton* button : _segments->buttons()) {
    button->setChecked(button->property("view").toString() == _view);
  }
  _sales->setVisible(sales);
  _sales->setListHeight(all ? kShortList : kTallList);
  _gap->setVisible(all);
  _estimates->setVisible(estimates);
  _estimates->setListHeight(all ? kShortList : kTallList);
  if (_owed) _owed->setVisible(_view == QLatin1String("owed"));
  refresh();
}

// The summary, the sales card and the estimates follow the store themselves.
void SalesPage::refresh() {
  if (!_store) return;
  const bool sales = _view == QLatin1String("all") || _view == QLatin1String("sales");
  // With 50 sales stored of 120 in total the button shows, but only in views that include sales;
  // offline it stays visible but disabled.
  const bool more = int(_store->sales.size()) < _store->totalSalesCount();
  _loadOlder->setVisible(sales && more);
  _loadOlder->setEnabled(_store->canWriteOnline());
}

QCoro::Task<void> SalesPage::loadOlderSales() {
  // Returns at once when offline; the page is guarded so no notice is shown if it was destroyed
  // during the load.
  if (!_store || !_store->canWriteOnline()) co_return;
  QPointer<SalesPage> self(this);
  try {
    QCoro::Task<void> loading = _store->loadOlderSales();
    co_await std::move(loading);
  } catch (const std::exception& error) {
    if (self) Notice::show(self, errorText(error));
  }
}

}  // namespace qb
