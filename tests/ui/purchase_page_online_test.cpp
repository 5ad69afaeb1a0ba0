// The purchase screen of an online workspace over the real service in this process, reached
// through the fault proxy: a slow link, a lost answer, and a cashier who does not wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "api/api_client.h"
#include "api/errors.h"
#include "offline/local_database_native.h"
#include "offline/offline_workspace.h"
#include "platform/counter_hardware.h"
#include "platform/receipt_printer_settings.h"
#include "platform/secure_storage.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "support/fault_proxy.h"
#include "support/running_service.h"
#include "support/temp_app_data.h"
#include "ui/common/amount_field.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/selling/cart_line_tile.h"
#include "ui/selling/purchase_catalogue_model.h"
#include "ui/selling/purchase_page.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// The admin client signs up with these credentials, and the page's client signs in with the same
// ones, so both clients act for one business.
const QString kEmail = QStringLiteral("kofi@harbor.example");
const QString kPassword = QStringLiteral("correct horse battery");

// This spins the event loop until the condition holds, for at most 20 seconds, and returns whether
// it held.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

// Keys go where the keyboard's would: to the focused control.
QWidget* focused() { return QApplication::focusWidget(); }
// The key goes to the focused widget. A failed ASSERT here returns only from this helper, but
// gtest still records the test as failed.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  ASSERT_NE(focused(), nullptr);
  QTest::keyClick(focused(), Qt::Key(key), modifiers);
}
void typeKeys(const QString& text) {
  ASSERT_NE(focused(), nullptr);
  QTest::keyClicks(focused(), text);
}

