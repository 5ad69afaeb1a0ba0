#pragma once

#include <QFrame>
#include <QListView>
#include <QPointer>
#include <memory>

#include "platform/clock.h"
#include "ui/selling/list_card_painting.h"

class QLabel;

namespace qb {

class EmptyState;
class EstimateCard;
class EstimateListModel;
class StockStore;

// The list view of the estimates: tells the card delegate the width it paints at.
class EstimateListView : public PaintedCardListView {
  Q_OBJECT

 public:
  EstimateListView(EstimateCard* card, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  EstimateCard* _card;
};

// "Customer estimates": the store's open estimates as cards in a scrolling list of the
// given height, or an empty state when there are none.
class EstimatesPage : public QFrame {
  Q_OBJECT

 public:
  EstimatesPage(StockStore* store, int listHeight,
                std::shared_ptr<const Clock> clock = systemClock(), QWidget* parent = nullptr);

  void setListHeight(int height);
  void refresh();

  EstimateListModel* model() const { return _model; }
  EstimateListView* list() const { return _list; }
  EstimateCard* card() const { return _card; }

 private:
  void showActionMenu(const QModelIndex& index);

  QPointer<StockStore> _store;
  EstimateListModel* _model;
  EstimateCard* _card;
  EstimateListView* _list;
  EmptyState* _empty;
};

}  // namespace qb
