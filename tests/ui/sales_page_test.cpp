// The sales page over a real store on the local engine: the sales list and its row actions,
// the return and credit-payment dialogs, printing, views and keyboard.
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "store/store_fixture.h"
#include "ui/common/amount_field.h"
#include "ui/common/notice.h"
#include "ui/reports_settings/credit_ledger_view.h"
#include "ui/selling/credit_payment_dialog.h"
#include "ui/selling/estimates_page.h"
#include "ui/selling/recent_sales_card.h"
#include "ui/selling/return_dialog.h"
#include "ui/selling/sales_page.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/navigation.h"

namespace qb::test {
namespace {

// Fixture for sales page tests over the local store; `window` owns the page through Qt parenting,
// and `shell` is set only by the tests that build the whole app shell.
class SalesPageTest : public LocalStoreTest {
 protected:
  // Both widget trees are destroyed before `LocalStoreTest::TearDown`, so nothing built over
  // `store.get()` is still alive when the base fixture tears down.
  void TearDown() override {
    shell.reset();
    window.reset();
    LocalStoreTest::TearDown();
  }

  // Each call replaces `window`, which deletes the previous page along with it; `page` is a raw
  // pointer because the window, as its parent, owns it.
  SalesPage& open(int width = 1280, int height = 800) {
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    page = new SalesPage(store.get(), clock, window.get());
    page->resize(width, height);
    window->show();
    // Pumps the show and resize events, so list geometry and `visualRect` are settled before a
    // test reads them.
    QCoreApplication::processEvents();
    return *page;
  }

  // A sale of `quantity` units of `product` through the store.
  SaleRecord sell(const Product& product, int quantity, Json payments, bool credit = false,
                  const QString& customer = {}, std::optional<QString> due = std::nullopt) {
    // The cart gets one `addToCart` per unit; for example, a quantity of 3 adds the product three
    // times before checkout.
    for (int unit = 0; unit < quantity; ++unit) store->addToCart(product);
    // `await` blocks until checkout completes; `EXPECT_TRUE` rather than `ASSERT_TRUE` lets the
    // helper still return a value when checkout fails.
    auto sale = await(store->checkoutLive(customer, credit, std::move(due), std::move(payments)));
    EXPECT_TRUE(sale.has_value());
    // Reloads the store so that `store->sales` and `listed(...)` reflect the new sale and its
    // stock change before the caller reads them.
    await(store->load());
    // A failed checkout yields a default-constructed record, so callers keep running after the
    // failure has been reported.
    return sale.value_or(SaleRecord{});
  }

  // Linear search of `store->sales` by id; a miss records a test failure but returns an empty
  // record instead of aborting.
  SaleRecord listedSale(int id) const {
    for (const SaleRecord& sale : store->sales) {
      if (sale.id == id) return sale;
    }
    ADD_FAILURE() << "sale " << id << " not listed";
    return {};
  }

  // Returns an empty string when no notice bar is current for the window, which tests use to check
  // that no notice was shown.
  QString noticeText() const {
    NoticeBar* bar = Notice::current(window.get());
    return bar ? bar->text() : QString();
  }

  // Returns the first child dialog of type T that has not finished, so a closed dialog still
  // hanging under the window counts as gone; it returns null when none is open.
  template <typename T>
  T* dialog() const {
    for (T* found : window->findChildren<T*>()) {
      if (!found->isFinished()) return found;
    }
    return nullptr;
  }

  // Clicks the painted button `key` on the row of `invoice` in the sales list.
  void clickRowButton(RecentSalesCard* card, const QString& invoice, const QString& key) {
    // `rowOfInvoice` gives -1 for an invoice not in the model; `ASSERT_GE` only ends this helper,
    // so the calling test goes on.
    const int row = card->model()->rowOfInvoice(invoice);
    ASSERT_GE(row, 0);
    const QModelIndex index = card->model()->index(row);
    // Scrolls the row into view first, so `visualRect` gives viewport coordinates where a click
    // actually lands.
    card->list()->scrollTo(index);
    const QRect rect = card->list()->visualRect(index);
    // Re-runs the delegate's layout on the row's real rectangle to find the same button rectangles
    // it paints, then clicks the centre of the button whose key matches.
    const auto layout = SaleRowDelegate::layoutRow(rect, card->model()->sale(row));
    for (const PaintedButton& button : layout.buttons) {
      if (button.key != key) continue;
      QTest::mouseClick(card->list()->viewport(), Qt::LeftButton, {}, button.rect.center());
      return;
    }
    // Reached only when no painted button on that row has the requested key.
    FAIL() << "no " << key.toStdString() << " button on " << invoice.toStdString();
  }

  // Lays the row out at the given width and a height of 92; passing `followUps` as false lays it
  // out as for a role without payment or return actions. Keys come back in the order the layout
  // holds them.
  static std::vector<QString> buttonKeys(const SaleRecord& sale, int width, bool followUps = true) {
    std::vector<QString> keys;
    for (const PaintedButton& button :
         SaleRowDelegate::layoutRow(QRect(0, 0, width, 92), sale, followUps).buttons) {
      keys.push_back(button.key);
    }
    return keys;
  }

