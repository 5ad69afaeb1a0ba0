/*
 * Keeps a filtered view of the store's product vector as row indexes plus the ids found at those
 * indexes. Filtering is a case-insensitive substring test on the name, recomputed in full by
 * matchingRows; an empty query lists every product. setQuery and refresh compare the new rows and
 * ids with the held ones. They then either repaint all rows or reset the model, so stock updates
 * keep the view's current card and scroll position.
 */
#include "ui/selling/purchase_catalogue_model.h"

#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/selling/product_sale_card.h"

namespace qb {

PurchaseCatalogueModel::PurchaseCatalogueModel(StockStore* store, QObject* parent)
    : QAbstractListModel(parent), _store(store) {
  _rows = matchingRows();
  _ids.reserve(_rows.size());
  for (int row : _rows) _ids.push_back(_store->products[static_cast<std::size_t>(row)].id);
}

std::vector<int> PurchaseCatalogueModel::matchingRows() const {
  std::vector<int> rows;
  const std::vector<Product>& products = _store->products;
  rows.reserve(products.size());
  for (std::size_t i = 0; i < products.size(); ++i) {
    if (_query.isEmpty() || products[i].name.contains(_query, Qt::CaseInsensitive)) {
      rows.push_back(static_cast<int>(i));
    }
  }
  return rows;
}

void PurchaseCatalogueModel::setQuery(const QString& query) {
  if (query == _query) return;
  _query = query;
  refresh();
}

void PurchaseCatalogueModel::refresh() {
  std::vector<int> rows = matchingRows();
  // Equal indexes are not enough: if the store replaced or reordered its products, index 3 could
  // now hold a different product, so each id is compared too.
  bool same = rows == _rows;
  for (std::size_t i = 0; same && i < rows.size(); ++i) {
    same = _store->products[static_cast<std::size_t>(rows[i])].id == _ids[i];
  }
  if (same) {
    // An unchanged list only signals that every row's data changed, so the view repaints stock
    // figures without losing its current index.
    if (!_rows.empty()) emit dataChanged(index(0), index(static_cast<int>(_rows.size()) - 1));
    return;
  }
  // A changed list resets the model, and the ids are rebuilt inside the reset so they match the
  // new rows before views query them again.
  beginResetModel();
  _rows = std::move(rows);
  _ids.clear();
  _ids.reserve(_rows.size());
  for (int row : _rows) _ids.push_back(_store->products[static_cast<std::size_t>(row)].id);
  endResetModel();
}

const Product* PurchaseCatalogueModel::productAt(int row) const {
  if (row < 0 || row >= static_cast<int>(_rows.size())) return nullptr;
  const auto at = static_cast<std::size_t>(_rows[static_cast<std::size_t>(row)]);
  // The store's vector may shrink before refresh runs, so a stale index returns null instead of
  // reading past the end.
  if (at >= _store->products.size()) return nullptr;
  return &_store->products[at];
}

int PurchaseCatalogueModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant PurchaseCatalogueModel::data(const QModelIndex& index, int role) const {
  const Product* product = productAt(index.row());
  if (!product) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return product->name;
    case Qt::AccessibleTextRole:
      return ProductSaleCard::accessibleText(*product, _store->availableStock(*product));
    case AvailableRole:
      return _store->availableStock(*product);
    case ProductIdRole:
      return product->id;
    default:
      return {};
  }
}

}  // namespace qb
