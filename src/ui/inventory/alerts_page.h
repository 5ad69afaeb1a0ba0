#pragma once

#include <QAbstractButton>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include "models/product.h"
#include "ui/common/page_pad.h"

class QLabel;

namespace qb {

class ProductListModel;
class StockStore;

// Paints one restock card: picture, name, "{quantity} of {capacity} units remaining •
// {share}%" in red and an outlined "Restock" button.
class AlertCard : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 50;
  static constexpr int kHeight = 86;  // the card and the gap below it
  static constexpr int kGap = 10;

  using QStyledItemDelegate::QStyledItemDelegate;

  // The "Restock" button inside a card drawn in `card`.
  static QRect restockRect(const QRect& card);
  // "{quantity} of {capacity} units remaining • {share}%", the share with one decimal.
  static QString remainingLine(const Product& product);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

// The switch at the end of the alerts banner: always on; pressing it changes nothing.
class AlwaysOnSwitch : public QAbstractButton {
 public:
  explicit AlwaysOnSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {44, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// "Restock alerts": the products running low, each with a button that opens the edit dialog.
class AlertsPage : public PagePad {
  Q_OBJECT

 public:
  explicit AlertsPage(StockStore* store, QWidget* parent = nullptr);

  QString bannerText() const;
  QListView* list() const { return _list; }
  const ProductListModel* model() const { return _model; }

 private:
  void refresh();
  void restock(const QModelIndex& index);

  QPointer<StockStore> _store;
  QLabel* _banner;
  ProductListModel* _model;
  QListView* _list;
};

}  // namespace qb
