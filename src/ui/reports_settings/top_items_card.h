#pragma once

#include <utility>
#include <vector>

#include "models/json.h"
#include "models/product.h"
#include "ui/reports_settings/panel_card.h"

class QLabel;
class QVBoxLayout;

namespace qb {

struct TopSeller {
  Product product;
  qint64 quantity = 0;
};

// The store's products named by the report's top items, most sold first, at most `limit`.
// A quantity is read as a whole number (0 when unreadable); a SKU seen again replaces the
// earlier quantity; an item whose SKU matches no product is left out. Equal quantities keep
// the order of the products.
std::vector<TopSeller> topSellers(const std::vector<Json>& topItems,
                                  const std::vector<Product>& products, std::size_t limit = 5);

// "Top selling items": rank, picture, name and units sold of up to five products.
class TopItemsCard : public PanelCard {
  Q_OBJECT

 public:
  explicit TopItemsCard(QWidget* parent = nullptr);
  void setSellers(const std::vector<TopSeller>& sellers);
  const std::vector<TopSeller>& sellers() const { return _sellers; }

 private:
  QVBoxLayout* _rows;
  std::vector<TopSeller> _sellers;
};

// "Top items by profit": rank, name and gross profit with its margin of up to five products,
// from the report's "top_profit_items" in their order (most profit first). Names come from
// the report, since a product sold may have been archived since.
class TopProfitCard : public PanelCard {
  Q_OBJECT

 public:
  explicit TopProfitCard(QWidget* parent = nullptr);
  void setItems(const std::vector<Json>& items);

 private:
  QVBoxLayout* _rows;
  QLabel* _empty;
};

}  // namespace qb
