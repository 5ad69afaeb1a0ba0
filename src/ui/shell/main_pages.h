#pragma once

class QWidget;

namespace qb {

class StockStore;

// The screen the shell shows at page `index` (0 Inventory, 1 Purchase, 2 Sales, 3 Sales
// reports, 4 Stock alerts, 5 Settings), built over the signed-in user's store.
QWidget* makeMainPage(int index, StockStore* store);

}  // namespace qb
