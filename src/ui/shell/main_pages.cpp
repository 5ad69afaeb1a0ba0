/*
 * Maps a shell page index to the widget the shell shows there, building each of the six page
 * screens over the given store. An index without its own case gets a placeholder carrying that
 * entry's title and icon from the page table.
 */
#include "ui/shell/main_pages.h"

#include "ui/inventory/alerts_page.h"
#include "ui/inventory/inventory_page.h"
#include "ui/reports_settings/reports_page.h"
#include "ui/reports_settings/settings_page.h"
#include "ui/selling/purchase_page.h"
#include "ui/selling/sales_page.h"
#include "ui/shell/navigation.h"
#include "ui/shell/shell_pages.h"

namespace qb {

QWidget* makeMainPage(int index, StockStore* store) {
  const ShellPage& page = shellPages()[index];
  switch (index) {
    case 0:
      return new InventoryPage(store);
    case 1:
      return new PurchasePage(store);
    case 2:
      return new SalesPage(store);
    case 3:
      return new ReportsPage(store);
    case 4:
      return new AlertsPage(store);
    case 5:
      return new SettingsPage(store);
    default:
      return new PlaceholderPage(page.title, page.iconName);
  }
}

}  // namespace qb