  // Parent of the page built by `open()`.
  std::unique_ptr<QWidget> window;
  // Set only by tests that need the real navigation; it is reset first in `TearDown`.
  std::unique_ptr<AppShell> shell;
  // Non-owning pointer; the page is deleted together with `window`.
  SalesPage* page = nullptr;
};

TEST_F(SalesPageTest, RowActionsFollowTheStatusAndTheBalanceOwed) {
  struct Case {
    const char* status;
    double balance;
    bool pdf;
    std::vector<QString> keys;
  };
  const QString pdf = QStringLiteral("pdf");
  const QString payment = QStringLiteral("payment");
  const QString giveBack = QStringLiteral("return");
  // A PDF button appears only when `pdfUrl` is set. A payment button appears only for a balance
  // above the settled threshold. A return button appears while units remain, so a "Completed"
  // status gets only the PDF button.
  const Case cases[] = {
      {"Paid", 0, true, {pdf, giveBack}},
      {"Credit", 12.5, true, {pdf, payment, giveBack}},
      {"credit", 12.5, false, {payment, giveBack}},
      // Half a pesewa is settled: no payment action.
      {"Credit", 0.005, true, {pdf, giveBack}},
      // Partly refunded: units are left to return.
      {"Partially_refunded", 0, true, {pdf, giveBack}},
      {"Refunded", 0, false, {}},
      {"Completed", 0, true, {pdf}},
  };
  // The widths straddle 600, where the layout switches row height (see the layout check below):
  // 601 still uses the 92-high row, 600 the 136-high one.
  for (int width : {1000, 700, 601, 600, 420}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.status << " " << c.balance << " at " << width);
      SaleRecord sale;
      sale.id = 7;
      sale.invoiceNumber = QStringLiteral("LOCAL-000007");
      sale.status = QString::fromLatin1(c.status);
      sale.balanceDue = c.balance;
      if (c.pdf) sale.pdfUrl = QStringLiteral("local/sale/7");
      EXPECT_EQ(buttonKeys(sale, width), c.keys);
      // A role that may not record payments or returns is offered neither.
      EXPECT_EQ(buttonKeys(sale, width, false),
                c.pdf ? std::vector<QString>{pdf} : std::vector<QString>{});
      // Owing means a balance above 0.009: 12.5 owes, 0.005 does not. This matches the cases that
      // drop the payment button.
      EXPECT_EQ(saleOwes(sale), c.balance > 0.009);
      // Nothing painted on a row overlaps or leaves it.
      const auto layout =
          SaleRowDelegate::layoutRow(QRect(0, 0, width, width > 600 ? 92 : 136), sale);
      // Five fixed parts plus up to three buttons; with three buttons there are eight parts and 28
      // pairs to check.
      std::vector<QRect> parts = {layout.avatar, layout.details, layout.invoice, layout.pill,
                                  layout.total};
      for (const PaintedButton& button : layout.buttons) parts.push_back(button.rect);
      // Each part must lie inside the card, and each pair of parts must not intersect; the index
      // in the message identifies the offending part.
      for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_TRUE(layout.card.contains(parts[i])) << i;
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
          EXPECT_FALSE(parts[i].intersects(parts[j])) << i << " and " << j;
        }
      }
    }
  }
  // Every other field is left at its default; only the status is set, and the missing id alone
  // makes the sale not returnable.
  SaleRecord stored;
  stored.status = QStringLiteral("Paid");
  EXPECT_FALSE(saleReturnable(stored)) << "a sale without id is not stored yet";
}

