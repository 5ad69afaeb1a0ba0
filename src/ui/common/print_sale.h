#pragma once

#include <QCoro/QCoroTask>

#include "models/sale_record.h"

class QWidget;

namespace qb {

class StockStore;

// The print action screens offer for a sale: prints its invoice through the store and, while
// `context` is still shown, reports "Invoice printing is unavailable on this device." when
// nothing was printed, or the failure's message. Never throws, so a button can start it and
// forget it.
QCoro::Task<void> _printSale(QWidget* context, StockStore* store, SaleRecord sale);

}  // namespace qb
