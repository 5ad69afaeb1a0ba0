#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "models/json.h"
#include "models/sale_record.h"
#include "platform/receipt_printer_settings.h"

class QWidget;

namespace qb {

class StockStore;

// The print action screens offer for a sale ("Print invoice", a reprint from the sales list).
// On a PC whose receipt printer takes roll paper the receipt goes straight to it (its driver or
// its ESC/POS commands, one copy, never the drawer); otherwise it prints on A4 through the
// print dialog. `cashier` names who served, when the screen knows it. While `context` is still
// shown, reports "Invoice printing is unavailable on this device." when nothing was printed,
// or the failure's message. Never throws, so a button can start it and forget it.
QCoro::Task<void> _printSale(QWidget* context, StockStore* store, SaleRecord sale,
                             QString cashier = {});

// Lays the sale `entry` (as StockStore::saleEntry gives it) out and sends it to this PC's
// receipt printer as `settings` say, off the window's thread: the receipt when `printReceipt`,
// and with `drawerForCash` the drawer pulse when the sale took cash. Raises
// std::runtime_error with the printer's message when it did not take the job.
QCoro::Task<void> printOnCounter(Json entry, QString businessName, QString cashier,
                                 ReceiptPrinterSettings settings, bool printReceipt,
                                 bool drawerForCash);

}  // namespace qb
