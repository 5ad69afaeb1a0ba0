#pragma once

#include <QCoro/QCoroTask>

#include "models/product.h"

class QWidget;

namespace qb {

class StockStore;

// "Add product": opens the create dialog over the window of `context` and returns at once.
// The entries go to the store as typed; the engine or the service checks them.
void showProductDialog(QWidget* context, StockStore* store);

// "Update product": checks the entries itself, saves through the store and shows "Product
// saved." afterwards. Shows nothing to a user who cannot manage. Completes once the dialog
// has closed.
QCoro::Task<void> editProductDialog(QWidget* context, StockStore* store, Product product);

// The whole quantity the edit dialog accepts.
inline constexpr quint64 kMaxDialogQuantity = 4294967295ULL;

}  // namespace qb
