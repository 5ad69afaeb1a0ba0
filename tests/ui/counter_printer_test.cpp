// The counter's hardware as a cashier and an administrator meet it: the receipt printer card
// of the settings (kept per PC, across restarts), the receipt and drawer after a sale, and
// the drawer by hand. The printer is a recording sink at the platform seam.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "platform/counter_hardware.h"
#include "platform/receipt_printer_settings.h"
#include "store/store_fixture.h"
#include "support/pdf_text.h"
#include "ui/common/amount_field.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/inventory/inventory_page.h"
#include "ui/inventory/product_list_model.h"
#include "ui/reports_settings/receipt_printer_card.h"
#include "ui/selling/purchase_page.h"
#include "ui/selling/recent_sales_card.h"
#include "ui/selling/sales_page.h"

namespace qb::test {
namespace {

// This PC's settings in a folder of the test's own; the counter's printer records.
class CounterHardwareTest : public LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    // Both formats of the user scope are pointed at the test's temporary folder, so the settings
    // these tests save and load, and the direct write further down, all land in that folder and
    // vanish with it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    // The process-wide hardware is stashed and then replaced with one whose raw sink is this
    // fixture's recorder and whose second member is empty, so every raw job the app sends ends up
    // in sink->jobs().
    saved = counterHardware();
    counterHardware() = CounterHardware{sink, {}};
  }

  // The page is destroyed first because it was built on store.get(), so it must go before the base
  // fixture tears the store down; the hardware is restored before that too, so no later test
  // inherits this sink or a prepareDriver hook set by a test.
  void TearDown() override {
    page.reset();
    counterHardware() = saved;
    LocalStoreTest::TearDown();
  }

  // Bytes of every job the printer got, and how many drawer pulses (ESC p) they carry.
  static int pulses(const QByteArray& bytes) { return bytes.count(QByteArray("\x1bp\x00", 3)); }

  // Drives one sale of a single unit through the till as a cashier would: it reloads the store,
  // builds a fresh PurchasePage, adds the product, types the payment and confirms. A non-empty
  // cash string is typed as cash; an empty one pays 10 by Mobile Money instead.
  void sellFor(const QString& product, const QString& cash) {
    // Both awaits finish before the page is built, so the page shows current data and
    // listed(product) can find a product the test has just added.
    await(store->restoreLocalBusinessDraft());
    await(store->refresh());
    page = std::make_unique<PurchasePage>(store.get());
    page->resize(1280, 900);
    page->show();
    // Lets the page lay out and appear before any input is sent to its fields.
    QCoreApplication::processEvents();
    await(store->addToCartChecked(*listed(product)));
    QCoreApplication::processEvents();
    // With cash "20" the cash field gets the keystrokes; with an empty string the Mobile Money
    // field gets "10", enough for the one-unit Cement sales in these tests.
    if (!cash.isEmpty()) {
      page->cashField()->setFocus();
      QTest::keyClicks(page->cashField(), cash);
    } else {
      page->momoField()->setFocus();
      QTest::keyClicks(page->momoField(), "10");
    }
    QCoreApplication::processEvents();
    // A fatal assertion here returns only from this helper, so callers wrap sellFor in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(page->mainButton()->isEnabled());
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    // The confirmation dialog is looked up again on every poll, because it appears only after the
    // click has been processed.
    auto confirmation = [&] {
      return page->window()->findChild<ProductFormDialog*>("orderConfirmation");
    };
    ASSERT_TRUE(spinUntil([&] { return confirmation() != nullptr; }));
    QTest::mouseClick(confirmation()->findChild<QPushButton*>("confirmOrder"), Qt::LeftButton);
    // The sale counts as done once the page's notice ends with "successfully."; printing can lag
    // behind that notice, so the tests then wait on the sink separately.
    ASSERT_TRUE(spinUntil([&] {
      NoticeBar* bar = Notice::current(page.get());
      return bar && bar->text().endsWith("successfully.");
    }));
  }

  QTemporaryDir settingsFolder;
  // The same sink object sits inside the CounterHardware installed in SetUp, so what the app sends
  // is read back here.
  std::shared_ptr<RecordingRawPrintSink> sink = std::make_shared<RecordingRawPrintSink>();
  CounterHardware saved;
  // Owned by the fixture so that TearDown can destroy it in the right order.
  std::unique_ptr<PurchasePage> page;
};

