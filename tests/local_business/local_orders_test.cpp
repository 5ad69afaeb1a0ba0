/*
 * Exercises the local engine's order paths (checkout, estimate creation, update and conversion)
 * against a stored JSON document that each test reads back through document() and can alter
 * through edit(). LocalOrdersTest seeds two catalogue products in SetUp, and every case builds
 * cart lines, sells or quotes them through the engine, and compares the returned order with what
 * was written to the document. Refusals are checked as exact message and status-code pairs, and
 * several tests also check that a refused call leaves stock, the draft or the whole document as it
 * was. Prices are compared after rounding to minor units, as the worked example shows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "local_engine_fixture.h"

namespace qb {
namespace {

using test::await;
using test::LocalEngineTest;
using test::Refusal;

// Each Refusal pairs the exact user-facing message with its status code; expectRefused compares
// both, so rewording an engine message breaks these tests.
const Refusal kNotFound{"Record not found.", 404};
const Refusal kAddProducts{"Add products and use a discount from 0 to 100%.", 422};
const Refusal kBadLine{"Invalid or duplicate order item.", 422};
const Refusal kPriceChanged{"A price changed. Refresh the order before continuing.", 409};
const Refusal kNumeric{"Enter valid numeric values.", 422};
const Refusal kAmount{"Enter a valid amount.", 422};
const Refusal kChooseMethod{"Choose a payment method and positive amount.", 422};
const Refusal kMustMatch{
    "Payments must match the total, or select credit with a customer and due date.", 422};
const Refusal kConverted{"Estimate already converted.", 409};

// Built per product because the stock message embeds the product name, e.g. "Not enough stock for
// Tinted Glass." with 409.
Refusal notEnoughStock(const char* name) {
  return {QStringLiteral("Not enough stock for %1.").arg(name), 409};
}

class LocalOrdersTest : public LocalEngineTest {
 protected:
  // Glass and putty are the first products added, so the sale and estimate expectations below rely
  // on their ids being 1 and 2 and on the first order drawing id 3.
  void SetUp() override {
    LocalEngineTest::SetUp();
    glass = addProduct("Clear Glass", 12.50, 100, {{"sku", "GL-01"}});
    putty = addProduct("Putty", 2.00, 100, {{"sku", "PT-01"}});
  }

  // The worked example: 3 × 12.50 less 10 % and 1 × 2.00, 5 % off the order: 33.96.
  std::vector<CartLine> exampleLines() const { return {line(glass, 3, 10), line(putty, 1)}; }

  // Reorders the arguments so tests pass payments before customer; engine->checkout takes the
  // customer ahead of the payments.
  QCoro::Task<Json> sell(std::vector<CartLine> lines, Json payments, bool credit = false,
                         QString customer = "", std::optional<QString> due = std::nullopt,
                         double discount = 0) {
    return engine->checkout(std::move(lines), std::move(customer), std::move(payments), credit,
                            std::move(due), discount);
  }

  // The fixed 5 is the order discount of the worked example, so every payment total built on this
  // helper must add up to 33.96.
  QCoro::Task<Json> sellExample(Json payments, bool credit = false, QString customer = "",
                                std::optional<QString> due = std::nullopt) {
    return sell(exampleLines(), std::move(payments), credit, std::move(customer), std::move(due),
                5);
  }

  // Indexes the stored products by id minus one, which holds only while products are added in
  // order and none are removed, as every test here does.
  int stockOf(const Product& product) {
    return document()["products"][std::stoi(product.id.toStdString()) - 1]["stock_quantity"]
        .get<int>();
  }

  Product glass;
  Product putty;
};

// ---------------------------------------------------------------------------------------
// The entries, priced in minor units.

TEST_F(LocalOrdersTest, TheWorkedExampleAsASaleAndAsAnEstimate) {
  // 3 × 12.50 = 37.50, less 10 % gives the 33.75 line total; the putty line stays at 2.00.
  const std::string items =
      R"("items":[{"product_id":1,"sku":"GL-01","product_name":"Clear Glass","quantity":3,)"
      R"("unit_price":12.5,"discount_percent":10.0,"line_total":33.75,"returned_quantity":0},)"
      R"({"product_id":2,"sku":"PT-01","product_name":"Putty","quantity":1,"unit_price":2.0,)"
      R"("discount_percent":0.0,"line_total":2.0,"returned_quantity":0}])";
  // 37.50 + 2.00 = 39.50 before discounts; 35.75 less 5 % is 33.9625, rounded to 33.96, so
  // discount_total is 39.50 − 33.96 = 5.54.
  const std::string head =
      R"("customer_name":"Walk-in customer","created_at":"2024-03-01T10:00:00.000",)"
      R"("order_discount_percent":5.0,"total":33.96,"discount_total":5.54,"item_count":4,)";

  const Json sale = await(sellExample(Json::array({pay("cash", 33.96)})));
  EXPECT_EQ(sale.dump(),
            R"({"id":3,"invoice_number":"LOCAL-000003","estimate_number":"EST-000003",)" + head +
                items +
                R"(,"status":"paid","invoice_viewed":false,"pdf_url":"local/sale/3",)"
                R"("amount_paid":33.96,"balance_due":0.0,"due_date":null,)"
                R"("payments":[{"payment_method":"cash","amount":33.96}]})");
  // The returned sale must equal the stored record field for field, not just in its totals.
  EXPECT_EQ(document()["sales"][0], sale);

  // A blank customer " " falls back to the walk-in name like the sale's empty one, which is why
  // both share the same head.
  const Json estimate = await(engine->createEstimate(exampleLines(), " ", 5));
  EXPECT_EQ(estimate.dump(),
            R"({"id":4,"invoice_number":"LOCAL-000004","estimate_number":"EST-000004",)" + head +
                items +
                R"(,"status":"draft","invoice_viewed":false,"pdf_url":"local/estimate/4"})");
  EXPECT_EQ(document()["estimates"][0], estimate);
}

// Numbers are zero-padded to six digits but never truncated: 42 becomes 000042, while the
// seven-digit 1234567 is kept whole.
TEST_F(LocalOrdersTest, NumbersArePaddedToSixDigitsFromTheCounter) {
  struct Case {
    qint64 nextId;
    const char* invoice;
    const char* estimate;
  };
  for (const Case& c :
       {Case{42, "LOCAL-000042", "EST-000042"}, Case{1234567, "LOCAL-1234567", "EST-1234567"}}) {
    SCOPED_TRACE(c.invoice);
    // Sets the counter directly so the next sale draws exactly this id; the counter must then
    // advance by one.
    edit([&](Json& document) { document["next_id"] = c.nextId; });
    const Json sale = await(sell({line(putty, 1)}, Json::array({pay("momo", 2)})));
    EXPECT_EQ(sale["id"], c.nextId);
    EXPECT_EQ(sale["invoice_number"], c.invoice);
    EXPECT_EQ(sale["estimate_number"], c.estimate);
    EXPECT_EQ(sale["pdf_url"], "local/sale/" + std::to_string(c.nextId));
    EXPECT_EQ(document()["next_id"], c.nextId + 1);
  }
}

TEST_F(LocalOrdersTest, CustomerIsTrimmedAndTheTimeComesFromTheClock) {
  // The stored time keeps milliseconds and is written without a zone suffix, e.g. 23:59:58.125.
  clock->set(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58, 125), Qt::UTC));
  const Json estimate = await(engine->createEstimate({line(putty, 2)}, "  Efua Mensah ", 0));
  EXPECT_EQ(estimate["customer_name"], "Efua Mensah");
  EXPECT_EQ(estimate["created_at"], "2024-12-31T23:59:58.125");
}

// ---------------------------------------------------------------------------------------
// Refused lines: nothing changes, not even the id counter.

TEST_F(LocalOrdersTest, LinesAreCheckedAgainstTheStoredCatalogue) {
  const Product few = addProduct("Tinted Glass", 30, 4);
  const Product pending = addProduct("Pending Glass", 30, 50, {{"count_pending", true}});
  const Product archived = addProduct("Old Glass", 30, 50, {{"archived", true}});
  Product unknown = putty;
  unknown.id = "999";
  Product cheaper = glass;
  cheaper.sellingPrice = 12.49;

  struct Case {
    const char* what;
    std::vector<CartLine> lines;
    double discount;
    Refusal sale;
    std::optional<Refusal> estimate;  // nothing: the estimate is accepted
  };
  // NaN checks that discounts which fail every comparison are still refused rather than slipping
  // past a range check.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"no lines", {}, 0, kAddProducts, kAddProducts},
      {"an order discount above 100", {line(putty, 1)}, 100.5, kAddProducts, kAddProducts},
      {"a negative order discount", {line(putty, 1)}, -1, kAddProducts, kAddProducts},
      {"an order discount that is not a number", {line(putty, 1)}, nan, kAddProducts, kAddProducts},
      {"an unknown product", {line(putty, 1), line(unknown, 1)}, 0, kNotFound, kNotFound},
      {"two lines of one product", {line(putty, 1), line(putty, 2)}, 0, kBadLine, kBadLine},
      {"an archived product", {line(archived, 1)}, 0, kBadLine, kBadLine},
      {"a quantity of 0", {line(putty, 0)}, 0, kBadLine, kBadLine},
      {"a quantity above 100,000,000", {line(putty, 100'000'001)}, 0, kBadLine, kBadLine},
      {"a line discount above 100", {line(putty, 1, 101)}, 0, kBadLine, kBadLine},
      {"a line discount that is not a number", {line(putty, 1, nan)}, 0, kBadLine, kBadLine},
      {"more than the stock", {line(few, 5)}, 0, notEnoughStock("Tinted Glass"), std::nullopt},
      {"a count still pending",
       {line(pending, 1)},
       0,
       notEnoughStock("Pending Glass"),
       std::nullopt},
      {"a price changed meanwhile", {line(cheaper, 1)}, 0, kPriceChanged, kPriceChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The single cash payment of 1 never matters, because each case must be refused on its lines
    // before payments are weighed.
    expectRefused(
        [&] { return sell(c.lines, Json::array({pay("cash", 1)}), 0, "", {}, c.discount); },
        c.sale);
    // Stock shortages and pending counts refuse only sales; an estimate for the same lines is
    // still stored as a draft.
    if (c.estimate) {
      expectRefused([&] { return engine->createEstimate(c.lines, "", c.discount); }, *c.estimate);
    } else {
      EXPECT_EQ(await(engine->createEstimate(c.lines, "", c.discount))["status"], "draft");
    }
  }
}

// 12.504 differs from the stored 12.50 by 0.4 of a minor unit, so it rounds to the same price and
// the stored 12.50 is charged.
TEST_F(LocalOrdersTest, APriceDifferenceBelowHalfAMinorUnitIsNoChange) {
  Product seen = glass;
  seen.sellingPrice = 12.504;
  const Json sale = await(sell({line(seen, 1)}, Json::array({pay("cash", 12.5)})));
  EXPECT_EQ(sale["total"], 12.5);
}

TEST_F(LocalOrdersTest, AnOrderWhoseValueOverflowsSixtyFourBitsIsRefused) {
  // Ten lines of 100,000,000 units at 100,000,000 each: 10^19 minor units in all.
  std::vector<CartLine> lines;
  // Each product is added with zero stock, which an estimate does not check; 10 × 10^18 minor
  // units exceeds the signed 64-bit maximum of about 9.22 × 10^18.
  for (int i = 0; i < 10; ++i) {
    lines.push_back(
        line(addProduct(QStringLiteral("Costly %1").arg(i), 100'000'000, 0), 100'000'000));
  }
  expectRefused([&] { return engine->createEstimate(lines, "", 0); }, kAmount);
}

// Every amount stored with an order must be one the engine accepts as input, or the reports
// covering it fail: the value before discounts is bounded like any amount, even when a
// 100 % discount keeps the total at 0.
TEST_F(LocalOrdersTest, AnOrderWorthMoreThanTheAmountLimitIsRefused) {
  // 1,500,000 × 100 = 150,000,000 before discounts, above the 100,000,000 amount limit even though
  // a 100 % discount brings the total to 0.
  const Product hundred = addProduct("Hundred", 100, 2'000'000);
  const Product top = addProduct("Top", 100'000'000, 10);
  const Product cent = addProduct("Cent", 0.01, 10);
  // Snapshot of the whole document, so the three refusals must leave every field unchanged,
  // including next_id.
  const Json before = document();
  expectRefused(
      [&] { return sell({line(hundred, 1'500'000, 100)}, Json::array(), false, "", {}, 0); },
      kAmount);
  expectRefused([&] { return engine->createEstimate({line(hundred, 1'500'000)}, "", 100); },
                kAmount);
  expectRefused(
      [&] {
        // 100,000,000 + 0.01 overshoots the limit by a single minor unit.
        return engine->createEstimate({line(top, 1), line(cent, 1)}, "", 0);
      },
      kAmount);
  EXPECT_EQ(document(), before);
  // Exactly 100,000,000 is accepted, so the limit is inclusive.
  EXPECT_EQ(await(engine->createEstimate({line(top, 1)}, "", 100))["discount_total"], 1e8);
}

// ---------------------------------------------------------------------------------------
// Payments.

TEST_F(LocalOrdersTest, PaymentsDecideBetweenPaidAndCredit) {
  // Each case sells the 33.96 example; amount_paid is the sum of payments and balance_due is what
  // remains of the total.
  struct Case {
    const char* what;
    Json payments;
    bool credit;
    const char* status;
    double paid;
    double balance;
  };
  const std::vector<Case> cases = {
      {"cash and Mobile Money together", Json::array({pay("cash", 10), pay("momo", 23.96)}), false,
       "paid", 33.96, 0},
      {"part payment on credit", Json::array({pay("cash", 10)}), true, "credit", 10, 23.96},
      {"nothing paid on credit", Json::array(), true, "credit", 0, 33.96},
      {"credit paid in full", Json::array({pay("card", 33.96)}), true, "paid", 33.96, 0},
      {"the other method key and a text amount",
       Json::array({{{"method", "bank_transfer"}, {"amount", " 33.96"}}}), false, "paid", 33.96, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json sale = await(sellExample(c.payments, c.credit, "Efua Mensah", "2024-04-01"));
    EXPECT_EQ(sale["status"], c.status);
    EXPECT_EQ(sale["amount_paid"], c.paid);
    EXPECT_EQ(sale["balance_due"], c.balance);
    EXPECT_EQ(sale["due_date"], "2024-04-01");
    EXPECT_EQ(sale["payments"], c.payments);
    EXPECT_EQ(sale["customer_name"], "Efua Mensah");
  }
}

TEST_F(LocalOrdersTest, PaymentsThatDoNotAddUpAreRefused) {
  struct Case {
    const char* what;
    Json payments;
    bool credit;
    QString customer;
    std::optional<QString> due;
    Refusal expected;
  };
  // Every case keeps a customer and due date except where it tests their absence, so the refusal
  // comes only from the condition named.
  const QString efua = "Efua Mensah";
  // A full timestamp counts as a date, unlike "next week".
  const QString due = "2024-04-01T00:00:00Z";
  const std::vector<Case> cases = {
      {"short without credit", Json::array({pay("cash", 10)}), false, efua, due, kMustMatch},
      {"credit without a customer", Json::array({pay("cash", 10)}), true, "  ", due, kMustMatch},
      {"credit without a due date", Json::array({pay("cash", 10)}), true, efua, std::nullopt,
       kMustMatch},
      {"credit with a due date that is no date", Json::array({pay("cash", 10)}), true, efua,
       "next week", kMustMatch},
      {"overpaid on credit", Json::array({pay("cash", 40)}), true, efua, due, kMustMatch},
      {"a payment of 0", Json::array({pay("cash", 33.96), pay("momo", 0)}), false, efua, due,
       kChooseMethod},
      {"a cheque", Json::array({pay("cheque", 33.96)}), false, efua, due, kChooseMethod},
      {"no method", Json::array({{{"amount", 33.96}}}), false, efua, due, kChooseMethod},
      {"\"method\" wins over \"payment_method\"",
       Json::array({{{"method", "cheque"}, {"payment_method", "cash"}, {"amount", 33.96}}}), false,
       efua, due, kChooseMethod},
      {"an amount that is text", Json::array({{{"method", "cash"}, {"amount", "abc"}}}), false,
       efua, due, kNumeric},
      {"a missing amount", Json::array({{{"method", "cash"}}}), false, efua, due, kNumeric},
      {"a negative amount", Json::array({pay("cash", -5)}), false, efua, due, kAmount},
      {"an amount above 100,000,000", Json::array({pay("cash", 1e9)}), false, efua, due, kAmount},
      {"payments that are not a list", Json{{"cash", 33.96}}, false, efua, due, kChooseMethod},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused([&] { return sellExample(c.payments, c.credit, c.customer, c.due); }, c.expected);
  }
}

TEST_F(LocalOrdersTest, CashHandedOverAboveTheTotalIsRecordedWithItsChange) {
  // 40.00 handed over for the 33.96 example, 10.00 of it on Mobile Money: 23.96 cash kept.
  Json handed = pay("cash", 23.96);
  // Tendered 40 against 23.96 kept in cash gives 16.04 change; the stored payment drops the
  // tendered field, as the payments check below shows.
  handed["tendered"] = 40;
  const Json sale = await(sellExample(Json::array({pay("momo", 10), handed})));
  EXPECT_EQ(sale["status"], "paid");
  EXPECT_EQ(sale["amount_paid"], 33.96);
  EXPECT_EQ(sale["balance_due"], 0.0);
  EXPECT_EQ(sale["payments"], Json::array({pay("momo", 10), pay("cash", 23.96)}));
  EXPECT_EQ(sale["cash_tendered"], 40.0);
  EXPECT_EQ(sale["change_given"], 16.04);
  EXPECT_EQ(document()["sales"].back(), sale);
  // Sales without change carry neither field, as before.
  EXPECT_FALSE(await(sellExample(Json::array({pay("cash", 33.96)}))).contains("cash_tendered"));

  // One message covers every misuse of tendered: on a non-cash method, below the amount kept, or
  // on a credit sale.
  const Refusal refused{
      "Cash handed over must cover the cash payment; change is given only on a sale paid in "
      "full.",
      422};
  struct Case {
    const char* what;
    Json payment;
    bool credit;
  };
  const std::vector<Case> cases = {
      {"Mobile Money over the total",
       {{"payment_method", "momo"}, {"amount", 33.96}, {"tendered", 40}},
       false},
      {"less handed over than kept",
       {{"payment_method", "cash"}, {"amount", 33.96}, {"tendered", 30}},
       false},
      {"change on a credit sale",
       {{"payment_method", "cash"}, {"amount", 10}, {"tendered", 20}},
       true},
  };
  // Taken before the refusals so the final check proves none of them deducted glass stock.
  const int stock = stockOf(glass);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused(
        [&] {
          return sellExample(Json::array({c.payment}), c.credit, "Efua Mensah", "2024-04-01");
        },
        refused);
  }
  EXPECT_EQ(stockOf(glass), stock);
}

// ---------------------------------------------------------------------------------------
// Stock and the cart draft.

TEST_F(LocalOrdersTest, OnlySalesDeductStock) {
  // An estimate reserves nothing: stock stays at 100 until the same lines are sold.
  await(engine->createEstimate(exampleLines(), "", 5));
  EXPECT_EQ(stockOf(glass), 100);
  EXPECT_EQ(stockOf(putty), 100);

  await(sellExample(Json::array({pay("cash", 33.96)})));
  EXPECT_EQ(stockOf(glass), 97);
  EXPECT_EQ(stockOf(putty), 99);
}

// The draft is written again before each step because a sale or a new estimate resets it to an
// empty object, while an update leaves it unchanged.
TEST_F(LocalOrdersTest, ASaleOrANewEstimateEmptiesTheDraftAndAnUpdateKeepsIt) {
  const Json draft = {{"lines", Json::array({{{"product_id", 1}, {"quantity", 3}}})}};
  await(engine->localWriteDraft(draft));
  await(sell({line(putty, 1)}, Json::array({pay("cash", 2)})));
  EXPECT_EQ(document()["draft"], Json::object());

  await(engine->localWriteDraft(draft));
  const Json estimate = await(engine->createEstimate({line(putty, 1)}, "", 0));
  EXPECT_EQ(document()["draft"], Json::object());

  await(engine->localWriteDraft(draft));
  await(engine->updateEstimate(estimate["id"].get<int>(), "", {line(putty, 2)}, 0));
  EXPECT_EQ(document()["draft"], draft);
}

TEST_F(LocalOrdersTest, ACashierMaySellAndQuote) {
  // Switches the signed-in role so both order paths are checked for a cashier.
  signInAsNew("cashier");
  EXPECT_EQ(await(sell({line(putty, 1)}, Json::array({pay("cash", 2)})))["status"], "paid");
  EXPECT_EQ(await(engine->createEstimate({line(putty, 1)}, "", 0))["status"], "draft");
}

// ---------------------------------------------------------------------------------------
// Estimates: updating and converting.

TEST_F(LocalOrdersTest, UpdatingAnEstimateKeepsItsIdentityAndAdvancesTheCounter) {
  // The estimate draws id 3 from the counter, since the two seeded products took ids 1 and 2.
  const Json created = await(engine->createEstimate({line(glass, 1)}, "Efua", 0));
  ASSERT_EQ(created["id"], 3);
  // One hour on, so the update's created_at moves from 10:00 to 11:00.
  clock->advance(3600);

  // 2 × 12.50 + 1 × 2.00 at 50 % is 26.00, less the 10 % order discount gives 23.4.
  const Json updated =
      await(engine->updateEstimate(3, " Kwame ", {line(glass, 2), line(putty, 1, 50)}, 10));
  EXPECT_EQ(updated["id"], 3);
  EXPECT_EQ(updated["estimate_number"], "EST-000003");
  // The update keeps id 3 and its estimate number but draws id 4 from the counter for a new
  // invoice number, leaving next_id at 5.
  EXPECT_EQ(updated["invoice_number"], "LOCAL-000004");
  EXPECT_EQ(updated["pdf_url"], "local/estimate/3");
  EXPECT_EQ(updated["customer_name"], "Kwame");
  EXPECT_EQ(updated["created_at"], "2024-03-01T11:00:00.000");
  EXPECT_EQ(updated["total"], 23.4);  // (2500 + 100) × 0.9
  EXPECT_EQ(updated["status"], "draft");

  const Json stored = document();
  ASSERT_EQ(stored["estimates"].size(), 1u);
  EXPECT_EQ(stored["estimates"][0], updated);
  EXPECT_EQ(stored["next_id"], 5);
  // The next sale's number skips the id the update drew.
  EXPECT_EQ(await(sell({line(putty, 1)}, Json::array({pay("cash", 2)})))["invoice_number"],
            "LOCAL-000005");
}

TEST_F(LocalOrdersTest, ConvertingSellsAtTodaysPricesOnce) {
  const Json estimate = await(engine->createEstimate({line(glass, 2, 10)}, "Efua", 5));
  const int id = estimate["id"].get<int>();
  // Raising the catalogue price to 15 after quoting shows conversion reprices from the stored
  // product rather than the estimate's 12.50.
  await(engine->updateProduct(glass, glass.stockQuantity, glass.category, glass.name, 15));

  // 2 × 15.00 less 10 % = 27.00, less 5 % = 25.65.
  const Json sale = await(engine->convertEstimate(id, Json::array({pay("momo", 25.65)})));
  EXPECT_EQ(sale["total"], 25.65);
  EXPECT_EQ(sale["items"][0]["unit_price"], 15.0);
  EXPECT_EQ(sale["customer_name"], "Efua");
  EXPECT_EQ(sale["order_discount_percent"], 5.0);
  EXPECT_EQ(sale["status"], "paid");
  EXPECT_EQ(stockOf(glass), 98);

  // Conversion marks the estimate converted and links it to the sale by sale_id; afterwards both
  // converting and updating it are refused.
  const Json stored = document()["estimates"][0];
  EXPECT_EQ(stored["status"], "converted");
  EXPECT_EQ(stored["sale_id"], sale["id"]);
  EXPECT_EQ(document()["sales"][0], sale);

  expectRefused([&] { return engine->convertEstimate(id, Json::array({pay("momo", 25.65)})); },
                kConverted);
  expectRefused([&] { return engine->updateEstimate(id, "", {line(putty, 1)}, 0); }, kConverted);
  expectRefused([&] { return engine->convertEstimate(999, Json::array()); }, kNotFound);
}

TEST_F(LocalOrdersTest, ConvertingTakesTheGivenLinesCustomerDiscountAndCredit) {
  const Json estimate = await(engine->createEstimate({line(glass, 2)}, "Efua", 5));
  // Each option set here overrides the estimate's own lines, discount, customer and credit; an
  // empty payment list is allowed only because creditSale is true.
  ConvertEstimateOptions options;
  options.lines = std::vector<CartLine>{line(putty, 3)};
  options.discount = 0;
  options.customer = "Kwame Boateng";
  options.creditSale = true;
  options.dueDate = "2024-04-15";
  const Json sale =
      await(engine->convertEstimate(estimate["id"].get<int>(), Json::array(), options));
  EXPECT_EQ(sale["customer_name"], "Kwame Boateng");
  EXPECT_EQ(sale["total"], 6.0);
  EXPECT_EQ(sale["status"], "credit");
  EXPECT_EQ(sale["balance_due"], 6.0);
  EXPECT_EQ(sale["due_date"], "2024-04-15");
  EXPECT_EQ(stockOf(putty), 97);
  // Glass stock is untouched because the replacement lines held only putty: 3 deducted from 100.
  EXPECT_EQ(stockOf(glass), 100);
}

TEST_F(LocalOrdersTest, AConversionRefusedForStockLeavesTheEstimateOpen) {
  const Json estimate = await(engine->createEstimate({line(glass, 100)}, "Efua", 0));
  // Stock is cut to 99 after quoting 100 units, so converting must fail on stock while the
  // estimate stays a draft.
  edit([](Json& document) { document["products"][0]["stock_quantity"] = 99; });
  expectRefused(
      [&] {
        return engine->convertEstimate(estimate["id"].get<int>(), Json::array({pay("cash", 1250)}));
      },
      notEnoughStock("Clear Glass"));
  EXPECT_EQ(document()["estimates"][0]["status"], "draft");
}

}  // namespace
}  // namespace qb