// The admin client talks to the service directly, and the page's client goes through the fault
// proxy. Faults therefore touch only the page's traffic, and stockOf and salesRecorded read the
// service's real state.
class OnlinePurchaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    admin = std::make_unique<ApiClient>(service.apiBase(), nullptr,
                                        std::make_shared<InMemorySecureStorage>());
    // A short retry step keeps any retries from slowing the test.
    admin->retryStep = 5ms;
    await(admin->signup(Json{{"business_name", "Harbor Goods"},
                             {"name", "Kofi Mensah"},
                             {"email", kEmail.toStdString()},
                             {"phone", "020 000 0000"},
                             {"password", kPassword.toStdString()}}));
    // Four products, each with a code, a price of 12 and 20 in stock. The tests scan these codes
    // and check the stock against 20.
    for (const auto& [sku, name] : std::vector<std::pair<const char*, const char*>>{
             {"PN-1", "Pane"}, {"PT-2", "Putty"}, {"HG-3", "Hinge"}, {"LK-4", "Lock"}}) {
      await(admin->createProduct(Json{{"sku", sku},
                                      {"name", name},
                                      {"category", "Glass"},
                                      {"selling_price", 12},
                                      {"stock_quantity", 20},
                                      {"stock_capacity", 100}}));
    }

    // This client reaches the service only through the proxy, so the chooser set by each test
    // decides which of its requests are delayed or lose their answer.
    client = std::make_unique<ApiClient>(proxy.origin() + QStringLiteral("/api"), nullptr,
                                         std::make_shared<InMemorySecureStorage>());
    // The read and write timeouts are far longer than the longest delay injected below (600 ms),
    // so a slowed request is answered rather than timed out.
    client->readTimeout = 10s;
    client->writeTimeout = 10s;
    client->retryStep = 5ms;
    await(client->signIn(kEmail, kPassword));
    const AppUser user = await(client->me());
    // The offline documents live in a temporary app-data folder, so each test starts with an empty
    // local database.
    documents = std::shared_ptr<LocalDocuments>(
        await(openSqliteDocuments(appData.path() + QStringLiteral("/till.db"))));
    workspace = std::make_unique<OfflineWorkspace>(documents, proxy.origin(), user,
                                                   client->cacheScope(), clock);
    await(workspace->saveIdentity());
    StockStoreOptions options;
    // With a one-hour interval, background sync does not run during a test and cannot change the
    // cart or the stock under it.
    options.liveSyncInterval = std::chrono::hours(1);
    options.clock = clock;
    store = StockStore::remote(client.get(), user, workspace.get(), std::move(options));
    await(store->restoreLocal());
    await(store->load());
    // The page is only built once the store can write online and holds all four products, so a
    // failed setup stops here rather than inside a test.
    ASSERT_TRUE(store->canWriteOnline());
    ASSERT_EQ(store->products.size(), 4u);

    page = std::make_unique<PurchasePage>(store.get());
    page->resize(1280, 900);
    page->show();
    page->activateWindow();
    QCoreApplication::processEvents();
    // scan() asserts that the search field has focus, so the page must start with the focus there.
    ASSERT_TRUE(page->searchField()->hasFocus());
  }

  // The page goes first because it uses the store. The store is then disposed and pending draft
  // writes are awaited before the store and the workspace are freed. The local documents close
  // last.
  void TearDown() override {
    page.reset();
    if (store) store->dispose();
    if (workspace) await(workspace->waitForDraftWrites());
    store.reset();
    workspace.reset();
    if (documents) await(documents->close());
  }

  // Delays the answers of the requests whose path ends with `suffix`.
  void slowDown(const char* suffix, std::chrono::milliseconds delay) {
    // The delay and the chooser are set on the proxy itself, so each call replaces the previous
    // chooser. Requests whose path does not match pass through untouched.
    proxy.answerDelay = delay;
    proxy.setChooser([suffix = QByteArray(suffix)](const ProxiedRequest& request) {
      return request.path.endsWith(suffix) ? ProxyFault::DelayAnswer : ProxyFault::None;
    });
  }

  // This returns an empty string when there is no notice bar or when the bar has been dismissed,
  // so tests can compare against QString().
  QString notice() const {
    NoticeBar* bar = Notice::current(page.get());
    return bar && !bar->dismissed() ? bar->text() : QString();
  }
  ProductFormDialog* confirmation() const {
    return page->window()->findChild<ProductFormDialog*>(QStringLiteral("orderConfirmation"));
  }
  // A scan: the code and Enter in the focused search field, without waiting for the check.
  void scan(const QString& code) {
    ASSERT_EQ(focused(), page->searchField());
    typeKeys(code);
    press(Qt::Key_Return);
  }
  // The page is settled when the store is neither checking an addition nor saving a sale. The
  // tests wait on this before reading the cart.
  bool settled() const { return !store->addingToCart && !store->savingSale; }

  std::vector<std::pair<QString, int>> cartLines() const {
    std::vector<std::pair<QString, int>> lines;
    for (const CartLine& line : store->cart) lines.emplace_back(line.product.name, line.quantity);
    return lines;
  }
  // This asks the service through the admin client. It returns -1 when no product has that name.
  int stockOf(const char* name) {
    for (const Product& product : await(admin->products())) {
      if (product.name == QString::fromLatin1(name)) return product.stockQuantity;
    }
    return -1;
  }
  // This is the number of sales the service has recorded, whatever the page reported.
  int salesRecorded() { return await(admin->sales()).total; }

  // The members are built in the order they are declared. The service needs the clock, and the
  // proxy needs the service's port, so this order must be kept.
  TempAppData appData;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(QDateTime::currentDateTimeUtc());
  RunningService service{clock};
  FaultProxy proxy{QHostAddress::LocalHost, static_cast<quint16>(service.port())};
  std::unique_ptr<ApiClient> admin;
  std::unique_ptr<ApiClient> client;
  std::shared_ptr<LocalDocuments> documents;
  std::unique_ptr<OfflineWorkspace> workspace;
  std::unique_ptr<StockStore> store;
  std::unique_ptr<PurchasePage> page;
};

