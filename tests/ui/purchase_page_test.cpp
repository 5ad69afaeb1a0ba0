// The purchase screen over a real store: the local engine on a real business file, and for
// offline sales the service client against the loopback server with a real offline cache.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "models/formatting.h"
#include "store/store_fixture.h"
#include "ui/common/amount_field.h"
#include "ui/common/mini_button.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/status_pill.h"
#include "ui/common/theme.h"
#include "ui/selling/cart_line_tile.h"
#include "ui/selling/order_confirmation.h"
#include "ui/selling/product_sale_card.h"
#include "ui/selling/purchase_catalogue_model.h"
#include "ui/selling/purchase_page.h"
#include "ui/selling/quantity_control.h"
#include "ui/shell/app_shell.h"

namespace qb::test {
namespace {

// Helpers shared by the local and the online fixtures; `host` is the widget whose window the
// page lives in.
struct PageDriver {
  // These pointers do not own the page or the store. The fixtures fill them through aggregate
  // initialisation once the page exists.
  PurchasePage* page = nullptr;
  StockStore* store = nullptr;

  QString noticeText() const {
    NoticeBar* bar = Notice::current(page);
    return bar && !bar->dismissed() ? bar->text() : QString();
  }

  // Taps the card of `name` in the catalogue and waits for the store's answer.
  void tap(const QString& name) const {
    QListView* view = page->catalogueView();
    PurchaseCatalogueModel* model = page->catalogueModel();
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->productAt(row)->name != name) continue;
      const QRect cell = view->visualRect(model->index(row));
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
      spinUntil([&] { return !store->addingToCart; });
      QCoreApplication::processEvents();
      return;
    }
    ADD_FAILURE() << "no card for " << name.toStdString();
  }

  // Selecting all and pressing Backspace clears the field through key events, so the field reacts
  // as it would to a user. An empty text leaves the field empty.
  static void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QCoreApplication::processEvents();
  }

  // This returns an empty string when the label is missing or hidden on the page, so tests can
  // check that no status is shown.
  QString status() const {
    auto* label = page->findChild<QLabel*>(QStringLiteral("paymentStatus"));
    return label && label->isVisibleTo(page) ? label->text() : QString();
  }
  QString hint() const {
    auto* label = page->findChild<QLabel*>(QStringLiteral("creditHint"));
    return label && label->isVisibleTo(page) ? label->text() : QString();
  }

  // The dialog is looked up by object name among the window's children. It is nullptr when none is
  // open.
  ProductFormDialog* dialog(const char* name) const {
    return page->window()->findChild<ProductFormDialog*>(QString::fromLatin1(name));
  }

  // Presses a button of the page and waits for the dialog it opens.
  ProductFormDialog* openDialog(QAbstractButton* button, const char* name) const {
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    spinUntil([&] { return dialog(name) != nullptr; });
    return dialog(name);
  }

  // A QPointer is used because the dialog may be deleted when it closes. The wait ends when it is
  // gone or hidden.
  static void press(ProductFormDialog* shown, const char* button) {
    auto* found = shown->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(found, nullptr) << button;
    QPointer<ProductFormDialog> watched(shown);
    QTest::mouseClick(found, Qt::LeftButton);
    spinUntil([&] { return watched.isNull() || !watched->isVisible(); });
  }

  // "label=value" for every summary row of a dialog.
  static QStringList rows(ProductFormDialog* shown) {
    QStringList texts;
    for (QWidget* row : shown->findChildren<QWidget*>(QStringLiteral("receiptRow"))) {
      texts << row->findChild<QLabel*>(QStringLiteral("receiptLabel"))->text() + "=" +
                   row->findChild<QLabel*>(QStringLiteral("receiptValue"))->text();
    }
    return texts;
  }

  // Picks a due date `days` from today through the date dialog.
  QDate pickDueDate(int days) const {
    ProductFormDialog* picker = openDialog(page->dueDateButton(), "dueDateDialog");
    if (!picker) return {};
    const QDate date = QDate::currentDate().addDays(days);
    picker->findChild<QCalendarWidget*>(QStringLiteral("dueDateCalendar"))->setSelectedDate(date);
    press(picker, "pickDueDate");
    spinUntil([&] { return page->creditDueDate().has_value(); });
    return date;
  }
};

class PurchasePageTest : public LocalStoreTest {
 protected:
  // The shell and the page go before the base teardown, which releases the store they use.
  void TearDown() override {
    shell.reset();
    page.reset();
    LocalStoreTest::TearDown();
  }

  // Loads the catalogue into the store and shows the page as its own window.
  PurchasePage& open(int width = 1280, int height = 900) {
    await(store->restoreLocalBusinessDraft());
    await(store->refresh());
    page = std::make_unique<PurchasePage>(store.get());
    page->resize(width, height);
    page->show();
    QCoreApplication::processEvents();
    driver = {page.get(), store.get()};
    return *page;
  }

  // This returns 0 when the product has no line in the cart.
  int quantityOf(const QString& name) const {
    for (const CartLine& line : store->cart) {
      if (line.product.name == name) return line.quantity;
    }
    return 0;
  }

  std::unique_ptr<PurchasePage> page;
  std::unique_ptr<AppShell> shell;
  PageDriver driver;
};

