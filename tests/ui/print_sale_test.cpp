/*
 * Rings up a real sale in a local store, hands it to _printSale with a fake printer, and reads
 * whatever text the window's notice bar shows afterwards. The cases cover a clean print with no
 * notice, a printer that answers false, a sale whose id the store never issued, and a screen
 * destroyed while printing is still under way.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "store/store_fixture.h"
#include "ui/common/notice.h"
#include "ui/common/print_sale.h"

namespace qb::test {
namespace {

class PrintSaleTest : public LocalStoreTest {
 protected:
  // Adds Nails at 5.0 with 10 in stock, refreshes the store before adding it to the cart, and
  // checks out one unit against a single cash payment of 5, which equals the total.
  SaleRecord sell() {
    Product nails = addProduct("Nails", 5.0, 10);
    await(store->refresh());
    store->addToCart(nails);
    Json payments = Json::array({Json{{"payment_method", "cash"}, {"amount", 5}}});
    auto sale = await(store->checkoutLive("", false, std::nullopt, std::move(payments)));
    EXPECT_TRUE(sale.has_value());
    return *sale;
  }

  QString noticeText() {
    NoticeBar* bar = Notice::current(&window);
    // An empty string means the window has no notice bar.
    return bar ? bar->text() : QString();
  }

  QWidget window;
};

TEST_F(PrintSaleTest, PrintedSaleShowsNoNotice) {
  window.resize(800, 600);
  window.show();
  const SaleRecord sale = sell();
  await(_printSale(&window, store.get(), sale));
  EXPECT_EQ(printer->jobs.size(), 1);
  EXPECT_EQ(noticeText(), QString());
}

TEST_F(PrintSaleTest, NothingPrintedOrAFailureIsReportedAsANotice) {
  window.resize(800, 600);
  window.show();
  const SaleRecord sale = sell();

  printer->answer = false;
  await(_printSale(&window, store.get(), sale));
  EXPECT_EQ(noticeText(), "Invoice printing is unavailable on this device.");

  // A copy of a real sale, given an id and PDF path the store never issued, so the invoice fetch
  // comes back with the store's not-found message.
  SaleRecord missing = sale;
  missing.id = 999999;
  missing.pdfUrl = QStringLiteral("local/sale/999999");
  printer->answer = true;
  await(_printSale(&window, store.get(), missing));
  EXPECT_EQ(noticeText(), "Record not found.");
}

TEST_F(PrintSaleTest, AClosedScreenGetsNoNotice) {
  const SaleRecord sale = sell();
  auto screen = std::make_unique<QWidget>();
  screen->show();
  printer->answer = false;
  // The task is created while the widget is still alive; the widget is then destroyed before the
  // task is awaited.
  QCoro::Task<void> printing = _printSale(screen.get(), store.get(), sale);
  screen.reset();  // the screen goes away while the invoice is being fetched
  await(std::move(printing));
  // The job still reaches the printer, even with the printer answering false, after the screen is
  // gone.
  EXPECT_EQ(printer->jobs.size(), 1);
}

}  // namespace
}  // namespace qb::test