// Initials take the first letter of up to two words and keep their case, ignoring extra spaces.
// "Walk-in customer" gives "Wc", a single word gives one letter, and an empty name gives none.
TEST_F(SalesPageTest, AvatarInitialsAndTheOwedLine) {
  const std::pair<const char*, const char*> initials[] = {
      {"Walk-in customer", "Wc"}, {"  ama   bello  kofi ", "ab"}, {"Kwame", "K"}, {"", ""}};
  for (const auto& [name, expected] : initials) {
    EXPECT_EQ(customerInitials(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
  }
  // The owed line prints the balance with two decimals, so 40 becomes "40.00".
  SaleRecord sale;
  sale.balanceDue = 40;
  EXPECT_EQ(saleOwedLine(sale), QStringLiteral("GH₵40.00 owed"));
  // Once a due date is set, it is appended after a bullet in day, short-month, year form.
  sale.dueDate = QDate(2024, 3, 5);
  EXPECT_EQ(saleOwedLine(sale), QStringLiteral("GH₵40.00 owed • due 5 Mar 2024"));
}

// Underscores in an unknown status become spaces, "Partially_refunded" reads "Partly refunded",
// and an owed balance above the threshold is appended after a dash. A balance of 0.005 leaves the
// plain status.
TEST_F(SalesPageTest, StatusesInPlainWords) {
  struct Case {
    const char* status;
    double balance;
    const char* shown;
  };
  const Case cases[] = {
      {"Paid", 0, "Paid"},
      {"Credit", 12, "Credit — GH₵12.00 owed"},
      {"Credit", 0.005, "Credit"},
      {"Partially_refunded", 0, "Partly refunded"},
      {"Partially_refunded", 4.5, "Partly refunded — GH₵4.50 owed"},
      {"Refunded", 0, "Refunded"},
      {"Provisional", 0, "Provisional"},
      {"Some_new_state", 0, "Some new state"},
  };
  for (const Case& c : cases) {
    SaleRecord sale;
    sale.status = QString::fromLatin1(c.status);
    sale.balanceDue = c.balance;
    EXPECT_EQ(saleStatusText(sale), QString::fromUtf8(c.shown)) << c.status;
  }
  // A row with room to spare shows what is owed in the pill; a tight one leaves it to the
  // details line, so the name keeps its room.
  SaleRecord credit;
  credit.id = 3;
  credit.status = QStringLiteral("Credit");
  credit.balanceDue = 12;
  // At 1000 wide the pill has room for the full status text.
  EXPECT_EQ(SaleRowDelegate::layoutRow(QRect(0, 0, 1000, 92), credit).status,
            "Credit — GH₵12.00 owed");
  // At 760 wide the pill drops the amount so that the details area keeps at least 100 pixels.
  const auto tight = SaleRowDelegate::layoutRow(QRect(0, 0, 760, 92), credit);
  EXPECT_EQ(tight.status, "Credit");
  EXPECT_GE(tight.details.width(), 100);
  // In the 136-high narrow layout the full status text fits again.
  EXPECT_EQ(SaleRowDelegate::layoutRow(QRect(0, 0, 560, 136), credit).status,
            "Credit — GH₵12.00 owed");
}

// Enter on a row opens its menu; a refresh that inserts sales while the menu is open moves
// the rows, and the choice still acts on the sale the menu was opened for.
TEST_F(SalesPageTest, TheRowMenuActsOnItsSaleWhenARefreshInsertsRows) {
  // Stock of 100 is enough for both sales in this test.
  addProduct("Nails", 5.0, 100);
  await(store->load());
  // The first sale is the only row when the page opens.
  const SaleRecord first = sell(*listed("Nails"), 1, Json::array({pay("cash", 5)}));
  open();
  RecentSalesCard* card = page->salesCard();
  ASSERT_EQ(card->model()->rowCount(), 1);
  // Focus and a current index are both needed, so that Return on the list opens the menu for row
  // 0.
  card->list()->setFocus();
  card->list()->setCurrentIndex(card->model()->index(0));

  std::optional<SaleRecord> inserted;
  bool chose = false;
  // A zero-delay timer fires once the menu's own event loop runs, so this lambda is the code that
  // drives the open menu.
  QTimer::singleShot(0, [&] {
    // `QPointer` becomes null if the menu is deleted when it closes, which keeps the final
    // visibility check from touching freed memory.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The inner lambda lets `ASSERT_*` return from it alone, so the close step after it still runs
    // on failure.
    [&] {
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(menu->objectName(), "saleActionsMenu");
      // Another till sells meanwhile; the refresh puts that sale in row 0.
      store->addToCart(*listed("Nails"));
      // A checkout made while the menu is open; the refresh places this sale in row 0 and pushes
      // the first sale down to row 1.
      inserted =
          await(store->checkoutLive(QString(), false, std::nullopt, Json::array({pay("cash", 5)})));
      QCoreApplication::processEvents();
      ASSERT_EQ(card->model()->rowOfInvoice(first.invoiceNumber), 1);
      // This confirms that Down from no active item lands on the PDF action, which Return then
      // triggers.
      ASSERT_EQ(menu->actions().value(0)->text(), "Open invoice PDF");
      QTest::keyClick(menu, Qt::Key_Down);
      QTest::keyClick(menu, Qt::Key_Return);
      chose = true;
    }();
    if (menu && menu->isVisible()) menu->close();  // never leave the test waiting on it
  });
  // Blocks until the menu closes, so `chose` and `inserted` are set by the time it returns.
  QTest::keyClick(card->list(), Qt::Key_Return);
  ASSERT_TRUE(chose);
  ASSERT_TRUE(inserted.has_value());
  // `spinUntil` pumps events until the print job appears or the wait gives up.
  ASSERT_TRUE(spinUntil([&] { return printer->jobs.size() == 1; }));
  // The job title is the first sale's invoice, not that of the sale now sitting in row 0 under the
  // menu's original position.
  EXPECT_EQ(printer->jobs[0].title, first.invoiceNumber);
  EXPECT_NE(printer->jobs[0].title, inserted->invoiceNumber);
}

// After a partial return the rest of the sale can still be returned, from the row itself.
TEST_F(SalesPageTest, TheRestOfAPartlyReturnedSaleCanBeReturned) {
  // Stock arithmetic: 10, minus 3 sold, plus 1 returned first, plus the 2 returned here, gives 10
  // again.
  const Product nails = addProduct("Nails", 5.0, 10);
  await(store->load());
  const SaleRecord sale = sell(*listed("Nails"), 3, Json::array({pay("cash", 15)}));
  const int nailsId = nails.id.toInt();
  // One of the three units goes back before the page opens, leaving the sale partly refunded.
  await(
      store->returnSaleItems(sale, Json::array({Json{{"product_id", nailsId}, {"quantity", 1}}})));
  open();
  RecentSalesCard* card = page->salesCard();
  const SaleRecord partly = card->model()->sale(card->model()->rowOfInvoice(sale.invoiceNumber));
  EXPECT_EQ(saleStatusText(partly), "Partly refunded");

  // The row still offers a return button, even though its status is partly refunded.
  clickRowButton(card, sale.invoiceNumber, QStringLiteral("return"));
  ASSERT_TRUE(spinUntil([&] { return dialog<SaleReturnDialog>() != nullptr; }));
  SaleReturnDialog* returns = dialog<SaleReturnDialog>();
  // Labels are looked up by product id; 3 sold minus 1 already returned leaves 2.
  EXPECT_EQ(returns->findChild<QLabel*>(QStringLiteral("returnAvailable-%1").arg(nailsId))->text(),
            "2 of 3 available to return");
  // Sets the chosen quantity directly to the full remainder of 2.
  returns->change(nailsId, 2);
  QTest::mouseClick(returns->findChild<QPushButton*>(QStringLiteral("returnAccept")),
                    Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return noticeText() == "2 returned units added back to stock."; }))
      << noticeText().toStdString();
  // Stock is back to its starting 10.
  EXPECT_EQ(listed("Nails")->stockQuantity, 10);
  const SaleRecord refunded = listedSale(sale.id);
  EXPECT_EQ(saleStatusText(refunded), "Refunded");
  // With nothing left to return and nothing owed, only the PDF button is laid out.
  EXPECT_EQ(buttonKeys(refunded, 1000), std::vector<QString>{"pdf"});
}

