// The amounts a cashier reads on the purchase screen against what the engines charge: the
// total shown is accepted by the local engine and by the online service to the pesewa, and
// cash handed over above the total gives change.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "models/formatting.h"
#include "platform/secure_storage.h"
#include "store/store_fixture.h"
#include "support/running_service.h"
#include "ui/common/amount_field.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/selling/cart_line_tile.h"
#include "ui/selling/purchase_page.h"

namespace qb::test {
namespace {

// One cart line of a case: unit price, units, and a percent discount on that line (0 for none).
struct LineSpec {
  double price;
  int quantity;
  double discount;
};

// A named case: its lines, an order-wide percent discount, and the total expected to be charged.
struct DiscountCase {
  const char* name;
  std::vector<LineSpec> lines;
  double orderDiscount;
  // What the engine charges: each line rounded to the pesewa, then the order discount.
  double total;
};

class TillMoneyTest : public LocalStoreTest {
 protected:
  void TearDown() override {
    // The page holds the store, so it is destroyed before the base fixture tears the store down.
    page.reset();
    LocalStoreTest::TearDown();
  }

  void open() {
    // Restores the local business and refreshes, then builds the purchase page on that store.
    // Products added before open are shown from the start; products added later need another
    // refresh, as the first test does for each case.
    await(store->restoreLocalBusinessDraft());
    await(store->refresh());
    page = std::make_unique<PurchasePage>(store.get());
    page->resize(1280, 900);
    page->show();
    QCoreApplication::processEvents();
  }

  // Replaces a field's text the way a cashier would: focus, select all, delete, then type key by
  // key, so the field's edit handling runs for each character. An empty text leaves the field
  // cleared.
  static void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QCoreApplication::processEvents();
  }

  QLabel* label(const char* name) const { return page->findChild<QLabel*>(name); }
  QString status() const { return label("paymentStatus")->text(); }
  QString shownTotal() const { return label("totalValue")->text(); }

  NoticeBar* notice() const {
    NoticeBar* bar = Notice::current(page.get());
    // A notice that was dismissed counts as none, so an earlier message is never read as the
    // answer to a new charge.
    return bar && !bar->dismissed() ? bar : nullptr;
  }

  ProductFormDialog* confirmation() const {
    // The confirmation is looked up under the page's top-level window, not under the page itself.
    return page->window()->findChild<ProductFormDialog*>("orderConfirmation");
  }

  // "label=value" of every summary row of the confirmation.
  QStringList confirmationRows() const {
    // Pairs each receiptRow's label and value as "label=value", in findChildren order.
    QStringList rows;
    for (QWidget* row : confirmation()->findChildren<QWidget*>("receiptRow")) {
      rows << row->findChild<QLabel*>("receiptLabel")->text() + "=" +
                  row->findChild<QLabel*>("receiptValue")->text();
    }
    return rows;
  }

  // Presses Charge, confirms, and answers the notice the page shows.
  QString charge() {
    // Returns a marker text instead of the notice when Charge is disabled or no confirmation
    // appears, so the caller's endsWith check fails and shows why. Any earlier notice is dismissed
    // first, so the wait below needs a fresh one.
    if (!page->mainButton()->isEnabled()) return QStringLiteral("(Charge disabled)");
    if (NoticeBar* earlier = notice()) earlier->dismiss();
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    if (!spinUntil([&] { return confirmation() != nullptr; })) return QStringLiteral("(no dialog)");
    QPointer<ProductFormDialog> shown = confirmation();
    QTest::mouseClick(shown->findChild<QPushButton*>("confirmOrder"), Qt::LeftButton);
    // Waits until the store has finished saving and a notice is showing.
    spinUntil([&] { return !store->savingSale && notice() != nullptr; });
    return notice() ? notice()->text() : QString();
  }

  // "GH₵1,234.56" as a cashier types it into an amount field.
  static QString typed(const QString& shown) {
    // Keeps only digits and the dot, so "GH₵1,234.56" becomes "1234.56".
    return QString(shown).remove(QRegularExpression(QStringLiteral("[^0-9.]")));
  }

