/*
 * Exercises the service's sales through ApiClient calls and through a till's StockStore, on every
 * backend via QB_SERVICE_BACKENDS. The SalesTest helpers build carts, cash payments and
 * queued-sale bodies. Each test starts from a new business, sells against the stock set by
 * addProduct, then checks totals, stock counts and the sales list. Requests repeated with the same
 * operation id are expected to answer the first sale rather than sell again. A FaultProxy between
 * till and service drops answers to show this over a real connection.
 */
#include <QBuffer>

#include "service_fixture.h"
#include "support/fault_proxy.h"
#include "support/pdf_text.h"

namespace qb::test {
namespace {

class SalesTest : public ServiceTest {
 protected:
  // A single cash payment of the given amount, in the array form checkout expects.
  static Json cash(double amount) {
    return Json::array({Json{{"payment_method", "cash"}, {"amount", amount}}});
  }
  // discount is a percent on this line, as the worked totals below show.
  static CartLine line(const Product& product, int quantity, double discount = 0) {
    return CartLine{product, quantity, discount};
  }
  // The order discount is a percent on the whole cart; credit and due select a credit sale. The
  // customer defaults to a name, so credit sales always have one.
  Json sell(ApiClient& client, std::vector<CartLine> lines, Json payments, double discount = 0,
            bool credit = false, std::optional<QString> due = std::nullopt,
            QString customer = QStringLiteral("Ama Serwaa")) {
    return await(
        client.checkout(std::move(lines), customer, std::move(payments), credit, due, discount));
  }
  // The body a till queues offline: an operation id, one line at the product's price and one cash
  // payment of paid. Changing the quantity or paid under the same id changes the contents.
  static Json provisional(const char* operationId, const Product& product, int quantity,
                          double paid) {
    return Json{{"operation_id", operationId},
                {"customer_name", "Walk-in customer"},
                {"order_discount_percent", 0},
                {"lines", Json::array({line(product, quantity).toApiJson()})},
                {"payments", Json::array({Json{{"payment_method", "cash"}, {"amount", paid}}})},
                {"credit_sale", false}};
  }
};
QB_SERVICE_BACKENDS(SalesTest);

TEST_P(SalesTest, ACheckoutThroughTheStoreLowersStockAndTheOtherTillSeesItAfterItsPull) {
  auto admin = adminOfNewBusiness();
  addProduct(*admin, "Glass Pane", 12.5, 8);
  auto tillA = openTill(signedIn(), "till-a");
  auto tillB = openTill(signedIn(), "till-b");

  StockStore& store = *tillA->store;
  ASSERT_EQ(store.products.size(), 1u);
  await(store.addToCartChecked(store.products[0]));
  // Two increments after adding take the line from 1 to 3 units.
  store.changeQuantity(0, 1);
  store.changeQuantity(0, 1);
  ASSERT_EQ(store.cart.size(), 1u);
  ASSERT_EQ(store.cart[0].quantity, 3);
  // 3 × 12.50 = 37.50 in cash pays in full, and stock falls from 8 to 5.
  const std::optional<SaleRecord> sale =
      await(store.checkoutLive(QStringLiteral("Ama"), false, std::nullopt, cash(37.5)));
  ASSERT_TRUE(sale.has_value());
  EXPECT_EQ(sale->invoiceNumber, QStringLiteral("INV-000001"));
  EXPECT_TRUE(store.cart.empty());
  EXPECT_EQ(await(admin->productAvailability(store.products[0].id)).stockQuantity, 5);

  // Till B sees the sale and the new stock only after its own refresh pulls them.
  await(tillB->store->refresh());
  ASSERT_EQ(tillB->store->products.size(), 1u);
  EXPECT_EQ(tillB->store->products[0].stockQuantity, 5);
  ASSERT_EQ(tillB->store->sales.size(), 1u);
  EXPECT_EQ(tillB->store->sales[0].invoiceNumber, QStringLiteral("INV-000001"));
  EXPECT_EQ(tillB->store->sales[0].customerName, QStringLiteral("Ama"));

  // The receipt comes from the shared renderer; opening it marks the invoice viewed.
  EXPECT_EQ(await(admin->sales()).unreadTotal, 1);
  // unreadTotal counts sales whose invoice has not been opened: 1 before fetching the PDF, 0
  // after.
  const QByteArray pdf = await(admin->invoicePdf(*sale->pdfUrl));
  const QStringList pages = pdfPages(pdf);
  ASSERT_FALSE(pages.isEmpty()) << "not a readable PDF";
  const QString text = pages[0];
  EXPECT_TRUE(text.contains(QStringLiteral("Receipt INV-000001"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Harbor Goods"))) << text.toStdString();
  EXPECT_EQ(await(admin->sales()).unreadTotal, 0);
}

TEST_P(SalesTest, OrdersArePricedAndRefusedAsTheLocalEngineDoes) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 8);
  const Product latch = addProduct(*admin, "Latch", 2, 4);

  // 12.50 × 3 less 10 % and 2.00 × 1, less 5 % on the order.
  const Json sale = sell(*admin, {line(pane, 3, 10), line(latch, 1)},
                         Json::array({Json{{"payment_method", "cash"}, {"amount", 10}},
                                      Json{{"payment_method", "momo"}, {"amount", 23.96}}}),
                         5);
  // The pane line is 37.50 − 3.75 = 33.75; adding the 2.00 latch gives 35.75. Taking 5 % off the
  // order removes 1.7875 and leaves 33.9625, stored as 33.96. The discount total is 3.75 + 1.7875
  // = 5.5375, shown as 5.54, and the 10 + 23.96 paid matches the total.
  EXPECT_EQ(sale["total"], 33.96);
  EXPECT_EQ(sale["discount_total"], 5.54);
  EXPECT_EQ(sale["item_count"], 4);
  EXPECT_EQ(sale["status"], "paid");
  EXPECT_EQ(sale["created_at"], "2024-03-01T10:00:00.000");

  // stale keeps the old 12.50 price. The update sets the price to 13.00 and the stock to 8 − 3 =
  // 5, the count already left after the sale, so only the price changes.
  Product stale = pane;
  await(admin->updateProduct(pane, pane.stockQuantity - 3, pane.category, pane.name, 13));
  struct Case {
    std::vector<CartLine> lines;
    Json payments;
    Outcome expected;
  };
  // Each case breaks one rule: an old price, 4 latches when 3 remain, the same product on two
  // lines, 1.00 paid on a 2.00 total, and a payment method the service does not take.
  const Case cases[] = {
      {{line(stale, 1)},
       cash(12.5),
       {QStringLiteral("A price changed. Refresh the order before continuing."), 409}},
      {{line(latch, 4)}, cash(8), {QStringLiteral("Not enough stock for Latch."), 409}},
      {{line(latch, 1), line(latch, 1)},
       cash(4),
       {QStringLiteral("Invalid or duplicate order item."), 422}},
      {{line(latch, 1)},
       cash(1),
       {QStringLiteral(
            "Payments must match the total, or select credit with a customer and due date."),
        422}},
      {{line(latch, 1)},
       Json::array({Json{{"payment_method", "cheque"}, {"amount", 2}}}),
       {QStringLiteral("Choose a payment method and positive amount."), 422}},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(
        outcomeOf(admin->checkout(item.lines, QString(), item.payments, false, std::nullopt, 0)),
        item.expected);
  }
  // None of the refused orders touched stock or the sales list: the latch stays at 4 − 1 = 3 and
  // one sale stands.
  EXPECT_EQ(await(admin->productAvailability(latch.id)).stockQuantity, 3);
  EXPECT_EQ(await(admin->sales()).total, 1);
}

TEST_P(SalesTest, CashHandedOverAboveTheTotalIsRecordedWithItsChangeAndPrinted) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 125, 8);
  // amount is what counts toward the total; tendered is the cash handed over.
  Json handed = {{"payment_method", "cash"}, {"amount", 125}, {"tendered", 130}};

