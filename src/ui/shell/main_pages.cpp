#include "ui/shell/main_pages.h"

#include "ui/reports_settings/reports_page.h"
#include "ui/reports_settings/settings_page.h"
#include "ui/shell/navigation.h"
#include "ui/shell/shell_pages.h"

namespace qb {

QWidget* makeMainPage(int index, StockStore* store) {
  const ShellPage& page = shellPages()[index];
  switch (index) {
    case 3:  // Sales reports
      return new ReportsPage(store);
    case 5:  // Settings
      return new SettingsPage(store);
    case 0:  // Inventory
    case 1:  // Purchase
    case 2:  // Sales
    case 4:  // Stock alerts
    default:
      return new PlaceholderPage(page.title, page.iconName);
  }
}

}  // namespace qb
