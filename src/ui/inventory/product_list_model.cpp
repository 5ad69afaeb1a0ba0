/*
 * Presents a list of products as the rows of a Qt list model. Each row gives display and
 * accessible text, a check state read from a selection set held outside the model, and one sort
 * key per column role. setProducts chooses between a full reset and a single dataChanged over the
 * span of rows that differ. The free functions give the status, stock and margin texts, and the
 * model uses the status and stock texts in each row's accessible text.
 */
#include "ui/inventory/product_list_model.h"

#include <limits>

#include "models/formatting.h"

namespace qb {

StockStatus stockStatusOf(const Product& product) {
  // Pending is tested first, so a product that is both pending and low reads "Count pending".
  // Ranks 0, 1 and 2 sort low stock first, then pending, then in stock.
  if (product.countPending) return {QStringLiteral("Count pending"), QColor(0xD17B16), 1};
  if (product.isLow()) return {QStringLiteral("Low stock"), QColor(0xE24A4A), 0};
  return {QStringLiteral("In stock"), QColor(0x0D8F5F), 2};
}

QString stockTextOf(const Product& product) {
  if (product.countPending) return QStringLiteral("Count pending");
  return QStringLiteral("%1 units").arg(product.stockQuantity);
}

QString marginTextOf(const Product& product) {
  const std::optional<double> margin = product.marginPercent();
  // One decimal: 33.333 reads "33.3%".
  return margin ? QStringLiteral("%1%").arg(*margin, 0, 'f', 1) : QStringLiteral("—");
}

void ProductListModel::setProducts(std::vector<Product> products) {
  // Same rows means the same ids in the same order; any addition, removal or reorder resets the
  // model.
  const bool sameRows = products.size() == _products.size() &&
                        std::equal(products.begin(), products.end(), _products.begin(),
                                   [](const Product& a, const Product& b) { return a.id == b.id; });
  if (!sameRows) {
    beginResetModel();
    _products = std::move(products);
    endResetModel();
    return;
  }
  int first = -1;
  int last = -1;
  // Only the first and last changed rows are kept: if rows 2 and 5 differ, one dataChanged covers
  // 2 through 5, including the unchanged rows 3 and 4.
  for (std::size_t i = 0; i < products.size(); ++i) {
    if (products[i] == _products[i]) continue;
    if (first < 0) first = static_cast<int>(i);
    last = static_cast<int>(i);
  }
  _products = std::move(products);
  if (first >= 0) emit dataChanged(index(first), index(last));
}

// The set is only pointed to, never copied, so it must outlive the model or be replaced first;
// nullptr turns the check boxes off.
void ProductListModel::setCheckedIds(const QSet<QString>* checked) { _checked = checked; }

void ProductListModel::checksChanged() {
  if (!_products.empty()) {
    // Only the check state role is announced, so views repaint the boxes without re-reading the
    // other roles.
    emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
  }
}

int ProductListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_products.size());
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
  // An invalid index, or a row past the end, gives an empty value rather than reading outside the
  // vector.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Product& product = _products[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return product.name;
    case Qt::AccessibleTextRole:
      return QStringLiteral("%1, %2, %3, %4")
          .arg(product.name, money(product.sellingPrice), stockTextOf(product),
               stockStatusOf(product).text);
    case Qt::CheckStateRole:
      if (!_checked) return {};
      return _checked->contains(product.id) ? Qt::Checked : Qt::Unchecked;
    case ProductRole:
      return QVariant::fromValue(product);
    case IdRole:
      return product.id;
    case NameSortRole:
      // Case folding makes the names sort without regard to case.
      return product.name.toCaseFolded();
    case PriceSortRole:
      return product.sellingPrice;
    case StockSortRole:
      // Uncounted stock sorts below any counted quantity.
      return product.countPending ? -1 : product.stockQuantity;
    case StatusSortRole:
      return stockStatusOf(product).rank;
    case MarginSortRole:
      // Without a cost price the margin is unknown: below any known one.
      return product.marginPercent().value_or(-std::numeric_limits<double>::infinity());
    default:
      return {};
  }
}

Qt::ItemFlags ProductListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractListModel::flags(index);
  // Rows become checkable only while a selection set is attached.
  if (_checked) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

}  // namespace qb