  const Json sale = sell(*admin, {line(pane, 1)}, Json::array({handed}));
  EXPECT_EQ(sale["status"], "paid");
  EXPECT_EQ(sale["amount_paid"], 125.0);
  // The stored payment keeps only the amount. The tendered cash and the 130 − 125 = 5 change are
  // kept on the sale and read back by id.
  EXPECT_EQ(sale["payments"], cash(125));
  EXPECT_EQ(sale["cash_tendered"], 130.0);
  EXPECT_EQ(sale["change_given"], 5.0);
  EXPECT_EQ(await(admin->sale(sale["id"].get<int>()))["change_given"], 5.0);

  const QByteArray pdf = await(admin->invoicePdf(QString::fromStdString(sale["pdf_url"])));
  const QStringList pages = qb::test::pdfPages(pdf);
  ASSERT_FALSE(pages.isEmpty());
  // simplified() folds line breaks into single spaces, so the printed line matches as one string.
  const QString text = pages[0].simplified();
  EXPECT_TRUE(text.contains(QStringLiteral("Cash tendered: GH₵130.00 | Change: GH₵5.00")))
      << text.toStdString();

  // A till's queued sale carries the cash handed over the same way.
  Json queued = provisional("22222222222222222222222222222222", pane, 1, 125);
  // 125 paid from 200 handed over gives 75 change on a queued sale too.
  queued["payments"][0]["tendered"] = 200;
  EXPECT_EQ(await(admin->uploadProvisionalSale(queued))["change_given"], 75.0);

