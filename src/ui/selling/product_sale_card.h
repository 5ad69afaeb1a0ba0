#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

#include "models/product.h"

class QPainter;

namespace qb {

class StockStore;

// One product of the purchase catalogue: its 72 px picture with the add icon at the right,
// the name on one line, the availability line and the price. Painted by the catalogue's
// delegate, so a catalogue of thousands of products costs only the cards on screen.
class ProductSaleCard {
 public:
  static constexpr int kIconSize = 72;
  static constexpr int kHeight = 190;
  static constexpr int kPadding = 14;

  struct Availability {
    QString text;
    QColor color;
  };
  // "Stock count pending" in amber, or "{available} available" in red when low, grey otherwise.
  static Availability availability(const Product& product, int available);
  // Green when at least one unit can be added, grey otherwise.
  static QColor addIconColor(int available);
  // What a screen reader says for the card.
  static QString accessibleText(const Product& product, int available);

  // Paints the card into `rect`; `picture` is the product's icon tile.
  static void paint(QPainter& painter, const QRect& rect, const Product& product, int available,
                    const QPixmap& picture, bool hovered, bool focused);
};

// Paints a ProductSaleCard for each row of the purchase catalogue model, leaving the grid's
// gap on the right and below each card.
class ProductSaleCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  ProductSaleCardDelegate(StockStore* store, QObject* parent = nullptr);

  static constexpr int kGap = 12;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  void setCellSize(QSize size) { _cell = size; }

 private:
  // The category picture of a product, drawn once per category and scale.
  const QPixmap& pictureFor(const Product& product, qreal ratio) const;

  StockStore* _store;
  QSize _cell{200, ProductSaleCard::kHeight + kGap};
  mutable QHash<QString, QPixmap> _pictures;
};

}  // namespace qb