// A cashier may neither take returns nor record credit payments: neither is offered, on the
// row, in its menu or by asking for it.
TEST_F(SalesPageTest, ACashierIsNotOfferedReturnsOrPayments) {
  addProduct("Pipe", 40.0, 100);
  await(store->load());
  // A credit sale with no payments and a due date, so it owes its full total.
  const SaleRecord sale = sell(*listed("Pipe"), 1, Json::array(), true, QStringLiteral("Ama Owusu"),
                               QStringLiteral("2024-03-05"));
  // The store is disposed and rebuilt after switching user, so the new store loads with the
  // cashier's role.
  engine->signInAs(addUser(QStringLiteral("cashier")));
  store->dispose();
  store = makeStore();
  await(store->load());
  open();
  RecentSalesCard* card = page->salesCard();
  const int row = card->model()->rowOfInvoice(sale.invoiceNumber);
  ASSERT_GE(row, 0);
  // The delegate has follow-up actions turned off for this role.
  EXPECT_FALSE(card->delegate()->followUps());
  const QRect rect = card->list()->visualRect(card->model()->index(row));
  std::vector<QString> keys;
  // The layout uses the row's real rectangle with follow-ups off, as the delegate reports.
  for (const PaintedButton& button :
       SaleRowDelegate::layoutRow(rect, card->model()->sale(row), false).buttons) {
    keys.push_back(button.key);
  }
  EXPECT_EQ(keys, std::vector<QString>{"pdf"});

  QStringList offered;
  // The timer fires inside the menu's loop, records the offered action texts, and closes the menu
  // so the key click returns.
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions()) offered << action->text();
      menu->close();
    }
  });
  card->list()->setFocus();
  card->list()->setCurrentIndex(card->model()->index(row));
  QTest::keyClick(card->list(), Qt::Key_Return);
  // The menu offers only the PDF action.
  EXPECT_EQ(offered, QStringList{"Open invoice PDF"});

  // Asking for the actions directly by key opens no dialog either.
  card->runAction(row, QStringLiteral("return"));
  card->runAction(row, QStringLiteral("payment"));
  // Pumps events so any dialog these calls might open would already exist.
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog<SaleReturnDialog>(), nullptr);
  EXPECT_EQ(dialog<CreditPaymentDialog>(), nullptr);
}

TEST_F(SalesPageTest, ReturnOffersWhatIsLeftAndTheEngineRecordsIt) {
  const Product nails = addProduct("Nails", 5.0, 10);
  await(store->load());
  const SaleRecord sale = sell(*listed("Nails"), 3, Json::array({pay("cash", 15)}));
  const int nailsId = nails.id.toInt();
  await(
      store->returnSaleItems(sale, Json::array({Json{{"product_id", nailsId}, {"quantity", 1}}})));
  open();

  // The dialog is opened directly; the returned value is not awaited here, and `spinUntil` waits
  // for the dialog to appear instead.
  showSaleReturnDialog(page->salesCard(), store.get(), listedSale(sale.id));
  ASSERT_TRUE(spinUntil([&] { return dialog<SaleReturnDialog>() != nullptr; }));
  SaleReturnDialog* returns = dialog<SaleReturnDialog>();
  EXPECT_EQ(returns->title(), "Accept returned items");
  auto* available = returns->findChild<QLabel*>(QStringLiteral("returnAvailable-%1").arg(nailsId));
  ASSERT_NE(available, nullptr);
  EXPECT_EQ(available->text(), "2 of 3 available to return");
  auto* plus = returns->findChild<QToolButton*>(QStringLiteral("returnIncrease-%1").arg(nailsId));
  auto* minus = returns->findChild<QToolButton*>(QStringLiteral("returnDecrease-%1").arg(nailsId));
  auto* accept = returns->findChild<QPushButton*>(QStringLiteral("returnAccept"));
  // With nothing chosen, the accept button reads "Select items" and is disabled, and minus is
  // disabled at zero.
  EXPECT_EQ(accept->text(), "Select items");
  EXPECT_FALSE(accept->isEnabled());
  EXPECT_FALSE(minus->isEnabled());
  // Three clicks against 2 available: the third has no effect, and plus disables at the maximum.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(plus, Qt::LeftButton);
  EXPECT_EQ(returns->chosen(nailsId), 2);
  EXPECT_FALSE(plus->isEnabled());
  EXPECT_TRUE(minus->isEnabled());
  EXPECT_EQ(accept->text(), "Accept 2 returned");
  QTest::mouseClick(accept, Qt::LeftButton);

  ASSERT_TRUE(spinUntil([&] { return noticeText() == "2 returned units added back to stock."; }))
      << noticeText().toStdString();
  EXPECT_EQ(dialog<SaleReturnDialog>(), nullptr);
  // The engine's `returned_quantity` is 3: 1 from the earlier return plus 2 from this one.
  const Json stored = await(engine->sale(sale.id));
  EXPECT_EQ(detail::toInt32(stored["items"][0]["returned_quantity"]), 3);
  EXPECT_EQ(listed("Nails")->stockQuantity, 10);
  EXPECT_EQ(listedSale(sale.id).status.toLower(), "refunded");

  // Nothing left: a notice and no dialog.
  Notice::current(window.get())->dismiss();
  // Awaited here because no dialog opens: the call resolves after posting its notice.
  await(showSaleReturnDialog(page->salesCard(), store.get(), listedSale(sale.id)));
  EXPECT_EQ(noticeText(), "Every item in this sale was returned.");
  EXPECT_EQ(dialog<SaleReturnDialog>(), nullptr);
}

// The dialog's choice is made first, then the engine returns both units directly. Accepting 1
// therefore exceeds what is left, and the failure must keep the dialog, its choice and an enabled
// accept button.
TEST_F(SalesPageTest, AFailedReturnKeepsTheDialogAndItsChoice) {
  addProduct("Nails", 5.0, 10);
  await(store->load());
  const SaleRecord sale = sell(*listed("Nails"), 2, Json::array({pay("cash", 10)}));
  open();
  showSaleReturnDialog(page->salesCard(), store.get(), listedSale(sale.id));
  ASSERT_TRUE(spinUntil([&] { return dialog<SaleReturnDialog>() != nullptr; }));
  SaleReturnDialog* returns = dialog<SaleReturnDialog>();
  const int nailsId = listed("Nails")->id.toInt();
  returns->change(nailsId, 1);
  // Someone else returns both units meanwhile.
  await(engine->returnSale(sale.id, Json::array({Json{{"product_id", nailsId}, {"quantity", 2}}})));
  QTest::mouseClick(returns->findChild<QPushButton*>(QStringLiteral("returnAccept")),
                    Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return noticeText() == "Invalid return quantity."; }))
      << noticeText().toStdString();
  EXPECT_EQ(dialog<SaleReturnDialog>(), returns);
  EXPECT_EQ(returns->chosen(nailsId), 1);
  EXPECT_TRUE(returns->findChild<QPushButton*>(QStringLiteral("returnAccept"))->isEnabled());
  // Escape still closes the dialog after the failure.
  QTest::keyClick(returns, Qt::Key_Escape);
  EXPECT_TRUE(spinUntil([&] { return dialog<SaleReturnDialog>() == nullptr; }));
}