  // Mobile Money is never over the total, and a credit sale gives no change.
  const Outcome refused{QStringLiteral("Cash handed over must cover the cash payment; change is "
                                       "given only on a sale paid in full."),
                        422};
  EXPECT_EQ(outcomeOf(admin->checkout(
                {line(pane, 1)}, QString(),
                Json::array({Json{{"payment_method", "momo"}, {"amount", 125}, {"tendered", 130}}}),
                false, std::nullopt, 0)),
            refused);
  EXPECT_EQ(outcomeOf(admin->checkout(
                {line(pane, 1)}, QStringLiteral("Ama"),
                Json::array({Json{{"payment_method", "cash"}, {"amount", 25}, {"tendered", 30}}}),
                true, QStringLiteral("2024-04-01"), 0)),
            refused);
  // 8 − 1 sold live − 1 uploaded = 6; neither refused checkout lowered the stock.
  EXPECT_EQ(await(admin->productAvailability(pane.id)).stockQuantity, 6);
}

TEST_P(SalesTest, ReturnsAndCreditPaymentsSettleTheSale) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 8);
  const Product latch = addProduct(*admin, "Latch", 2, 4);
  // Same cart as the pricing test, with a total of 33.96, but only 10 is paid in cash on a credit
  // sale with a due date, so 23.96 stays due.
  const Json sale = sell(*admin, {line(pane, 3, 10), line(latch, 1)}, cash(10), 5, true,
                         QStringLiteral("2024-03-15"));
  EXPECT_EQ(sale["status"], "credit");
  EXPECT_EQ(sale["balance_due"], 23.96);
  const int id = sale["id"];

  auto cashier = staffClient(*admin, "cashier", "ama@harbor.example");
  const Outcome refused{QStringLiteral("You do not have permission for this action."), 403};
  // A cashier may not record returns.
  EXPECT_EQ(outcomeOf(cashier->returnSale(id, Json::array())), refused);

  // One pane back refunds its net price after both discounts: 12.50 × 0.90 × 0.95 = 10.6875,
  // rounded to 10.69. Stock rises from 5 to 6.
  const Json back = await(
      admin->returnSale(id, Json::array({Json{{"product_id", pane.id.toInt()}, {"quantity", 1}}})));
  EXPECT_EQ(back["refund_total"], 10.69);
  EXPECT_EQ(await(admin->productAvailability(pane.id)).stockQuantity, 6);
  // Only 2 of the 3 panes remain unreturned, so returning 3 is refused.
  EXPECT_EQ(outcomeOf(admin->returnSale(
                id, Json::array({Json{{"product_id", pane.id.toInt()}, {"quantity", 3}}}))),
            (Outcome{QStringLiteral("Invalid return quantity."), 422}));

  Json after = await(admin->sale(id));
  EXPECT_EQ(after["status"], "partially_refunded");
  // The refund comes off what is still owed: 23.96 − 10.69 = 13.27.
  EXPECT_EQ(after["balance_due"], 13.27);
  EXPECT_EQ(after["items"][0]["returned_quantity"], 1);

  // One pesewa over the balance is refused. Paying the exact balance settles the sale and marks it
  // paid.
  EXPECT_EQ(outcomeOf(admin->receiveCreditPayment(id, cash(13.28))),
            (Outcome{QStringLiteral("Payment exceeds the outstanding balance."), 422}));
  EXPECT_EQ(await(admin->receiveCreditPayment(id, cash(13.27)))["received"], 13.27);
  after = await(admin->sale(id));
  EXPECT_EQ(after["status"], "paid");
  EXPECT_EQ(after["balance_due"], 0.0);
}