TEST_F(CounterHardwareTest, ReceiptPrinterSettingsSurviveARestart) {
  // Nothing saved yet: receipts print as before, on A4 through the dialog, only when asked.
  const ReceiptPrinterSettings untouched = ReceiptPrinterSettings::load();
  EXPECT_EQ(untouched, ReceiptPrinterSettings{});
  EXPECT_EQ(untouched.paper, ReceiptPrinterSettings::Paper::A4);
  EXPECT_FALSE(untouched.printAfterSale);
  EXPECT_FALSE(untouched.openDrawer);

  {
    // The card lives only in this block, so everything checked afterwards must come from stored
    // settings and not from a live widget.
    ReceiptPrinterCard card(QStringLiteral("administrator"), QStringLiteral("Corner Hardware"),
                            QStringLiteral("Ama"));
    // The expectations below pin these indexes: paper index 2 reads back as "58 mm roll" (Roll58),
    // way index 1 as EscPos, and parity index 1 as "Even".
    card.findChild<QComboBox*>("receiptPaper")->setCurrentIndex(2);
    card.findChild<QComboBox*>("receiptWay")->setCurrentIndex(1);
    // The spaces around COM3 and around the second footer line are entered on purpose; the
    // expected values show that saving trims them.
    card.findChild<QLineEdit*>("receiptSerialPort")->setText(" COM3 ");
    auto* baud = card.findChild<QComboBox*>("receiptSerialBaud");
    // Looking the speed up by its text keeps the test independent of the order of the baud list.
    baud->setCurrentIndex(baud->findText("19200 baud"));
    card.findChild<QComboBox*>("receiptSerialParity")->setCurrentIndex(1);
    card.findChild<QCheckBox*>("printAfterSale")->setChecked(true);
    card.findChild<QSpinBox*>("receiptCopies")->setValue(2);
    card.findChild<QCheckBox*>("openDrawerOnCash")->setChecked(true);
    card.findChild<QLineEdit*>("receiptAddress")->setText("12 Ring Road, Accra");
    card.findChild<QLineEdit*>("receiptTaxNumber")->setText("C0001234567");
    card.findChild<QLineEdit*>("receiptFooter")->setText("Thank you!");
    card.findChild<QLineEdit*>("receiptFooter2")->setText("  Come again ");
    QTest::mouseClick(card.findChild<QPushButton*>("saveReceiptPrinter"), Qt::LeftButton);
  }

  // A new process reads the same file: a fresh settings object and a fresh card.
  ReceiptPrinterSettings expected;
  expected.paper = ReceiptPrinterSettings::Paper::Roll58;
  expected.way = ReceiptPrinterSettings::Way::EscPos;
  expected.serialPort = "COM3";
  expected.serial = SerialLine{19200, SerialLine::Parity::Even};
  expected.printAfterSale = true;
  expected.copies = 2;
  expected.openDrawer = true;
  expected.address = "12 Ring Road, Accra";
  expected.taxNumber = "C0001234567";
  // The two footer fields come back as a two-item list, with the second item trimmed.
  expected.footer = {"Thank you!", "Come again"};
  EXPECT_EQ(ReceiptPrinterSettings::load(), expected);
  ReceiptPrinterCard reopened(QStringLiteral("administrator"), QStringLiteral("Corner Hardware"),
                              QStringLiteral("Ama"));
  // Reading the values back through a new card and its widgets checks how the form loads, not just
  // the plain load call.
  EXPECT_EQ(reopened.settings(), expected);
  EXPECT_EQ(reopened.findChild<QComboBox*>("receiptPaper")->currentText(), "58 mm roll");
  EXPECT_EQ(reopened.findChild<QSpinBox*>("receiptCopies")->value(), 2);
  EXPECT_EQ(reopened.findChild<QComboBox*>("receiptSerialBaud")->currentText(), "19200 baud");
  EXPECT_EQ(reopened.findChild<QComboBox*>("receiptSerialParity")->currentText(), "Even");

  // A speed no printer uses (typed into the registry by hand) reads as the default.
  QSettings stored(QSettings::UserScope, "Corvalent", "Quillbase");
  // Writes a raw value straight into the same user-scope store. 12345 is not one of the offered
  // speeds, so load falls back to 9600 instead of keeping it.
  stored.setValue("receipt_printer/serial_baud", 12345);
  stored.sync();
  EXPECT_EQ(ReceiptPrinterSettings::load().serial.baud, 9600);
}

TEST_F(CounterHardwareTest, ManagersOpenTheDrawerCashiersSeeNothingOfIt) {
  // The settings are saved before the cards are built, so the drawer button below finds the
  // printer named Counter.
  ReceiptPrinterSettings settings;
  settings.printer = "Counter";
  settings.paper = ReceiptPrinterSettings::Paper::Roll80;
  settings.way = ReceiptPrinterSettings::Way::EscPos;
  settings.save();

  ReceiptPrinterCard manager(QStringLiteral("manager"), QStringLiteral("Shop"), QString());
  EXPECT_FALSE(manager.isHidden());
  // A manager gets the card without the administrator's fields: findChild returns null, which
  // means the widgets were never created rather than just hidden.
  EXPECT_EQ(manager.findChild<QComboBox*>("receiptPaper"), nullptr);
  EXPECT_EQ(manager.findChild<QPushButton*>("saveReceiptPrinter"), nullptr);
  QTest::mouseClick(manager.findChild<QPushButton*>("openDrawer"), Qt::LeftButton);
  // The drawer job is sent asynchronously, hence the wait. It must arrive as one job to the saved
  // printer and carry exactly one pulse.
  ASSERT_TRUE(spinUntil([&] { return sink->jobs().size() == 1; }));
  EXPECT_EQ(sink->jobs()[0].target.name, "Counter");
  EXPECT_EQ(pulses(sink->jobs()[0].bytes), 1);

  ReceiptPrinterCard cashier(QStringLiteral("cashier"), QStringLiteral("Shop"), QString());
  // For a cashier the whole card is hidden.
  EXPECT_TRUE(cashier.isHidden());
}