  std::unique_ptr<PurchasePage> page;
};

TEST_F(TillMoneyTest, TheTotalShownIsWhatTheEngineAndTheServiceCharge) {
  const std::vector<DiscountCase> cases = {
      // 0.875 + 0.875 unrounded showed 1.75; each line is 0.88.
      {"two 1.00 lines at 12.5 %", {{1.00, 1, 12.5}, {1.00, 1, 12.5}}, 0, 1.76},
      // 0.195 → 0.20 and 2.925 → 2.93, then 3.13 less 2.5 % = 3.05175 → 3.05.
      {"2.5 % lines and order", {{0.20, 1, 2.5}, {3.00, 1, 2.5}}, 2.5, 3.05},
      // 0.185 → 0.19, 6.475 → 6.48 and 1.00, then 7.67 less 10 % = 6.903 → 6.90.
      {"7.5 % lines, 10 % order", {{0.20, 1, 7.5}, {7.00, 1, 7.5}, {0.50, 2, 0}}, 10, 6.90},
      // 10.005 → 10.01 and 4.00, then 14.01 less 12.5 % = 12.25875 → 12.26.
      {"33.3 % line, 12.5 % order", {{15.00, 1, 33.3}, {2.00, 2, 0}}, 12.5, 12.26},
      // 2.625 → 2.63 and 0.195 → 0.20, then 2.83 less 7.5 % = 2.61775 → 2.62.
      {"12.5 % on three units", {{1.00, 3, 12.5}, {0.20, 1, 2.5}}, 7.5, 2.62},
  };

  // A running service on the test clock and a client with its own in-memory secure storage. The
  // short retry step keeps retries brief, and the client signs up before it creates products.
  RunningService service(clock);
  ApiClient online(service.apiBase(), nullptr, std::make_shared<InMemorySecureStorage>());
  online.retryStep = 5ms;
  await(online.signup(Json{{"business_name", "Harbor Goods"},
                           {"name", "Kofi Mensah"},
                           {"email", "kofi@harbor.example"},
                           {"phone", "020 000 0000"},
                           {"password", "correct horse battery"}}));

  open();
  int made = 0;
  for (const DiscountCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same products in the local business and on the service.
    std::vector<QString> names;
    for (const LineSpec& wanted : c.lines) {
      // Names are numbered across all cases (Item 1, Item 2, …), so each case gets fresh products
      // both locally and on the service, and names never clash between cases.
      const QString name = QStringLiteral("Item %1").arg(++made);
      names.push_back(name);
      addProduct(name, wanted.price, 50);
      await(online.createProduct(Json{{"sku", ""},
                                      {"name", name.toStdString()},
                                      {"category", "Glass"},
                                      {"selling_price", wanted.price},
                                      {"stock_quantity", 50},
                                      {"stock_capacity", 100}}));
    }
    // Refreshes so the local listing includes the products just added.
    await(store->refresh());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      await(store->addToCartChecked(*listed(names[i])));
      // The first add gives one unit, and each changeQuantity(i, 1) adds one more, so a quantity
      // of 3 takes two calls.
      for (int more = 1; more < c.lines[i].quantity; ++more) store->changeQuantity(i, 1);
    }
    QCoreApplication::processEvents();
    const std::vector<CartLineTile*> tiles = page->cartTiles();
    ASSERT_EQ(tiles.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      if (c.lines[i].discount > 0) {
        // Discounts are typed into each tile and into the page, as a cashier would, so the total
        // on screen is the page's own computation.
        type(tiles[i]->discountField(), QString::number(c.lines[i].discount));
      }
    }
    if (c.orderDiscount > 0) type(page->discountField(), QString::number(c.orderDiscount));

    // The cashier takes exactly what the screen says is due.
    const QString due = shownTotal();
    EXPECT_EQ(due, money(c.total));
    // The shown total, stripped of formatting, is typed as cash and must read "Paid in full". The
    // payments the page builds from it are what the service is sent.
    type(page->cashField(), typed(due));
    EXPECT_EQ(status(), "Paid in full");
    const Json payments = page->_payments();

    // The service, given the same order and that payment, takes it.
    const std::vector<Product> onService = await(online.products());
    std::vector<CartLine> remoteLines;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      auto found = std::find_if(onService.begin(), onService.end(),
                                [&](const Product& p) { return p.name == names[i]; });
      ASSERT_NE(found, onService.end());
      remoteLines.push_back(CartLine{*found, c.lines[i].quantity, c.lines[i].discount});
    }
    // The same lines, quantities, discounts, order discount and payments go to the service.
    // noFailure means it accepted the payment as covering its own total.
    const Outcome remote = outcomeOf(
        online.checkout(remoteLines, QString(), payments, false, std::nullopt, c.orderDiscount));
    EXPECT_EQ(remote, noFailure());

    // And so does the local engine, through the confirmation.
    const QString answer = charge();
    EXPECT_TRUE(answer.endsWith("completed successfully.")) << answer.toStdString();
    // On success, the last stored sale's total, formatted, must equal what the screen showed.
    // Otherwise the cart is cleared so the next case starts empty.
    if (answer.endsWith("completed successfully.")) {
      EXPECT_EQ(money(document()["sales"].back()["total"].get<double>()), due);
    } else {
      store->clearCart();
    }
  }
}

