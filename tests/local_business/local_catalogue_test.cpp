/*
 * Tests the product catalogue of the local engine: creating products with their validation and
 * normalising, listing active and archived products, updating a product against the copy the
 * caller's screen showed, archiving and restoring several at once, and settling pending stock
 * counts. Each test runs on LocalEngineTest's engine, adds products with addProduct or changes the
 * stored document directly with edit, then reads the document back to check exactly what was
 * written. Refusals are compared as message and status pairs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <limits>

#include "local_engine_fixture.h"

namespace qb {
namespace {

using test::await;
using test::LocalEngineTest;
using test::Refusal;

const Refusal kNotFound{"Record not found.", 404};
const Refusal kNameAndCategory{"Enter a product name and category.", 422};
const Refusal kNumeric{"Enter valid numeric values.", 422};
const Refusal kAmount{"Enter a valid amount.", 422};
const Refusal kStock{"Stock must be a whole number at least zero; capacity must be positive.", 422};
// Status 409, and the message names archived items because archived products still block a name or
// SKU.
const Refusal kExists{
    "This product name or SKU already exists, including archived items. Edit or restore the "
    "existing product.",
    409};

using LocalCatalogueTest = LocalEngineTest;

// Looks a product up by its stored name, which is the normalised form; gives a null Json when none
// matches.
Json storedProduct(const Json& document, const QString& name) {
  for (const Json& entry : document["products"]) {
    if (entry["name"] == name.toStdString()) return entry;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// createProduct and its validation.

TEST_F(LocalCatalogueTest, CreateStoresTheValidatedEntry) {
  edit([](Json& document) { document["next_id"] = 7; });
  // The SKU and category are trimmed, the name loses only its outer blanks, 12.345 is stored as
  // 12.35, the stock 5.0 as the whole number 5, and count_pending given as 1 is stored false. Cost
  // 0.0 and capacity 100 are filled in. dump() makes key order and number formatting part of the
  // check.
  await(engine->createProduct(Json{{"sku", "  GL-01 "},
                                   {"name", "  Clear   Glass "},
                                   {"category", " Glass "},
                                   {"selling_price", 12.345},
                                   {"stock_quantity", 5.0},
                                   {"count_pending", 1},
                                   {"archived", false}}));
  const Json stored = document();
  ASSERT_EQ(stored["products"].size(), 1u);
  EXPECT_EQ(stored["products"][0].dump(),
            R"({"id":7,"name":"Clear   Glass","sku":"GL-01","category":"Glass",)"
            R"("selling_price":12.35,"cost_price":0.0,"stock_quantity":5,"stock_capacity":100,)"
            R"("count_pending":false,"archived":false})");
  EXPECT_EQ(stored["next_id"], 8);
}

TEST_F(LocalCatalogueTest, NumbersMayArriveAsTextAndPricesRoundToTheHundredth) {
  // Numbers given as text are trimmed and parsed: " 9.999 " becomes 10.0 after rounding to the
  // hundredth and "1e2" becomes the whole number 100.
  await(engine->createProduct(Json{{"name", "Putty"},
                                   {"category", "Sealants"},
                                   {"selling_price", " 9.999 "},
                                   {"cost_price", "2.5"},
                                   {"stock_quantity", "1e2"},
                                   {"stock_capacity", 250},
                                   {"count_pending", true}}));
  const Json entry = storedProduct(document(), "Putty");
  EXPECT_EQ(entry["selling_price"].dump(), "10.0");
  EXPECT_EQ(entry["cost_price"].dump(), "2.5");
  EXPECT_EQ(entry["stock_quantity"].dump(), "100");
  EXPECT_EQ(entry["stock_capacity"].dump(), "250");
  EXPECT_EQ(entry["count_pending"], true);
}

TEST_F(LocalCatalogueTest, GeneratedSkusAreRandomAndUpperCase) {
  // A blank SKU is treated like a missing one, so both products get a generated SKU: ITEM-
  // followed by ten upper-case hexadecimal digits, different each time.
  await(engine->createProduct(Json{{"name", "One"}, {"category", "Glass"}, {"sku", "  "}}));
  await(engine->createProduct(Json{{"name", "Two"}, {"category", "Glass"}}));
  const Json products = document()["products"];
  const QRegularExpression generated("^ITEM-[0-9A-F]{10}$");
  for (const Json& entry : products) {
    EXPECT_TRUE(generated.match(QString::fromStdString(entry["sku"])).hasMatch()) << entry["sku"];
  }
  EXPECT_NE(products[0]["sku"], products[1]["sku"]);
}

TEST_F(LocalCatalogueTest, CreateRefusesInvalidProducts) {
  addProduct("Clear Glass", 10, 5, {{"sku", "GL-01"}});
  // The archived product still blocks its name and SKU in the cases below.
  addProduct("Frosted Glass", 10, 5, {{"sku", "GL-02"}, {"archived", true}});

  struct Case {
    const char* what;
    Json changes;
    Refusal expected;
  };
  // Text that does not parse, booleans and "1e999", which overflows to infinity, are refused as
  // not numeric before any range rule; "five" as stock gets the numeric refusal, not the stock
  // one. The name collision ignores case and collapses runs of blanks, and the SKU check ignores
  // case.
  const std::vector<Case> cases = {
      {"no name", {{"name", nullptr}}, kNameAndCategory},
      {"a blank category", {{"category", "  "}}, kNameAndCategory},
      {"a name of 191 characters", {{"name", std::string(191, 'n')}}, kNameAndCategory},
      {"a price that is not a number", {{"selling_price", "12,50"}}, kNumeric},
      {"a price that is true", {{"selling_price", true}}, kNumeric},
      {"an infinite price", {{"selling_price", "1e999"}}, kNumeric},
      {"a negative price", {{"selling_price", -1}}, kAmount},
      {"a price above 100,000,000", {{"selling_price", 100'000'001}}, kAmount},
      {"a negative cost", {{"cost_price", "-0.01"}}, kAmount},
      {"a fractional stock", {{"stock_quantity", 2.5}}, kStock},
      {"a negative stock", {{"stock_quantity", -1}}, kStock},
      {"a stock above 100,000,000", {{"stock_quantity", "1e9"}}, kStock},
      {"a capacity of 0", {{"stock_capacity", 0}}, kStock},
      {"a stock that is text", {{"stock_quantity", "five"}}, kNumeric},
      {"an archived product's name in other case and spacing",
       {{"name", "  FROSTED    glass "}},
       kExists},
      {"an existing SKU in lower case", {{"sku", "gl-01"}}, kExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A valid body; each case changes or, with null, removes one field of it.
    Json body = {{"sku", "NEW-1"},
                 {"name", "Tinted Glass"},
                 {"category", "Glass"},
                 {"selling_price", 10},
                 {"stock_quantity", 1}};
    for (auto& [key, value] : c.changes.items()) {
      if (value.is_null()) {
        body.erase(key);
      } else {
        body[key] = value;
      }
    }
    expectRefused([&] { return engine->createProduct(body); }, c.expected);
  }
  // The limits themselves are accepted.
  await(engine->createProduct(Json{{"name", std::string(190, 'n')},
                                   {"category", "Glass"},
                                   {"selling_price", 100'000'000},
                                   {"stock_quantity", 100'000'000},
                                   {"stock_capacity", 100'000'000}}));
  // 190 characters and 100,000,000 for price, stock and capacity are inclusive limits and are
  // accepted.
  EXPECT_FALSE(storedProduct(document(), QString(190, 'n')).is_null());
}

// ---------------------------------------------------------------------------------------
// Listing.

TEST_F(LocalCatalogueTest, ListsSeparateActiveAndArchivedProducts) {
  const Product clear = addProduct("Clear Glass", 12.5, 5);
  const Product frosted = addProduct("Frosted Glass", 10, 5, {{"archived", true}});
  const Product putty = addProduct("Putty", 3, 40);

  // Active products come back in the order they were added, each equal to what addProduct
  // returned.
  const std::vector<Product> active = await(engine->products());
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0], clear);
  EXPECT_EQ(active[1], putty);
  EXPECT_EQ(active[0].sellingPrice, 12.5);

  const std::vector<Product> archived = await(engine->archivedProducts());
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived[0].name, "Frosted Glass");

  // productAvailability also finds an archived product; an unknown id is refused as not found.
  EXPECT_EQ(await(engine->productAvailability(frosted.id)).name, "Frosted Glass");
  expectRefused([&] { return engine->productAvailability("404"); }, kNotFound);
}

// ---------------------------------------------------------------------------------------
// updateProduct: compared against the caller's copy.

TEST_F(LocalCatalogueTest, EditingOnlyTheNameKeepsAPendingCount) {
  const Product pending = addProduct("Clear Glass", 10, 0, {{"count_pending", true}});
  // Same stock as shown and only the name changed: the pending flag stays set.
  await(engine->updateProduct(pending, pending.stockQuantity, "Glass", "Clear Float Glass",
                              pending.sellingPrice));
  Json entry = document()["products"][0];
  EXPECT_EQ(entry["name"], "Clear Float Glass");
  EXPECT_EQ(entry["count_pending"], true);

  // A stock different from the shown one is written and clears the pending flag.
  await(engine->updateProduct(pending, 12, "Glass", "Clear Float Glass", pending.sellingPrice));
  entry = document()["products"][0];
  EXPECT_EQ(entry["stock_quantity"], 12);
  EXPECT_EQ(entry["count_pending"], false);
}

TEST_F(LocalCatalogueTest, AStaleScreenWritesOnlyWhatItsUserChanged) {
  const Product shown = addProduct("Clear Glass", 10, 5, {{"cost_price", 6}});
  // Meanwhile another user changes stock and price.
  edit([](Json& document) {
    document["products"][0]["stock_quantity"] = 7;
    document["products"][0]["selling_price"] = 11.0;
  });

  // Same quantity and price as the screen showed: the stored values stay.
  await(engine->updateProduct(shown, 5, "Windows", "Clear Glass", 10));
  Json entry = document()["products"][0];
  EXPECT_EQ(entry["stock_quantity"], 7);
  EXPECT_EQ(entry["selling_price"], 11.0);
  EXPECT_EQ(entry["category"], "Windows");
  EXPECT_EQ(entry["cost_price"], 6.0);

  // What the user typed differs from what the screen showed: it is written.
  await(engine->updateProduct(shown, 6, "Windows", "Clear Glass", 10.499));
  entry = document()["products"][0];
  EXPECT_EQ(entry["stock_quantity"], 6);
  EXPECT_EQ(entry["selling_price"].dump(), "10.5");
}

// The cost price changes only when the caller gives one that differs from what its screen
// showed; it stays within 0 to 100,000,000 since profit is worked out from it.
TEST_F(LocalCatalogueTest, TheCostPriceIsWrittenOnlyWhenGivenAndChanged) {
  const Product shown = addProduct("Clear Glass", 10, 5, {{"cost_price", 6}});
  edit([](Json& document) { document["products"][0]["cost_price"] = 6.5; });

  // Stored cost is 6.5 and the shown copy says 6; with no cost given, or the shown 6 given, the
  // stored 6.5 stays.
  await(engine->updateProduct(shown, 5, "Glass", "Clear Glass", 10));
  EXPECT_EQ(document()["products"][0]["cost_price"], 6.5) << "no cost given";
  await(engine->updateProduct(shown, 5, "Glass", "Clear Glass", 10, 6));
  EXPECT_EQ(document()["products"][0]["cost_price"], 6.5) << "the cost the screen showed";
  // 7.255 differs from the shown 6, so it is written, rounded to 7.26.
  await(engine->updateProduct(shown, 5, "Glass", "Clear Glass", 10, 7.255));
  EXPECT_EQ(document()["products"][0]["cost_price"].dump(), "7.26");

  const Product current = Product::fromJson(document()["products"][0]);
  const Refusal badCost = kAmount;
  // One cent under zero and one cent over 100,000,000 are refused by both update and create.
  for (const double cost : {-0.01, 100000000.01}) {
    SCOPED_TRACE(cost);
    expectRefused([&] { return engine->updateProduct(current, 5, "Glass", "Clear", 10, cost); },
                  badCost);
    expectRefused(
        [&] {
          return engine->createProduct(Json{
              {"name", "New"}, {"category", "Glass"}, {"selling_price", 5}, {"cost_price", cost}});
        },
        badCost);
  }
  await(engine->updateProduct(current, 5, "Glass", "Clear", 10, 100000000));
  EXPECT_EQ(document()["products"][0]["cost_price"], 100000000.0);
}

TEST_F(LocalCatalogueTest, UpdateRefusesCollisionsAndInvalidValues) {
  const Product clear = addProduct("Clear Glass", 10, 5);
  addProduct("Putty", 3, 40);

  // Renaming a product to its own name in other case and spacing is not a collision with itself;
  // current is then reread so the later calls compare against the stored values.
  await(engine->updateProduct(clear, 5, "Glass", " clear  GLASS ", 10));  // its own name
  const Product current = Product::fromJson(document()["products"][0]);

  Product unknown = current;
  unknown.id = "999";
  // A shown copy whose id matches no stored product is refused as not found.
  expectRefused([&] { return engine->updateProduct(unknown, 5, "Glass", "X", 10); }, kNotFound);
  expectRefused([&] { return engine->updateProduct(current, 5, "Glass", "putty", 10); }, kExists);
  expectRefused([&] { return engine->updateProduct(current, -2, "Glass", "Clear", 10); }, kStock);
  expectRefused([&] { return engine->updateProduct(current, 5, "", "Clear", 10); },
                kNameAndCategory);
  expectRefused([&] { return engine->updateProduct(current, 5, "Glass", "Clear", -3); }, kAmount);
  expectRefused(
      [&] {
        // A NaN price gets the numeric refusal, not the amount one.
        return engine->updateProduct(current, 5, "Glass", "Clear",
                                     std::numeric_limits<double>::quiet_NaN());
      },
      kNumeric);
}

// ---------------------------------------------------------------------------------------
// Archiving and pending counts.

TEST_F(LocalCatalogueTest, ArchivingFailsWholeWhenOneIdIsUnknown) {
  const Product a = addProduct("A", 1, 1);
  const Product b = addProduct("B", 1, 1);
  addProduct("C", 1, 1);
  // One unknown id refuses the whole call, so neither A nor B is archived.
  expectRefused([&] { return engine->setProductsArchived({a.id, "999", b.id}, true); }, kNotFound);

  // The repeated id counts once, so the call reports 2 and leaves only C active.
  EXPECT_EQ(await(engine->setProductsArchived({a.id, b.id, a.id}, true)), 2);
  EXPECT_EQ(await(engine->products()).size(), 1u);
  // Restoring reports the set's size whether or not the state changed.
  EXPECT_EQ(await(engine->setProductsArchived({a.id, b.id}, false)), 2);
  EXPECT_EQ(await(engine->setProductsArchived({a.id}, false)), 1);
  EXPECT_EQ(await(engine->products()).size(), 3u);
}

TEST_F(LocalCatalogueTest, ResolvePendingStockCountsEveryPendingProduct) {
  expectRefused([&] { return engine->resolvePendingStock(-1); },
                Refusal{"Quantity cannot be negative.", 422});

  addProduct("Counted", 1, 8);
  addProduct("Pending", 1, 3, {{"count_pending", true}});
  addProduct("Pending archived", 1, 4, {{"count_pending", true}, {"archived", true}});
  // Every pending product, archived ones included, gets the given quantity and loses its pending
  // flag; the call returns how many it changed, and the counted product keeps 8.
  EXPECT_EQ(await(engine->resolvePendingStock(0)), 2);
  const Json stored = document();
  EXPECT_EQ(storedProduct(stored, "Counted")["stock_quantity"], 8);
  for (const char* name : {"Pending", "Pending archived"}) {
    EXPECT_EQ(storedProduct(stored, name)["stock_quantity"], 0) << name;
    EXPECT_EQ(storedProduct(stored, name)["count_pending"], false) << name;
  }

  const std::string before = storedText();
  // With no pending products left the call returns 0 and the stored text stays byte for byte the
  // same, so nothing is written.
  EXPECT_EQ(await(engine->resolvePendingStock(5)), 0);
  EXPECT_EQ(storedText(), before);
}

}  // namespace
}  // namespace qb