// Every way to charge again while the first charge waits for the service does nothing; the
// page shows that it is busy, and a scan made meanwhile goes into the next order.
TEST_F(OnlinePurchaseTest, ASecondChargeWhileTheFirstWaitsRecordsNothingAndTheNextScanStays) {
  // The cart gets one pane before any delay is set, so the scan is answered at once.
  scan(QStringLiteral("PN-1"));
  ASSERT_TRUE(waitFor([&] { return settled(); }));
  ASSERT_EQ(cartLines(), (std::vector<std::pair<QString, int>>{{"Pane", 1}}));
  page->cashField()->setFocus();
  typeKeys(QStringLiteral("12"));
  // Only the checkout is slowed, by 600 ms, which gives the presses below time to act while the
  // first charge is still waiting.
  slowDown("/sales/checkout", 600ms);
  press(Qt::Key_F9);
  ASSERT_TRUE(waitFor([&] { return confirmation() != nullptr; }));
  press(Qt::Key_Return);
  // The checks below only make sense while the first save is running, so the test waits for it to
  // start.
  ASSERT_TRUE(waitFor([&] { return store->savingSale; }));

  EXPECT_FALSE(page->mainButton()->isEnabled());
  EXPECT_EQ(page->mainButton()->text(), QStringLiteral("Charging…"));
  EXPECT_FALSE(page->cashField()->isEnabled());
  EXPECT_FALSE(page->cartTiles().at(0)->isEnabled());
  EXPECT_EQ(focused(), page->searchField()) << "the next order's scans go to the search";

  // The button, F9, Ctrl+Enter and Enter in the cash field, as an impatient cashier would;
  // any confirmation they opened is confirmed.
  QTest::mouseClick(page->mainButton(), Qt::LeftButton);
  press(Qt::Key_F9);
  press(Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(page->cashField(), Qt::Key_Return);
  scan(QStringLiteral("PT-2"));
  // The pause gives any confirmation opened by the presses time to appear.
  QTest::qWait(100);
  // Each confirmation that appeared is confirmed until none remains. A second sale would be
  // recorded here if the page allowed it.
  while (ProductFormDialog* again = confirmation()) {
    QTest::mouseClick(again->findChild<QPushButton*>(QStringLiteral("confirmOrder")),
                      Qt::LeftButton);
    QTest::qWait(300);
  }

  ASSERT_TRUE(waitFor([&] { return settled() && notice().endsWith("completed successfully."); }))
      << notice().toStdString();
  EXPECT_EQ(salesRecorded(), 1);
  // This is one unit off the 20 in stock, so only one pane was sold.
  EXPECT_EQ(stockOf("Pane"), 19);
  // Putty was scanned while the first sale was saving, and it stays as the only line of the next
  // order.
  EXPECT_EQ(cartLines(), (std::vector<std::pair<QString, int>>{{"Putty", 1}}));
  EXPECT_TRUE(page->mainButton()->text() == QStringLiteral("Charge"));
}

// The service records the sale but its answer is lost: the order stays for another try, and
// the try is answered with the sale already made.
TEST_F(OnlinePurchaseTest, ACheckoutRetriedAfterALostAnswerRecordsOneSale) {
  // Lower case and a trailing space still match the code PN-1.
  scan(QStringLiteral("pn-1 "));
  ASSERT_TRUE(waitFor([&] { return settled(); }));
  page->cashField()->setFocus();
  typeKeys(QStringLiteral("12"));
  // Only the checkout POST loses its answer. The service still records the sale, as the
  // salesRecorded check below shows.
  proxy.setChooser(FaultProxy::only("POST", "/api/sales/checkout", ProxyFault::DropAnswer));
  press(Qt::Key_Return);  // Enter in the cash field opens the confirmation
  ASSERT_TRUE(waitFor([&] { return confirmation() != nullptr; }));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return settled() && !notice().isEmpty(); }));
  EXPECT_EQ(notice(), QStringLiteral("The connection ended before the service confirmed this "
                                     "sale. Charge again: a sale it already recorded is not made "
                                     "twice."));
  // The cart and the typed cash are kept, so the cashier can charge again without entering
  // anything.
  EXPECT_EQ(cartLines(), (std::vector<std::pair<QString, int>>{{"Pane", 1}}));
  EXPECT_EQ(page->cashField()->text(), QStringLiteral("12"));
  EXPECT_EQ(salesRecorded(), 1);

  // An empty chooser lets every request through again.
  proxy.setChooser({});
  press(Qt::Key_F9);
  ASSERT_TRUE(waitFor([&] { return confirmation() != nullptr; }));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return settled() && notice().endsWith("completed successfully."); }))
      << notice().toStdString();
  // The retried charge is answered with the first sale's invoice number. The service still counts
  // one sale, and the stock drops by one pane, not two.
  EXPECT_EQ(notice(), QStringLiteral("INV-000001 completed successfully."));
  EXPECT_EQ(salesRecorded(), 1);
  EXPECT_EQ(stockOf("Pane"), 19);
  EXPECT_TRUE(store->cart.empty());
}

// A scanner sends codes faster than the service answers the availability checks: each code
// waits for the one before it, and all of them reach the cart in the order scanned.
TEST_F(OnlinePurchaseTest, TenScansFasterThanTheAnswersAllReachTheCartInOrder) {
  // Each availability check is answered 100 ms late, so all ten scans are typed before the first
  // answer arrives.
  slowDown("/availability", 100ms);
  for (const char* code :
       {"PN-1", "PT-2", "PN-1", "HG-3", "LK-4", "PT-2", "PN-1", "HG-3", "HG-3", "LK-4"}) {
    scan(QString::fromLatin1(code));
  }
  // addingToCart is still true right after the loop, which shows the scans were queued rather than
  // answered one by one.
  EXPECT_TRUE(store->addingToCart) << "the scans outran the answers";
  ASSERT_TRUE(waitFor([&] { return settled(); }));
  // The counts follow the scans: PN-1 three times, PT-2 twice, HG-3 three times and LK-4 twice,
  // ten units in all.
  EXPECT_EQ(cartLines(), (std::vector<std::pair<QString, int>>{
                             {"Pane", 3}, {"Putty", 2}, {"Hinge", 3}, {"Lock", 2}}));
  EXPECT_EQ(page->searchField()->text(), QString());
  EXPECT_EQ(notice(), QString());
}

