/*
 * Builds the sales reports page: a header with the period selector and "Close the day", two rows
 * of three ReportStat figures, and the revenue card beside the two ranking cards. Choosing a
 * period stores it, redraws at once from whatever report the store holds, then starts a load. Each
 * load bumps a generation counter, so only the latest load may record its failure, redraw and emit
 * reportLoaded. _showReport is the one place that fills every widget: with the store's report, or
 * with dashes when showsFigures says the held report is for another period. Resizes switch the
 * three box layouts between side by side and stacked at fixed widths.
 */
#include "ui/reports_settings/reports_page.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "api/errors.h"
#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/notice.h"
#include "ui/common/page_pad.h"
#include "ui/common/theme.h"
#include "ui/reports_settings/end_of_day_panel.h"
#include "ui/reports_settings/report_stat.h"
#include "ui/reports_settings/revenue_card.h"
#include "ui/reports_settings/top_items_card.h"

namespace qb {
namespace {

const QColor kGreen(0x19, 0xB4, 0x7A);
const QColor kIndigo(0x53, 0x65, 0xD8);
const QColor kAmber(0xF5, 0x9E, 0x0B);

// The segmented period selector: three small bold labels, the chosen one filled.
QWidget* periodSelector(QButtonGroup* group, QWidget* parent) {
  // Only builds the buttons; the page owns the group, and the constructor makes it exclusive.
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("periodSelector"));
  frame->setStyleSheet(QStringLiteral(
      "#periodSelector { background: #EEF1F6; border-radius: 12px; }"
      // The border is always there (transparent) so the focused one is no wider than its text.
      "#periodSelector QPushButton { min-height: 30px; padding: 0 12px;"
      " border: 2px solid transparent;"
      " border-radius: 9px; font-size: 12px; font-weight: bold; color: #4A5568;"
      " background: transparent; }"
      "#periodSelector QPushButton:checked { background: white; color: #0D8F5F; }"
      "#periodSelector QPushButton:focus { border: 2px solid #19B47A; }"));
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(2);
  // Each button's accessible name is its label; setPeriod receives that name and _showReport
  // compares it with _period to check the right button.
  for (const char* label : {"Daily", "Weekly", "Monthly"}) {
    auto* button = new QPushButton(QString::fromLatin1(label), frame);
    button->setObjectName(QStringLiteral("period-") + QString::fromLatin1(label));
    button->setAccessibleName(QString::fromLatin1(label));
    button->setCheckable(true);
    group->addButton(button);
    row->addWidget(button);
  }
  return frame;
}

}  // namespace