TEST_P(SalesTest, AnEstimateIsCreatedEditedAndConvertedOnce) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 8);
  auto till = openTill(signedIn(), "till");

  const Json estimate = await(admin->createEstimate({line(pane, 10)}, QStringLiteral("Kwame"), 0));
  EXPECT_EQ(estimate["estimate_number"], "EST-000001");
  EXPECT_EQ(estimate["status"], "open");
  const int id = estimate["id"];
  // The edit keeps the estimate number and replaces the lines: 2 × 12.50 = 25.00, less 10 %, is
  // 22.50.
  const Json edited =
      await(admin->updateEstimate(id, QStringLiteral("Kwame Boateng"), {line(pane, 2)}, 10));
  EXPECT_EQ(edited["estimate_number"], "EST-000001");
  EXPECT_EQ(edited["total"], 22.5);
  await(till->store->refresh());
  ASSERT_EQ(till->store->estimates.size(), 1u);
  EXPECT_EQ(till->store->estimates[0].customerName, QStringLiteral("Kwame Boateng"));

  // Converting sells at the edited estimate and takes 2 units, leaving 6. A second conversion gets
  // 409, and the converted estimate no longer appears in the list.
  const Json sale = await(admin->convertEstimate(id, cash(22.5), {}));
  EXPECT_EQ(sale["total"], 22.5);
  EXPECT_EQ(sale["customer_name"], "Kwame Boateng");
  EXPECT_EQ(outcomeOf(admin->convertEstimate(id, cash(22.5), {})),
            (Outcome{QStringLiteral("Estimate already converted."), 409}));
  EXPECT_EQ(await(admin->estimates()).size(), 0u);
  EXPECT_EQ(await(admin->productAvailability(pane.id)).stockQuantity, 6);

  await(till->store->refresh());
  EXPECT_TRUE(till->store->estimates.empty());
  EXPECT_EQ(till->store->sales.size(), 1u);
}

TEST_P(SalesTest, TheReportCountsTheWindowsSales) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 8);
  sell(*admin, {line(pane, 2)}, cash(25));
  // Moving the clock a day puts the first sale outside the daily window but keeps both in the
  // weekly one. The day has 1 sale worth 12.50; the week has 2 sales and 3 units in two daily
  // entries.
  clock->advance(24 * 3600);
  sell(*admin, {line(pane, 1)}, cash(12.5));
  const ReportSummary daily = await(admin->report(QStringLiteral("daily")));
  EXPECT_EQ(daily.saleCount, 1);
  EXPECT_DOUBLE_EQ(daily.revenue, 12.5);
  const ReportSummary weekly = await(admin->report(QStringLiteral("weekly")));
  EXPECT_EQ(weekly.saleCount, 2);
  EXPECT_EQ(weekly.units, 3);
  ASSERT_EQ(weekly.series.size(), 2u);
  EXPECT_EQ(weekly.series[0]["label"], "2024-03-01");
  auto cashier = staffClient(*admin, "cashier", "ama@harbor.example");
  // Reports are refused to a cashier.
  EXPECT_EQ(outcomeOf(cashier->report(QStringLiteral("daily"))).status, 403);
}

