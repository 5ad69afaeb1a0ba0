// The end of a trading day on the service and the mark of a printed receipt.
#include "service_fixture.h"

namespace qb::test {
namespace {

class BooksTest : public ServiceTest {
 protected:
  static Json paid(const char* method, double amount) {
    return Json::array({Json{{"payment_method", method}, {"amount", amount}}});
  }
  Json sell(ApiClient& client, const Product& product, int quantity, Json payments,
            bool credit = false, QString customer = QStringLiteral("Ama Serwaa")) {
    std::optional<QString> due;
    if (credit) due = QStringLiteral("2024-03-20");
    return await(client.checkout({CartLine{product, quantity, 0}}, std::move(customer),
                                 std::move(payments), credit, due, 0));
  }
  static QDateTime midnight(QDate day) { return QDateTime(day, QTime(0, 0), Qt::UTC); }
  EndOfDay dayOf(ApiClient& client, QDate day) {
    return await(client.endOfDay(midnight(day), midnight(day.addDays(1))));
  }
};
QB_SERVICE_BACKENDS(BooksTest);

TEST_P(BooksTest, TheEndOfDayCountsEveryPaymentAndReturnRecordedThatDay) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 50);
  // 1 March: a cash sale and a credit sale with a deposit.
  const Json cashSale = sell(*admin, pane, 2, paid("cash", 25));
  const Json creditSale = sell(*admin, pane, 1, paid("cash", 5), true);
  // 2 March: a Mobile Money sale, the rest of the credit and a return of the cash sale.
  clock->advance(24 * 3600);
  const Json momoSale = sell(*admin, pane, 1, paid("momo", 12.5));
  await(admin->receiveCreditPayment(creditSale["id"], paid("cash", 7.5)));
  for (const Json* returned : {&cashSale, &momoSale}) {
    await(admin->returnSale((*returned)["id"],
                            Json::array({Json{{"product_id", pane.id.toInt()}, {"quantity", 1}}})));
  }

  EndOfDay first;
  first.saleCount = 2;
  first.grossSales = 3750;
  first.cash = 3000;
  first.newCredit = 750;
  // The pane has no cost price: the day's sales, less the pane returned since, have no known
  // cost.
  first.revenueWithoutCost = 2500;
  EXPECT_EQ(dayOf(*admin, QDate(2024, 3, 1)), first);

  EndOfDay second;
  second.saleCount = 1;
  second.grossSales = 1250;
  second.refunds = 2500;
  second.momo = 1250;
  second.cash = 750;
  second.creditPayments = 750;
  second.refundsPaidOut = 2500;
  second.cashRefundsPaidOut = 1250;  // the Mobile Money sale is refunded by Mobile Money
  EXPECT_EQ(dayOf(*admin, QDate(2024, 3, 2)), second);
  EXPECT_EQ(second.expectedCash(), -500);
  EXPECT_EQ(dayOf(*admin, QDate(2024, 3, 3)), EndOfDay{});
}

TEST_P(BooksTest, TheEndOfDayReadsEveryOneOfTheDaysSalesNotAPage) {
  auto admin = adminOfNewBusiness();
  const Product latch = addProduct(*admin, "Latch", 2, 500);
  for (int sale = 0; sale < 205; ++sale) sell(*admin, latch, 1, paid("cash", 2));
  const EndOfDay day = dayOf(*admin, QDate(2024, 3, 1));
  EXPECT_EQ(day.saleCount, 205);
  EXPECT_EQ(day.cash, 41000);
}

TEST_P(BooksTest, TheEndOfDayIsForManagersAndOneDayAtATime) {
  auto admin = adminOfNewBusiness();
  auto cashier = staffClient(*admin, "cashier", "ama@harbor.example");
  const QDateTime start = midnight(QDate(2024, 3, 1));
  EXPECT_EQ(outcomeOf(cashier->endOfDay(start, start.addDays(1))),
            (Outcome{QStringLiteral("You do not have permission for this action."), 403}));
  const Outcome invalid{QStringLiteral("Invalid report window."), 422};
  EXPECT_EQ(outcomeOf(admin->endOfDay(start, start)), invalid);
  EXPECT_EQ(outcomeOf(admin->endOfDay(start, start.addDays(30))), invalid);
  // A day where the clocks change is 23 or 25 hours long.
  EXPECT_EQ(outcomeOf(admin->endOfDay(start, start.addSecs(25 * 3600))), noFailure());
}