// Each sale owes 50. Totals of 50.005 and 50.009 count as full payment; 50.01 exceeds by 0.01 and
// disables save. "20,50" is read as 20.50, 20 plus 10 leaves 20, and empty fields disable save.
TEST_F(SalesPageTest, CreditPaymentToleranceStatusAndNotice) {
  addProduct("Pipe", 50.0, 100);
  await(store->load());
  struct Case {
    const char* momo;
    const char* cash;
    const char* status;
    bool enabled;
    const char* notice;  // "{invoice}" stands for the sale's number
    double balanceAfter;
  };
  const Case cases[] = {
      {"50.005", "", "Balance after payment: GH₵0.00", true, "{invoice} has been paid in full.", 0},
      {"", "50.009", "Balance after payment: GH₵0.00", true, "{invoice} has been paid in full.", 0},
      {"50.01", "", "Payment exceeds balance by GH₵0.01", false, nullptr, 50},
      // A decimal comma is read as one, not as a hundred times the amount.
      {"20,50", "", "Balance after payment: GH₵29.50", true, "GH₵20.50 recorded. GH₵29.50 remains.",
       29.5},
      {"20", "10", "Balance after payment: GH₵20.00", true, "GH₵30.00 recorded. GH₵20.00 remains.",
       20},
      {"", "", "Balance after payment: GH₵50.00", false, nullptr, 50},
  };
  // One page serves all cases; each case sells a fresh single pipe on credit.
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.momo << " + " << c.cash);
    const SaleRecord sale = sell(*listed("Pipe"), 1, Json::array(), true,
                                 QStringLiteral("Kofi Mensah"), QStringLiteral("2024-03-05"));
    ASSERT_DOUBLE_EQ(listedSale(sale.id).balanceDue, 50);
    showCreditPaymentDialog(page->salesCard(), store.get(), listedSale(sale.id));
    ASSERT_TRUE(spinUntil([&] { return dialog<CreditPaymentDialog>() != nullptr; }));
    CreditPaymentDialog* payment = dialog<CreditPaymentDialog>();
    // `keyClicks` types each character, so the fields parse the text as a user would enter it.
    QTest::keyClicks(payment->momo(), QString::fromLatin1(c.momo));
    QTest::keyClicks(payment->cash(), QString::fromLatin1(c.cash));
    EXPECT_EQ(payment->findChild<QLabel*>(QStringLiteral("creditStatus"))->text(),
              QString::fromUtf8(c.status));
    auto* save = payment->findChild<QPushButton*>(QStringLiteral("creditSave"));
    EXPECT_EQ(save->isEnabled(), c.enabled);
    // An enabled save must close the dialog with the case's notice; otherwise Cancel closes it and
    // the balance stays at 50.
    if (c.enabled) {
      QTest::mouseClick(save, Qt::LeftButton);
      const QString expected =
          QString::fromUtf8(c.notice).replace(QStringLiteral("{invoice}"), sale.invoiceNumber);
      ASSERT_TRUE(spinUntil([&] { return noticeText() == expected; }))
          << noticeText().toStdString();
      EXPECT_EQ(dialog<CreditPaymentDialog>(), nullptr);
    } else {
      QTest::mouseClick(payment->findChild<QPushButton*>(QStringLiteral("creditCancel")),
                        Qt::LeftButton);
      ASSERT_TRUE(spinUntil([&] { return dialog<CreditPaymentDialog>() == nullptr; }));
    }
    EXPECT_DOUBLE_EQ(listedSale(sale.id).balanceDue, c.balanceAfter);
    // The status is compared in lowercase: "paid" once the balance is zero, otherwise "credit".
    EXPECT_EQ(listedSale(sale.id).status.toLower(), c.balanceAfter > 0 ? "credit" : "paid");
  }
  // Mobile Money first, then cash, as entered.
  const Json partial = await(engine->sale(store->sales.at(1).id));
  // The payments are stored in the order the fields were filled: Mobile Money, then cash.
  Json received = Json::array({pay("momo", 20), pay("cash", 10)});
  // Each expected payment carries the `received_at` stamp that the engine stores with it.
  for (Json& payment : received) payment["received_at"] = "2024-03-01T10:00:00.000";
  EXPECT_EQ(partial["payments"], received);
}