TEST_F(CounterHardwareTest, TestReceiptPrintsTheFieldsAsTheyAre) {
  ReceiptPrinterCard card(QStringLiteral("administrator"), QStringLiteral("Corner Hardware"),
                          QStringLiteral("Ama"));
  card.findChild<QComboBox*>("receiptPaper")->setCurrentIndex(1);
  card.findChild<QComboBox*>("receiptWay")->setCurrentIndex(1);
  card.findChild<QLineEdit*>("receiptPhone")->setText("024 000 0000");
  // The test receipt uses the card's current, unsaved values. The phone typed above appears as
  // "Tel …" even though Save is never clicked.
  QTest::mouseClick(card.findChild<QPushButton*>("printTestReceipt"), Qt::LeftButton);
  // The wait also covers the card leaving its busy state, so the job has been fully handled before
  // the card goes out of scope.
  ASSERT_TRUE(spinUntil([&] { return sink->jobs().size() == 1 && !card.busy(); }));
  const QByteArray bytes = sink->jobs()[0].bytes;
  EXPECT_TRUE(bytes.contains("Corner Hardware"));
  EXPECT_TRUE(bytes.contains("Tel 024 000 0000"));
  EXPECT_TRUE(bytes.contains("Test receipt"));
  EXPECT_EQ(pulses(bytes), 0) << "a test receipt never opens the drawer";
  // Unsaved: the next start still prints as before.
  EXPECT_EQ(ReceiptPrinterSettings::load(), ReceiptPrinterSettings{});
}

// After a sale the receipt prints by itself, and only a cash sale opens the drawer.
TEST_F(CounterHardwareTest, ACompletedSalePrintsItsReceiptAndACashSaleOpensTheDrawer) {
  addProduct("Cement", 10, 10);
  ReceiptPrinterSettings settings;
  settings.printer = "Counter";
  settings.paper = ReceiptPrinterSettings::Paper::Roll58;
  settings.way = ReceiptPrinterSettings::Way::EscPos;
  settings.printAfterSale = true;
  settings.openDrawer = true;
  settings.save();

  ASSERT_NO_FATAL_FAILURE(sellFor("Cement", "20"));
  // Only one job comes out: the receipt and the drawer pulse travel in the same bytes, and
  // pulses() finds the pulse inside them.
  ASSERT_TRUE(spinUntil([&] { return sink->jobs().size() == 1; }));
  const QByteArray cash = sink->jobs()[0].bytes;
  // The heading carries the sale's number, which in this local store starts with "Receipt LOCAL-".
  EXPECT_TRUE(cash.contains("Receipt LOCAL-")) << cash.toStdString();
  EXPECT_TRUE(cash.contains("Cash tendered")) << cash.toStdString();
  EXPECT_EQ(pulses(cash), 1);

  // The first page is destroyed before sellFor builds the next one, so the second sale's notice is
  // looked up on a page of its own.
  page.reset();
  ASSERT_NO_FATAL_FAILURE(sellFor("Cement", QString()));  // Mobile Money only
  ASSERT_TRUE(spinUntil([&] { return sink->jobs().size() == 2; }));
  EXPECT_TRUE(sink->jobs()[1].bytes.contains("MoMo"));
  EXPECT_EQ(pulses(sink->jobs()[1].bytes), 0);
}

// The drawer alone, without printing: a Mobile Money sale sends nothing, a cash sale only the
// pulse. The cash sale comes second, so its job arriving means the first one's had its turn.
TEST_F(CounterHardwareTest, DrawerWithoutPrintingSendsOnlyThePulseForCash) {
  addProduct("Cement", 10, 10);
  ReceiptPrinterSettings settings;
  settings.printer = "Counter";
  settings.openDrawer = true;  // on A4 through the driver: the pulse still goes raw
  settings.save();

  ASSERT_NO_FATAL_FAILURE(sellFor("Cement", QString()));
  page.reset();
  ASSERT_NO_FATAL_FAILURE(sellFor("Cement", "10"));
  // The wait ends on the first job to arrive, and the size check then proves the Mobile Money sale
  // added nothing.
  ASSERT_TRUE(spinUntil([&] { return !sink->jobs().isEmpty(); }));
  ASSERT_EQ(sink->jobs().size(), 1);
  // The whole job is a fixed seven-byte sequence holding one pulse and no receipt text. It goes
  // raw to the named printer even though the paper is A4 and the way is the driver.
  EXPECT_EQ(sink->jobs()[0].bytes, QByteArray("\x1b@\x1bp\x00\x19\xfa", 7));
  EXPECT_EQ(sink->jobs()[0].target.name, "Counter");
}

