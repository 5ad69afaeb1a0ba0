// A product's stock history: every action that changes a quantity tells exactly one movement,
// a refused one none, and the movements add up to the quantity in stock.
#include <functional>
#include <numeric>

#include "local_engine_fixture.h"

namespace qb::test {
namespace {

class StockHistoryTest : public LocalEngineTest {
 protected:
  // The whole history, newest first.
  std::vector<StockMovement> history(const Product& product) {
    // Reads from offset 0 with a page size of 200, so the check below, that the total equals the
    // rows returned, holds only while a product has at most 200 movements.
    const StockHistoryPage page = await(engine->stockHistory(product.id, 0, 200));
    // An EXPECT rather than an ASSERT, so a short page is reported but its movements are still
    // returned to the caller.
    EXPECT_EQ(page.total, static_cast<int>(page.movements.size()));
    return page.movements;
  }

  // Returns the sale's JSON, whose "id" and "invoice_number" later steps use to return goods and
  // to match the movement's reference.
  Json sell(const Product& product, int quantity) {
    // Reads the product again so the price is the stored one and not a stale copy. For a Pane
    // priced at 10, selling 3 pays exactly 30 in cash.
    const Product current = productNamed(product.name);
    const double total = current.sellingPrice * quantity;
    return await(engine->checkout({line(current, quantity)}, {}, Json::array({pay("cash", total)}),
                                  false, std::nullopt, 0));
  }
};

TEST_F(StockHistoryTest, EachActionTellsOneMovementAndARefusedOneNone) {
  clock->set(QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
  const Product pane = addProduct("Pane", 10, 20);
  Json sale;
  // The expected reference is a function and not a value because a sale's invoice number exists
  // only after act has run.
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* kind;
    qint64 change;
    std::function<QString()> reference;
  };
  // Traced from an opening stock of 20: the sale takes 3 (17), the return adds 1 (18), the edit
  // sets 25 (+7), the count finds 22 (-3), and the estimate sells 2 (20). The cash payment of 20
  // equals 2 units at the price of 10.
  const Step steps[] = {
      {"a sale", [&] { sale = sell(pane, 3); }, "sale", -3,
       [&] { return QString::fromStdString(sale["invoice_number"].get<std::string>()); }},
      {"a return",
       [&] {
         // Takes back 1 of the 3 units sold, so the movement's reference is that sale's invoice
         // number.
         await(engine->returnSale(
             sale["id"].get<int>(),
             Json::array({{{"product_id", pane.id.toLongLong()}, {"quantity", 1}}})));
       },
       "return", 1,
       [&] { return QString::fromStdString(sale["invoice_number"].get<std::string>()); }},
      {"an edit",
       [&] {
         // The product is read fresh, so the edit starts from the 18 now in stock rather than the
         // 20 of the first copy, which gives the expected +7.
         const Product shown = productNamed("Pane");
         await(engine->updateProduct(shown, 25, shown.category, shown.name, shown.sellingPrice));
       },
       "edit", 7, [] { return QString(); }},
      {"a count",
       [&] {
         // A count of 22 against 25 in stock records -3, the difference and not the counted
         // figure.
         await(engine->countStock({{pane.id, 22}}));
       },
       "count", -3, [] { return QString(); }},
      {"an estimate sold",
       [&] {
         const Product current = productNamed("Pane");
         const Json estimate = await(engine->createEstimate({line(current, 2)}, {}, 0));
         // The sale is overwritten here, so this step's reference and the refused return below
         // both use the converted sale of 2 units.
         sale = await(
             engine->convertEstimate(estimate["id"].get<int>(), Json::array({pay("cash", 20)})));
       },
       "estimate conversion", -2,
       [&] { return QString::fromStdString(sale["invoice_number"].get<std::string>()); }},
  };

  // Adding the product already recorded one movement, its opening stock, which is the base that
  // each step adds exactly one movement to.
  std::size_t told = history(pane).size();
  ASSERT_EQ(told, 1u) << "the opening stock";
  int minute = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step gets its own minute (10:01 to 10:05), so the newest movement's time can be matched
    // to the clock exactly.
    clock->set(QDateTime(QDate(2024, 3, 1), QTime(10, ++minute), Qt::UTC));
    step.act();
    const std::vector<StockMovement> movements = history(pane);
    // An ASSERT, so a missing movement stops the step before front() would check an older movement
    // instead.
    ASSERT_EQ(movements.size(), told + 1);
    told = movements.size();
    // The history is newest first, so front() is the movement that this step just recorded.
    const StockMovement& newest = movements.front();
    EXPECT_EQ(newest.kind, step.kind);
    EXPECT_EQ(newest.change, step.change);
    EXPECT_EQ(newest.after, productNamed("Pane").stockQuantity);
    EXPECT_EQ(newest.at, clock->nowUtc());
    EXPECT_EQ(newest.reference, step.reference());
  }
  // Index 1 is the second newest movement after all five steps: the count, since the estimate sale
  // came after it.
  EXPECT_EQ(history(pane)[1].user, "Ama Owner") << "the count was made by the owner";

