#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

#include "models/product.h"

namespace qb {

class StockStore;

// The products the purchase catalogue lists: the store's products in their order whose name
// contains the search text, regardless of case. Rows point into the store's list, so a
// notification that changes stock only repaints (dataChanged); the rows are reset only when
// the listed products themselves change.
class PurchaseCatalogueModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Roles { AvailableRole = Qt::UserRole + 1, ProductIdRole };

  explicit PurchaseCatalogueModel(StockStore* store, QObject* parent = nullptr);

  QString query() const { return _query; }
  void setQuery(const QString& query);
  // Follows the store after a notification.
  void refresh();

  const Product* productAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::vector<int> matchingRows() const;

  StockStore* _store;
  QString _query;
  std::vector<int> _rows;     // indexes into the store's products
  std::vector<QString> _ids;  // the listed products' ids, to tell a changed list
};

}  // namespace qb