TEST_F(SalesPageTest, ACreditSaleWithADueDateTakesAPaymentFromItsRow) {
  addProduct("Pipe", 40.0, 100);
  await(store->load());
  const SaleRecord sale = sell(*listed("Pipe"), 1, Json::array(), true, QStringLiteral("Ama Owusu"),
                               QStringLiteral("2024-03-05"));
  // At 1280 wide the row is laid out with its payment button.
  SalesPage& shown = open(1280);
  RecentSalesCard* card = shown.salesCard();
  const SaleRecord row = card->model()->sale(card->model()->rowOfInvoice(sale.invoiceNumber));
  EXPECT_EQ(saleOwedLine(row), QStringLiteral("GH₵40.00 owed • due 5 Mar 2024"));

  clickRowButton(card, sale.invoiceNumber, QStringLiteral("payment"));
  ASSERT_TRUE(spinUntil([&] { return dialog<CreditPaymentDialog>() != nullptr; }));
  CreditPaymentDialog* payment = dialog<CreditPaymentDialog>();
  EXPECT_EQ(payment->title(), "Record credit payment");
  // The three values are, in order, the customer, the invoice number and the amount owed.
  const auto values = payment->findChildren<QLabel*>(QStringLiteral("receiptValue"));
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(values[0]->text(), "Ama Owusu");
  EXPECT_EQ(values[1]->text(), sale.invoiceNumber);
  EXPECT_EQ(values[2]->text(), "GH₵40.00");
  // Enter in an amount field saves.
  payment->momo()->setFocus();
  QTest::keyClicks(payment->momo(), QStringLiteral("40"));
  QTest::keyClick(payment->momo(), Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] {
    return noticeText() == sale.invoiceNumber + " has been paid in full.";
  })) << noticeText().toStdString();

  const SaleRecord paid = card->model()->sale(card->model()->rowOfInvoice(sale.invoiceNumber));
  EXPECT_EQ(paid.status.toLower(), "paid");
  EXPECT_FALSE(saleOwes(paid));
  // A paid sale keeps its PDF and return buttons but loses the payment button.
  EXPECT_EQ(buttonKeys(paid, 1000), (std::vector<QString>{"pdf", "return"}));
}

// "Owed" shows the credit ledger to the people who run the shop; choosing one of a
// customer's open sales there opens the same payment dialog as the sale's row.
TEST_F(SalesPageTest, TheOwedViewTakesAPaymentFromTheLedger) {
  addProduct("Pipe", 40.0, 100);
  await(store->load());
  const SaleRecord sale = sell(*listed("Pipe"), 1, Json::array(), true,
                               QStringLiteral("Corner Store Ltd"), QStringLiteral("2024-03-05"));
  SalesPage& shown = open(1280);
  ASSERT_NE(shown.creditLedger(), nullptr);
  // The ledger exists for this role but stays hidden until the "owed" segment is chosen.
  EXPECT_FALSE(shown.creditLedger()->isVisibleTo(&shown));
  QTest::mouseClick(shown.findChild<QToolButton*>(QStringLiteral("salesView-owed")),
                    Qt::LeftButton);
  EXPECT_EQ(shown.view(), "owed");
  EXPECT_TRUE(shown.creditLedger()->isVisibleTo(&shown));
  EXPECT_FALSE(shown.salesCard()->isVisibleTo(&shown));
  EXPECT_FALSE(shown.estimatesPage()->isVisibleTo(&shown));
  // The ledger fills asynchronously; the test waits until it shows the one customer who owes.
  ASSERT_TRUE(
      spinUntil([&] { return shown.creditLedger()->customers()->model()->rowCount() == 1; }));

  // Selecting the customer lists that customer's open sales.
  shown.creditLedger()->showCustomer(0);
  QListView* openSales = shown.creditLedger()->openSalesList();
  ASSERT_EQ(openSales->model()->rowCount(), 1);
  openSales->setFocus();
  openSales->setCurrentIndex(openSales->model()->index(0, 0));
  // Return on an open sale opens the same payment dialog as the row does; the middle receipt value
  // identifies the sale.
  QTest::keyClick(openSales, Qt::Key_Return);
  ASSERT_TRUE(spinUntil([&] { return dialog<CreditPaymentDialog>() != nullptr; }));
  const auto values =
      dialog<CreditPaymentDialog>()->findChildren<QLabel*>(QStringLiteral("receiptValue"));
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(values[1]->text(), sale.invoiceNumber);
}

// For a cashier the ledger is never built, the segment is hidden, and asking for "owed" falls back
// to "all".
TEST_F(SalesPageTest, ACashierHasNoOwedView) {
  engine->signInAs(addUser(QStringLiteral("cashier")));
  store->dispose();
  store = makeStore();
  SalesPage& shown = open(1280);
  EXPECT_EQ(shown.creditLedger(), nullptr);
  EXPECT_FALSE(
      shown.findChild<QToolButton*>(QStringLiteral("salesView-owed"))->isVisibleTo(&shown));
  shown.setView(QStringLiteral("owed"));
  EXPECT_EQ(shown.view(), "all");
}

