#include "ui/shell/main_pages.h"

#include "ui/inventory/alerts_page.h"
#include "ui/inventory/inventory_page.h"
#include "ui/shell/navigation.h"
#include "ui/shell/shell_pages.h"

namespace qb {

QWidget* makeMainPage(int index, StockStore* store) {
  const ShellPage& page = shellPages()[index];
  switch (index) {
    case 0:
      return new InventoryPage(store);
    case 4:
      return new AlertsPage(store);
    case 1:  // Purchase
    case 2:  // Sales
    case 3:  // Sales reports
    case 5:  // Settings
    default:
      return new PlaceholderPage(page.title, page.iconName);
  }
}

}  // namespace qb
