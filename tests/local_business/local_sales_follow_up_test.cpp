/*
 * Tests what can be done with sales after checkout: listing sales and estimates, fetching one
 * sale, returning goods for a refund, and taking credit payments. The fixture adds two products
 * with 10 in stock. Its helpers check out cash or credit sales, send returns, and read a sale back
 * from the stored business document, so engine answers can be compared with what was saved.
 * Refusal tables pair each bad request with its exact message and status code, and end by checking
 * that a cashier gets 403.
 */
#include <gtest/gtest.h>

#include <vector>

#include "local_engine_fixture.h"

namespace qb::test {
namespace {

// Sales to follow up: the 33.96 order (a 12.50 product, 3 units less 10 %, and a 2.00
// product, order discount 5 %) and small one-product sales.
class SalesFollowUpTest : public LocalEngineTest {
 protected:
  void SetUp() override {
    LocalEngineTest::SetUp();
    pane = addProduct("Glass pane", 12.50, 10);
    putty = addProduct("Putty", 2.00, 10);
  }

  // Pays the caller's `total` in cash. Callers pass the order's own total, such as 12.5 for one
  // pane.
  Json sell(std::vector<CartLine> lines, double total, double orderDiscount = 0,
            QString customer = QString()) {
    Json payments = Json::array({pay("cash", total)});
    return await(engine->checkout(std::move(lines), std::move(customer), std::move(payments), false,
                                  std::nullopt, orderDiscount));
  }

  // A credit sale to a named customer due on 1 April. When `paid` is 0 or less, no payment is sent
  // at all.
  Json sellOnCredit(std::vector<CartLine> lines, double paid, double orderDiscount = 0) {
    Json payments = paid > 0 ? Json::array({pay("cash", paid)}) : Json::array();
    return await(engine->checkout(std::move(lines), QStringLiteral("Kofi Mensah"),
                                  std::move(payments), true, QStringLiteral("2024-04-01"),
                                  orderDiscount));
  }

  // The 33.96 order.
  Json sellWorkedExample() { return sell({line(pane, 3, 10), line(putty, 1)}, 33.96, 5); }

  // Id and quantity stay as Json, so cases can send numbers, text or fractions.
  static Json returnLine(const Json& productId, const Json& quantity) {
    return Json{{"product_id", productId}, {"quantity", quantity}};
  }

  Json returnSale(const Json& sale, Json lines) {
    return await(engine->returnSale(static_cast<int>(detail::toInt(sale["id"])), std::move(lines)));
  }

  // Scans the stored sales for a matching id. When none matches, it records a failure and returns
  // a null Json, so later comparisons fail too.
  Json storedSale(const Json& sale) {
    for (const Json& entry : document()["sales"]) {
      if (entry["id"] == sale["id"]) return entry;
    }
    ADD_FAILURE() << "no sale " << sale["id"];
    return {};
  }

  // Looked up by name, so it reads the stock the document holds now rather than the copy made when
  // the product was added.
  qint64 stockOf(const Product& product) { return productNamed(product.name).stockQuantity; }

