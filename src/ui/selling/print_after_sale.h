#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include "models/sale_record.h"
#include "platform/receipt_printer_settings.h"

namespace qb {

class StockStore;

// What the till does at the counter once a sale is completed, as this PC's receipt printer
// settings say: prints the receipt (copies, paper, way) and, for a sale that took cash, opens
// the drawer. A provisional sale (recorded offline) prints too, marked as such. Reads the sale
// through the store, then lays it out and prints it off the window's thread, so the cashier
// can scan the next order at once. Never throws: a failure shows as a notice while `context`
// is shown ("Receipt not printed: …").
QCoro::Task<void> printAfterSale(QPointer<QWidget> context, QPointer<StockStore> store,
                                 SaleRecord sale, ReceiptPrinterSettings settings);

}  // namespace qb
