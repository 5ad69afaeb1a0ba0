/*
 * Does the counter work after a sale when this PC is set to print or to open the drawer. It reads
 * the sale's entry through the store and hands it to the counter print job, passing both switches.
 * Any exception becomes a notice, shown only while `context` is still visible.
 */
#include "ui/selling/print_after_sale.h"

#include "store/stock_store.h"
#include "ui/common/notice.h"
#include "ui/common/print_sale.h"

namespace qb {

QCoro::Task<void> printAfterSale(QPointer<QWidget> context, QPointer<StockStore> store,
                                 SaleRecord sale, ReceiptPrinterSettings settings) {
  if (!store || (!settings.printAfterSale && !settings.openDrawer)) co_return;
  try {
    auto reading = store->saleEntry(sale);
    Json entry = co_await std::move(reading);
    // The store can be destroyed while the entry is being read.
    if (!store) co_return;
    auto printing = printOnCounter(std::move(entry), store->companyName(), store->user.name,
                                   settings, settings.printAfterSale, settings.openDrawer);
    co_await std::move(printing);
  } catch (const std::exception& error) {
    if (context && context->isVisible()) {
      Notice::show(context,
                   QStringLiteral("Receipt not printed: ") + QString::fromUtf8(error.what()));
    }
  }
}

}  // namespace qb