  Product pane;
  Product putty;
};

TEST_F(SalesFollowUpTest, SalesListsNewestFirstWithTotalAndUnreadCount) {
  const Json first = sell({line(pane, 1)}, 12.5);
  const Json second = sell({line(putty, 1)}, 2);
  const Json third = sell({line(putty, 2)}, 4);
  // With sales[1] viewed, and sales[2] marked 1 rather than true, two sales (the first and the
  // third) remain unread.
  edit([&](Json& document) {
    document["sales"][1]["invoice_viewed"] = true;
    document["sales"][2]["invoice_viewed"] = 1;  // only JSON true counts as viewed
  });

  const SalesResponse response = await(engine->sales());
  ASSERT_EQ(response.sales.size(), 3u);
  EXPECT_EQ(response.sales[0]["id"], third["id"]);
  EXPECT_EQ(response.sales[1]["id"], second["id"]);
  EXPECT_EQ(response.sales[2]["id"], first["id"]);
  // Listed entries equal the stored ones field for field.
  EXPECT_EQ(response.sales[2], storedSale(first));
  EXPECT_EQ(response.total, 3);
  EXPECT_EQ(response.unreadTotal, 2);
}

TEST_F(SalesFollowUpTest, OlderSalesIsAlwaysEmptyAndNeedsNoSignIn) {
  sell({line(pane, 1)}, 12.5);
  engine->signInAs(std::nullopt);
  // olderSales answers with an empty list even when signed out, while sales() needs a sign-in and
  // refuses with 401.
  const SalesResponse older = await(engine->olderSales(1));
  EXPECT_TRUE(older.sales.empty());
  EXPECT_EQ(older.total, 0);
  EXPECT_EQ(older.unreadTotal, 0);
  EXPECT_EQ(refusalOf([&] { return engine->sales(); }),
            (Refusal{"Sign in to your local business.", 401}));
}

TEST_F(SalesFollowUpTest, SaleIsACopyOfTheEntry) {
  const Json created = sellWorkedExample();
  Json fetched = await(engine->sale(static_cast<int>(detail::toInt(created["id"]))));
  EXPECT_EQ(fetched, storedSale(created));
  // Changing the fetched sale must leave the stored one untouched.
  fetched["items"][0]["returned_quantity"] = 3;  // changing the copy changes nothing stored
  EXPECT_EQ(storedSale(created)["items"][0]["returned_quantity"], 0);
  expectRefused([&] { return engine->sale(9999); }, Refusal{"Record not found.", 404});
}

TEST_F(SalesFollowUpTest, EstimatesListsOpenOnesAsRowsWithLines) {
  const Json open =
      await(engine->createEstimate({line(pane, 2, 10), line(putty, 1)}, QStringLiteral("Esi"), 5));
  // This estimate is then converted by paying its 2.00, so only the first one remains open.
  const Json converted = await(engine->createEstimate({line(putty, 1)}, QString(), 0));
  Json payments = Json::array({pay("cash", 2.0)});
  await(engine->convertEstimate(static_cast<int>(detail::toInt(converted["id"])),
                                std::move(payments)));

  const Json rows = await(engine->estimates());
  ASSERT_EQ(rows.size(), 1u);
  const Json& row = rows[0];
  EXPECT_EQ(row["id"], open["id"]);
  EXPECT_EQ(row["status"], "open");
  EXPECT_EQ(row["estimate_number"], open["estimate_number"]);
  EXPECT_EQ(row["customer_name"], "Esi");
  EXPECT_EQ(row["items"], open["items"]);
  // Lines keep just the product id, quantity and discount percent of each item. The discount
  // defaults to 0.0.
  const Json expectedLines = Json::array(
      {Json{{"product_id", pane.id.toLongLong()}, {"quantity", 2}, {"discount_percent", 10.0}},
       Json{{"product_id", putty.id.toLongLong()}, {"quantity", 1}, {"discount_percent", 0.0}}});
  EXPECT_EQ(row["lines"], expectedLines);
  // The stored estimate keeps its own status.
  EXPECT_EQ(document()["estimates"][0]["status"], "draft");
}

// 3 units with line total 33.75 in an order with 5 % off: one unit refunds 33.75 × 100 ÷ 3
// × 0.95 = 1068.75 → 10.69; the other two refund 2137.5 → 21.38 (each return rounds on its
// own). Then the second line: 2.00 × 0.95 = 1.90.
TEST_F(SalesFollowUpTest, ReturnsRefundTheirShareOfTheOrderTotalAndPutStockBack) {
  const Json sale = sellWorkedExample();
  const qint64 paneId = pane.id.toLongLong();
  // 10 panes in stock less the 3 sold.
  ASSERT_EQ(stockOf(pane), 7);

  struct Step {
    Json lines;
    double refund;
    double returnedAmount;
    const char* status;
    qint64 paneStock;
  };
  // Returned amounts add up to 10.69 + 21.38 + 1.90 = 33.97, a cent over the 33.96 paid, because
  // each return rounds on its own. Status becomes "refunded" only once every unit is back.
  const std::vector<Step> steps = {
      {Json::array({returnLine(paneId, 1)}), 10.69, 10.69, "partially_refunded", 8},
      // The id and quantity as text, as a hand-made request might send them.
      {Json::array({returnLine(pane.id.toStdString(), "2")}), 21.38, 32.07, "partially_refunded",
       10},
      {Json::array({returnLine(putty.id.toLongLong(), 1.0)}), 1.90, 33.97, "refunded", 10},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.lines.dump());
    const Json result = returnSale(sale, step.lines);
    EXPECT_EQ(result, (Json{{"refund_total", step.refund}}));
    const Json stored = storedSale(sale);
    EXPECT_EQ(stored["returned_amount"], step.returnedAmount);
    EXPECT_EQ(stored["status"], step.status);
    EXPECT_EQ(stored["balance_due"], 0.0);
    // Refunds leave amount_paid as it was and record themselves in returned_amount.
    EXPECT_EQ(stored["amount_paid"], 33.96);
    EXPECT_EQ(stockOf(pane), step.paneStock);
  }
  const Json stored = storedSale(sale);
  EXPECT_EQ(stored["items"][0]["returned_quantity"], 3);
  EXPECT_EQ(stored["items"][1]["returned_quantity"], 1);
  EXPECT_EQ(stockOf(putty), 10);
}

// Halves round away from zero even where a computation in doubles lands just below them:
// 3 units at 1.26 less 10 % make a line of 3.40; one unit back in an order with 2.5 % off
// is exactly 340 ÷ 3 × 0.975 = 110.5 minor units.
TEST_F(SalesFollowUpTest, ReturnRefundsRoundExactHalvesAwayFromZero) {
  const Product tile = addProduct("Tile", 1.26, 20);
  Json payments = Json::array();
  // A credit sale with nothing paid: 3 × 1.26 = 3.78, less 10 %, is 3.402, stored as 3.40.
  const Json sale =
      await(engine->checkout({line(tile, 3, 10)}, QStringLiteral("Kofi Mensah"),
                             std::move(payments), true, QStringLiteral("2024-04-01"), 2.5));
  ASSERT_EQ(storedSale(sale)["items"][0]["line_total"], 3.4);
  EXPECT_EQ(returnSale(sale, Json::array({returnLine(tile.id.toLongLong(), 1)})),
            (Json{{"refund_total", 1.11}}));
}

TEST_F(SalesFollowUpTest, RefundOnACreditSaleFirstCancelsTheBalance) {
  const Product door = addProduct("Door", 25, 5);
  const Product frame = addProduct("Frame", 20, 5);
  // 25 + 20 = 45 ordered and 25 paid leaves 20 owed.
  const Json sale = sellOnCredit({line(door, 1), line(frame, 1)}, 25);
  ASSERT_EQ(storedSale(sale)["balance_due"], 20.0);

  // The 25 refund first clears the 20 owed. The balance reaches 0 while amount_paid stays 25.
  EXPECT_EQ(returnSale(sale, Json::array({returnLine(door.id.toLongLong(), 1)})),
            (Json{{"refund_total", 25.0}}));
  const Json stored = storedSale(sale);
  EXPECT_EQ(stored["balance_due"], 0.0);
  EXPECT_EQ(stored["returned_amount"], 25.0);
  EXPECT_EQ(stored["amount_paid"], 25.0);
  EXPECT_EQ(stored["status"], "partially_refunded");
}

TEST_F(SalesFollowUpTest, RefusedReturnsChangeNothing) {
  const Product hinge = addProduct("Hinge", 3, 10);
  // 2 × 12.50 + 2.00 + 3.00 = 30. One pane is then returned, leaving one pane that can still come
  // back.
  const Json sale = sell({line(pane, 2), line(putty, 1), line(hinge, 1)}, 30);
  const int saleId = static_cast<int>(detail::toInt(sale["id"]));
  returnSale(sale, Json::array({returnLine(pane.id.toLongLong(), 1)}));
  const qint64 paneId = pane.id.toLongLong();
  const qint64 puttyId = putty.id.toLongLong();
  const qint64 hingeId = hinge.id.toLongLong();
  const Product notSold = addProduct("Sealant", 4, 10);
  const Refusal invalidQuantity{"Invalid return quantity.", 422};

  struct Case {
    const char* what;
    int saleId;
    Json lines;
    Refusal expected;
  };
  // Each case runs against the same sale, so each expects only its own refusal.
  const std::vector<Case> cases = {
      {"unknown sale", 9999, Json::array({returnLine(paneId, 1)}), {"Record not found.", 404}},
      {"no lines", saleId, Json::array(), {"Select items to return.", 422}},
      {"lines not a list", saleId, Json::object(), {"Select items to return.", 422}},
      {"product not on the sale",
       saleId,
       Json::array({returnLine(notSold.id.toLongLong(), 1)}),
       {"This product is not on the sale.", 422}},
      {"quantity not a number",
       saleId,
       Json::array({returnLine(puttyId, "one")}),
       {"Enter valid numeric values.", 422}},
      {"quantity not whole", saleId, Json::array({returnLine(puttyId, 0.5)}), invalidQuantity},
      {"quantity zero", saleId, Json::array({returnLine(puttyId, 0)}), invalidQuantity},
      {"more than is left (1 of 2 already back)", saleId, Json::array({returnLine(paneId, 2)}),
       invalidQuantity},
      {"1.5 units", saleId, Json::array({returnLine(paneId, 1.5)}), invalidQuantity},
      {"same product twice", saleId,
       Json::array({returnLine(puttyId, 1), returnLine(std::to_string(puttyId), 1)}),
       invalidQuantity},
      {"third line fails after two good ones", saleId,
       Json::array({returnLine(paneId, 1), returnLine(puttyId, 1), returnLine(hingeId, 2)}),
       invalidQuantity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused([&] { return engine->returnSale(c.saleId, c.lines); }, c.expected);
  }

  signInAsNew("cashier");
  expectRefused([&] { return engine->returnSale(saleId, Json::array({returnLine(puttyId, 1)})); },
                Refusal{"You do not have permission for this action.", 403});
}

TEST_F(SalesFollowUpTest, CreditPaymentsLowerTheBalanceUntilPaid) {
  // The 33.96 order on credit with 10 paid owes 23.96.
  const Json sale = sellOnCredit({line(pane, 3, 10), line(putty, 1)}, 10, 5);
  const int saleId = static_cast<int>(detail::toInt(sale["id"]));
  // 33.96 less the 10 paid at checkout.
  ASSERT_EQ(storedSale(sale)["balance_due"], 23.96);

  Json first = Json::array({pay("momo", 3.96)});
  EXPECT_EQ(await(engine->receiveCreditPayment(saleId, first)), (Json{{"received", 3.96}}));
  Json stored = storedSale(sale);
  EXPECT_EQ(stored["amount_paid"], 13.96);
  EXPECT_EQ(stored["balance_due"], 20.0);
  // The sale stays "credit" while any balance is left.
  EXPECT_EQ(stored["status"], "credit");

  // Both method keys and an amount written as text are accepted.
  Json rest = Json::array({pay("cash", 15), Json{{"method", "card"}, {"amount", "5"}}});
  // 15 + 5 = 20 clears the balance exactly, so the status turns to "paid".
  EXPECT_EQ(await(engine->receiveCreditPayment(saleId, rest)), (Json{{"received", 20.0}}));
  stored = storedSale(sale);
  EXPECT_EQ(stored["amount_paid"], 33.96);
  EXPECT_EQ(stored["balance_due"], 0.0);
  EXPECT_EQ(stored["status"], "paid");
  // Later payments are appended as given, each with the time it was received (the end-of-day
  // report counts them on that day).
  auto received = [](Json payment) {
    // Stamps the fixture clock's time, which is the moment every payment here was received.
    payment["received_at"] = "2024-03-01T10:00:00.000";
    return payment;
  };
  // The checkout payment carries no received_at, and each later payment is stored as given plus
  // its stamp.
  EXPECT_EQ(stored["payments"], Json::array({pay("cash", 10), received(first[0]), received(rest[0]),
                                             received(rest[1])}));
}

TEST_F(SalesFollowUpTest, PayingOffAPartlyRefundedCreditSaleMarksItPaid) {
  // 2 × 12.50 + 2.00 = 27 owed with nothing paid. Returning the putty cuts the balance to 25.
  const Json sale = sellOnCredit({line(pane, 2), line(putty, 1)}, 0);
  const int saleId = static_cast<int>(detail::toInt(sale["id"]));
  returnSale(sale, Json::array({returnLine(putty.id.toLongLong(), 1)}));
  ASSERT_EQ(storedSale(sale)["status"], "partially_refunded");
  ASSERT_EQ(storedSale(sale)["balance_due"], 25.0);

  // Paying off the rest turns "partially_refunded" into "paid".
  await(engine->receiveCreditPayment(saleId, Json::array({pay("bank_transfer", 25)})));
  EXPECT_EQ(storedSale(sale)["status"], "paid");
  EXPECT_EQ(storedSale(sale)["balance_due"], 0.0);
}

TEST_F(SalesFollowUpTest, RefusedCreditPaymentsChangeNothing) {
  // 2 × 12.50 = 25 less the 5 paid.
  const Json sale = sellOnCredit({line(pane, 2)}, 5);  // balance 20.00
  const int saleId = static_cast<int>(detail::toInt(sale["id"]));
  const Json paidSale = sell({line(putty, 1)}, 2);
  const Refusal exceeds{"Payment exceeds the outstanding balance.", 422};

  struct Case {
    const char* what;
    int saleId;
    Json payments;
    Refusal expected;
  };
  const std::vector<Case> cases = {
      {"unknown sale", 9999, Json::array({pay("cash", 1)}), {"Record not found.", 404}},
      {"empty list", saleId, Json::array(), exceeds},
      {"one cedi more than the balance", saleId, Json::array({pay("cash", 21)}), exceeds},
      {"a sale that owes nothing", static_cast<int>(detail::toInt(paidSale["id"])),
       Json::array({pay("cash", 1)}), exceeds},
      {"amount zero",
       saleId,
       Json::array({pay("cash", 0)}),
       {"Choose a payment method and positive amount.", 422}},
      {"a cheque",
       saleId,
       Json::array({pay("cheque", 5)}),
       {"Choose a payment method and positive amount.", 422}},
      {"amount as words",
       saleId,
       Json::array({Json{{"method", "cash"}, {"amount", "five"}}}),
       {"Enter valid numeric values.", 422}},
      {"negative amount", saleId, Json::array({pay("cash", -5)}), {"Enter a valid amount.", 422}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused([&] { return engine->receiveCreditPayment(c.saleId, c.payments); }, c.expected);
  }

  signInAsNew("cashier");
  expectRefused([&] { return engine->receiveCreditPayment(saleId, Json::array({pay("cash", 1)})); },
                Refusal{"You do not have permission for this action.", 403});
}

}  // namespace
}  // namespace qb::test