TEST_F(PurchasePageTest, TapsAddWithinAvailableStockAndShowTheStoresRefusal) {
  // The third argument is the stock, so this product can be added only once and the next one not
  // at all.
  addProduct("Last pane", 40, 1);
  addProduct("Empty shelf", 5, 0);
  open();

  driver.tap("Last pane");
  EXPECT_EQ(quantityOf("Last pane"), 1);
  EXPECT_EQ(driver.noticeText(), QString());
  EXPECT_TRUE(page->searchField()->hasFocus()) << "the search field takes the focus back";

  const QString refusal = QStringLiteral(
      "No available synced stock, or offline access has expired. Sync before adding this item.");
  // A second unit would go beyond the one in stock, so the store refuses it and the quantity stays
  // 1.
  driver.tap("Last pane");
  EXPECT_EQ(quantityOf("Last pane"), 1);
  EXPECT_EQ(driver.noticeText(), refusal);

  // The plus of the cart line goes through the same check.
  CartLineTile* tile = page->cartTiles().at(0);
  // The tile's plus asks the store like a tap does, so it is refused the same way.
  QTest::mouseClick(tile->quantityControl()->plusButton(), Qt::LeftButton);
  spinUntil([&] { return !store->addingToCart; });
  EXPECT_EQ(quantityOf("Last pane"), 1);

  // Dismissing the first refusal makes sure the notice checked below comes from the empty shelf.
  Notice::current(page.get())->dismiss();
  driver.tap("Empty shelf");
  EXPECT_EQ(quantityOf("Empty shelf"), 0);
  EXPECT_EQ(driver.noticeText(), refusal);
}

// A cashier's quick double tap on a card is two taps, not a double-click that adds one.
TEST_F(PurchasePageTest, TwoQuickTapsOnACardAddTwo) {
  addProduct("Door hinge", 35, 10);
  open();
  QListView* view = page->catalogueView();
  const QPoint at = view->visualRect(page->catalogueModel()->index(0)).center();
  const QPointF global = view->viewport()->mapToGlobal(QPointF(at));
  // This is the event order of a fast double click: press, release, double-click, release. The
  // page must count the double-click event as a second tap.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
    // A release carries no held buttons, while a press and a double-click hold the left button.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), global, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
    spinUntil([&] { return !store->addingToCart; });
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(quantityOf("Door hinge"), 2);
}

TEST_F(PurchasePageTest, CardsTellAvailability) {
  Product low = addProduct("Low", 5, 3);  // capacity 100: low
  Product plenty = addProduct("Plenty", 5, 50);
  // The pending and none cases are copies of the plenty product with one field changed. They feed
  // only the static availability check and are never added to the store.
  Product pending = plenty;
  pending.countPending = true;
  Product none = plenty;
  none.stockQuantity = 0;
  const QColor grey = ProductSaleCard::addIconColor(0);
  const QColor green = ProductSaleCard::addIconColor(1);
  EXPECT_NE(grey, green);

  struct Case {
    Product product;
    int available;
    QString text;
    QColor color;
  };
  const ThemeColors& colors = Theme::colors();
  // A pending count shows its own text and colour instead of "0 available", even though nothing is
  // available. An empty shelf and a low stock both use the error colour.
  const Case cases[] = {
      {low, 3, "3 available", colors.error},
      {plenty, 50, "50 available", colors.onSurfaceVariant},
      {pending, 0, "Stock count pending", QColor(0xB4, 0x53, 0x09)},
      {none, 0, "0 available", colors.error},
  };
  for (const Case& c : cases) {
    const auto line = ProductSaleCard::availability(c.product, c.available);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.color, c.color) << c.text.toStdString();
  }

  // The store's figure reaches the model the delegate paints from.
  open();
  PurchaseCatalogueModel* model = page->catalogueModel();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->index(0).data(PurchaseCatalogueModel::AvailableRole).toInt(), 3);
  // The accessible text joins the name, the availability and the formatted price.
  EXPECT_EQ(model->index(1).data(Qt::AccessibleTextRole).toString(),
            "Plenty, 50 available, " + money(5));
}

TEST_F(PurchasePageTest, OrderDiscountFieldReadsAndFollowsTheStore) {
  addProduct("Pane", 100, 10);
  open();
  driver.tap("Pane");

  struct Case {
    const char* typed;
    double stored;
    const char* shown;
  };
  // Text that is not a number leaves 0 stored and the text as typed. 150 is capped at 100 and the
  // field is rewritten as "100.0". A comma works as the decimal point and is kept as typed. A
  // negative number stores 0 and empties the field.
  const Case cases[] = {
      {"abc", 0, "abc"},
      {"150", 100, "100.0"},
      {"12.5", 12.5, "12.5"},
      {"12,5", 12.5, "12,5"},
      {"-4", 0, ""},
  };
  for (const Case& c : cases) {
    driver.type(page->discountField(), QString::fromLatin1(c.typed));
    EXPECT_DOUBLE_EQ(store->orderDiscount, c.stored) << c.typed;
    EXPECT_EQ(page->discountField()->text(), QString::fromLatin1(c.shown)) << c.typed;
  }

  // The item discount field sends its number to the line and the total follows.
  CartLineTile* tile = page->cartTiles().at(0);
  EXPECT_EQ(tile->discountField()->text(), QString()) << "starts empty";
  // A 10 % line discount on 100 leaves 90, which both the tile and the order total show.
  driver.type(tile->discountField(), "10");
  EXPECT_DOUBLE_EQ(store->cart.at(0).discountPercent, 10);
  EXPECT_EQ(tile->totalText(), money(90));
  EXPECT_EQ(page->findChild<QLabel*>("totalValue")->text(), money(90));
}