// Two sales both start unread; printing one marks it viewed and lowers the count once, and a
// second print leaves it at 1.
TEST_F(SalesPageTest, FirstPrintMarksTheInvoiceViewedAndLowersTheBadgeOnce) {
  addProduct("Nails", 5.0, 100);
  await(store->load());
  sell(*listed("Nails"), 1, Json::array({pay("cash", 5)}));
  const SaleRecord sale = sell(*listed("Nails"), 2, Json::array({pay("momo", 10)}));
  // The callback passed to the shell is empty; page 2 is then selected, and listeners are notified
  // so the shell shows its sales page.
  shell = std::make_unique<AppShell>(store.get(), [] {});
  shell->resize(1280, 800);
  shell->show();
  store->selectPage(2);
  store->notifyListeners();
  QCoreApplication::processEvents();
  auto* salesPage = shell->findChild<SalesPage*>();
  ASSERT_NE(salesPage, nullptr);
  // The side panel as the wide shell shows it, refreshed like the shell's own.
  SideNav side(store.get(), false, {});
  auto badge = [&side] {
    side.refresh();
    return side.badgeAt(2)->text();
  };
  ASSERT_EQ(store->unreadSalesCount(), 2);
  EXPECT_EQ(badge(), "2");

  RecentSalesCard* card = salesPage->salesCard();
  // The spies tell a row update in place apart from a rebuild of the model.
  QSignalSpy resets(card->model(), &QAbstractItemModel::modelReset);
  QSignalSpy changes(card->model(), &QAbstractItemModel::dataChanged);
  const int row = card->model()->rowOfInvoice(sale.invoiceNumber);
  EXPECT_FALSE(card->model()->sale(row).invoiceViewed);

  // Two prints: the count and the badge must read 1 after each.
  for (int print = 1; print <= 2; ++print) {
    SCOPED_TRACE(print);
    clickRowButton(card, sale.invoiceNumber, QStringLiteral("pdf"));
    ASSERT_TRUE(spinUntil([&] { return int(printer->jobs.size()) == print; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(card->model()->sale(row).invoiceViewed);
    EXPECT_EQ(store->unreadSalesCount(), 1);
    EXPECT_EQ(badge(), "1");
  }
  // The viewed flag changed one row in place; the list was never rebuilt.
  EXPECT_EQ(resets.size(), 0);
  EXPECT_GE(changes.size(), 1);
  EXPECT_EQ(card->model()->rowOfInvoice(sale.invoiceNumber), row);
}

// A second sale arrives through the store while the page is open.
TEST_F(SalesPageTest, ANewSaleIsInsertedAboveTheListedRowsWithoutAReset) {
  addProduct("Nails", 5.0, 100);
  await(store->load());
  const SaleRecord first = sell(*listed("Nails"), 1, Json::array({pay("cash", 5)}));
  open();
  RecentSalesCard* card = page->salesCard();
  ASSERT_EQ(card->model()->rowCount(), 1);
  QSignalSpy resets(card->model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserts(card->model(), &QAbstractItemModel::rowsInserted);

  store->addToCart(*listed("Nails"));
  const auto second =
      await(store->checkoutLive(QString(), false, std::nullopt, Json::array({pay("cash", 5)})));
  ASSERT_TRUE(second.has_value());
  // Lets the store's change reach the model before the spies are read.
  QCoreApplication::processEvents();

  EXPECT_EQ(resets.size(), 0);
  ASSERT_EQ(inserts.size(), 1);
  // The `rowsInserted` arguments are parent, first and last; 0 and 0 mean a single row inserted at
  // the top.
  EXPECT_EQ(inserts[0][1].toInt(), 0);
  EXPECT_EQ(inserts[0][2].toInt(), 0);
  ASSERT_EQ(card->model()->rowCount(), 2);
  EXPECT_EQ(card->model()->sale(0).invoiceNumber, second->invoiceNumber);
  EXPECT_EQ(card->model()->sale(1).invoiceNumber, first.invoiceNumber);
  EXPECT_EQ(card->model()->rowOfInvoice(first.invoiceNumber), 1);
}

// The store here has no sales. A single view gives its list 620 pixels of height, while "all"
// splits the space into 360 each, at 1280 by 800.
TEST_F(SalesPageTest, ViewsShowTheirListsAndSurviveVisitsToOtherPages) {
  shell = std::make_unique<AppShell>(store.get(), [] {});
  shell->resize(1280, 800);
  shell->show();
  store->selectPage(2);
  store->notifyListeners();
  QCoreApplication::processEvents();
  auto* salesPage = shell->findChild<SalesPage*>();
  ASSERT_NE(salesPage, nullptr);
  EXPECT_EQ(salesPage->view(), "all");
  struct Case {
    const char* segment;
    bool sales;
    bool estimates;
    int listHeight;
  };
  const Case cases[] = {{"salesView-sales", true, false, 620},
                        {"salesView-estimates", false, true, 620},
                        {"salesView-all", true, true, 360}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    QTest::mouseClick(salesPage->findChild<QToolButton*>(QLatin1String(c.segment)), Qt::LeftButton);
    EXPECT_EQ(salesPage->salesCard()->isVisibleTo(salesPage), c.sales);
    EXPECT_EQ(salesPage->estimatesPage()->isVisibleTo(salesPage), c.estimates);
    if (c.sales) {
      EXPECT_EQ(salesPage->salesCard()->list()->height(), c.listHeight);
    }
    if (c.estimates) {
      EXPECT_EQ(salesPage->estimatesPage()->list()->height(), c.listHeight);
    }
  }
  // No sales: the sentence instead of the list; everything loaded: no "Load older".
  EXPECT_TRUE(salesPage->salesCard()
                  ->findChild<QLabel*>(QStringLiteral("noSalesYet"))
                  ->isVisibleTo(salesPage));
  // With no sales, everything is loaded, so the "Load older" button stays hidden.
  EXPECT_FALSE(salesPage->loadOlderButton()->isVisibleTo(salesPage));

  // Leaving for page 0 and coming back must keep the same `SalesPage` object and its chosen view.
  QTest::mouseClick(salesPage->findChild<QToolButton*>(QStringLiteral("salesView-estimates")),
                    Qt::LeftButton);
  store->selectPage(0);
  store->notifyListeners();
  store->selectPage(2);
  store->notifyListeners();
  QCoreApplication::processEvents();
  EXPECT_EQ(shell->findChild<SalesPage*>(), salesPage);
  EXPECT_EQ(salesPage->view(), "estimates");
}

TEST_F(SalesPageTest, EveryControlIsNamedAndTheDialogsFollowTheKeyboard) {
  addProduct("Pipe", 40.0, 100);
  await(store->load());
  const SaleRecord sale = sell(*listed("Pipe"), 2, Json::array({pay("cash", 30)}), true,
                               QStringLiteral("Ama Owusu"), QStringLiteral("2024-03-05"));
  open();
  // Every visible, focusable widget needs both an object name and an accessible name. Children of
  // a scroll area are skipped as viewports.
  auto expectNamed = [](QWidget* root) {
    for (QWidget* widget : root->findChildren<QWidget*>()) {
      if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(root)) continue;
      if (qobject_cast<QAbstractScrollArea*>(widget->parentWidget())) continue;  // viewports
      EXPECT_FALSE(widget->objectName().isEmpty()) << widget->metaObject()->className();
      EXPECT_FALSE(widget->accessibleName().isEmpty())
          << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
  };
  expectNamed(page);

  showCreditPaymentDialog(page->salesCard(), store.get(), listedSale(sale.id));
  ASSERT_TRUE(spinUntil([&] { return dialog<CreditPaymentDialog>() != nullptr; }));
  CreditPaymentDialog* payment = dialog<CreditPaymentDialog>();
  expectNamed(payment);
  // Tab goes top to bottom, left to right: MoMo, Cash, Cancel, Save (enabled once an
  // amount is entered).
  payment->momo()->setFocus();
  QTest::keyClicks(payment->momo(), QStringLiteral("10"));
  std::vector<QString> order;
  // Three Tab presses are recorded, each naming the widget that holds focus after the press.
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(QApplication::focusWidget()->objectName());
  }
  EXPECT_EQ(order, (std::vector<QString>{"creditCash", "creditCancel", "creditSave"}));
  // Escape cancels without saving: the total of 80 less 30 paid still leaves 50 owed.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(spinUntil([&] { return dialog<CreditPaymentDialog>() == nullptr; }));
  EXPECT_DOUBLE_EQ(listedSale(sale.id).balanceDue, 50);

  showSaleReturnDialog(page->salesCard(), store.get(), listedSale(sale.id));
  ASSERT_TRUE(spinUntil([&] { return dialog<SaleReturnDialog>() != nullptr; }));
  expectNamed(dialog<SaleReturnDialog>());
  QTest::keyClick(dialog<SaleReturnDialog>(), Qt::Key_Escape);
  EXPECT_TRUE(spinUntil([&] { return dialog<SaleReturnDialog>() == nullptr; }));
  // Closing the return dialog with Escape posts no notice.
  EXPECT_EQ(noticeText(), QString());
}

// An online business whose history is longer than the first page: "Load older sales (online)"
// fetches the page before the oldest listed sale through the real client.
class SalesPageOnlineTest : public OnlineStoreTest {
 protected:
  // A remote store is built over the client, with the fixture's clock, and the server is scripted
  // before `load`. The sales reply holds 2 rows with a total of 3, which keeps "Load older"
  // visible.
  void SetUp() override {
    OnlineStoreTest::SetUp();
    StockStoreOptions options;
    options.clock = clock;
    store = StockStore::remote(client.get(), userJsonUser(), nullptr, std::move(options));
    serveJson("GET", "/api/products", {{"products", Json::array({productRow(1, "Pane", 40, 5)})}});
    // Ids 61 and 60 are listed, so 60 is the oldest listed sale.
    serveJson(
        "GET", "/api/sales",
        {{"sales", Json::array({saleRow(61), saleRow(60)})}, {"total", 3}, {"unread_total", 0}});
    serveJson("GET", "/api/estimates", {{"estimates", Json::array()}});
    serveJson("GET", "/api/settings", {{"settings", Json::object()}});
    serveJson("GET", "/api/users", {{"users", Json::array()}});
    await(store->load());
    // The page is built the same way as in `SalesPageTest::open`.
    window = std::make_unique<QWidget>();
    window->resize(1280, 800);
    page = new SalesPage(store.get(), clock, window.get());
    page->resize(1280, 800);
    window->show();
    QCoreApplication::processEvents();
  }

  // The window goes first, so the page is gone before the online fixture tears down.
  void TearDown() override {
    window.reset();
    OnlineStoreTest::TearDown();
  }

  // Builds a minimal sale row: invoice "S-" plus the id, a total of 40 and a completed status.
  static Json saleRow(int id) {
    return Json{{"id", id},
                {"invoice_number", "S-" + std::to_string(id)},
                {"customer_name", "Walk-in"},
                {"total", 40.0},
                {"status", "completed"},
                {"created_at", "2024-02-28T09:00:00.000Z"}};
  }

  // Scripts the loopback server to answer this method and path with the body serialised as JSON
  // and the given status.
  void serveJson(const QByteArray& method, const QByteArray& path, const Json& body,
                 int status = 200) {
    server.script(method, path,
                  {LoopbackReply::json(status, QByteArray::fromStdString(body.dump()))});
  }

  std::unique_ptr<QWidget> window;
  SalesPage* page = nullptr;
};

TEST_F(SalesPageOnlineTest, LoadOlderSalesAddsThePageBeforeTheOldestAndThenHides) {
  QPushButton* older = page->loadOlderButton();
  // Two of the three sales are listed, so the button is shown.
  ASSERT_TRUE(older->isVisibleTo(page)) << "2 of 3 sales listed";
  ASSERT_TRUE(older->isEnabled());
  EXPECT_EQ(page->salesCard()->model()->rowOfInvoice(QStringLiteral("S-59")), -1);

  // A failing page leaves the list as it was, says why and keeps the button.
  serveJson("GET", "/api/sales", {{"error", "The sales history is not available."}}, 500);
  QTest::mouseClick(older, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] {
    NoticeBar* bar = Notice::current(window.get());
    return bar && bar->text() == QStringLiteral("The sales history is not available.");
  }));
  EXPECT_EQ(store->sales.size(), 2u);
  EXPECT_TRUE(older->isVisibleTo(page));

  // This page repeats sale 60 alongside 59, yet the store ends with 3 sales, so the overlapping
  // row is not added twice.
  serveJson(
      "GET", "/api/sales",
      {{"sales", Json::array({saleRow(60), saleRow(59)})}, {"total", 3}, {"unread_total", 0}});
  QTest::mouseClick(older, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return store->sales.size() == 3u; }));
  QCoreApplication::processEvents();

  // The request asks for sales before id 60, the oldest listed, with a limit of 50.
  EXPECT_EQ(server.requests("GET", "/api/sales").last().target, "/api/sales?before=60&limit=50");
  EXPECT_GE(page->salesCard()->model()->rowOfInvoice(QStringLiteral("S-59")), 0);
  // Once all three sales are listed, matching the total, the button hides.
  EXPECT_FALSE(older->isVisibleTo(page)) << "everything is listed now";
}

}  // namespace
}  // namespace qb::test