TEST_P(BooksTest, TheLedgerGroupsEveryCreditSaleByCustomerMostOverdueFirstInPages) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 10, 500);
  auto credit = [&](const char* customer, const char* due, double deposit) {
    Json payments = deposit > 0 ? paid("cash", deposit) : Json::array();
    return await(admin->checkout({CartLine{pane, 1, 0}}, QString::fromUtf8(customer),
                                 std::move(payments), true, QString::fromUtf8(due), 0));
  };
  credit("Ama Serwaa", "2024-03-05", 4);   // owes 6, due first
  credit(" ama serwaa", "2024-03-20", 0);  // the same customer, owes 10
  credit("Kofi", "2024-03-10", 0);         // owes 10
  const Json paidUp = credit("Esi", "2024-03-01", 0);
  await(admin->receiveCreditPayment(paidUp["id"], paid("cash", 10)));
  // Far more sales than a page of the sales list, none of them owed.
  for (int sale = 0; sale < 210; ++sale) sell(*admin, pane, 1, paid("cash", 10));

  const Json ledger = await(admin->creditLedger(QDate(2024, 3, 12), 0, 50));
  EXPECT_EQ(ledger["total_owed"], 26.0);
  EXPECT_EQ(ledger["total_overdue"], 16.0);
  EXPECT_EQ(ledger["customer_total"], 2);
  ASSERT_EQ(ledger["customers"].size(), 2u);
  const Json& ama = ledger["customers"][0];
  EXPECT_EQ(ama["customer_name"], "ama serwaa") << "as written on the most recent sale";
  EXPECT_EQ(ama["owed"], 16.0);
  EXPECT_EQ(ama["overdue"], 6.0);
  EXPECT_EQ(ama["oldest_due"], "2024-03-05");
  EXPECT_EQ(ama["days_overdue"], 7);
  EXPECT_EQ(ama["customer_phone"], "") << "a sale without a phone has none";
  ASSERT_EQ(ama["sales"].size(), 2u);
  EXPECT_EQ(ama["sales"][0]["due_date"], "2024-03-05") << "oldest due first";
  EXPECT_EQ(ledger["customers"][1]["customer_name"], "Kofi");
  EXPECT_EQ(ledger["customers"][1]["days_overdue"], 2);

  // A page of one from the second customer keeps the totals of all.
  const Json second = await(admin->creditLedger(QDate(2024, 3, 12), 1, 1));
  ASSERT_EQ(second["customers"].size(), 1u);
  EXPECT_EQ(second["customers"][0]["customer_name"], "Kofi");
  EXPECT_EQ(second["total_owed"], 26.0);
  EXPECT_EQ(second["customer_total"], 2);
}

TEST_P(BooksTest, OnlyAPrintedReceiptIsMarkedViewed) {
  auto admin = adminOfNewBusiness();
  const Product pane = addProduct(*admin, "Glass Pane", 12.5, 8);
  const Json sale = sell(*admin, pane, 1, paid("cash", 12.5));
  auto till = openTill(signedIn(), "till");
  ASSERT_EQ(till->store->unreadTotal, 1);

  auto printer = std::make_shared<RecordingPrintService>();
  StockStoreOptions options;
  options.clock = clock;
  options.liveSyncInterval = std::chrono::hours(1);
  options.printService = printer;
  auto store = StockStore::remote(till->client.get(), till->store->user, nullptr, options);
  await(store->load());
  ASSERT_EQ(store->sales.size(), 1u);

  printer->answer = false;  // the dialog is cancelled
  EXPECT_FALSE(await(store->printSale(store->sales[0])));
  EXPECT_EQ(await(admin->sales()).unreadTotal, 1);

  printer->answer = true;
  EXPECT_TRUE(await(store->printSale(store->sales[0])));
  ASSERT_EQ(printer->jobs.size(), 2);
  // Drawn on the PC from the stored sale.
  const QString text = printer->jobs[1].text;
  EXPECT_TRUE(text.contains("Harbor Goods")) << text.toStdString();
  EXPECT_TRUE(text.contains("Receipt INV-000001")) << text.toStdString();
  EXPECT_TRUE(text.contains("Glass Pane")) << text.toStdString();
  EXPECT_EQ(await(admin->sales()).unreadTotal, 0);
  EXPECT_EQ(store->unreadTotal, 0);

  // The other till hears of it in its next pull.
  await(till->store->refresh());
  EXPECT_EQ(till->store->unreadTotal, 0);
  EXPECT_TRUE(till->store->sales[0].invoiceViewed);
  store->dispose();

  EXPECT_EQ(outcomeOf(admin->markInvoiceViewed(sale["id"].get<int>() + 100)),
            (Outcome{QStringLiteral("Record not found."), 404}));
}

}  // namespace
}  // namespace qb::test
