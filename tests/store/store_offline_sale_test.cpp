// Provisional sales recorded while an online workspace has no usable connection.
#include <QRegularExpression>

#include "store_fixture.h"

namespace qb::test {
namespace {

// Tests the checkout path of a store opened from the cache without a connection: payments and
// credit terms are judged locally, an accepted sale is queued as a provisional entry in the saved
// draft, and its units are held against later carts. Each test sells through checkoutLive and
// compares the outcome message and status code with the expected refusal. The two shared refusals
// are the 422 outcomes for payments that do not match the total and for credit terms that are not
// met.
const Outcome kPaymentsRefused{
    "Record valid Cash/Mobile Money amounts matching the total, or select credit.", 422};
const Outcome kCreditRefused{"Credit requires a named customer and valid due date.", 422};

// Opened from the cache: product 1 costs 100.00 and has 5 units, product 2 costs 10.00.
class OfflineSaleTest : public OnlineStoreTest {
 protected:
  // Opens the store from the cache with both products, checks it is offline yet able to queue
  // sales, and keeps copies of the two listed products.
  void SetUp() override {
    OnlineStoreTest::SetUp();
    openOffline(Json::array({productRow(1, "Pane", 100, 5), productRow(2, "Putty", 10, 50)}));
    ASSERT_FALSE(store->online);
    ASSERT_TRUE(store->canQueueOfflineSale());
    pane = *listed(1);
    putty = *listed(2);
  }

  // Passes the arguments in the order checkoutLive takes them: customer, credit flag, due date,
  // payments.
  QCoro::Task<std::optional<SaleRecord>> sell(Json payments, bool credit = false,
                                              std::optional<QString> due = std::nullopt,
                                              QString customer = {}) {
    return store->checkoutLive(std::move(customer), credit, std::move(due), std::move(payments));
  }