TEST_F(PurchasePageTest, WidePanelAbove900AndGridColumnsAfterTheWidth) {
  struct Columns {
    int width;
    int columns;
  };
  // The column count changes just above 400, 670 and 1050 pixels: 401 gives two columns, 671 three
  // and 1051 four.
  for (const Columns& c : {Columns{1051, 4}, Columns{1050, 3}, Columns{671, 3}, Columns{670, 2},
                           Columns{401, 2}, Columns{400, 1}}) {
    EXPECT_EQ(PurchasePage::gridColumnsAt(c.width), c.columns) << c.width;
  }

  // Nine cards fill more than one row at any column count, so the first row can be counted on its
  // own.
  for (int i = 0; i < 9; ++i) addProduct(QStringLiteral("Item %1").arg(i), 5, 10);
  open(900);
  struct Layout {
    int width;
    bool wide;
    int gridHeight;
  };
  // The wide panel appears only above 900 pixels, and with it the grid grows from 430 to 540.
  // Going back to 900 after 901 checks that the layout also narrows again.
  for (const Layout& l : {Layout{900, false, 430}, Layout{901, true, 540}, Layout{900, false, 430},
                          Layout{1400, true, 540}, Layout{420, false, 430}}) {
    page->resize(l.width, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->widePanel(), l.wide) << l.width;
    EXPECT_EQ(page->catalogueView()->height(), l.gridHeight) << l.width;
    QWidget* band = page->findChild<QWidget*>("orderBand");
    EXPECT_EQ(band != nullptr && band->isVisible(), l.wide) << l.width;

    // The cards laid out on the first row are as many as the columns of the catalogue width.
    QListView* view = page->catalogueView();
    // The first row is every card whose top matches that of the first card.
    const int top = view->visualRect(page->catalogueModel()->index(0)).top();
    int firstRow = 0;
    for (int row = 0; row < page->catalogueModel()->rowCount(); ++row) {
      if (view->visualRect(page->catalogueModel()->index(row)).top() == top) ++firstRow;
    }
    const int catalogueWidth = page->findChild<QWidget*>("catalogue")->width();
    EXPECT_EQ(firstRow, PurchasePage::gridColumnsAt(catalogueWidth)) << l.width;
  }
}

// The payment fields stay disabled while the order has no lines, and no status is shown.
TEST_F(PurchasePageTest, PaymentStatusAndChargeFollowTheAmounts) {
  addProduct("Pane", 100, 10);
  open();
  EXPECT_FALSE(page->momoField()->isEnabled()) << "no payment before the order has lines";
  EXPECT_EQ(driver.status(), QString());
  driver.tap("Pane");

  struct Case {
    const char* momo;
    const char* cash;
    QString status;
    bool chargeable;
  };
  // Cash beyond the amount due becomes change and can be charged. Mobile money beyond it is "Over
  // by" and cannot be charged. Anything short of the total shows what remains.
  const Case cases[] = {
      {"60", "40", "Paid in full", true},
      {"", "100.004", "Paid in full", true},
      // 100.005 is 100.01 to the engine (its rounding of 10000.5 pesewas), so change it is.
      {"", "100.005", "Change: " + money(0.01), true},
      {"", "100.01", "Change: " + money(0.01), true},
      {"100.01", "", "Over by " + money(0.01), false},
      {"", "30", "Remaining " + money(70), false},
      {"", "", "Remaining " + money(100), false},
  };
  for (const Case& c : cases) {
    driver.type(page->momoField(), QString::fromLatin1(c.momo));
    driver.type(page->cashField(), QString::fromLatin1(c.cash));
    EXPECT_EQ(driver.status(), c.status) << c.momo << "/" << c.cash;
    EXPECT_EQ(page->mainButton()->isEnabled(), c.chargeable) << c.momo << "/" << c.cash;
  }

  // Payments are listed mobile money first, then cash, each with its amount as a number.
  driver.type(page->momoField(), "60");
  driver.type(page->cashField(), "40");
  EXPECT_EQ(page->_payments(), Json::parse(R"([{"payment_method":"momo","amount":60.0},
                                               {"payment_method":"cash","amount":40.0}])"));

  // A 100 % discount cannot be charged whatever is paid.
  driver.type(page->discountField(), "100");
  driver.type(page->momoField(), "");
  driver.type(page->cashField(), "");
  EXPECT_FALSE(page->mainButton()->isEnabled());
  EXPECT_FALSE(page->_paymentIsValid());
}