TEST_P(SalesTest, AnUploadIsOneOperationPerIdAndARefusalIsJudgedAgainOnRetry) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 2);
  const char* id = "0123456789abcdef0123456789abcdef";

  // Two uploads under one id give one sale and take the 2 units once, leaving 0. The same id with
  // one unit at 12.50 counts as other contents and gets 422.
  const Json first = await(admin->uploadProvisionalSale(provisional(id, pane, 2, 25)));
  const Json again = await(admin->uploadProvisionalSale(provisional(id, pane, 2, 25)));
  EXPECT_EQ(first["id"], again["id"]);
  EXPECT_EQ(first["invoice_number"], again["invoice_number"]);
  EXPECT_EQ(await(admin->sales()).total, 1);
  EXPECT_EQ(await(admin->productAvailability(pane.id)).stockQuantity, 0);
  EXPECT_EQ(outcomeOf(admin->uploadProvisionalSale(provisional(id, pane, 1, 12.5))).status, 422);

  // Refused for stock, then accepted once stock is counted: the refusal was not remembered.
  const char* other = "fedcba9876543210fedcba9876543210";
  // A refusal for stock is not stored under the id, so the same id is judged again once the stock
  // is set to 5.
  EXPECT_EQ(outcomeOf(admin->uploadProvisionalSale(provisional(other, pane, 1, 12.5))),
            (Outcome{QStringLiteral("Not enough stock for Glass Pane."), 409}));
  const Product empty = await(admin->productAvailability(pane.id));
  await(admin->updateProduct(empty, 5, empty.category, empty.name, empty.sellingPrice));
  EXPECT_EQ(outcomeOf(admin->uploadProvisionalSale(provisional(other, pane, 1, 12.5))),
            noFailure());
  EXPECT_EQ(await(admin->sales()).total, 2);

  // A till that took one pesewa more or less than the rounded total is not refused.
  const Product odd = addProduct(*admin, "Odd", 0.33, 10);
  Json rounding = provisional("00000000000000000000000000000001", odd, 3, 1.0);
  EXPECT_EQ(await(admin->uploadProvisionalSale(rounding))["total"], 0.99);

  // A queued estimate draft is also one estimate per id.
  Json draft = {{"operation_id", "11111111111111111111111111111111"},
                {"customer_name", "Kwame"},
                {"order_discount_percent", 0},
                {"lines", Json::array({line(pane, 1).toApiJson()})}};
  // Both uploads of the same draft answer the same estimate id, and only one estimate exists.
  EXPECT_EQ(await(admin->uploadDraft(draft))["id"], await(admin->uploadDraft(draft))["id"]);
  EXPECT_EQ(await(admin->estimates()).size(), 1u);
}

// A till's checkout and an estimate's conversion carry an operation id: the same request sent
// again (a second press, or a retry after the answer was lost) answers the first sale.
TEST_P(SalesTest, ASaleRequestSentTwiceWithItsOperationIdSellsOnce) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 8);
  const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
  // Every call uses the same operation id, so only the first checkout makes a new sale.
  auto checkout = [&](int quantity, double paid) {
    return admin->checkout({line(pane, quantity)}, QStringLiteral("Ama"), cash(paid), false,
                           std::nullopt, 0, id);
  };

  const Json first = await(checkout(2, 25));
  const Json again = await(checkout(2, 25));
  EXPECT_EQ(first["id"], again["id"]);
  EXPECT_EQ(first["invoice_number"], again["invoice_number"]);
  EXPECT_EQ(await(admin->sales()).total, 1);
  // 2 of 8 units are sold once, leaving 6.
  EXPECT_EQ(await(admin->productAvailability(pane.id)).stockQuantity, 6);
  // The same id for another cart is not taken as a new sale.
  EXPECT_EQ(outcomeOf(checkout(1, 12.5)),
            (Outcome{QStringLiteral("This operation was already recorded with different contents."),
                     422}));
  EXPECT_EQ(await(admin->sales()).total, 1);

  const int estimate =
      await(admin->createEstimate({line(pane, 2)}, QStringLiteral("Kwame"), 0))["id"];
  // Conversion takes its operation id through the options. The repeat answers the converted sale,
  // and stock falls only from 6 to 4.
  ConvertEstimateOptions keyed;
  keyed.operationId = QStringLiteral("fedcba9876543210fedcba9876543210");
  const Json converted = await(admin->convertEstimate(estimate, cash(25), keyed));
  const Json repeated = await(admin->convertEstimate(estimate, cash(25), keyed));
  EXPECT_EQ(converted["id"], repeated["id"]);
  EXPECT_EQ(await(admin->sales()).total, 2);
  EXPECT_EQ(await(admin->productAvailability(pane.id)).stockQuantity, 4);
}