  // Refused: a sale beyond the stock, a return of more than was sold, a negative count, a
  // count naming one product twice, an edit taking another product's name.
  addProduct("Putty", 3, 5);
  // Each refused action is a coroutine factory, so refusalOf can start it itself; its status must
  // differ from -1 for the action to count as refused.
  const std::function<QCoro::Task<void>()> refused[] = {
      [&]() -> QCoro::Task<void> {
        // 500 units is far beyond the 20 in stock.
        const Product current = productNamed("Pane");
        // Built before it is awaited: GCC 12 destroys temporaries of a co_await twice.
        auto selling = engine->checkout({line(current, 500)}, {}, Json::array({pay("cash", 5000)}),
                                        false, std::nullopt, 0);
        co_await std::move(selling);
      },
      [&]() -> QCoro::Task<void> {
        // The sale here is the converted estimate of 2 units, so returning 9 exceeds what was
        // sold.
        auto returning = engine->returnSale(
            sale["id"].get<int>(),
            Json::array({{{"product_id", pane.id.toLongLong()}, {"quantity", 9}}}));
        co_await std::move(returning);
      },
      [&]() -> QCoro::Task<void> {
        auto counting = engine->countStock({{pane.id, -1}});
        co_await std::move(counting);
      },
      [&]() -> QCoro::Task<void> {
        // The same product appears twice with different counts.
        auto counting = engine->countStock({{pane.id, 4}, {pane.id, 5}});
        co_await std::move(counting);
      },
      [&]() -> QCoro::Task<void> {
        const Product current = productNamed("Pane");
        auto editing = engine->updateProduct(current, 3, current.category, "putty", 10);
        co_await std::move(editing);
      },
  };
  // After every refusal the number of movements must still equal told, so a refused action records
  // nothing.
  for (const auto& start : refused) {
    EXPECT_NE(refusalOf(start).status, -1);
    EXPECT_EQ(history(pane).size(), told);
  }
}

TEST_F(StockHistoryTest, TheMovementsAddUpToTheQuantityInStock) {
  const Product pane = addProduct("Pane", 10, 40);
  // Starts at zero stock with a pending count. The expected kinds at the end show that this
  // records no opening movement.
  const Product putty = addProduct("Putty", 3, 0, {{"count_pending", true}});
  const Json sale = sell(pane, 4);
  await(engine->returnSale(sale["id"].get<int>(),
                           Json::array({{{"product_id", pane.id.toLongLong()}, {"quantity", 2}}})));
  // Putty's pending count of 12 is recorded as its "count" movement. Pane keeps 38 here: 40, less
  // 4 sold, plus 2 returned.
  await(engine->resolvePendingStock(12));  // the pending-count flow: a count for the putty
  // Pane goes from 38 to 31, a -7 movement. Putty already holds 12, so no movement is recorded for
  // it.
  await(engine->countStock({{pane.id, 31}, {putty.id, 12}}));  // the putty's count is unchanged
  // Gives the putty sale a later time than its count, which the newest-first order of kinds
  // checked below relies on.
  clock->set(clock->nowUtc().addSecs(60));
  sell(putty, 5);

  for (const Product& product : {pane, putty}) {
    SCOPED_TRACE(product.name.toStdString());
    const std::vector<StockMovement> movements = history(product);
    // For Pane: 40 - 4 + 2 - 7 = 31. For Putty: 12 - 5 = 7. Each sum must match the stock now
    // held.
    const qint64 sum = std::accumulate(
        movements.begin(), movements.end(), qint64{0},
        [](qint64 total, const StockMovement& movement) { return total + movement.change; });
    EXPECT_EQ(sum, productNamed(product.name).stockQuantity);
    // Each quantity after is the one after the movement before it plus its change.
    for (std::size_t i = 0; i + 1 < movements.size(); ++i) {
      // The list is newest first, so i + 1 is the movement before i. For example, the count's
      // after of 31 equals the return's 38 plus -7.
      EXPECT_EQ(movements[i].after, movements[i + 1].after + movements[i].change);
    }
  }
  std::vector<QString> kinds;
  for (const StockMovement& movement : history(putty)) kinds.push_back(movement.kind);
  EXPECT_EQ(kinds, (std::vector<QString>{"sale", "count"}));
}

// A document from before stock history: no adjustments and returns that name no units. The
// sales still tell their movements, and a return counts once, at its date.
TEST_F(StockHistoryTest, AnOlderDocumentReadsAsHavingNoRecordedAdjustments) {
  const Product pane = addProduct("Pane", 10, 40);
  clock->set(QDateTime(QDate(2024, 3, 2), QTime(9, 0), Qt::UTC));
  const Json sale = sell(pane, 4);
  clock->set(QDateTime(QDate(2024, 3, 3), QTime(9, 0), Qt::UTC));
  await(engine->returnSale(sale["id"].get<int>(),
                           Json::array({{{"product_id", pane.id.toLongLong()}, {"quantity", 1}}})));
  // Rewrites the stored document directly, removing the stock adjustments and the units of every
  // refund of the first sale, as an older document would lack them.
  edit([](Json& document) {
    document.erase("stock_adjustments");
    for (Json& refund : document["sales"][0]["refunds"]) refund.erase("units");
  });
  const std::vector<StockMovement> movements = history(pane);
  // The opening stock movement goes with the erased adjustments, leaving only the sale and the
  // return.
  ASSERT_EQ(movements.size(), 2u);
  EXPECT_EQ(movements[0].kind, "return");
  EXPECT_EQ(movements[0].change, 1);
  // The clock still reads the return's day, so the return is dated when it was made.
  EXPECT_EQ(movements[0].at, clock->nowUtc());
  // 40 - 4 sold + 1 returned = 37, and the sale left 36.
  EXPECT_EQ(movements[0].after, 37);
  EXPECT_EQ(movements[1].kind, "sale");
  EXPECT_EQ(movements[1].after, 36);
}

// An import tells one movement per product stocked, naming the import.
TEST_F(StockHistoryTest, AnImportTellsWhereTheStockCameFrom) {
  // A single create row that stocks 60 units of a new product.
  Json rows = Json::array({{{"action", "create"},
                            {"name", "Hinge"},
                            {"category", "Fittings"},
                            {"selling_price", 4},
                            {"stock_quantity", 60},
                            {"stock_capacity", 100}}});
  // The import's identifier is what the movement must carry as its reference.
  await(engine->commitImport(QStringLiteral("import-7"), rows));
  const std::vector<StockMovement> movements = history(productNamed("Hinge"));
  ASSERT_EQ(movements.size(), 1u);
  EXPECT_EQ(movements[0].kind, "import");
  EXPECT_EQ(movements[0].change, 60);
  EXPECT_EQ(movements[0].reference, "import-7");
}

}  // namespace
}  // namespace qb::test