TEST_F(PurchasePageTest, CreditSaleNeedsNameAndDueDateAndRecordsTheBalance) {
  addProduct("Pane", 100, 10);
  open();
  driver.tap("Pane");
  driver.type(page->cashField(), "30");
  EXPECT_FALSE(page->dueDateButton()->isVisible());

  // With 30 cash against a total of 100, the credit box turns the missing 70 into a balance.
  page->creditBox()->click();
  EXPECT_EQ(driver.status(), "Credit balance " + money(70));
  EXPECT_EQ(driver.hint(), "Enter the customer name for this " + money(70) + " balance.");
  EXPECT_FALSE(page->mainButton()->isEnabled());

  // The store keeps the name with its spaces. The hint and the saved sale use the trimmed name.
  driver.type(page->customerField(), "  Kofi ");
  EXPECT_EQ(store->customerName, "  Kofi ");
  EXPECT_EQ(driver.hint(), "Select when Kofi must pay " + money(70) + ".");
  EXPECT_FALSE(page->mainButton()->isEnabled());

  // Clearing the box forgets the date; ticking it again needs a new one.
  QDate due = driver.pickDueDate(14);
  EXPECT_EQ(page->dueDateButton()->text(), displayDate(due));
  page->creditBox()->click();
  EXPECT_FALSE(page->creditDueDate().has_value());
  page->creditBox()->click();
  EXPECT_FALSE(page->mainButton()->isEnabled());
  due = driver.pickDueDate(10);
  EXPECT_EQ(driver.hint(), money(70) + " owed by Kofi • due " + displayDate(due));
  ASSERT_TRUE(page->mainButton()->isEnabled());

  ProductFormDialog* confirm = driver.openDialog(page->mainButton(), "orderConfirmation");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), "Confirm purchase");
  // The summary rows list the items, the subtotal, the order discount, the amount to charge, each
  // payment used, the balance and the due date.
  EXPECT_EQ(driver.rows(confirm),
            (QStringList{"Items=1", "Subtotal=" + money(100), "Order discount=0.0%",
                         "Amount to charge=" + money(100), "Cash=" + money(30),
                         "Credit balance=" + money(70), "Due date=" + displayDate(due)}));
  driver.press(confirm, "confirmOrder");
  ASSERT_TRUE(spinUntil([&] { return driver.noticeText().endsWith("completed successfully."); }));

  // Only the date part of the stored due date is compared, which is its first ten characters in
  // yyyy-MM-dd form.
  const Json sale = document()["sales"].back();
  EXPECT_EQ(sale["customer_name"], "Kofi");
  EXPECT_EQ(sale["due_date"].get<std::string>().substr(0, 10),
            due.toString("yyyy-MM-dd").toStdString());
  // After the sale the cart, the customer name, the cash, the credit box and the due date are all
  // reset for the next order.
  EXPECT_TRUE(store->cart.empty());
  EXPECT_EQ(page->customerField()->text(), QString());
  EXPECT_EQ(page->cashField()->text(), QString());
  EXPECT_FALSE(page->creditBox()->isChecked());
  EXPECT_FALSE(page->creditDueDate().has_value());

  // The notice prints the invoice through the store's print service.
  NoticeBar* bar = Notice::current(page.get());
  ASSERT_TRUE(bar->hasAction());
  QTest::mouseClick(bar->findChild<QPushButton*>("noticeAction"), Qt::LeftButton);
  EXPECT_TRUE(spinUntil([&] { return printer->jobs.size() == 1; }));
}

TEST_F(PurchasePageTest, SplitPaymentSaleWithLineAndOrderDiscounts) {
  addProduct("Pane", 100, 10);
  addProduct("Putty", 20, 10);
  open();
  driver.tap("Pane");
  driver.tap("Pane");
  driver.tap("Putty");
  driver.type(page->cartTiles().at(1)->discountField(), "50");  // putty 10.00
  // Mobile money 100 and cash 89 add up to the 189 due.
  driver.type(page->discountField(), "10");                     // (200 + 10) less 10 %: 189.00
  EXPECT_EQ(page->findChild<QLabel*>("totalValue")->text(), money(189));
  driver.type(page->momoField(), "100");
  driver.type(page->cashField(), "89");
  EXPECT_EQ(driver.status(), "Paid in full");

  // Cancelling the confirmation changes nothing.
  ProductFormDialog* confirm = driver.openDialog(page->mainButton(), "orderConfirmation");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(driver.rows(confirm),
            (QStringList{"Items=3", "Subtotal=" + money(210), "Order discount=10.0%",
                         "Amount to charge=" + money(189), "Mobile Money=" + money(100),
                         "Cash=" + money(89)}));
  // Escape cancels the confirmation. The test waits until the order flow has ended before checking
  // that nothing changed.
  QTest::keyClick(confirm, Qt::Key_Escape);
  spinUntil(
      [&] { return driver.dialog("orderConfirmation") == nullptr && !page->orderFlowRunning(); });
  EXPECT_EQ(store->cartItems(), 3);
  EXPECT_EQ(page->momoField()->text(), "100");

  // F9 charges, as the main button does.
  QTest::keyClick(page->searchField(), Qt::Key_F9);
  ASSERT_TRUE(spinUntil([&] { return driver.dialog("orderConfirmation") != nullptr; }));
  driver.press(driver.dialog("orderConfirmation"), "confirmOrder");
  ASSERT_TRUE(spinUntil([&] { return driver.noticeText().endsWith("completed successfully."); }));
  const Json sale = document()["sales"].back();
  EXPECT_EQ(sale["payments"].size(), 2u);
  EXPECT_EQ(sale["payments"][0]["payment_method"], "momo");
  EXPECT_EQ(QString::fromStdString(sale["invoice_number"].get<std::string>()) +
                " completed successfully.",
            driver.noticeText());
  // The sale empties the cart, so the pane has no line left.
  EXPECT_EQ(quantityOf("Pane"), 0);
  EXPECT_EQ(page->momoField()->text(), QString());
}

