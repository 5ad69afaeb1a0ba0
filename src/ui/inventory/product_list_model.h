#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QSet>
#include <vector>

#include "models/product.h"

namespace qb {

// How a catalogue row reads: "Count pending" before "Low stock" before "In stock".
struct StockStatus {
  QString text;
  QColor color;
  int rank;  // the order of the STATUS column when sorted: low, pending, in stock
};
StockStatus stockStatusOf(const Product& product);
// The STOCK column: "Count pending", or "{quantity} units".
QString stockTextOf(const Product& product);
// The MARGIN column: "{margin}%" with one decimal, or "—" without a cost price.
QString marginTextOf(const Product& product);

// A list of products for the inventory table, the archive list and the stock alerts. A new
// list that holds the same products in the same order updates the rows that changed
// (dataChanged); any other list resets the model.
class ProductListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    ProductRole = Qt::UserRole + 1,  // the Product itself
    IdRole,
    NameSortRole,
    PriceSortRole,
    StockSortRole,
    StatusSortRole,
    MarginSortRole,
  };

  using QAbstractListModel::QAbstractListModel;

  void setProducts(std::vector<Product> products);
  const std::vector<Product>& products() const { return _products; }
  const Product& productAt(int row) const { return _products[static_cast<std::size_t>(row)]; }

  // With a selection the rows carry check boxes that show and change it.
  void setCheckedIds(const QSet<QString>* checked);
  // Repaints the check boxes after the selection changed.
  void checksChanged();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<Product> _products;
  const QSet<QString>* _checked = nullptr;
};

}  // namespace qb

Q_DECLARE_METATYPE(qb::Product)
