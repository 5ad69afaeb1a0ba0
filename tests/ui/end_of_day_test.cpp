// Closing figures of a day and the credit ledger, over a business the real engine built
// across two days with the test clock moved.
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "documents/end_of_day_report.h"
#include "models/formatting.h"
#include "store/store_fixture.h"
#include "support/pdf_text.h"
#include "ui/common/product_form_dialog.h"
#include "ui/reports_settings/credit_ledger.h"
#include "ui/reports_settings/credit_ledger_view.h"
#include "ui/reports_settings/end_of_day_panel.h"

namespace qb::test {
namespace {

const QDate kDayOne(2024, 3, 1);
const QDate kDayTwo(2024, 3, 2);

QDateTime at(QDate day, int hour) { return QDateTime(day, QTime(hour, 0), Qt::UTC); }

class EndOfDayTest : public LocalStoreTest {
 protected:
  void TearDown() override {
    widget.reset();
    LocalStoreTest::TearDown();
  }

  // Sells through the engine and returns the sale's id.
  int sell(std::vector<CartLine> lines, const char* customer, Json payments, bool credit,
           std::optional<QString> due = std::nullopt, double discount = 0) {
    const Json sale =
        await(engine->checkout(std::move(lines), QString::fromUtf8(customer), std::move(payments),
                               credit, std::move(due), discount));
    return sale["id"].get<int>();
  }

  // Day one: a credit sale of 200.00 with 50.00 cash down. Day two: a sale of 140.00 less
  // 10 % (126.00) paid 100.00 Mobile Money and 26.00 cash; a credit sale of 120.00 with
  // 20.00 Mobile Money down; 60.00 cash paid on day one's credit; one 40.00 item of the
  // discounted sale returned (36.00 back).
  void buildTwoDays() {
    frame = addProduct(QStringLiteral("Window frame"), 100, 50);
    seal = addProduct(QStringLiteral("Rubber seal"), 40, 50);
    clock->set(at(kDayOne, 10));
    creditSale = sell({CartLine{frame, 2}}, "Kofi Mensah", Json::array({pay("cash", 50)}), true,
                      QStringLiteral("2024-03-05"));
    clock->set(at(kDayTwo, 9));
    const int split =
        sell({CartLine{frame, 1}, CartLine{seal, 1}}, "",
             Json::array({pay("momo", 100), pay("cash", 26)}), false, std::nullopt, 10);
    sell({CartLine{seal, 3}}, "Ama Serwaa", Json::array({pay("momo", 20)}), true,
         QStringLiteral("2024-03-10"));
    clock->set(at(kDayTwo, 11));
    await(engine->receiveCreditPayment(creditSale, Json::array({pay("cash", 60)})));
    await(engine->returnSale(
        split, Json::array({Json{{"product_id", seal.id.toInt()}, {"quantity", 1}}})));
    clock->set(at(kDayTwo, 18));
  }