// Printing from the result notice by keyboard hands the keys back to the search field, so
// the next customer's items can be typed or scanned at once.
TEST_F(PurchasePageTest, AfterPrintingTheKeysGoToTheSearchField) {
  addProduct("Pane", 100, 10);
  open();
  // The window is made active so that QApplication reports which widget has the keyboard focus.
  page->activateWindow();
  driver.tap("Pane");
  driver.type(page->cashField(), "100");
  driver.press(driver.openDialog(page->mainButton(), "orderConfirmation"), "confirmOrder");
  ASSERT_TRUE(spinUntil([&] { return driver.noticeText().endsWith("completed successfully."); }));

  auto* print = Notice::current(page.get())->findChild<QPushButton*>("noticeAction");
  ASSERT_NE(print, nullptr);
  print->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), print);
  // Space activates the focused button, as a keyboard user would press it.
  QTest::keyClick(print, Qt::Key_Space);
  ASSERT_TRUE(spinUntil([&] { return printer->jobs.size() == 1; }));
  ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == page->searchField(); }))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                      : std::string("nothing"));
  // Typing into whatever has focus shows that the keys really reach the search field.
  QTest::keyClicks(QApplication::focusWidget(), "Pa");
  EXPECT_EQ(page->searchField()->text(), "Pa");
}

TEST_F(PurchasePageTest, DeleteInTheConfirmationEmptiesTheOrderAndThePayments) {
  addProduct("Pane", 100, 10);
  open();
  driver.tap("Pane");
  driver.type(page->customerField(), "Ama");
  driver.type(page->cashField(), "100");
  ProductFormDialog* confirm = driver.openDialog(page->mainButton(), "orderConfirmation");
  ASSERT_NE(confirm, nullptr);
  auto* remove = confirm->findChild<QToolButton*>("deleteOrder");
  EXPECT_EQ(remove->toolTip(), "Delete order");
  QTest::mouseClick(remove, Qt::LeftButton);
  spinUntil([&] { return driver.dialog("orderConfirmation") == nullptr; });

  EXPECT_TRUE(store->cart.empty());
  // Deleting the order from the confirmation records no sale.
  EXPECT_TRUE(document()["sales"].empty());
  EXPECT_EQ(page->cashField()->text(), QString());
  EXPECT_EQ(page->customerField()->text(), QString());
  EXPECT_TRUE(page->findChild<QWidget*>("emptyOrder")->isVisible());
  EXPECT_FALSE(page->mainButton()->isEnabled());
}

TEST_F(PurchasePageTest, MinusRemovesTheLastUnitAndClearsPayments) {
  addProduct("Pane", 100, 10);
  open();
  driver.tap("Pane");
  driver.tap("Pane");
  driver.type(page->cashField(), "200");
  QuantityControl* control = page->cartTiles().at(0)->quantityControl();
  // With two units the minus only lowers the count, and the typed cash stays.
  EXPECT_FALSE(control->showsDelete());
  QTest::mouseClick(control->minusButton(), Qt::LeftButton);
  EXPECT_EQ(quantityOf("Pane"), 1);
  // At one unit the control shows delete, and the next minus removes the line and clears the
  // payments.
  EXPECT_TRUE(control->showsDelete());
  EXPECT_EQ(page->cashField()->text(), "200");
  QTest::mouseClick(control->minusButton(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_TRUE(store->cart.empty());
  EXPECT_EQ(page->cashField()->text(), QString());
  EXPECT_TRUE(page->cartTiles().empty());
}

TEST_F(PurchasePageTest, EstimateIsCreatedPrintedAndEditedFromThePage) {
  addProduct("Pane", 100, 10);
  open();
  driver.tap("Pane");
  driver.type(page->customerField(), "Efua");
  driver.type(page->discountField(), "7.5");
  ProductFormDialog* confirm = driver.openDialog(page->estimateButton(), "orderConfirmation");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), "Confirm estimate");
  // 100 less 7.5 % is 92.5.
  EXPECT_EQ(driver.rows(confirm).last(), "Estimate total=" + money(92.5));
  driver.press(confirm, "confirmOrder");
  ASSERT_TRUE(spinUntil([&] { return driver.noticeText().endsWith("Stock was not changed."); }));
  ASSERT_EQ(store->estimates.size(), 1u);
  const Estimate estimate = store->estimates.front();
  EXPECT_EQ(driver.noticeText(), estimate.number + " created. Stock was not changed.");
  QTest::mouseClick(Notice::current(page.get())->findChild<QPushButton*>("noticeAction"),
                    Qt::LeftButton);
  // The notice's action prints the estimate through the same print service that the sales use.
  EXPECT_TRUE(spinUntil([&] { return printer->jobs.size() == 1; }));
  EXPECT_EQ(page->customerField()->text(), QString());
  EXPECT_EQ(page->discountField()->text(), QString());

  // Opened from the estimates list: its number, customer and discount fill the page.
  store->beginEstimateEdit(estimate);
  QCoreApplication::processEvents();
  auto* pill = page->findChild<StatusPill*>("estimatePill");
  EXPECT_TRUE(pill->isVisible());
  EXPECT_EQ(pill->text(), "From " + estimate.number);
  EXPECT_EQ(page->estimateButton()->text(), "Save");
  EXPECT_EQ(page->discountField()->text(), "7.5");
  EXPECT_EQ(page->customerField()->text(), "Efua");
  EXPECT_TRUE(page->cancelEstimateButton()->isVisible());
  EXPECT_EQ(page->findChild<QLabel*>("orderNote")->text(),
            "Save changes without affecting stock, or charge to complete the sale");

  // A second pane makes the stored estimate's first line quantity 2.
  driver.tap("Pane");
  confirm = driver.openDialog(page->estimateButton(), "orderConfirmation");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), "Confirm estimate changes");
  driver.press(confirm, "confirmOrder");
  ASSERT_TRUE(spinUntil([&] { return driver.noticeText().endsWith("updated successfully."); }));
  EXPECT_EQ(driver.noticeText(), estimate.number + " updated successfully.");
  const Json stored = document()["estimates"].back();
  EXPECT_EQ(stored["items"][0]["quantity"], 2);

  // Cancelling an estimate purchase empties the order and leaves the estimate.
  store->beginEstimateEdit(store->estimates.front());
  QCoreApplication::processEvents();
  QTest::mouseClick(page->cancelEstimateButton(), Qt::LeftButton);
  EXPECT_TRUE(store->cart.empty());
  EXPECT_FALSE(store->editingEstimate.has_value());
  EXPECT_FALSE(page->cancelEstimateButton()->isVisible());
  EXPECT_EQ(page->estimateButton()->text(), "Estimate");
  EXPECT_EQ(document()["estimates"].size(), 1u);
}