// The size of a PDF's first page in millimetres, from its media box.
QSizeF pageSizeMm(const QString& path) {
  // If the file can't be opened, or has no MediaBox starting at 0 0, the result is an empty size,
  // which fails any width check.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QRegularExpressionMatch box =
      QRegularExpression(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])")
          .match(QString::fromLatin1(file.readAll()));
  if (!box.hasMatch()) return {};
  // A PDF point is 1/72 inch, so the factor 25.4/72 turns points into millimetres. For example,
  // 164.41 points × 25.4 / 72 ≈ 58.0 mm, the 58 mm roll.
  return {box.captured(1).toDouble() * 25.4 / 72, box.captured(2).toDouble() * 25.4 / 72};
}

// "Print invoice" on the till goes to the roll printer this PC has: one copy whatever the
// automatic printing makes, naming the cashier, and never the drawer, which only a completed
// cash sale opens. A printer that refuses leaves the invoice unread and says why.
TEST_F(CounterHardwareTest, TheTillsPrintInvoiceGoesToTheRollPrinterOnceWithoutTheDrawer) {
  addProduct("Cement", 10, 10);
  ReceiptPrinterSettings settings;
  settings.printer = "Counter";
  settings.paper = ReceiptPrinterSettings::Paper::Roll80;
  settings.way = ReceiptPrinterSettings::Way::EscPos;
  // Three copies and the drawer are switched on so that the manual print can be seen to ignore
  // both.
  settings.copies = 3;
  settings.openDrawer = true;
  settings.save();

  ASSERT_NO_FATAL_FAILURE(sellFor("Cement", "20"));
  ASSERT_TRUE(spinUntil([&] { return sink->jobs().size() == 1; }));
  EXPECT_EQ(pulses(sink->jobs()[0].bytes), 1) << "the sale itself opened the drawer";
  // sales[0] is the sale just made. Its invoiceViewed stays false until its invoice is printed, so
  // it starts false.
  const QString number = store->sales[0].invoiceNumber;
  ASSERT_FALSE(store->sales[0].invoiceViewed);

  // The success notice carries the Print invoice action as a button named noticeAction.
  auto* action = Notice::current(page.get())->findChild<QPushButton*>("noticeAction");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "Print invoice");
  QTest::mouseClick(action, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return sink->jobs().size() == 2; }));
  const QByteArray receipt = sink->jobs()[1].bytes;
  EXPECT_EQ(sink->jobs()[1].target.name, "Counter");
  // Counting "Receipt <number>" exactly once proves a single copy despite copies = 3.
  EXPECT_EQ(receipt.count(("Receipt " + number).toUtf8()), 1) << receipt.toStdString();
  EXPECT_TRUE(receipt.contains(("Cashier: " + store->user.name).toUtf8())) << receipt.toStdString();
  EXPECT_TRUE(receipt.contains("GHS20.00")) << receipt.toStdString();
  EXPECT_EQ(pulses(receipt), 0);
  // printer->jobs records what goes through the print dialog; it stays empty when a roll printer
  // is set.
  EXPECT_TRUE(printer->jobs.isEmpty()) << "no print dialog on a PC with a roll printer";
  // A successful print marks the invoice viewed, first in the store and then in the engine's
  // unread total.
  ASSERT_TRUE(spinUntil([&] { return store->sales[0].invoiceViewed; }));
  EXPECT_TRUE(spinUntil([&] { return await(engine->sales()).unreadTotal == 0; }));

  page.reset();
  ASSERT_NO_FATAL_FAILURE(sellFor("Cement", "10"));
  ASSERT_TRUE(spinUntil([&] { return sink->jobs().size() == 3; }));
  // The test waits for the third job, the drawer pulse of the second cash sale, before failWith.
  // That way only the Print invoice job meets the failure.
  sink->failWith("The printer Counter is not available.");
  action = Notice::current(page.get())->findChild<QPushButton*>("noticeAction");
  ASSERT_NE(action, nullptr);
  QTest::mouseClick(action, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] {
    NoticeBar* bar = Notice::current(page.get());
    // The failure shows up as a notice starting "Receipt not printed" followed by the sink's
    // message.
    return bar && bar->text().startsWith("Receipt not printed");
  }));
  EXPECT_EQ(Notice::current(page.get())->text(),
            "Receipt not printed: The printer Counter is not available.");
  // sales[0] is now the newer sale, since the first one was already marked viewed. The failed
  // print leaves it unread, so the unread total is 1.
  EXPECT_FALSE(store->sales[0].invoiceViewed);
  EXPECT_EQ(await(engine->sales()).unreadTotal, 1);
}