  Product frame;
  Product seal;
  int creditSale = 0;
  std::unique_ptr<QWidget> widget;
};

TEST_F(EndOfDayTest, FiguresOfEachDayCountWhatHappenedThatDay) {
  buildTwoDays();
  EndOfDay dayTwo;
  dayTwo.saleCount = 2;
  dayTwo.grossSales = 14000 + 12000;  // list value before the 10 % discount
  dayTwo.discounts = 1400;
  dayTwo.refunds = 3600;  // 40.00 less the order's 10 %
  dayTwo.momo = 10000 + 2000;
  dayTwo.cash = 2600 + 6000;  // the later credit payment counts on the day it came in
  dayTwo.creditPayments = 6000;
  dayTwo.newCredit = 10000;
  dayTwo.refundsPaidOut = 3600;
  // The returned sale was paid 100.00 by Mobile Money and 26.00 in cash: the refund goes back
  // the same ways, so 36.00 × 26 / 126 = 7.43 leaves the drawer.
  dayTwo.cashRefundsPaidOut = 743;
  // No product has a cost price: the day's sales, less what came back of them, have no known
  // cost, so no profit is claimed.
  dayTwo.revenueWithoutCost = 26000 - 1400 - 3600;
  EndOfDay dayOne;
  dayOne.saleCount = 1;
  dayOne.grossSales = 20000;
  dayOne.cash = 5000;
  dayOne.newCredit = 15000;
  dayOne.revenueWithoutCost = 20000;

  EXPECT_EQ(await(store->endOfDay(kDayTwo)), dayTwo);
  EXPECT_EQ(await(store->endOfDay(kDayOne)), dayOne);
  EXPECT_EQ(await(store->endOfDay(QDate(2024, 3, 3))), EndOfDay{});
  EXPECT_EQ(dayTwo.netSales(), 21000);
  EXPECT_EQ(dayTwo.expectedCash(), 8600 - 743);
}

TEST_F(EndOfDayTest, ARefundOnACreditSaleFirstCancelsWhatIsOwed) {
  frame = addProduct(QStringLiteral("Window frame"), 100, 50);
  clock->set(at(kDayOne, 10));
  const int sale = sell({CartLine{frame, 2}}, "Kofi", Json::array({pay("cash", 150)}), true,
                        QStringLiteral("2024-03-05"));
  await(engine->returnSale(sale,
                           Json::array({Json{{"product_id", frame.id.toInt()}, {"quantity", 1}}})));
  // 100.00 returned: 50.00 cancels the balance, 50.00 goes back over the counter.
  const EndOfDay day = await(store->endOfDay(kDayOne));
  EXPECT_EQ(day.refunds, 10000);
  EXPECT_EQ(day.refundsPaidOut, 5000);
  EXPECT_EQ(day.expectedCash(), 10000);
}

TEST_F(EndOfDayTest, ACashierMayNotCloseTheDay) {
  engine->signInAs(addUser(QStringLiteral("cashier")));
  EXPECT_EQ(outcomeOf(store->endOfDay(kDayOne)).status, 403);
}

TEST(OverShort, CountedLessExpected) {
  struct Case {
    std::int64_t difference;
    QString text;
  };
  for (const Case& c : {Case{200, "Over by " + money(2)}, Case{-150, "Short by " + money(1.5)},
                        Case{0, "Balanced"}}) {
    EXPECT_EQ(overShortText(c.difference), c.text);
  }
}

// The labels say what each figure counts: discounts of lines and orders alike, and payments
// on earlier credit as a part of everything received, whichever way they were paid.
TEST(EndOfDayLabels, SayWhatEachFigureCounts) {
  EndOfDay day;
  day.saleCount = 2;
  day.grossSales = 12000;
  day.discounts = 1500;  // a line discount and an order discount
  day.momo = 5000;       // all of it a payment on an earlier credit sale
  day.cash = 2000;
  day.creditPayments = 5000;
  day.grossProfit = 3100;
  day.revenueWithoutCost = 2500;  // items sold without a cost price
  QStringList shown;
  for (const EndOfDayLine& line : endOfDayLines(day, std::nullopt)) {
    shown << line.label + "=" + line.value;
  }
  EXPECT_EQ(
      shown,
      (QStringList{
          "Sales=2", "Gross sales=GH₵120.00", "Discounts given (line and order)=GH₵15.00",
          "Refunds=GH₵0.00", "Net sales=GH₵105.00", "Gross profit on the day's sales=GH₵31.00",
          "Of the day's sales, with no known cost=GH₵25.00", "Mobile Money received=GH₵50.00",
          "Cash received=GH₵20.00", "Total received=GH₵70.00",
          "Of the total, paid on earlier credit=GH₵50.00", "New credit given=GH₵0.00",
          "Refunds paid out=GH₵0.00", "Of which in cash=GH₵0.00", "Expected cash=GH₵20.00"}));
}

TEST_F(EndOfDayTest, ThePanelShowsTheDayTheCountedCashAndPrintsTheSheet) {
  buildTwoDays();
  auto* panel = new EndOfDayPanel(store.get());
  widget.reset(panel);
  panel->show();
  QSignalSpy loaded(panel, &EndOfDayPanel::loaded);
  ASSERT_TRUE(spinUntil([&] { return panel->figures().has_value(); }));
  EXPECT_EQ(panel->day(), kDayTwo) << "today after the store's clock";
  EXPECT_EQ(panel->figures()->expectedCash(), 8600 - 743);

  QTest::keyClicks(panel->findChild<QLineEdit*>("countedCash"), "48.50");
  EXPECT_EQ(panel->countedCash(), 4850);
  const auto lines = endOfDayLines(*panel->figures(), panel->countedCash());
  EXPECT_EQ(lines.back().label, "Over / short");
  EXPECT_EQ(lines.back().value, "Short by " + money(30.07));
  const auto rows = panel->findChildren<QWidget*>("endOfDayLine");
  EXPECT_EQ(rows.size(), static_cast<qsizetype>(lines.size()));

  ASSERT_TRUE(await(panel->print()));
  ASSERT_EQ(printer->jobs.size(), 1);
  EXPECT_EQ(printer->jobs[0].title, "End of day 2024-03-02");
  // Printed through a real printer into a PDF file, as the print dialog's "Print to file" does.
  QTemporaryDir dir;
  QPrinter paper(QPrinter::HighResolution);
  paper.setOutputFormat(QPrinter::PdfFormat);
  paper.setOutputFileName(dir.filePath(QStringLiteral("sheet.pdf")));
  ASSERT_TRUE(DocumentPrintService::render(*printer->jobs[0].document, paper));
  const QStringList pages = pdfFilePages(paper.outputFileName());
  ASSERT_EQ(pages.size(), 1);
  // The sheet's font joins "fi" into one glyph, which the PDF's text gives back as "ﬁ".
  const QString text = QString(pages[0]).replace(QChar(0xFB01), QStringLiteral("fi"));
  EXPECT_TRUE(text.contains("Corner Hardware")) << text.toStdString();
  EXPECT_TRUE(text.contains("Saturday 2 March 2024")) << text.toStdString();
  // Every label and figure, in the order the screen shows them.
  qsizetype from = 0;
  for (const EndOfDayLine& line : lines) {
    for (const QString& piece : {line.label, line.value}) {
      const qsizetype found = text.indexOf(piece, from);
      ASSERT_GE(found, 0) << piece.toStdString() << " after " << from << " in "
                          << text.toStdString();
      from = found + piece.size();
    }
  }

  // Another day loads its own figures.
  loaded.clear();
  panel->setDay(kDayOne);
  ASSERT_TRUE(spinUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(panel->figures()->saleCount, 1);
}

TEST_F(EndOfDayTest, PrintWaitsForTheFiguresAndACountedAmountThatReads) {
  buildTwoDays();
  printer->answer = true;
  QPointer<ProductFormDialog> dialog;
  QPointer<EndOfDayPanel> panel;
  auto* window = new QWidget;
  widget.reset(window);
  window->resize(900, 700);
  window->show();
  QCoro::Task<void> shown = showEndOfDayDialog(window, store.get());
  ASSERT_TRUE(spinUntil([&] {
    dialog = window->findChild<ProductFormDialog*>("endOfDayDialog");
    panel = window->findChild<EndOfDayPanel*>("endOfDayPanel");
    return dialog && panel;
  }));
  auto* print = dialog->findChild<QPushButton*>("endOfDayPrint");
  if (!panel->figures()) {
    EXPECT_FALSE(print->isEnabled()) << "no figures yet";
  }
  ASSERT_TRUE(spinUntil([&] { return panel->figures().has_value(); }));
  EXPECT_TRUE(print->isEnabled());

  // "1.2.3" is not an amount: refused with a message, not read as an empty drawer.
  auto* counted = panel->findChild<QLineEdit*>("countedCash");
  QTest::keyClicks(counted, "1.2.3");
  EXPECT_EQ(panel->countedCash(), std::nullopt);
  EXPECT_FALSE(panel->countedValid());
  EXPECT_FALSE(panel->errorText().isEmpty());
  EXPECT_FALSE(print->isEnabled());
  EXPECT_FALSE(await(panel->print()));
  EXPECT_TRUE(printer->jobs.isEmpty());
  for (const QString& line : [&] {
         QStringList labels;
         for (QWidget* row : panel->findChildren<QWidget*>("endOfDayLine")) {
           for (QLabel* label : row->findChildren<QLabel*>()) labels << label->text();
         }
         return labels;
       }()) {
    EXPECT_NE(line, "Cash counted");
  }

  // Amounts as cashiers type them read as on the till.
  const std::pair<const char*, std::optional<std::int64_t>> typed[] = {{"60,50", 6050},
                                                                       {"1,250.00", 125000},
                                                                       {"1 200", 120000},
                                                                       {"12,5000", std::nullopt},
                                                                       {"1,25,0", std::nullopt}};
  for (const auto& [text, minor] : typed) {
    counted->clear();
    QTest::keyClicks(counted, QString::fromUtf8(text));
    EXPECT_EQ(panel->countedCash(), minor) << text;
    EXPECT_EQ(panel->countedValid(), minor.has_value()) << text;
  }

  counted->clear();
  QTest::keyClicks(counted, "48.50");
  EXPECT_TRUE(panel->errorText().isEmpty());
  ASSERT_TRUE(print->isEnabled());
  // One sheet per press.
  QTest::mouseClick(print, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return printer->jobs.size() >= 1 && print->isEnabled(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(printer->jobs.size(), 1);
  EXPECT_TRUE(printer->jobs[0].text.contains("Cash counted"));
  dialog->dismiss();
  await(std::move(shown));
}

SaleRecord owed(const char* customer, double balance, std::optional<QDate> due, int id) {
  SaleRecord sale;
  sale.id = id;
  sale.invoiceNumber = QStringLiteral("LOCAL-%1").arg(id, 6, 10, QLatin1Char('0'));
  sale.customerName = QString::fromUtf8(customer);
  sale.balanceDue = balance;
  sale.total = balance + 10;
  sale.dueDate = due;
  sale.status = balance > 0 ? QStringLiteral("Credit") : QStringLiteral("Paid");
  return sale;
}

TEST(CreditLedgerGrouping, NamesGroupWithoutCaseAndBlanksAndTheMostOverdueComeFirst) {
  const QDate today(2024, 3, 20);
  const std::vector<SaleRecord> sales{
      owed("Corner Store Ltd", 30, QDate(2024, 3, 18), 5),
      owed("Ama Serwaa", 12.5, QDate(2024, 3, 25), 4),
      owed("corner store ltd ", 45.25, QDate(2024, 3, 10), 3),
      owed("Paid Up", 0, QDate(2024, 3, 1), 2),
      owed("Kofi", 100, std::nullopt, 1),
  };
  const CreditLedger ledger = buildCreditLedger(sales, today);
  ASSERT_EQ(ledger.entries.size(), 3U);
  const LedgerEntry& corner = ledger.entries[0];
  EXPECT_EQ(corner.customer, "Corner Store Ltd");
  EXPECT_EQ(corner.sales.size(), 2U);
  EXPECT_EQ(corner.owed, 7525);
  EXPECT_EQ(corner.overdue, 7525);
  EXPECT_EQ(corner.oldestDue, QDate(2024, 3, 10));
  EXPECT_EQ(corner.daysOverdue, 10);
  EXPECT_EQ(corner.sales[0].id, 3) << "oldest due first";
  // Not yet due, and never due: neither is overdue; the larger balance first.
  EXPECT_EQ(ledger.entries[1].customer, "Kofi");
  EXPECT_EQ(ledger.entries[1].daysOverdue, 0);
  EXPECT_EQ(ledger.entries[2].customer, "Ama Serwaa");
  EXPECT_EQ(ledger.totalOwed, 7525 + 10000 + 1250);
  EXPECT_EQ(ledger.totalOverdue, 7525);
}

TEST(CreditLedgerGrouping, NamesakesWithAnotherPhoneAreAnotherCustomer) {
  const QDate today(2024, 3, 20);
  std::vector<SaleRecord> sales{
      owed("Ama Serwaa", 10, QDate(2024, 3, 25), 3),
      owed("ama serwaa", 20, QDate(2024, 3, 25), 2),
      owed("Ama Serwaa", 40, QDate(2024, 3, 25), 1),
  };
  sales[0].customerPhone = QStringLiteral("024 111 1111");
  sales[1].customerPhone = QStringLiteral("024 111 1111");
  sales[2].customerPhone = QStringLiteral("020 222 2222");
  const CreditLedger ledger = buildCreditLedger(sales, today);
  ASSERT_EQ(ledger.entries.size(), 2U);
  EXPECT_EQ(ledger.entries[0].phone, "020 222 2222");
  EXPECT_EQ(ledger.entries[0].owed, 4000);
  EXPECT_EQ(ledger.entries[1].phone, "024 111 1111");
  EXPECT_EQ(ledger.entries[1].owed, 3000);
}

TEST_F(EndOfDayTest, TheLedgerFollowsPaymentsAndTheClock) {
  frame = addProduct(QStringLiteral("Window frame"), 100, 50);
  clock->set(at(kDayOne, 10));
  const int first = sell({CartLine{frame, 1}}, "Corner Store Ltd", Json::array({pay("cash", 40)}),
                         true, QStringLiteral("2024-03-04"));
  sell({CartLine{frame, 2}}, "corner store ltd ", Json::array(), true,
       QStringLiteral("2024-03-08"));
  const int paidOff =
      sell({CartLine{frame, 1}}, "Esi", Json::array(), true, QStringLiteral("2024-03-02"));
  await(store->load());

  auto* view = new CreditLedgerView(store.get());
  widget.reset(view);
  view->resize(600, 500);
  view->show();
  QList<SaleRecord> taken;
  view->takePayment = [&taken](SaleRecord sale) { taken.append(std::move(sale)); };
  QSignalSpy changed(view, &CreditLedgerView::ledgerChanged);
  ASSERT_TRUE(spinUntil([&] { return !view->ledger().entries.empty(); }));
  ASSERT_EQ(view->ledger().entries.size(), 2U);
  EXPECT_EQ(view->customers()->model()->rowCount(), 2);
  EXPECT_EQ(view->summary(), "Total owed " + money(360) + " • Overdue " + money(0));

  // Esi pays in full: she leaves the ledger.
  changed.clear();
  await(store->receiveCreditPayment(
      *std::find_if(store->sales.begin(), store->sales.end(),
                    [&](const SaleRecord& s) { return s.id == paidOff; }),
      Json::array({pay("momo", 100)})));
  ASSERT_TRUE(spinUntil([&] { return changed.count() > 0 && view->ledger().entries.size() == 1; }));
  EXPECT_EQ(view->ledger().entries[0].customer.toLower(), "corner store ltd");
  EXPECT_EQ(view->ledger().entries[0].owed, 26000);

  // Six days on, the first sale is two days overdue.
  changed.clear();
  clock->set(at(QDate(2024, 3, 6), 10));
  store->notifyListeners();
  ASSERT_TRUE(spinUntil([&] { return changed.count() > 0; }));
  EXPECT_EQ(view->ledger().entries[0].daysOverdue, 2);
  EXPECT_EQ(view->summary(), "Total owed " + money(260) + " • Overdue " + money(60));

  // Activating the customer lists their open sales; activating a sale hands it over.
  QListView* customers = view->customers();
  customers->setCurrentIndex(customers->model()->index(0, 0));
  QTest::keyClick(customers, Qt::Key_Return);
  ASSERT_TRUE(view->openSalesList()->isVisible());
  EXPECT_EQ(view->openSalesList()->model()->rowCount(), 2);
  QListView* open = view->openSalesList();
  open->setCurrentIndex(open->model()->index(0, 0));
  QTest::keyClick(open, Qt::Key_Return);
  ASSERT_EQ(taken.size(), 1);
  EXPECT_EQ(taken[0].id, first);
}

}  // namespace
}  // namespace qb::test