TEST_F(PurchasePageTest, ScannerCodeInTheSearchFieldAddsOneUnit) {
  Json body = {{"name", "Window pane"}, {"sku", "PN-0042"},    {"category", "Glass"},
               {"selling_price", 12},   {"stock_quantity", 5}, {"stock_capacity", 10}};
  // This product is made through the engine so that it has a code to scan.
  await(engine->createProduct(std::move(body)));
  addProduct("Putty knife", 3, 5);
  addProduct("Putty tub", 4, 5);
  open();
  QLineEdit* search = page->searchField();
  EXPECT_TRUE(search->hasFocus());

  struct Scan {
    const char* typed;
    const char* added;  // nullptr: nothing added
  };
  const Scan scans[] = {
      {"  pn-0042 ", "Window pane"},  // the code, whatever its case and spaces
      {"knife", nullptr},             // no code: the one product listed is not guessed
      {"putty", nullptr},             // two listed
      {"PN-004", nullptr},            // part of a code
      {"XX-1", nullptr},              // nothing at all
  };
  for (const Scan& scan : scans) {
    const int before = store->cartItems();
    // Any earlier notice is dismissed so that each refusal's text is read fresh.
    if (Notice::current(page.get())) Notice::current(page.get())->dismiss();
    QTest::keyClicks(search, QString::fromLatin1(scan.typed));
    QTest::keyClick(search, Qt::Key_Return);
    spinUntil([&] { return !store->addingToCart; });
    QCoreApplication::processEvents();
    if (scan.added) {
      EXPECT_EQ(store->cartItems(), before + 1) << scan.typed;
      EXPECT_EQ(store->cart.back().product.name, scan.added);
      EXPECT_EQ(search->text(), QString()) << scan.typed;
    } else {
      EXPECT_EQ(store->cartItems(), before) << scan.typed;
      EXPECT_EQ(driver.noticeText(), QStringLiteral("No product with the code %1.")
                                         .arg(QString::fromLatin1(scan.typed).trimmed()));
      // The refused text, spaces included, is left selected, so the next scan replaces it.
      EXPECT_EQ(search->selectedText(), QString::fromLatin1(scan.typed)) << scan.typed;
      search->clear();
    }
    EXPECT_TRUE(search->hasFocus()) << scan.typed;
  }

  // A name match is the cashier's choice: Down goes to the cards found, Enter adds one.
  QTest::keyClicks(search, QStringLiteral("knife"));
  // Down moves the focus from the search into the found cards, and Enter on a card adds one unit.
  QTest::keyClick(search, Qt::Key_Down);
  ASSERT_TRUE(page->catalogueView()->hasFocus());
  QTest::keyClick(page->catalogueView(), Qt::Key_Return);
  spinUntil([&] { return !store->addingToCart; });
  QCoreApplication::processEvents();
  EXPECT_EQ(store->cart.back().product.name, "Putty knife");
  EXPECT_TRUE(search->hasFocus());

  // F2 brings the focus back to the search from anywhere on the page.
  page->customerField()->setFocus();
  // F2 pressed in another field of the page brings the focus back to the search.
  QTest::keyClick(page->customerField(), Qt::Key_F2);
  EXPECT_TRUE(search->hasFocus());
}

// A refused scan says which product and why, and the code stays in the field.
TEST_F(PurchasePageTest, RefusedScanNamesTheProductAndKeepsTheCode) {
  Json body = {{"name", "Empty shelf"}, {"sku", "ES-7"},       {"category", "Glass"},
               {"selling_price", 5},    {"stock_quantity", 0}, {"stock_capacity", 10}};
  await(engine->createProduct(std::move(body)));
  open();
  QLineEdit* search = page->searchField();
  QTest::keyClicks(search, QStringLiteral("ES-7"));
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return !store->addingToCart && !driver.noticeText().isEmpty(); }));
  EXPECT_EQ(driver.noticeText(),
            "Empty shelf: No available synced stock, or offline access has expired. Sync before "
            "adding this item.");
  EXPECT_EQ(search->text(), "ES-7");
  EXPECT_TRUE(store->cart.empty());
}