ReportsPage::ReportsPage(StockStore* store, QWidget* parent) : QWidget(parent), _store(store) {
  setObjectName(QStringLiteral("page-reports"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _pad = new PagePad(this);
  outer->addWidget(_pad);
  QVBoxLayout* column = _pad->column();
  column->setSpacing(0);  // the gaps between the blocks are set one by one
  QWidget* content = _pad->widget();

  // A plain QBoxLayout rather than QHBoxLayout so _arrange can switch its direction; _stats,
  // _profitStats and _cards are built the same way.
  _header = new QBoxLayout(QBoxLayout::LeftToRight);
  _header->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* title = makeLabel(QStringLiteral("Sales analytics"), 25, QFont::ExtraBold,
                          QColor(0x14, 0x1B, 0x2D), content);
  titles->addWidget(title);
  titles->addWidget(makeLabel(QStringLiteral("Track item performance and total revenue."), 13,
                              QFont::Normal, QColor(0x70, 0x80, 0x9A), content));
  _header->addLayout(titles, 1);

  auto* controls = new QHBoxLayout;
  controls->setSpacing(10);
  // Exclusive, so checking one button unchecks the others; _showReport still sets every button's
  // checked state itself, because setPeriod may be called from code.
  _periods = new QButtonGroup(this);
  _periods->setExclusive(true);
  controls->addWidget(periodSelector(_periods, content));
  _closeDay = new QPushButton(Icons::icon(QStringLiteral("point_of_sale"), kGreen, 18),
                              QStringLiteral("Close the day"), content);
  _closeDay->setObjectName(QStringLiteral("closeDay"));
  _closeDay->setAccessibleName(QStringLiteral("Close the day"));
  Theme::setButtonVariant(_closeDay, ButtonVariant::Outlined);
  // Users who cannot manage never see the button; the same check decides whether the constructor
  // starts a load.
  _closeDay->setVisible(store->canManage());
  controls->addWidget(_closeDay);
  controls->addStretch(1);
  _header->addLayout(controls);
  column->addLayout(_header);
  column->addSpacing(22);

  // The RevenueCard is filled from this report at first; the _showReport call at the end of the
  // constructor overwrites it.
  const ReportSummary& report = store->report;
  _stats = new QBoxLayout(QBoxLayout::LeftToRight);
  _stats->setSpacing(14);
  // Title and subtitle stay empty here because _showReport builds both from the chosen period.
  _revenue = new ReportStat({}, {}, {}, kGreen, QStringLiteral("account_balance_wallet"), content);
  _revenue->setObjectName(QStringLiteral("stat-revenue"));
  _units =
      new ReportStat(QStringLiteral("Items sold"), {}, QStringLiteral("From stored sale items"),
                     kIndigo, QStringLiteral("shopping_bag"), content);
  _units->setObjectName(QStringLiteral("stat-units"));
  _discounts = new ReportStat(QStringLiteral("Discounts given"), {},
                              QStringLiteral("Line and order discounts"), kAmber,
                              QStringLiteral("insights"), content);
  _discounts->setObjectName(QStringLiteral("stat-discounts"));
  for (ReportStat* stat : {_revenue, _units, _discounts}) _stats->addWidget(stat, 1);
  column->addLayout(_stats);
  column->addSpacing(14);

  _profitStats = new QBoxLayout(QBoxLayout::LeftToRight);
  _profitStats->setSpacing(14);
  _profit = new ReportStat(QStringLiteral("Gross profit"), {}, {}, kGreen,
                           QStringLiteral("trending_up"), content);
  _profit->setObjectName(QStringLiteral("stat-profit"));
  _cost = new ReportStat(QStringLiteral("Cost of goods"), {}, QStringLiteral("Cost when sold"),
                         kIndigo, QStringLiteral("inventory_2"), content);
  _cost->setObjectName(QStringLiteral("stat-cost"));
  _uncosted =
      new ReportStat(QStringLiteral("No known cost"), {}, QStringLiteral("Revenue left out"),
                     kAmber, QStringLiteral("help_outline"), content);
  _uncosted->setObjectName(QStringLiteral("stat-uncosted"));
  for (ReportStat* stat : {_profit, _cost, _uncosted}) _profitStats->addWidget(stat, 1);
  column->addLayout(_profitStats);
  column->addSpacing(16);

  _cards = new QBoxLayout(QBoxLayout::LeftToRight);
  _cards->setSpacing(16);
  // _period still holds its default, "Weekly", at this point.
  _revenueCard = new RevenueCard(report, _period, content);
  _topItems = new TopItemsCard(content);
  _topProfit = new TopProfitCard(content);
  auto* rankings = new QVBoxLayout;
  rankings->setSpacing(16);
  rankings->addWidget(_topItems);
  rankings->addWidget(_topProfit);
  // The revenue card takes 7 parts of the width to the rankings' 4, and is aligned to the top so
  // it keeps its own height.
  _cards->addWidget(_revenueCard, 7, Qt::AlignTop);
  _cards->addLayout(rankings, 4);
  column->addLayout(_cards);
  column->addStretch(1);

  // buttonClicked also fires when the already-chosen button is clicked again, so doing that
  // reloads the same period.
  connect(_periods, &QButtonGroup::buttonClicked, this,
          [this](QAbstractButton* button) { setPeriod(button->accessibleName()); });
  connect(_closeDay, &QPushButton::clicked, this, [this] {
    // The page is handed over through a QPointer, so if the page is gone the dialog's parent is
    // null rather than a dangling pointer.
    QPointer<ReportsPage> self(this);
    // Captureless with by-value parameters, so the coroutine frame keeps its own copies; a
    // capturing closure would be destroyed when the click handler returns, while the coroutine is
    // still suspended.
    auto run = [](QPointer<ReportsPage> self, StockStore* store) -> QCoro::Task<void> {
      try {
        auto shown = showEndOfDayDialog(self.data(), store);
        co_await std::move(shown);
      } catch (const std::exception& error) {
        // A failing dialog is only logged; the page is left as it was.
        qDebug("End-of-day dialog failed: %s", error.what());
      }
    };
    run(self, _store);
  });
  // A store change only redraws; it never starts a load.
  connect(store, &StockStore::changed, this, [this] { _showReport(); });

  setWindowTitle(QStringLiteral("Sales reports"));
  _showReport();
  _arrange();
  // Until the first load ends the page shows the report the store already holds.
  if (store->client != nullptr && store->canManage()) {
    // Deferred to the event loop, so the first load starts after the constructor has returned.
    QTimer::singleShot(0, this, [this] { _loadReport(); });
  }
}

// Redraws before loading so the new period's title and checked button show at once; the store
// still holds the old period's report, so the figures show as dashes until the load ends.
void ReportsPage::setPeriod(const QString& period) {
  _period = period;
  _showReport();
  _loadReport();
}

void ReportsPage::_loadReport() {
  // Numbered before the await. Example: Daily is clicked (generation 1), then Monthly (generation
  // 2); when Daily's answer arrives, 1 does not equal 2, so it changes nothing.
  const int generation = ++_loadGeneration;
  _failure.reset();
  QPointer<ReportsPage> self(this);
  auto run = [](QPointer<ReportsPage> self, StockStore* store, QString period,
                int generation) -> QCoro::Task<void> {
    // Each error kind becomes one message string: the API message, the state error's text, or
    // what() for anything else.
    std::optional<QString> failure;
    try {
      auto loading = store->loadReport(period);
      co_await std::move(loading);
    } catch (const ApiException& error) {
      failure = error.message();
    } catch (const StateError& error) {
      failure = error.toString();
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    // The answer for a period the user has already left says nothing about the one shown.
    if (!self || self->_loadGeneration != generation) co_return;
    // Set only for the current load, so _showReport can show "Could not load: …" under this
    // period's title.
    self->_failure = failure;
    if (failure) Notice::show(self, *failure);
    self->_showReport();
    // Emitted after success or failure, but never for a load that a newer one has replaced.
    emit self->reportLoaded();
  };
  run(self, _store, _period, generation);
}

bool ReportsPage::showsFigures() const {
  // A page that never asks (a cashier's) shows the empty report the store holds.
  if (_loadGeneration == 0 && _store->reportPeriod.isEmpty()) return true;
  // The store keeps the period in lower case; for example, "Monthly" matches only when
  // reportPeriod is "monthly".
  return _store->reportPeriod == _period.toLower();
}

void ReportsPage::_showReport() {
  // Keeps the checked button in step with _period even when the period was set from code rather
  // than by a click.
  for (QAbstractButton* button : _periods->buttons()) {
    button->setChecked(button->accessibleName() == _period);
  }
  // The title follows the chosen period even while the figures are blank.
  _revenue->setTitle(_period + QStringLiteral(" revenue"));
  if (!showsFigures()) {
    // Another period's figures must never stand under this title: blank until this period's
    // answer is in, or the reason it is not.
    const QString blank = QStringLiteral("—");
    _revenue->setValue(blank);
    _revenue->setSubtitle(_failure ? QStringLiteral("Could not load: ") + *_failure
                                   : QStringLiteral("Loading…"));
    _units->setValue(blank);
    _discounts->setValue(blank);
    for (ReportStat* stat : {_profit, _cost, _uncosted}) stat->setValue(blank);
    // Of the lower row's subtitles only the profit one depends on the report; the other two are
    // fixed text.
    _profit->setSubtitle({});
    _revenueCard->setBlank(_period);
    _topItems->setSellers({});
    _topProfit->setItems({});
    return;
  }
  const ReportSummary& report = _store->report;
  _revenue->setValue(money(report.revenue));
  // The count of completed sales goes into the revenue subtitle.
  _revenue->setSubtitle(QStringLiteral("%1 completed sales").arg(report.saleCount));
  _units->setValue(QString::number(report.units));
  _discounts->setValue(money(report.discounts));
  _revenueCard->setReport(report, _period);
  _topItems->setSellers(topSellers(report.topItems, _store->products));
  _profit->setValue(money(report.grossProfit));
  const std::optional<double> margin = report.marginPercent();
  // One decimal place: a margin of 12.34 reads "12.3% margin". No margin value gives the "No known
  // costs" text.
  _profit->setSubtitle(margin ? QStringLiteral("%1% margin").arg(*margin, 0, 'f', 1)
                              : QStringLiteral("No known costs"));
  _cost->setValue(money(report.costOfGoods));
  _uncosted->setValue(money(report.revenueWithoutCost));
  _topProfit->setItems(report.topProfitItems);
}

void ReportsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _arrange();
}

void ReportsPage::_arrange() {
  // The width measured is the pad's inner width, without its left and right padding.
  const int available = width() - _pad->padding().left() - _pad->padding().right();
  // The header uses >= while the other rows use >. Example: an inner width of 650 keeps the header
  // side by side but stacks the stats (650 is not above 700) and the cards (not above 820).
  _header->setDirection(available >= kSelectorBreakpoint ? QBoxLayout::LeftToRight
                                                         : QBoxLayout::TopToBottom);
  _stats->setDirection(available > kStatsBreakpoint ? QBoxLayout::LeftToRight
                                                    : QBoxLayout::TopToBottom);
  // The profit row always copies the stats row, so the two rows of figures stack together.
  _profitStats->setDirection(_stats->direction());
  _cards->setDirection(available > kCardsBreakpoint ? QBoxLayout::LeftToRight
                                                    : QBoxLayout::TopToBottom);
}

}  // namespace qb
