/*
 * Prints a sale when a screen asks, either on A4 through the stock store or on this PC's
 * roll-paper receipt printer. printOnCounter reads the counter hardware on the calling thread,
 * then builds the receipt and drives the printer inside offThread. _printSale picks the path from
 * the saved printer settings. On roll paper it reads the sale's entry, prints one copy without
 * opening the drawer, and marks the receipt printed. Any failure ends up as a notice on the screen
 * that asked, if that screen still exists.
 */
#include "ui/common/print_sale.h"

#include <QPointer>
#include <QWidget>

#include "api/errors.h"
#include "documents/counter_printer.h"
#include "documents/receipt_content.h"
#include "platform/counter_hardware.h"
#include "platform/off_thread.h"
#include "store/stock_store.h"
#include "ui/common/notice.h"

namespace qb {

QCoro::Task<void> printOnCounter(Json entry, QString businessName, QString cashier,
                                 ReceiptPrinterSettings settings, bool printReceipt,
                                 bool drawerForCash) {
  // The hardware description is read here and captured by value, so the worker lambda uses only
  // its own copies.
  const CounterHardware hardware = counterHardware();
  auto printing = offThread([hardware, entry = std::move(entry), businessName, cashier, settings,
                             printReceipt, drawerForCash] {
    const ReceiptContent receipt =
        receiptContent(entry, true, businessName, receiptHeader(settings), cashier);
    // The drawer opens only when the caller allows it and the laid-out receipt says the sale calls
    // for it.
    const bool drawer = drawerForCash && opensDrawer(receipt);
    const CounterPrinter printer(hardware.raw, hardware.prepareDriver);
    if (printReceipt) {
      printer.print(receipt, settings, drawer);
    } else if (drawer) {
      printer.openDrawer(settings);
    }
  });
  co_await std::move(printing);
}

QCoro::Task<void> _printSale(QWidget* context, StockStore* store, SaleRecord sale,
                             QString cashier) {
  // Guarded pointers, because the screen or the store may be deleted while this coroutine is
  // suspended.
  QPointer<QWidget> screen(context);
  QPointer<StockStore> keep(store);
  QString failure;
  try {
    ReceiptPrinterSettings settings = ReceiptPrinterSettings::load();
    if (settings.paper == ReceiptPrinterSettings::Paper::A4) {
      auto printing = store->printSale(sale, receiptHeader(settings), cashier);
      const bool printed = co_await std::move(printing);
      if (printed) co_return;
      failure = QStringLiteral("Invoice printing is unavailable on this device.");
    } else {
      auto reading = store->saleEntry(sale);
      Json entry = co_await std::move(reading);
      // Each resumption checks the store again before touching it.
      if (!keep) co_return;
      // Asked for by hand: one copy, whatever the automatic printing makes.
      settings.copies = 1;
      auto printing =
          printOnCounter(std::move(entry), keep->companyName(), cashier, settings, true, false);
      try {
        co_await std::move(printing);
      } catch (const std::exception& error) {
        // The printer's message is kept, with a prefix, and the outer catch turns it into the
        // notice text.
        throw std::runtime_error(
            (QStringLiteral("Receipt not printed: ") + QString::fromUtf8(error.what()))
                .toStdString());
      }
      if (!keep) co_return;
      auto marking = keep->markReceiptPrinted(std::move(sale));
      co_await std::move(marking);
      co_return;
    }
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  // Reached only when A4 printing returned false or an exception was caught, so failure always
  // holds a message here.
  if (screen) Notice::show(screen, failure);
}

}  // namespace qb