// A reprint from the sales list follows this PC's paper: the roll through its commands or its
// driver (a page as wide as the roll), A4 through the print dialog with the receipt's header
// lines. It names no cashier: whoever reprints it did not necessarily sell it.
TEST_F(CounterHardwareTest, ReprintsFromTheSalesListFollowThePaper) {
  addProduct("Nails 3 inch", 2.5, 40);
  ASSERT_NO_FATAL_FAILURE(sellFor("Nails 3 inch", "10"));
  page.reset();
  const SaleRecord sale = store->sales[0];
  const QString pdf = settingsFolder.filePath("reprint.pdf");
  // Every print through the driver is redirected into a PDF file at pdf, so a driver-route reprint
  // can be measured and read.
  counterHardware().prepareDriver = [pdf](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
  };
  QWidget window;
  window.resize(1280, 800);
  // The window owns the SalesPage as its parent, so the page is deleted along with it.
  auto* sales = new SalesPage(store.get(), clock, &window);
  window.show();
  QCoreApplication::processEvents();

  // Each case gives the paper and the way, the route the reprint should take, and the expected
  // page width. The width is checked only on the Driver route, which is why it is 0 otherwise.
  struct Case {
    ReceiptPrinterSettings::Paper paper;
    ReceiptPrinterSettings::Way way;
    enum { Commands, Driver, Dialog } route;
    double widthMm;
  };
  const Case cases[] = {
      {ReceiptPrinterSettings::Paper::Roll80, ReceiptPrinterSettings::Way::EscPos, Case::Commands,
       0},
      {ReceiptPrinterSettings::Paper::Roll58, ReceiptPrinterSettings::Way::EscPos, Case::Commands,
       0},
      {ReceiptPrinterSettings::Paper::Roll58, ReceiptPrinterSettings::Way::Driver, Case::Driver,
       58},
      {ReceiptPrinterSettings::Paper::Roll80, ReceiptPrinterSettings::Way::Driver, Case::Driver,
       80},
      {ReceiptPrinterSettings::Paper::A4, ReceiptPrinterSettings::Way::EscPos, Case::Dialog, 0},
  };
  for (const Case& c : cases) {
    // Packs the paper into the tens and the way into the units of one number, so a failure names
    // its case.
    SCOPED_TRACE(static_cast<int>(c.paper) * 10 + static_cast<int>(c.way));
    ReceiptPrinterSettings settings;
    settings.printer = "Counter";
    settings.paper = c.paper;
    settings.way = c.way;
    settings.address = "12 Ring Road, Accra";
    settings.save();
    // The previous case's PDF is removed and both job counts are taken first, so the wait below
    // reacts only to this case's output.
    QFile::remove(pdf);
    const auto raw = sink->jobs().size();
    const auto dialog = printer->jobs.size();

    // The "pdf" action of the sales card is the reprint under test.
    sales->salesCard()->runActionFor(sale, QStringLiteral("pdf"));
    ASSERT_TRUE(spinUntil([&] {
      // Whichever route the settings choose ends the wait: a new raw job, a new dialog job, or the
      // PDF file appearing.
      return sink->jobs().size() > raw || printer->jobs.size() > dialog || QFile::exists(pdf);
    }));
    // One more round of events gives any second route time to fire, so the count checks below
    // would catch a reprint sent two ways.
    QCoreApplication::processEvents();
    QString printed;
    if (c.route == Case::Commands) {
      ASSERT_EQ(sink->jobs().size(), raw + 1);
      printed = QString::fromLatin1(sink->jobs().last().bytes);
      // GHS10.00 is the cash tendered in sellFor.
      EXPECT_TRUE(printed.contains("GHS10.00"));
      EXPECT_EQ(pulses(sink->jobs().last().bytes), 0);
    } else if (c.route == Case::Driver) {
      // The file can exist before the writer has finished it, so the wait is on readable pages
      // rather than on the file alone.
      ASSERT_TRUE(spinUntil([&] { return !pdfFilePages(pdf).isEmpty(); }));
      // On the driver route the page is as wide as the roll, 58 or 80 mm, within half a
      // millimetre.
      EXPECT_NEAR(pageSizeMm(pdf).width(), c.widthMm, 0.5);
      // The roll page draws each word at its own column.
      printed = pdfFilePages(pdf).join('\n').simplified();
      EXPECT_EQ(sink->jobs().size(), raw);
    } else {
      ASSERT_EQ(printer->jobs.size(), dialog + 1);
      printed = printer->jobs.last().text;
      EXPECT_EQ(sink->jobs().size(), raw);
    }
    EXPECT_TRUE(printed.contains("Receipt " + sale.invoiceNumber)) << printed.toStdString();
    EXPECT_TRUE(printed.contains("12 Ring Road, Accra")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Nails 3 inch")) << printed.toStdString();
    // Neither wording of a seller's name may appear on a reprint, on any route.
    EXPECT_FALSE(printed.contains("Cashier")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("Served by")) << printed.toStdString();
  }
}

// "Print labels" on the inventory: the listed products, one label per item in stock, on the
// chosen sheet; the barcodes carry the SKUs the till's scan path looks up.
TEST_F(CounterHardwareTest, InventoryPrintsLabelsOfTheListedProducts) {
  addProduct("Cement 50 kg", 95, 3);
  addProduct("Putty", 2, 0);  // nothing in stock: no label by stock quantity
  await(store->refresh());
  const QString pdf = settingsFolder.filePath("labels.pdf");
  counterHardware().prepareDriver = [pdf](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
  };
  InventoryPage inventory(store.get());
  inventory.resize(1280, 900);
  inventory.show();
  QCoreApplication::processEvents();
  // The page's button prints labels for all listed products.
  QTest::mouseClick(inventory.findChild<QPushButton*>("labelsButton"), Qt::LeftButton);
  auto dialog = [&] { return inventory.window()->findChild<ProductFormDialog*>("labelDialog"); };
  ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
  dialog()->findChild<QComboBox*>("labelLayout")->setCurrentIndex(1);  // 4 × 10
  QTest::mouseClick(dialog()->findChild<QPushButton*>("printLabels"), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] {
    NoticeBar* bar = Notice::current(&inventory);
    return bar && bar->text().contains("labels");
  }));
  // Three labels come from the three units of Cement 50 kg in stock, and none from Putty, which
  // has zero.
  EXPECT_EQ(Notice::current(&inventory)->text(), "3 labels sent to the printer.");
  const QStringList pages = pdfFilePages(pdf);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(pages[0].count("Cement 50 kg"), 3);
  EXPECT_FALSE(pages[0].contains("Putty"));
  // The SKU's text is on the page with the labels, so the barcodes carry the code the till looks
  // up.
  EXPECT_TRUE(pages[0].contains(listed("Cement 50 kg")->sku)) << pages[0].toStdString();
}

