#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStyledItemDelegate>
#include <memory>
#include <vector>

#include "models/estimate.h"
#include "platform/clock.h"
#include "ui/selling/list_card_painting.h"

namespace qb {

class StockStore;

// The open estimates of the store, copied; a sync signals the rows that changed and resets
// only when the list itself changed.
class EstimateListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void sync(const std::vector<Estimate>& estimates);
  const Estimate& estimate(int row) const { return _rows.at(std::size_t(row)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Estimate> _rows;
};

// Paints one estimate as a card and runs its actions: print, open in the purchase page, and
// convertToSale. At 620 px or more the details sit left and the controls right (wrapping
// right-aligned onto a second line when they do not fit); below, the controls go on a
// second line with a compact "Convert to sale" button.
class EstimateCard : public QStyledItemDelegate {
  Q_OBJECT

 public:
  EstimateCard(StockStore* store, std::shared_ptr<const Clock> clock, QObject* parent = nullptr);

  static constexpr int kGap = 12;
  static constexpr int kBreakpoint = 620;

  struct CardLayout {
    QRect card;
    QRect icon;
    QRect details;
    QRect total;
    std::vector<PaintedButton> buttons;  // "print", "edit", "convert"
  };
  static CardLayout layoutCard(const QRect& rect);
  static int rowHeight(int width);

  void setRowWidth(int width) { _width = width; }
  int rowWidth() const { return _width; }

  // The conversion of the card's estimate: asks for the payment, converts through the store
  // and reports the outcome while `context` is shown. Never throws.
  QCoro::Task<void> convertToSale(QWidget* context, Estimate estimate);
  void runAction(QWidget* context, const Estimate& estimate, const QString& action);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  QPointer<StockStore> _store;
  // A conversion is being asked for or saved: another press of "Convert to sale" is ignored.
  bool _converting = false;
  std::shared_ptr<const Clock> _clock;
  int _width = 800;
  QPersistentModelIndex _hoverRow;
  QString _hoverKey;
};

}  // namespace qb
