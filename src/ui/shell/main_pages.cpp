#include "ui/shell/main_pages.h"

#include "ui/selling/purchase_page.h"

#include "ui/shell/navigation.h"
#include "ui/shell/shell_pages.h"

namespace qb {

QWidget* makeMainPage(int index, StockStore* store) {
  (void)store;
  const ShellPage& page = shellPages()[index];
  switch (index) {
    case 1:  // Purchase
      return new PurchasePage(store);
    case 0:  // Inventory
    case 2:  // Sales
    case 3:  // Sales reports
    case 4:  // Stock alerts
    case 5:  // Settings
    default:
      return new PlaceholderPage(page.title, page.iconName);
  }
}

}  // namespace qb