// One product's menu prints that product's labels with the same dialog as the page's button,
// from a right click or from the menu key on the current row; cashiers get no menu.
TEST_F(CounterHardwareTest, OneProductsMenuPrintsItsLabels) {
  addProduct("Cement 50 kg", 95, 3);
  addProduct("Wood glue", 12, 5);
  await(store->refresh());
  const QString pdf = settingsFolder.filePath("one.pdf");
  counterHardware().prepareDriver = [pdf](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
  };
  InventoryPage inventory(store.get());
  inventory.resize(1280, 900);
  inventory.show();
  QCoreApplication::processEvents();
  auto* list = inventory.findChild<QListView*>("inventoryTable");
  ASSERT_NE(list, nullptr);
  // The row is found by the product stored in the model, since the model, not the order of
  // insertion, decides the rows.
  int glue = -1;
  for (int row = 0; row < list->model()->rowCount(); ++row) {
    if (list->model()->index(row, 0).data(ProductListModel::ProductRole).value<Product>().name ==
        "Wood glue") {
      glue = row;
    }
  }
  ASSERT_GE(glue, 0);
  const QModelIndex index = list->model()->index(glue, 0);

  // Opens the menu the way `open` does and picks "Print labels" in it.
  const auto printFromMenu = [&](const std::function<void()>& open) {
    QStringList entries;
    // The menu's own event loop runs inside open(), so this zero-delay timer, posted first, fires
    // from within that loop while the menu is showing.
    QTimer::singleShot(0, [&] {
      // The QPointer turns null if choosing the action deletes the menu, which the closing check
      // further down relies on.
      QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions()) entries << action->text();
      // Only the product menu gets its entry chosen; any other popup just has its entries recorded
      // and is closed.
      if (menu->objectName() == "productMenu") {
        menu->setActiveAction(menu->findChild<QAction*>("printProductLabels"));
        QTest::keyClick(menu, Qt::Key_Return);
      }
      if (menu && menu->isVisible()) menu->close();  // never leave the test waiting on it
    });
    open();
    QCoreApplication::processEvents();  // the timer has had its turn even without a menu
    return entries;
  };

  const QPoint centre = list->visualRect(index).center();
  const QStringList entries = printFromMenu([&] {
    QContextMenuEvent click(QContextMenuEvent::Mouse, centre,
                            list->viewport()->mapToGlobal(centre));
    QApplication::sendEvent(list->viewport(), &click);
  });
  // The exact list proves the menu has just these two entries, in this order.
  EXPECT_EQ(entries, (QStringList{"Edit product", "Print labels"}));
  auto dialog = [&] { return inventory.window()->findChild<ProductFormDialog*>("labelDialog"); };
  ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr; }));
  QTest::mouseClick(dialog()->findChild<QPushButton*>("printLabels"), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] {
    NoticeBar* bar = Notice::current(&inventory);
    return bar && bar->text().contains("labels");
  }));
  EXPECT_EQ(Notice::current(&inventory)->text(), "5 labels sent to the printer.");
  QStringList pages = pdfFilePages(pdf);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(pages[0].count("Wood glue"), 5);
  EXPECT_FALSE(pages[0].contains("Cement")) << "only the product whose menu it was";
  // The notice is dismissed and the dialog deleted, so the keyboard round below can't be satisfied
  // by the first round's dialog or notice.
  Notice::current(&inventory)->dismiss();
  delete dialog();

  // By keyboard: the menu key on the current row.
  QFile::remove(pdf);
  list->setFocus();
  list->setCurrentIndex(index);
  printFromMenu([&] {
    // A keyboard context-menu event carries no position, so the menu has to come from the current
    // row set just above.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(list->viewport(), &key);
  });
  ASSERT_TRUE(spinUntil([&] { return dialog() != nullptr && dialog()->isVisible(); }));
  QTest::mouseClick(dialog()->findChild<QPushButton*>("printLabels"), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] {
    NoticeBar* bar = Notice::current(&inventory);
    // The not-dismissed check keeps the first round's notice from ending this wait.
    return bar && !bar->dismissed() && bar->text().contains("labels");
  }));
  pages = pdfFilePages(pdf);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(pages[0].count("Wood glue"), 5);

  // A cashier's inventory has no product menu.
  engine->signInAs(addUser("cashier"));
  std::unique_ptr<StockStore> cashier = makeStore();
  await(cashier->refresh());
  InventoryPage counter(cashier.get());
  counter.resize(1280, 900);
  counter.show();
  QCoreApplication::processEvents();
  auto* cashierList = counter.findChild<QListView*>("inventoryTable");
  ASSERT_GT(cashierList->model()->rowCount(), 0);
  const QPoint first = cashierList->visualRect(cashierList->model()->index(0, 0)).center();
  EXPECT_EQ(printFromMenu([&] {
              QContextMenuEvent click(QContextMenuEvent::Mouse, first,
                                      cashierList->viewport()->mapToGlobal(first));
              QApplication::sendEvent(cashierList->viewport(), &click);
            }),
            QStringList());
  cashier->dispose();
}