  Product pane;
  Product putty;
};

TEST_F(OfflineSaleTest, PaymentsMustMatchTheTotalWithinAHalfPesewa) {
  struct Case {
    const char* name;
    Json payments;
    Outcome expected;
  };
  Json missingAmount = Json::array({{{"payment_method", "cash"}}});
  // Against a total of 100, 100.005 passes and 100.02 fails, so payments may exceed the total by
  // less than a hundredth; card, a negative part or a missing amount fails even when the sum would
  // match.
  const Case cases[] = {
      {"a hair above", Json::array({pay("cash", 100.005)}), noFailure()},
      {"split", Json::array({pay("momo", 60), pay("cash", 40)}), noFailure()},
      {"two pesewas above", Json::array({pay("cash", 100.02)}), kPaymentsRefused},
      {"short without credit", Json::array({pay("cash", 99)}), kPaymentsRefused},
      {"card", Json::array({pay("card", 100)}), kPaymentsRefused},
      {"negative part", Json::array({pay("cash", 120), pay("momo", -20)}), kPaymentsRefused},
      {"no amount", missingAmount, kPaymentsRefused},
  };
  // Each case starts from one pane in the cart; every accepted case queues a sale, which the 5
  // units allow.
  for (const Case& c : cases) {
    store->clearCart();
    store->addToCart(pane);
    ASSERT_EQ(store->cart.size(), 1u) << c.name;
    EXPECT_EQ(outcomeOf(sell(c.payments)), c.expected) << c.name;
  }
}

TEST_F(OfflineSaleTest, CashHandedOverIsQueuedForTheServiceAndJudgedAsItWillBe) {
  // tendered is the cash handed over; 120 against a cash payment of 100 is accepted and kept in
  // the queued payload as sent.
  Json handed = pay("cash", 100);
  handed["tendered"] = 120;
  store->addToCart(pane);
  ASSERT_EQ(outcomeOf(sell(Json::array({handed}))), noFailure());
  ASSERT_EQ(store->provisionalSales.size(), 1u);
  EXPECT_EQ(store->provisionalSales[0]["total"], 100.0);
  EXPECT_EQ(store->provisionalSales[0]["payload"]["payments"], Json::array({handed}));

  const Outcome refused{
      "Cash handed over must cover the cash payment; change is given only on a sale paid in "
      "full.",
      422};
  // Tendered cash on a mobile money payment, or on the part payment of a credit sale, is refused,
  // and the queue keeps its one sale.
  Json momo = pay("momo", 100);
  momo["tendered"] = 120;
  Json onCredit = pay("cash", 50);
  onCredit["tendered"] = 60;
  store->addToCart(pane);
  EXPECT_EQ(outcomeOf(sell(Json::array({momo}))), refused);
  EXPECT_EQ(outcomeOf(sell(Json::array({onCredit}), true, QStringLiteral("2024-03-09"),
                           QStringLiteral("Kojo"))),
            refused);
  EXPECT_EQ(store->provisionalSales.size(), 1u);
}

TEST_F(OfflineSaleTest, CreditNeedsANamedCustomerAndADueDateFromToday) {
  struct Case {
    const char* name;
    double paid;
    const char* customer;
    std::optional<QString> due;
    Outcome expected;
  };
  // Paying 99.995 of 100 leaves a balance under a hundredth, so no customer or due date is needed;
  // the walk-in name in any case, a blank name, a past due date by the fixture clock, a missing
  // date or text that is not a date all refuse credit.
  const Case cases[] = {
      {"balance below a pesewa", 99.995, "", std::nullopt, noFailure()},
      {"named, due today", 50, "Esi", QString("2024-03-01"), noFailure()},
      {"walk-in in capitals", 95, "WALK-IN CUSTOMER", QString("2024-03-05"), kCreditRefused},
      {"blank customer", 95, "   ", QString("2024-03-05"), kCreditRefused},
      {"due yesterday", 95, "Esi", QString("2024-02-29"), kCreditRefused},
      {"no due date", 95, "Esi", std::nullopt, kCreditRefused},
      {"not a date", 95, "Esi", QString("soon"), kCreditRefused},
  };
  for (const Case& c : cases) {
    store->clearCart();
    store->addToCart(pane);
    EXPECT_EQ(outcomeOf(sell(Json::array({pay("cash", c.paid)}), true, c.due, c.customer)),
              c.expected)
        << c.name;
  }
}

TEST_F(OfflineSaleTest, ProvisionalSaleIsQueuedAndHoldsItsStock) {
  // One add and two increments give 3 units, paid as 300 by mobile money.
  store->addToCart(pane);
  store->changeQuantity(0, 1);
  store->changeQuantity(0, 1);
  store->customerName = "typed";
  // The customer argument is used instead of the typed name and is trimmed to Ama.
  auto sale = await(sell(Json::array({pay("momo", 300)}), false, std::nullopt, "  Ama "));

  ASSERT_TRUE(sale.has_value());
  ASSERT_EQ(store->provisionalSales.size(), 1u);
  const Json entry = store->provisionalSales[0];
  const QString id = QString::fromStdString(entry["id"].get<std::string>());
  // The id is 32 lowercase hex digits, and the label is LOCAL-SALE- plus its first 8, which the
  // returned sale also uses as its invoice number.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
  EXPECT_EQ(entry["label"], ("LOCAL-SALE-" + id.left(8)).toStdString());
  EXPECT_EQ(entry["state"], "pending");
  EXPECT_EQ(entry["payload"]["operation_id"], entry["id"]);
  EXPECT_EQ(entry["payload"]["customer_name"], "Ama");
  EXPECT_EQ(entry["payload"]["lines"][0]["product_id"], 1);
  EXPECT_EQ(entry["payload"]["lines"][0]["quantity"], 3);
  EXPECT_FALSE(entry["payload"].contains("due_date"));
  EXPECT_EQ(sale->invoiceNumber, entry["label"].get<std::string>().c_str());
  EXPECT_EQ(sale->status, "Provisional");
  EXPECT_EQ(sale->itemCount, 3);
  EXPECT_TRUE(store->sales.empty()) << "a provisional sale is not listed in history";
  EXPECT_TRUE(store->cart.empty());
  EXPECT_EQ(store->customerName, "");

  // The 3 queued units are held, leaving 2 of the 5 for new carts.
  EXPECT_EQ(store->reservedLocally("1"), 3);
  EXPECT_EQ(store->availableStock(pane), 2);
  EXPECT_TRUE(store->hasUnsyncedWork());

  // The saved draft carries the queue, so it survives a restart.
  auto restarted = makeStore();
  // Pending draft writes are awaited so the restarted store reads the queue as saved.
  await(workspace->waitForDraftWrites());
  ASSERT_TRUE(await(restarted->restoreLocal()));
  ASSERT_EQ(restarted->provisionalSales.size(), 1u);
  EXPECT_EQ(restarted->provisionalSales[0], entry);
  EXPECT_EQ(restarted->availableStock(pane), 2);
  restarted->dispose();

  // Units held by a pending sale cannot be sold again here.
  store->addToCart(pane);
  // Three adds against 2 available units leave only 2 in the cart.
  store->addToCart(pane);
  store->addToCart(pane);
  EXPECT_EQ(store->cartItems(), 2);
}

TEST_F(OfflineSaleTest, CancelledSaleReleasesItsUnits) {
  // A cancelled entry holds none of its 5 units and is not unsynced work; the same entry marked
  // needs attention holds all 5 and is.
  Json entry = {{"id", "0123456789abcdef0123456789abcdef"},
                {"state", "cancelled"},
                {"payload", {{"lines", {{{"product_id", 1}, {"quantity", 5}}}}}}};
  store->provisionalSales.push_back(entry);
  EXPECT_EQ(store->availableStock(pane), 5);
  EXPECT_FALSE(store->hasUnsyncedWork()) << "cancelled sales are not unsynced work";
  store->provisionalSales[0]["state"] = "needs attention";
  EXPECT_EQ(store->availableStock(pane), 0);
  EXPECT_TRUE(store->hasUnsyncedWork());
}

TEST_F(OfflineSaleTest, FailedDraftWriteLeavesTheCartExactlyAsBefore) {
  store->addToCart(pane);
  store->addToCart(putty);
  store->setLineDiscount(1, 10);
  store->setOrderDiscount(5);
  store->customerName = "Kojo";
  // Writes from the cart edits finish before the snapshot, so closing the documents fails only the
  // sale's own write.
  await(workspace->waitForDraftWrites());
  const std::vector<CartLine> cartBefore = store->cart;
  await(documents->close());  // every later write fails

  const Outcome outcome = outcomeOf(sell(Json::array({pay("cash", store->cartTotal())})));

  // The sale fails and the cart, discounts and customer stay as they were, with no queued entry,
  // the saving flag cleared and a save error shown.
  EXPECT_NE(outcome, noFailure());
  EXPECT_EQ(store->cart, cartBefore);
  EXPECT_DOUBLE_EQ(store->orderDiscount, 5);
  EXPECT_EQ(store->customerName, "Kojo");
  EXPECT_TRUE(store->provisionalSales.empty());
  EXPECT_FALSE(store->savingSale);
  EXPECT_EQ(store->saveError,
            "Local save failed. Keep this app open and free device storage before closing.");
}

TEST_F(OfflineSaleTest, StockAndPermissionLimitsOfOfflineSales) {
  store->addToCart(pane);
  // Six units exceed the 5 synced, and zero units fail the same stock check, both with 409.
  store->cart[0].quantity = 6;  // more than the 5 synced units
  EXPECT_EQ(outcomeOf(sell(Json::array({pay("cash", 600)}))),
            (Outcome{"Insufficient synced stock for Pane.", 409}));
  store->cart[0].quantity = 0;
  EXPECT_EQ(outcomeOf(sell(Json::array())), (Outcome{"Insufficient synced stock for Pane.", 409}));

  store->cart[0].quantity = 1;
  // Without offline sale permission checkout is blocked, and the refusal carries status 0.
  store->user.offlineSalesAllowed = false;
  EXPECT_FALSE(store->canCheckout());
  EXPECT_EQ(outcomeOf(sell(Json::array({pay("cash", 100)}))),
            (Outcome{"Sync inventory and sign in before creating offline sales. Synced estimates "
                     "require online conversion.",
                     0}));

  store->user.offlineSalesAllowed = true;
  // Moving the clock past 12 hours makes the snapshot stale: no sale can be queued, the cart takes
  // no items, and no checkout request reaches the service.
  clock->advance(12 * 3600 + 1);  // the stock snapshot is too old now
  EXPECT_FALSE(store->canQueueOfflineSale());
  store->clearCart();
  store->addToCart(pane);
  EXPECT_TRUE(store->cart.empty()) << "an old snapshot offline allows no cart";
  EXPECT_TRUE(server.requests("POST", "/api/sales/checkout").isEmpty());
}

}  // namespace
}  // namespace qb::test