// Quick taps on a card over a link that takes 300 ms to answer each check are all counted.
TEST_F(OnlinePurchaseTest, QuickTapsOverASlowLinkAreAllCounted) {
  // Four taps 60 ms apart all land within the first 300 ms check, so each one is queued behind the
  // one before it.
  slowDown("/availability", 300ms);
  QListView* view = page->catalogueView();
  PurchaseCatalogueModel* model = page->catalogueModel();
  int row = 0;
  while (row < model->rowCount() && model->productAt(row)->name != QStringLiteral("Hinge")) ++row;
  ASSERT_LT(row, model->rowCount());
  for (int tap = 0; tap < 4; ++tap) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(model->index(row)).center());
    QTest::qWait(60);
  }
  ASSERT_TRUE(waitFor([&] { return settled(); }));
  EXPECT_EQ(cartLines(), (std::vector<std::pair<QString, int>>{{"Hinge", 4}}));
  EXPECT_EQ(notice(), QString());
}

// "Print invoice" of an online sale prints the sale the service keeps on this PC's roll
// printer, and the service counts its invoice as viewed.
TEST_F(OnlinePurchaseTest, PrintInvoicePrintsTheServicesSaleOnTheRollPrinter) {
  // The user-scope settings of both formats go to a temporary folder, so the printer settings
  // saved below do not touch the real ones.
  QTemporaryDir settingsFolder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
  auto sink = std::make_shared<RecordingRawPrintSink>();
  // The destructor puts the saved counter hardware back when the test ends, including after a
  // failed assertion.
  struct Swap {
    CounterHardware saved = counterHardware();
    ~Swap() { counterHardware() = saved; }
  } swap;
  // The recording sink takes the place of the real print output, so the test can read each job's
  // bytes.
  counterHardware() = CounterHardware{sink, {}};
  ReceiptPrinterSettings settings;
  settings.printer = "Counter";
  settings.paper = ReceiptPrinterSettings::Paper::Roll80;
  settings.way = ReceiptPrinterSettings::Way::EscPos;
  settings.save();

  scan(QStringLiteral("PN-1"));
  ASSERT_TRUE(waitFor([&] { return settled(); }));
  scan(QStringLiteral("PT-2"));
  ASSERT_TRUE(waitFor([&] { return settled(); }));
  page->cashField()->setFocus();
  typeKeys(QStringLiteral("30"));  // 24.00 due
  press(Qt::Key_F9);
  ASSERT_TRUE(waitFor([&] { return confirmation() != nullptr; }));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return settled() && notice().endsWith("completed successfully."); }))
      << notice().toStdString();
  // Nothing printed after the sale, so the only job the sink sees comes from the notice's action.
  EXPECT_TRUE(sink->jobs().isEmpty()) << "nothing prints by itself unless set to";
  // The service counts the invoice as unread before the print. The last check expects this count
  // to drop to 0.
  ASSERT_EQ(await(admin->sales()).unreadTotal, 1);

  QTest::mouseClick(
      Notice::current(page.get())->findChild<QPushButton*>(QStringLiteral("noticeAction")),
      Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sink->jobs().size() == 1; }));
  const QByteArray receipt = sink->jobs()[0].bytes;
  const std::string shown = receipt.toStdString();
  // A pane and putty at 12 each make 24.00, and 30.00 tendered gives 6.00 of change.
  for (const char* text : {"Receipt INV-000001", "Pane", "Putty", "TOTAL", "GHS24.00",
                           "Cash tendered", "GHS30.00", "GHS6.00", "Harbor Goods"}) {
    EXPECT_TRUE(receipt.contains(text)) << text << " in\n" << shown;
  }
  EXPECT_FALSE(receipt.contains(QByteArray("\x1bp", 2))) << "a reprint never opens the drawer";
  ASSERT_TRUE(waitFor([&] { return await(admin->sales()).unreadTotal == 0; }));
}

}  // namespace
}  // namespace qb::test
