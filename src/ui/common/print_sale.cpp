#include "ui/common/print_sale.h"

#include <QPointer>
#include <QWidget>

#include "api/errors.h"
#include "store/stock_store.h"
#include "ui/common/notice.h"

namespace qb {

QCoro::Task<void> _printSale(QWidget* context, StockStore* store, SaleRecord sale) {
  QPointer<QWidget> screen(context);
  QString failure;
  try {
    const bool printed = co_await store->printSale(std::move(sale));
    if (printed) co_return;
    failure = QStringLiteral("Invoice printing is unavailable on this device.");
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  if (screen) Notice::show(screen, failure);
}

}  // namespace qb