// A product stored without a SKU (an old file, another program) gets one on request, and its
// labels carry it; without the request it gets none.
TEST_F(CounterHardwareTest, AProductWithoutASkuGetsOneOnRequestBeforeItsLabelsPrint) {
  addProduct("Hinge", 4, 2);
  // Blanks the stored SKU directly in the document, as a file from elsewhere might have it; the
  // refresh then makes the store see the change.
  await(repository->transaction([](Json& document) { document["products"][0]["sku"] = ""; }));
  await(store->refresh());
  ASSERT_TRUE(listed("Hinge")->sku.isEmpty());
  const QString pdf = settingsFolder.filePath("hinge.pdf");
  counterHardware().prepareDriver = [pdf](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
  };
  InventoryPage inventory(store.get());
  inventory.resize(1280, 900);
  inventory.show();
  QCoreApplication::processEvents();
  const auto printWith = [&](bool giveSkus) {
    QTest::mouseClick(inventory.findChild<QPushButton*>("labelsButton"), Qt::LeftButton);
    ProductFormDialog* dialog = nullptr;
    // Each call opens a new dialog while earlier finished ones may still be children of the
    // window, so the last unfinished one is taken. The spin's result isn't asserted because the
    // null check just after it fails instead.
    spinUntil([&] {
      for (auto* shown : inventory.window()->findChildren<ProductFormDialog*>("labelDialog")) {
        if (!shown->isFinished()) dialog = shown;
      }
      return dialog != nullptr;
    });
    ASSERT_NE(dialog, nullptr);
    auto* box = dialog->findChild<QCheckBox*>("labelsGiveSkus");
    ASSERT_NE(box, nullptr);
    box->setChecked(giveSkus);
    // Dismissing the earlier notice lets the wait below accept only the notice of this print.
    if (NoticeBar* earlier = Notice::current(&inventory)) earlier->dismiss();
    QTest::mouseClick(dialog->findChild<QPushButton*>("printLabels"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
      NoticeBar* bar = Notice::current(&inventory);
      return bar && !bar->dismissed() && bar->text().contains("label");
    }));
  };

  ASSERT_NO_FATAL_FAILURE(printWith(false));
  // Without the request the only product has no SKU, so nothing prints and the SKU stays empty.
  EXPECT_EQ(Notice::current(&inventory)->text(),
            "No labels to print: the listed products have no SKU or no stock.");
  EXPECT_TRUE(listed("Hinge")->sku.isEmpty());

  ASSERT_NO_FATAL_FAILURE(printWith(true));
  EXPECT_EQ(Notice::current(&inventory)->text(), "2 labels sent to the printer.");
  const QString sku = listed("Hinge")->sku;
  // The generated SKU is stored back into the document, not only in the listed product.
  EXPECT_TRUE(sku.startsWith("ITEM-")) << sku.toStdString();
  EXPECT_EQ(QString::fromStdString(document()["products"][0]["sku"].get<std::string>()), sku);
  const QStringList pages = pdfFilePages(pdf);
  ASSERT_EQ(pages.size(), 1);
  // Two labels, one for each of the two units in stock, each carrying the new SKU.
  EXPECT_EQ(pages[0].count(sku), 2);
}

// An online workspace without a connection: a provisional sale prints at once and opens the
// drawer for cash like any other sale, and its receipt says it is not a confirmed invoice.
class ProvisionalReceiptTest : public OnlineStoreTest {
 protected:
  void SetUp() override {
    OnlineStoreTest::SetUp();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    saved = counterHardware();
    counterHardware() = CounterHardware{sink, {}};
    // Two products are given to the offline workspace. The arithmetic further down uses Pane at
    // 100 and Putty at 4.50.
    Json pane = productRow(1, "Pane", 100, 20);
    Json putty = productRow(2, "Putty", 4.5, 50);
    openOffline(Json::array({pane, putty}));
    // Everything below depends on the store being unable to write online, which is what makes the
    // sales provisional.
    ASSERT_FALSE(store->canWriteOnline());
    page = std::make_unique<PurchasePage>(store.get());
    page->resize(1280, 900);
    page->show();
    QCoreApplication::processEvents();
  }

