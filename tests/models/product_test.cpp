/*
 * Checks how Product turns loosely typed JSON into typed fields and how its category sets an icon
 * and a tint. It also checks the values Product derives: isLow, marginPercent and toApiJson. The
 * last tests cover CartLine's total and its API JSON. Each test builds a Product with fromJson or
 * with designated initialisers, then compares one derived result with worked numbers, so a change
 * to the parsing or derivation rules shows up here first.
 */
#include <gtest/gtest.h>

#include "models/product.h"

namespace qb {
namespace {

TEST(Product, ReadsEveryFieldAndDerivesTheLookFromTheCategory) {
  // Each field arrives as a different JSON kind: a numeric id, text prices and quantities, a real
  // capacity and a boolean flag. fromJson accepts every one of them.
  const Json json = {{"id", 17},
                     {"sku", "WM-001"},
                     {"name", "Louvre blade"},
                     {"category", "Window Materials"},
                     {"selling_price", "12.5"},
                     {"cost_price", 8},
                     {"stock_quantity", "40"},
                     {"stock_capacity", 100.7},
                     {"count_pending", false}};
  const Product product = Product::fromJson(json);
  // A numeric id is kept as its decimal text.
  EXPECT_EQ(product.id, "17");
  EXPECT_EQ(product.sku, "WM-001");
  EXPECT_EQ(product.name, "Louvre blade");
  EXPECT_EQ(product.category, "Window Materials");
  EXPECT_DOUBLE_EQ(product.sellingPrice, 12.5);
  EXPECT_DOUBLE_EQ(product.costPrice, 8.0);
  EXPECT_EQ(product.stockQuantity, 40);
  // A capacity of 100.7 is truncated to 100, not rounded up to 101.
  EXPECT_EQ(product.stockCapacity, 100);
  EXPECT_FALSE(product.countPending);
  // The category "Window Materials" gives the Window icon. The tint is compared by its exact
  // colour components.
  EXPECT_EQ(product.icon, CategoryIcon::Window);
  EXPECT_EQ(product.tint, QColor(0x25, 0x63, 0xEB));
}

TEST(Product, MissingOrMistypedValuesCoerceInsteadOfFailing) {
  // Text that cannot be parsed ("abc") and fractional text ("12.5") both read as 0 for numeric
  // fields. Missing text fields become the text "null", not an empty string.
  const Product product = Product::fromJson({{"selling_price", "abc"}, {"stock_quantity", "12.5"}});
  EXPECT_EQ(product.id, "null");
  EXPECT_EQ(product.sku, "null");
  EXPECT_EQ(product.name, "null");
  EXPECT_EQ(product.category, "null");
  EXPECT_EQ(product.sellingPrice, 0);
  EXPECT_EQ(product.stockQuantity, 0);
  // With no category, the icon falls back to Handyman.
  EXPECT_EQ(product.icon, CategoryIcon::Handyman);

  // A JSON array in place of an object does not throw either; its fields read as "null" too.
  EXPECT_EQ(Product::fromJson(Json::array()).sku, "null");
}

TEST(Product, CountPendingIsSetByOneTheTextOneOrTrue) {
  // Only the number 1, the text "1" and true set the flag. The text "true" leaves it false.
  const std::vector<std::pair<Json, bool>> cases = {
      {1, true},       {"1", true},    {true, true},     {0, false},
      {"true", false}, {false, false}, {nullptr, false},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(Product::fromJson({{"count_pending", value}}).countPending, expected) << value.dump();
  }
  // A missing key reads as false.
  EXPECT_FALSE(Product::fromJson(Json::object()).countPending);
}

TEST(Product, IsLowAtOrBelowATenthOfCapacityUnlessStockIsStillToBeCounted) {
  struct Case {
    int quantity;
    int capacity;
    bool countPending;
    bool low;
  };
  // A product is low when its quantity is at most a tenth of its capacity: 10 of 100 is low and 11
  // is not; 1 of 10 is low and 2 is not. Negative stock counts as low, and with capacity 0 even 50
  // units are low. A pending count makes every case not low.
  const std::vector<Case> cases = {
      {10, 100, false, true}, {11, 100, false, false}, {0, 100, false, true},
      {-3, 100, false, true}, {1, 10, false, true},    {2, 10, false, false},
      {50, 0, false, true},   {50, 0, true, false},    {0, 100, true, false},
  };
  for (const auto& [quantity, capacity, countPending, low] : cases) {
    const Product product{
        .stockQuantity = quantity, .stockCapacity = capacity, .countPending = countPending};
    EXPECT_EQ(product.isLow(), low) << quantity << "/" << capacity << " pending " << countPending;
  }
}

TEST(Product, LookFollowsTheCategoryWhenBuiltOrChanged) {
  // Building the product with designated initialisers already sets the icon and tint from its
  // category.
  Product product{.id = "1", .category = "Glass"};
  EXPECT_EQ(product.icon, CategoryIcon::Window);
  EXPECT_EQ(product.tint, QColor(0x08, 0x91, 0xB2));

  // setCategory changes the category and its look together.
  product.setCategory("Eco Materials");
  EXPECT_EQ(product.category, "Eco Materials");
  EXPECT_EQ(product.icon, CategoryIcon::Eco);
  EXPECT_EQ(product.tint, QColor(0x0D, 0x94, 0x88));

  // When the category is assigned directly, refreshLook is the call that derives the icon and tint
  // again.
  product.category = "Door Materials";
  product.refreshLook();
  EXPECT_EQ(product.icon, CategoryIcon::SlidingDoor);
  EXPECT_EQ(product.tint, QColor(0xB4, 0x53, 0x09));
}

TEST(Product, ApiJsonCarriesTheSnapshotInOrderWithoutTheId) {
  const Product product{.id = "9",
                        .sku = "GL-4",
                        .name = "Clear glass 4mm",
                        .category = "Glass",
                        .sellingPrice = 120,
                        .costPrice = 95.5,
                        .stockQuantity = 3,
                        .stockCapacity = 20,
                        .countPending = true};
  // The whole dump is compared as text, so key order matters. The id is left out, selling_price is
  // written as a real (120.0), and the stock figures stay integers.
  EXPECT_EQ(product.toApiJson().dump(),
            R"({"sku":"GL-4","name":"Clear glass 4mm","category":"Glass","selling_price":120.0,)"
            R"("cost_price":95.5,"stock_quantity":3,"stock_capacity":20,"count_pending":true})");
}

TEST(Product, MarginIsReadOnlyWithACostAndASellingPrice) {
  struct Case {
    double price, cost;
    std::optional<double> margin;
  };
  // Margin is (price − cost) / price × 100. For example, 10 at cost 6 gives 40, and 3 at cost 3.5
  // gives −0.5 / 3 × 100 ≈ −16.67. A zero or negative cost, or a zero price, gives no margin.
  const Case cases[] = {
      {10, 6, 40.0},        {3, 3.5, -100.0 / 6},   // sold below cost
      {0.1, 0.1, 0.0},      {10, 0, std::nullopt},  // no cost price yet: unknown, never 100 %
      {0, 5, std::nullopt}, {10, -1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.price << " at cost " << c.cost);
    const Product product{.sellingPrice = c.price, .costPrice = c.cost};
    // ASSERT stops the case before the dereference below can touch an empty optional.
    ASSERT_EQ(product.marginPercent().has_value(), c.margin.has_value());
    if (c.margin) {
      EXPECT_NEAR(*product.marginPercent(), *c.margin, 1e-9);
    }
  }
}

TEST(CartLine, TotalIsPriceTimesQuantityLessTheDiscountUnrounded) {
  // 33.75 × 3 = 101.25, and less 10 % that is 91.125, which is not rounded to cents.
  const CartLine line{.product = {.sellingPrice = 33.75}, .quantity = 3, .discountPercent = 10};
  EXPECT_DOUBLE_EQ(line.total(), 91.125);
  // A 100 % discount gives exactly zero.
  const CartLine free{.product = {.sellingPrice = 5}, .quantity = 2, .discountPercent = 100};
  EXPECT_DOUBLE_EQ(free.total(), 0.0);
}

TEST(CartLine, ApiJsonWritesAnIntegerProductIdOnlyForDecimalIntegerIds) {
  // Only plain decimal integer ids, including negative ones, are written as JSON numbers.
  // Fractions, prefixed ids, hex and empty text stay strings.
  const std::vector<std::pair<QString, std::string>> cases = {
      {"17", "17"},          {"-4", "-4"},          {"12.5", R"("12.5")"},
      {"p-17", R"("p-17")"}, {"0x11", R"("0x11")"}, {"", R"("")"},
  };
  for (const auto& [id, written] : cases) {
    const CartLine line{
        .product = {.id = id, .sellingPrice = 20}, .quantity = 2, .discountPercent = 5};
    // discount_percent and expected_unit_price are written as reals (5.0, 20.0) even when they are
    // whole. The quantity stays an integer.
    EXPECT_EQ(line.toApiJson().dump(),
              R"({"product_id":)" + written +
                  R"(,"quantity":2,"discount_percent":5.0,"expected_unit_price":20.0})")
        << id.toStdString();
  }
}

}  // namespace
}  // namespace qb
