#pragma once

#include <utility>
#include <vector>

#include "models/json.h"
#include "models/product.h"
#include "ui/reports_settings/panel_card.h"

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

}  // namespace qb
