/*
 * Shows the store's estimates as painted cards in a fixed-height list, and swaps to an empty-state
 * panel when there are none. EstimateListView keeps the card delegate's row width in step with the
 * viewport and relays out items only when the new width changes the row height. The page resyncs
 * its model from the store when it is constructed and on each StockStore::changed. Activating a
 * row opens a menu built from the card's own button layout, and the chosen key goes to the card's
 * runAction.
 */
#include "ui/selling/estimates_page.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "store/stock_store.h"
#include "ui/common/empty_state.h"
#include "ui/common/theme.h"
#include "ui/selling/estimate_card.h"

namespace qb {

EstimateListView::EstimateListView(EstimateCard* card, QWidget* parent)
    : PaintedCardListView(card, parent), _card(card) {}

// The base handler runs first so viewport() already reports the new width.
void EstimateListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  const int width = viewport()->width();
  if (width != _card->rowWidth()) {
    // Both heights are computed before setRowWidth overwrites the old width. Because the view uses
    // uniform item sizes, it caches one row height, so a relayout is scheduled only when that
    // height actually changes. A width change that keeps the height only affects painting.
    const bool heightChanged =
        EstimateCard::rowHeight(width) != EstimateCard::rowHeight(_card->rowWidth());
    _card->setRowWidth(width);
    if (heightChanged) scheduleDelayedItemsLayout();
  }
}

EstimatesPage::EstimatesPage(StockStore* store, int listHeight, std::shared_ptr<const Clock> clock,
                             QWidget* parent)
    : QFrame(parent), _store(store) {
  setObjectName(QStringLiteral("estimatesPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* heading = new QLabel(QStringLiteral("Customer estimates"), this);
  heading->setObjectName(QStringLiteral("estimatesHeading"));
  heading->setFont(Theme::font(18, QFont::Bold));
  column->addWidget(heading);
  auto* line = new QLabel(
      QStringLiteral("Quotes created from the order above do not change stock until converted."),
      this);
  line->setObjectName(QStringLiteral("estimatesLine"));
  line->setWordWrap(true);
  QPalette grey = line->palette();
  grey.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  line->setPalette(grey);
  column->addWidget(line);
  column->addSpacing(10);

  _model = new EstimateListModel(this);
  _card = new EstimateCard(store, std::move(clock), this);
  _list = new EstimateListView(_card, this);
  _list->setObjectName(QStringLiteral("estimatesList"));
  _list->setAccessibleName(QStringLiteral("Customer estimates"));
  _list->setModel(_model);
  _list->setFixedHeight(listHeight);
  column->addWidget(_list);

  _empty = new EmptyState(
      QStringLiteral("request_quote"), QStringLiteral("No estimates yet"),
      QStringLiteral("Add products to the order above and select Estimate. It will appear here "
                     "without deducting stock."),
      this);
  _empty->setObjectName(QStringLiteral("noEstimates"));
  _empty->setAccessibleName(QStringLiteral("No estimates yet"));
  column->addWidget(_empty);

  connect(_list, &QAbstractItemView::activated, this, &EstimatesPage::showActionMenu);
  // A null store leaves the page unsubscribed, and refresh then returns early. _store is a
  // QPointer, so a destroyed store also makes refresh a no-op.
  if (store) connect(store, &StockStore::changed, this, &EstimatesPage::refresh);
  refresh();
}

void EstimatesPage::setListHeight(int height) { _list->setFixedHeight(height); }

void EstimatesPage::refresh() {
  if (!_store) return;
  // Visibility is decided from the model after sync, so the list and the empty state are never
  // both shown once a store is present.
  _model->sync(_store->estimates);
  const bool empty = _model->rowCount() == 0;
  _list->setVisible(!empty);
  _empty->setVisible(empty);
}

// Enter on a card offers the same actions as its buttons.
void EstimatesPage::showActionMenu(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Held as a local copy because menu.exec runs a nested event loop, during which a store change
  // can resync the model and shift rows.
  const Estimate estimate = _model->estimate(index.row());
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("estimateActionsMenu"));
  menu.setAccessibleName(QStringLiteral("Estimate actions"));
  // Laying the card out for this row's visual rect gives the same buttons the card paints. Each
  // action shows the button's tooltip and carries its key as data.
  for (const PaintedButton& button : EstimateCard::layoutCard(_list->visualRect(index)).buttons) {
    menu.addAction(button.tooltip)->setData(button.key);
  }
  // The menu opens at the row's centre, mapped from viewport coordinates to global ones.
  QAction* chosen = menu.exec(_list->viewport()->mapToGlobal(_list->visualRect(index).center()));
  // exec returns null when the menu is closed without a choice, so nothing runs.
  if (chosen) _card->runAction(_list, estimate, chosen->data().toString());
}

}  // namespace qb