// Scan, Enter adds; Enter again goes to the cash; Enter there opens the confirmation with its
// confirm button focused; Enter sells, and the next sale starts in the search field. The
// second sale takes F9 instead.
TEST_F(PurchasePageTest, AWholeSaleByKeyboard) {
  Json body = {{"name", "Window pane"}, {"sku", "PN-0042"},     {"category", "Glass"},
               {"selling_price", 12.5}, {"stock_quantity", 10}, {"stock_capacity", 10}};
  await(engine->createProduct(std::move(body)));
  open();
  // A failed ASSERT in this lambda leaves only the lambda, but gtest still marks the test as
  // failed.
  auto key = [](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key(code), modifiers);
    QCoreApplication::processEvents();
  };
  auto typeKeys = [](const QString& text) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, text);
  };
  // The same sale is run twice, once charged with Enter in the cash field and once with F9.
  for (const int charge : {int(Qt::Key_Return), int(Qt::Key_F9)}) {
    ASSERT_EQ(QApplication::focusWidget(), page->searchField());
    typeKeys(QStringLiteral("pn-0042"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return store->cartItems() == 1; }));
    EXPECT_EQ(page->searchField()->text(), QString());
    // Enter in the now empty search field moves the focus to the cash field.
    key(Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), page->cashField());
    typeKeys(QStringLiteral("12.50"));
    key(charge);
    ASSERT_TRUE(spinUntil([&] { return driver.dialog("orderConfirmation") != nullptr; }));
    QWidget* confirm = driver.dialog("orderConfirmation")->findChild<QPushButton*>("confirmOrder");
    // The confirm button must take the focus, so that the next Enter sells.
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == confirm; }))
        << "focused: " << QApplication::focusWidget()->objectName().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return driver.noticeText().endsWith("completed successfully."); }));
    EXPECT_TRUE(store->cart.empty());
    EXPECT_EQ(QApplication::focusWidget(), page->searchField());
    Notice::current(page.get())->dismiss();
  }
  EXPECT_EQ(document()["sales"].size(), 2u);
}

// Locally too: while the first charge is saved, nothing charges again.
TEST_F(PurchasePageTest, ASecondChargeWhileTheFirstIsSavedRecordsNothing) {
  // Five panes in stock, so any second sale would show as a stock below 4.
  addProduct("Pane", 10, 5);
  open();
  driver.tap("Pane");
  driver.type(page->cashField(), "10");
  QPointer<ProductFormDialog> confirm = driver.openDialog(page->mainButton(), "orderConfirmation");
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->findChild<QPushButton*>("confirmOrder"), Qt::LeftButton);
  // Every way to charge, again and again until the first sale is reported; a confirmation
  // they opened is confirmed.
  for (int attempt = 0; attempt < 20 && driver.noticeText().isEmpty(); ++attempt) {
    QTest::keyClick(page->cashField(), Qt::Key_Return);
    QTest::keyClick(page->searchField(), Qt::Key_F9);
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    for (ProductFormDialog* shown :
         page->window()->findChildren<ProductFormDialog*>("orderConfirmation")) {
      // The first confirmation and any dialog already finished are left alone. Only new ones are
      // confirmed.
      if (shown != confirm.data() && !shown->isFinished()) {
        QTest::mouseClick(shown->findChild<QPushButton*>("confirmOrder"), Qt::LeftButton);
      }
    }
    QTest::qWait(10);
  }
  ASSERT_TRUE(spinUntil([&] { return driver.noticeText().endsWith("completed successfully."); }));
  // The extra wait gives any late second charge time to be saved before counting the sales.
  QTest::qWait(300);
  EXPECT_EQ(document()["sales"].size(), 1u);
  // One sale of one pane takes the stock from 5 to 4.
  EXPECT_EQ(listed("Pane")->stockQuantity, 4);
}

TEST_F(PurchasePageTest, NotificationsRepaintCardsAndOnlyListChangesResetTheModel) {
  // The names are zero-padded, "Item 00" to "Item 29", so they sort in number order.
  for (int i = 0; i < 30; ++i)
    addProduct(QStringLiteral("Item %1").arg(i, 2, 10, QChar('0')), 5, 10);
  open();
  PurchaseCatalogueModel* model = page->catalogueModel();
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
  const QWidget* panel = page->findChild<QWidget*>("orderPanel");

  // Adding to the cart only sends dataChanged. It does not reset the model or rebuild the order
  // panel.
  driver.tap("Item 03");
  EXPECT_EQ(resets.size(), 0);
  EXPECT_GE(changes.size(), 1);
  EXPECT_EQ(page->findChild<QWidget*>("orderPanel"), panel) << "the page is not rebuilt";

  // "item 1" matches Item 10 to Item 19, so ten rows, with Item 10 first.
  driver.type(page->searchField(), "item 1");
  EXPECT_EQ(model->rowCount(), 10);
  EXPECT_EQ(model->productAt(0)->name, "Item 10");
  EXPECT_GE(resets.size(), 1);

  // A refresh that brings new products changes the list.
  const int before = resets.size();
  // The new name also matches "item 1", so after the refresh the filtered list grows to 11 rows.
  addProduct("Item 19b", 5, 10);
  await(store->refresh());
  QCoreApplication::processEvents();
  EXPECT_EQ(model->rowCount(), 11);
  EXPECT_GT(resets.size(), before);
}

