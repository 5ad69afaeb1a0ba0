#pragma once

#include <QCoro/QCoroTask>

#include "models/product.h"

class QWidget;

namespace qb {

class StockStore;

// "Add product": opens the create dialog over the window of `context` and returns at once.
// The selling price and the opening stock are read as people type them ("12,50", "1 200",
// "GH₵ 5") and refused with the field's message when they cannot be, or when the price is
// no pesewa; the other entries go to the store as typed and the engine or the service checks
// them.
void showProductDialog(QWidget* context, StockStore* store);

// "Update product": checks the entries itself (the numbers read as the create dialog reads
// them), saves through the store and shows "Product
// saved." afterwards. Shows nothing to a user who cannot manage. Completes once the dialog
// has closed.
QCoro::Task<void> editProductDialog(QWidget* context, StockStore* store, Product product);

// The whole quantity the edit dialog accepts.
inline constexpr quint64 kMaxDialogQuantity = 4294967295ULL;

}  // namespace qb