// Through the store, as the purchase screen charges: a second charge while the first waits is
// refused, and a retry after a lost answer gets the first sale back.
TEST_P(SalesTest, TheStoreRecordsOneSaleForADoubleChargeAndForARetryAfterALostAnswer) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 8);
  // The till talks to the service through a FaultProxy that the test can set to drop answers. The
  // 5 ms retry step keeps retries quick.
  FaultProxy proxy(QHostAddress::LocalHost, static_cast<quint16>(serviceOptions.listenPort));
  auto client = std::make_unique<ApiClient>(proxy.origin() + QStringLiteral("/api"), nullptr,
                                            std::make_shared<InMemorySecureStorage>());
  client->readTimeout = 10s;
  client->writeTimeout = 10s;
  client->retryStep = 5ms;
  await(client->signIn(QStringLiteral("kofi@harbor.example"),
                       QStringLiteral("correct horse battery")));
  auto till = openTill(std::move(client), "till");
  StockStore& store = *till->store;

  await(store.addToCartChecked(store.products[0]));
  // The first charge is left waiting, so savingSale is still set when the second charge is tried.
  auto first = store.checkoutLive(QString(), false, std::nullopt, cash(12.5));
  EXPECT_TRUE(store.savingSale);
  EXPECT_FALSE(store.canCheckout());
  EXPECT_EQ(outcomeOf(store.checkoutLive(QString(), false, std::nullopt, cash(12.5))),
            (Outcome{QStringLiteral("A sale is already being saved."), 409}));
  // Awaiting the first charge clears savingSale and records the only sale.
  const std::optional<SaleRecord> sold = await(std::move(first));
  ASSERT_TRUE(sold.has_value());
  EXPECT_FALSE(store.savingSale);
  EXPECT_EQ(await(admin->sales()).total, 1);

  // The service records the next sale but its answer never arrives: the cart stays, and the
  // retry is told the sale it already made.
  await(store.addToCartChecked(store.products[0]));
  await(store.addToCartChecked(store.products[0]));
  // Only the checkout's answer is dropped; the service still records the sale.
  proxy.setChooser(FaultProxy::only("POST", "/api/sales/checkout", ProxyFault::DropAnswer));
  const Outcome lost = outcomeOf(store.checkoutLive(QString(), false, std::nullopt, cash(25)));
  // The transport's own failure: no answer, so no refusal either.
  EXPECT_NE(lost, noFailure());
  // A status of 0 or below marks a transport failure, not a service refusal, so the store keeps
  // the cart of 2 units for a retry.
  EXPECT_LE(lost.status, 0) << lost.message.toStdString();
  // An empty chooser lets every request through again.
  proxy.setChooser({});
  ASSERT_EQ(store.cart.size(), 1u);
  EXPECT_EQ(store.cart[0].quantity, 2);
  EXPECT_EQ(await(admin->sales()).total, 2);
  // The retry is answered with the sale already made, INV-000002. The sales count stays at 2 and
  // stock is 8 − 1 − 2 = 5.
  const std::optional<SaleRecord> retried =
      await(store.checkoutLive(QString(), false, std::nullopt, cash(25)));
  ASSERT_TRUE(retried.has_value());
  EXPECT_EQ(retried->invoiceNumber, QStringLiteral("INV-000002"));
  EXPECT_TRUE(store.cart.empty());
  EXPECT_EQ(await(admin->sales()).total, 2);
  EXPECT_EQ(await(admin->productAvailability(pane.id)).stockQuantity, 5);

  // A new cart after a settled sale is a new operation.
  await(store.addToCartChecked(store.products[0]));
  // Once a sale is settled, the next cart is a new operation and makes a third sale.
  ASSERT_TRUE(await(store.checkoutLive(QString(), false, std::nullopt, cash(12.5))).has_value());
  EXPECT_EQ(await(admin->sales()).total, 3);
}

}  // namespace
}  // namespace qb::test