TEST_F(PurchasePageTest, ShellKeepsThePageWithItsFieldsAcrossVisits) {
  addProduct("Pane", 100, 10);
  await(store->restoreLocalBusinessDraft());
  await(store->refresh());
  shell = std::make_unique<AppShell>(store.get(), [] {});
  shell->resize(1280, 800);
  shell->show();
  // Page 1 shows the purchase page in the shell, and page 2 shows another one. Switching back must
  // find the same widget with its typed text.
  store->selectPage(1);
  QCoreApplication::processEvents();
  auto* shown = shell->findChild<PurchasePage*>();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->isVisible());
  driver = {shown, store.get()};
  driver.tap("Pane");
  driver.type(shown->searchField(), "pa");
  driver.type(shown->momoField(), "55");

  store->selectPage(2);
  QCoreApplication::processEvents();
  EXPECT_FALSE(shown->isVisible());
  store->selectPage(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(shell->findChild<PurchasePage*>(), shown);
  EXPECT_EQ(shown->searchField()->text(), "pa");
  EXPECT_EQ(shown->momoField()->text(), "55");
}

TEST_F(PurchasePageTest, EveryControlHasANameAndTabFollowsTheOrder) {
  addProduct("Pane", 100, 10);
  open();
  driver.tap("Pane");
  // Ticking the credit box shows the due date button, so it is part of the name and tab checks.
  page->creditBox()->click();
  QStringList unnamed;
  for (QWidget* widget : page->findChildren<QWidget*>()) {
    // Scroll bars and the viewports of scroll areas are skipped. Every other visible control that
    // takes Tab focus must have an accessible name.
    if (widget->focusPolicy() & Qt::TabFocus && widget->isVisibleTo(page.get()) &&
        widget->accessibleName().isEmpty() && !qobject_cast<QScrollBar*>(widget) &&
        !qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) {
      unnamed << widget->metaObject()->className() + QStringLiteral(" ") + widget->objectName();
    }
  }
  EXPECT_EQ(unnamed, QStringList());

  // Tab from the customer field walks the order panel, then the catalogue.
  QStringList walked;
  page->customerField()->setFocus();
  // Twelve Tab steps record twelve names, starting with the customer field.
  for (int i = 0; i < 12; ++i) {
    walked << QApplication::focusWidget()->accessibleName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(walked, (QStringList{"Customer name", "MoMo amount", "Cash amount", "Credit sale",
                                 "Due date", "Remove from order", "Add one",
                                 "Item discount for Pane", "Order discount percent",
                                 "Save as estimate", "Search catalog", "Products"}));
}

// An online workspace without a connection: the sale is queued on this device.
class PurchasePageOfflineTest : public OnlineStoreTest {
 protected:
  void SetUp() override {
    OnlineStoreTest::SetUp();
    // The workspace opens offline with one pane of 20 in stock, so sales and estimates are kept on
    // this device.
    openOffline(Json::array({productRow(1, "Pane", 100, 20)}));
    page = std::make_unique<PurchasePage>(store.get());
    page->resize(1280, 900);
    page->show();
    QCoreApplication::processEvents();
    driver = {page.get(), store.get()};
  }

  void TearDown() override {
    page.reset();
    OnlineStoreTest::TearDown();
  }

  std::unique_ptr<PurchasePage> page;
  PageDriver driver;
};

TEST_F(PurchasePageOfflineTest, QueuedSaleSaysSavedOnThisDeviceWithoutPrintAction) {
  driver.tap("Pane");
  // Offline, the main button saves a provisional sale instead of charging.
  EXPECT_EQ(page->mainButton()->text(), "Save provisional");
  EXPECT_EQ(page->findChild<QLabel*>("orderNote")->text(),
            "Last-synced stock only. Payment recorded locally, not verified; confirmation "
            "requires sync.");
  driver.type(page->cashField(), "100");
  ProductFormDialog* confirm = driver.openDialog(page->mainButton(), "orderConfirmation");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), "Save provisional sale");
  EXPECT_TRUE(confirm->findChild<QLabel*>("confirmationIntro")->text().startsWith("Offline: "));
  driver.press(confirm, "confirmOrder");
  ASSERT_TRUE(spinUntil([&] { return driver.noticeText().contains("saved on this device"); }));

  ASSERT_EQ(store->provisionalSales.size(), 1u);
  const QString label =
      QString::fromStdString(store->provisionalSales.front()["label"].get<std::string>());
  EXPECT_EQ(driver.noticeText(),
            label + " saved on this device. Pending server stock check; not a confirmed invoice.");
  // A provisional sale has no print action and prints nothing, because it is not a confirmed
  // invoice.
  EXPECT_FALSE(Notice::current(page.get())->hasAction());
  EXPECT_TRUE(store->cart.empty());
  EXPECT_EQ(printer->jobs.size(), 0);
}

TEST_F(PurchasePageOfflineTest, EstimateOfflineIsSavedLocallyForSync) {
  driver.tap("Pane");
  ProductFormDialog* confirm = driver.openDialog(page->estimateButton(), "orderConfirmation");
  ASSERT_NE(confirm, nullptr);
  driver.press(confirm, "confirmOrder");
  ASSERT_TRUE(spinUntil([&] { return driver.noticeText().contains("saved locally for sync"); }));
  EXPECT_FALSE(Notice::current(page.get())->hasAction());
  // The offline estimate waits in the pending drafts until a sync.
  EXPECT_EQ(store->pendingDrafts.size(), 1u);
}

}  // namespace
}  // namespace qb::test
