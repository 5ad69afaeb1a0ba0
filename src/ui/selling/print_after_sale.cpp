#include "ui/selling/print_after_sale.h"

#include "api/api_client.h"
#include "documents/counter_printer.h"
#include "documents/receipt_content.h"
#include "platform/counter_hardware.h"
#include "platform/off_thread.h"
#include "store/stock_store.h"
#include "ui/common/notice.h"

namespace qb {

QCoro::Task<void> printAfterSale(QPointer<QWidget> context, QPointer<StockStore> store,
                                 SaleRecord sale, ReceiptPrinterSettings settings) {
  if (!store || (!settings.printAfterSale && !settings.openDrawer)) co_return;
  try {
    auto reading = store->client->sale(sale.id);
    Json entry = co_await std::move(reading);
    if (!store) co_return;
    const QString businessName = store->companyName();
    const QString cashier = store->user.name;
    const CounterHardware hardware = counterHardware();
    auto printing =
        offThread([hardware, entry = std::move(entry), businessName, cashier, settings] {
          const ReceiptContent receipt =
              receiptContent(entry, true, businessName, receiptHeader(settings), cashier);
          const bool drawer = settings.openDrawer && opensDrawer(receipt);
          const CounterPrinter printer(hardware.raw, hardware.prepareDriver);
          if (settings.printAfterSale) {
            printer.print(receipt, settings, drawer);
          } else if (drawer) {
            printer.openDrawer(settings);
          }
        });
    co_await std::move(printing);
  } catch (const std::exception& error) {
    if (context && context->isVisible()) {
      Notice::show(context,
                   QStringLiteral("Receipt not printed: ") + QString::fromUtf8(error.what()));
    }
  }
}

}  // namespace qb