  void TearDown() override {
    page.reset();
    counterHardware() = saved;
    OnlineStoreTest::TearDown();
  }

  // Returns a pointer into store->products, or null when no product has that name. The pointer is
  // fetched again on each use because a reload can replace the list.
  const Product* listed(const QString& name) const {
    for (const Product& product : store->products) {
      if (product.name == name) return &product;
    }
    return nullptr;
  }

  void sell(const std::vector<std::pair<QString, int>>& lines, QLineEdit* field,
            const QString& amount) {
    // Dismissing the previous sale's notice makes the last wait end only on this sale's notice.
    if (NoticeBar* earlier = Notice::current(page.get())) earlier->dismiss();
    for (const auto& [name, quantity] : lines) {
      // A quantity is entered by adding the same product once per unit.
      for (int unit = 0; unit < quantity; ++unit) {
        ASSERT_NE(listed(name), nullptr);
        await(store->addToCartChecked(*listed(name)));
      }
    }
    QCoreApplication::processEvents();
    field->setFocus();
    QTest::keyClicks(field, amount);
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->mainButton()->isEnabled());
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    // The confirmation of this sale: an earlier one may still wait for its deletion.
    auto confirmation = [&]() -> ProductFormDialog* {
      for (auto* shown : page->window()->findChildren<ProductFormDialog*>("orderConfirmation")) {
        if (shown->isVisible()) return shown;
      }
      return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return confirmation() != nullptr; }));
    QTest::mouseClick(confirmation()->findChild<QPushButton*>("confirmOrder"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
      NoticeBar* bar = Notice::current(page.get());
      // A provisional sale ends with a notice that it was "saved on this device", not the usual
      // success text.
      return bar && !bar->dismissed() && bar->text().contains("saved on this device");
    }));
  }

  // Counts the pulse sequence just as the other fixture does, since the two fixtures share no
  // base.
  static int pulses(const QByteArray& bytes) { return bytes.count(QByteArray("\x1bp\x00", 3)); }

  QTemporaryDir settingsFolder;
  std::shared_ptr<RecordingRawPrintSink> sink = std::make_shared<RecordingRawPrintSink>();
  CounterHardware saved;
  std::unique_ptr<PurchasePage> page;
};

TEST_F(ProvisionalReceiptTest, AProvisionalSalePrintsMarkedAsSuchAndCashOpensTheDrawer) {
  ReceiptPrinterSettings settings;
  settings.printer = "Counter";
  settings.paper = ReceiptPrinterSettings::Paper::Roll80;
  settings.way = ReceiptPrinterSettings::Way::EscPos;
  settings.printAfterSale = true;
  settings.openDrawer = true;
  settings.save();

  // 100 + 3 × 4.50 = 113.50; the customer hands over 120.
  ASSERT_NO_FATAL_FAILURE(sell({{"Pane", 1}, {"Putty", 3}}, page->cashField(), "120"));
  ASSERT_EQ(store->provisionalSales.size(), 1u);
  // The provisional record's label is what the printed receipt must quote.
  const QString label =
      QString::fromStdString(store->provisionalSales[0]["label"].get<std::string>());
  ASSERT_TRUE(spinUntil([&] { return sink->jobs().size() == 1; }));
  const QByteArray cash = sink->jobs()[0].bytes;
  const std::string shown = cash.toStdString();
  EXPECT_TRUE(cash.contains(("Provisional receipt " + label).toUtf8())) << shown;
  EXPECT_TRUE(cash.contains("Pending server stock check;")) << shown;
  EXPECT_TRUE(cash.contains("3 x GHS4.50")) << shown;
  // The items total 113.50, 120.00 is tendered, and the change printed is 120 − 113.50 = 6.50.
  EXPECT_TRUE(cash.contains("GHS113.50")) << shown;
  EXPECT_TRUE(cash.contains("GHS120.00")) << shown;
  EXPECT_TRUE(cash.contains("GHS6.50")) << shown;
  EXPECT_EQ(pulses(cash), 1);
  // Nothing goes through the print dialog, since the roll printer takes the receipt raw.
  EXPECT_TRUE(printer->jobs.isEmpty());

  // Mobile Money only: the receipt, without the drawer.
  ASSERT_NO_FATAL_FAILURE(sell({{"Putty", 2}}, page->momoField(), "9"));
  ASSERT_TRUE(spinUntil([&] { return sink->jobs().size() == 2; }));
  const QByteArray momo = sink->jobs()[1].bytes;
  // The second sale's label isn't captured, so only its prefix is checked.
  EXPECT_TRUE(momo.contains("Provisional receipt LOCAL-SALE-")) << momo.toStdString();
  EXPECT_TRUE(momo.contains("MoMo")) << momo.toStdString();
  EXPECT_EQ(pulses(momo), 0);
}

}  // namespace
}  // namespace qb::test