TEST_F(TillMoneyTest, CashAboveTheTotalShowsTheChangeAndRecordsTheTotal) {
  addProduct("Cement", 125, 10);
  open();
  await(store->addToCartChecked(*listed("Cement")));
  QCoreApplication::processEvents();

  // The status font size before any cash is typed, used as the baseline for the change status.
  const int usual = label("paymentStatus")->font().pixelSize();
  type(page->cashField(), "130");
  // 125.00 due and 130 handed over gives 5.00 change.
  EXPECT_EQ(status(), "Change: " + money(5));
  // Read from a step away: clearly larger than the other statuses (the narrow till takes a
  // smaller large size so it fits beside the credit box).
  EXPECT_GE(label("paymentStatus")->font().pixelSize(), usual + 4)
      << "the change is read from a step away";
  EXPECT_TRUE(page->mainButton()->isEnabled());

  QTest::mouseClick(page->mainButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return confirmation() != nullptr; }));
  // The confirmation counts cash at the amount applied (125) and lists the tendered amount and the
  // change on their own rows.
  EXPECT_EQ(confirmationRows(),
            (QStringList{"Items=1", "Subtotal=" + money(125), "Order discount=0.0%",
                         "Amount to charge=" + money(125), "Cash=" + money(125),
                         "Cash tendered=" + money(130), "Change=" + money(5)}));
  QTest::mouseClick(confirmation()->findChild<QPushButton*>("confirmOrder"), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return notice() && notice()->text().endsWith("successfully."); }));

  const Json sale = document()["sales"].back();
  // The sale records 125 as total, paid and cash payment, keeps 130 tendered and 5 change in their
  // own fields, and the page empties the cash field afterwards.
  EXPECT_EQ(sale["total"], 125.0);
  EXPECT_EQ(sale["amount_paid"], 125.0);
  EXPECT_EQ(sale["payments"], Json::parse(R"([{"payment_method":"cash","amount":125.0}])"));
  EXPECT_EQ(sale["cash_tendered"], 130.0);
  EXPECT_EQ(sale["change_given"], 5.0);
  EXPECT_EQ(page->cashField()->text(), QString());
}

TEST_F(TillMoneyTest, OnlyCashOnASaleNotOnCreditGivesChange) {
  addProduct("Cement", 125, 10);
  open();
  await(store->addToCartChecked(*listed("Cement")));
  QCoreApplication::processEvents();

  struct Case {
    const char* momo;
    const char* cash;
    bool credit;
    QString status;
    bool chargeable;
  };
  // Only cash gives change: 100 momo plus 30 cash on 125 gives 5.00. Momo above the total, or cash
  // on top of momo that already covers it (130+10 is over by 15), reads "Over by" and blocks
  // Charge, as does cash above the total on credit. Cash of 125.004 rounds to the total and is
  // paid in full, while 125.006 rounds to 125.01 and gives 0.01 change.
  const Case cases[] = {
      {"100", "30", false, "Change: " + money(5), true},
      {"130", "", false, "Over by " + money(5), false},
      {"130", "10", false, "Over by " + money(15), false},
      {"", "130", true, "Over by " + money(5), false},
      {"", "125.004", false, "Paid in full", true},
      {"", "125.006", false, "Change: " + money(0.01), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.momo) + "/" + c.cash + (c.credit ? " credit" : ""));
    // The box is clicked only when its state differs from the case, so each case sets the credit
    // state rather than toggling it.
    if (page->creditBox()->isChecked() != c.credit) page->creditBox()->click();
    type(page->momoField(), QString::fromLatin1(c.momo));
    type(page->cashField(), QString::fromLatin1(c.cash));
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(page->mainButton()->isEnabled(), c.chargeable);
  }

  // Mobile Money and cash together: the sale keeps 25.00 of the 30.00 handed over.
  type(page->momoField(), "100");
  type(page->cashField(), "30");
  // The cash payment keeps only the 25 the sale needs, with the 30 handed over as "tendered". The
  // stored sale's payments drop "tendered" and keep the 5 as change_given.
  EXPECT_EQ(page->_payments(), Json::parse(R"([{"payment_method":"momo","amount":100.0},
                       {"payment_method":"cash","amount":25.0,"tendered":30.0}])"));
  EXPECT_TRUE(charge().endsWith("completed successfully."));
  const Json sale = document()["sales"].back();
  EXPECT_EQ(sale["payments"], Json::parse(R"([{"payment_method":"momo","amount":100.0},
                                              {"payment_method":"cash","amount":25.0}])"));
  EXPECT_EQ(sale["change_given"], 5.0);
}

}  // namespace
}  // namespace qb::test
