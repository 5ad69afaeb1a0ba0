/*
 * Exercises the service's product catalogue rules through ApiClient. The tests cover creating
 * products, edits that send only changed fields, cost prices, archiving, resolving stock whose
 * count is pending, and which roles may do each. Each test starts from a new business's
 * administrator made by the ServiceTest fixture, and the role test adds staff clients. The named
 * helper finds a product in a listing by its exact name.
 */
#include <QSet>

#include "service_fixture.h"

namespace qb::test {
namespace {

class CatalogueTest : public ServiceTest {};
// Registers the parameterised tests below with the fixture's backends.
QB_SERVICE_BACKENDS(CatalogueTest);

// Returns a pointer into the given vector, or nullptr when no name matches exactly. The pointer is
// valid only while that vector lives.
const Product* named(const std::vector<Product>& products, const char* name) {
  for (const Product& product : products) {
    if (product.name == QString::fromUtf8(name)) return &product;
  }
  return nullptr;
}

TEST_P(CatalogueTest, ProductsPassTheCatalogueRules) {
  auto admin = adminOfNewBusiness();
  // The price 12.345 is stored rounded to 12.35. The form's missing SKU is generated as ITEM- plus
  // ten more characters, 15 in all. Capacity defaults to 100.
  await(admin->createProduct(productForm("Clear Glass  Sheet", 12.345, 5)));
  const std::vector<Product> products = await(admin->products());
  ASSERT_EQ(products.size(), 1u);
  EXPECT_DOUBLE_EQ(products[0].sellingPrice, 12.35);
  EXPECT_TRUE(products[0].sku.startsWith(QStringLiteral("ITEM-")));
  EXPECT_EQ(products[0].sku.size(), 15);
  EXPECT_EQ(products[0].stockCapacity, 100);

  struct Case {
    Json form;
    Outcome expected;
  };
  const Outcome duplicate{
      QStringLiteral("This product name or SKU already exists, including archived items. Edit "
                     "or restore the existing product."),
      409};
  Json sameSku = productForm("Other", 1, 1);
  // A SKU that differs only in case counts as a duplicate.
  sameSku["sku"] = products[0].sku.toLower().toStdString();
  Json halfUnit = productForm("Half", 1, 1);
  halfUnit["stock_quantity"] = 2.5;
  Json noCapacity = productForm("No Capacity", 1, 1);
  noCapacity["stock_capacity"] = 0;
  Json words = productForm("Words", 1, 1);
  words["selling_price"] = "twelve";
  const QString stockRule =
      QStringLiteral("Stock must be a whole number at least zero; capacity must be positive.");
  // Names are compared trimmed and without case. A negative price and a price of 100000001 are
  // refused. Fractional stock and zero capacity break the stock rule, a text price is not numeric,
  // and a blank name is refused.
  const Case cases[] = {
      {productForm(" clear glass sheet ", 3, 1), duplicate},
      {sameSku, duplicate},
      {productForm("Dear", -1, 1), {QStringLiteral("Enter a valid amount."), 422}},
      {productForm("Dearer", 100000001, 1), {QStringLiteral("Enter a valid amount."), 422}},
      {halfUnit, {stockRule, 422}},
      {noCapacity, {stockRule, 422}},
      {words, {QStringLiteral("Enter valid numeric values."), 422}},
      {productForm("  ", 1, 1), {QStringLiteral("Enter a product name and category."), 422}},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(outcomeOf(admin->createProduct(item.form)), item.expected) << item.form.dump();
  }
  // None of the refused forms created a product.
  EXPECT_EQ(await(admin->products()).size(), 1u);
}

TEST_P(CatalogueTest, AnEditChangesOnlyWhatWasSentAndACountedStockEndsThePendingState) {
  auto admin = adminOfNewBusiness();
  Json pending = productForm("Door Hinge", 4, 0);
  pending["count_pending"] = true;
  await(admin->createProduct(pending));
  Product hinge = await(admin->products())[0];
  ASSERT_TRUE(hinge.countPending);

  // This edit resends the unchanged stock quantity, so only the name changes and the count stays
  // pending.
  await(admin->updateProduct(hinge, hinge.stockQuantity, hinge.category,
                             QStringLiteral("Brass Door Hinge"), hinge.sellingPrice));
  Product renamed = await(admin->productAvailability(hinge.id));
  EXPECT_EQ(renamed.name, QStringLiteral("Brass Door Hinge"));
  EXPECT_TRUE(renamed.countPending);

  // Setting a stock count of 7 ends the pending state, together with the price change.
  await(admin->updateProduct(renamed, 7, renamed.category, renamed.name, 4.5));
  Product counted = await(admin->productAvailability(hinge.id));
  EXPECT_EQ(counted.stockQuantity, 7);
  EXPECT_FALSE(counted.countPending);
  EXPECT_DOUBLE_EQ(counted.sellingPrice, 4.5);

  addProduct(*admin, "Window Latch", 2, 3);
  // Renaming to another product's name with different case is a 409 conflict.
  EXPECT_EQ(outcomeOf(admin->updateProduct(counted, counted.stockQuantity, counted.category,
                                           QStringLiteral("window latch"), counted.sellingPrice))
                .status,
            409);
}

TEST_P(CatalogueTest, TheCostPriceIsSentOnlyWhenChangedAndStaysWithinRange) {
  auto admin = adminOfNewBusiness();
  Json form = productForm("Door Hinge", 4, 10);
  form["cost_price"] = 2.5;
  await(admin->createProduct(form));
  const Product hinge = await(admin->products())[0];
  EXPECT_DOUBLE_EQ(hinge.costPrice, 2.5);

  // An update with no cost argument leaves the stored cost of 2.5 alone.
  await(admin->updateProduct(hinge, 10, hinge.category, QStringLiteral("Brass Hinge"), 4));
  EXPECT_DOUBLE_EQ(await(admin->productAvailability(hinge.id)).costPrice, 2.5);
  // The update starts from the original product and passes its old name unchanged. The name is
  // therefore not sent, and the earlier rename stays. The cost 3.005 is stored as 3.01.
  await(admin->updateProduct(hinge, 10, hinge.category, hinge.name, 4, 3.005));
  const Product changed = await(admin->productAvailability(hinge.id));
  EXPECT_DOUBLE_EQ(changed.costPrice, 3.01);
  EXPECT_EQ(changed.name, QStringLiteral("Brass Hinge"));

  const Outcome badCost{QStringLiteral("Enter a valid amount."), 422};
  // A negative cost and a cost of 100000000.5 are refused both on edit and on create, and the
  // stored cost stays 3.01.
  for (const double cost : {-1.0, 100000000.5}) {
    EXPECT_EQ(outcomeOf(admin->updateProduct(changed, 10, changed.category, changed.name, 4, cost)),
              badCost);
    Json dear = productForm("Dear", 4, 1);
    dear["cost_price"] = cost;
    EXPECT_EQ(outcomeOf(admin->createProduct(dear)), badCost);
  }
  EXPECT_DOUBLE_EQ(await(admin->productAvailability(hinge.id)).costPrice, 3.01);
}

TEST_P(CatalogueTest, ArchiveStateCountsRealChangesAndRefusesUnknownIdsWhole) {
  auto admin = adminOfNewBusiness();
  const Product a = addProduct(*admin, "Glass A", 1, 1);
  const Product b = addProduct(*admin, "Glass B", 1, 1);
  // The count covers only products whose state actually changed, so archiving one that is already
  // archived counts 0.
  EXPECT_EQ(await(admin->setProductsArchived({a.id, b.id}, true)), 2);
  EXPECT_EQ(await(admin->setProductsArchived({a.id}, true)), 0);
  EXPECT_TRUE(await(admin->products()).empty());
  EXPECT_EQ(await(admin->archivedProducts()).size(), 2u);
  // An archived product can still be read by its id.
  EXPECT_EQ(await(admin->productAvailability(a.id)).name, QStringLiteral("Glass A"));

  // One unknown id refuses the whole request, so Glass A stays archived.
  EXPECT_EQ(outcomeOf(admin->setProductsArchived({a.id, QStringLiteral("99999")}, false)),
            (Outcome{QStringLiteral("Record not found."), 404}));
  EXPECT_TRUE(await(admin->products()).empty());
  EXPECT_EQ(await(admin->setProductsArchived({a.id}, false)), 1);
  EXPECT_NE(named(await(admin->products()), "Glass A"), nullptr);
}

TEST_P(CatalogueTest, ResolvingPendingStockSetsEveryPendingProduct) {
  auto admin = adminOfNewBusiness();
  for (const char* name : {"Pending One", "Pending Two"}) {
    Json form = productForm(name, 1, 9);
    form["count_pending"] = true;
    await(admin->createProduct(form));
  }
  addProduct(*admin, "Counted", 1, 9);
  // A negative quantity is refused. Otherwise every pending product gets the quantity, and the
  // call returns how many changed. A second call therefore returns 0, and counted stock stays at
  // 9.
  EXPECT_EQ(outcomeOf(admin->resolvePendingStock(-1)),
            (Outcome{QStringLiteral("Quantity cannot be negative."), 422}));
  EXPECT_EQ(await(admin->resolvePendingStock(0)), 2);
  EXPECT_EQ(await(admin->resolvePendingStock(0)), 0);
  const auto products = await(admin->products());
  EXPECT_EQ(named(products, "Pending One")->stockQuantity, 0);
  EXPECT_EQ(named(products, "Counted")->stockQuantity, 9);
}

TEST_P(CatalogueTest, RolesOfTheCatalogue) {
  auto admin = adminOfNewBusiness();
  auto cashier = staffClient(*admin, "cashier", "ama@harbor.example");
  auto manager = staffClient(*admin, "manager", "yaw@harbor.example");
  const Outcome refused{QStringLiteral("You do not have permission for this action."), 403};
  // Cashiers cannot create products or resolve pending stock. Managers may create products but may
  // not archive them or list archived ones. Cashiers can still list products and read a product's
  // availability.
  EXPECT_EQ(outcomeOf(cashier->createProduct(productForm("Nail", 1, 1))), refused);
  EXPECT_EQ(outcomeOf(cashier->resolvePendingStock(1)), refused);
  EXPECT_EQ(outcomeOf(manager->createProduct(productForm("Nail", 1, 1))), noFailure());
  const Product nail = await(cashier->products())[0];
  EXPECT_EQ(outcomeOf(manager->setProductsArchived({nail.id}, true)), refused);
  EXPECT_EQ(outcomeOf(manager->archivedProducts()), refused);
  EXPECT_EQ(await(cashier->productAvailability(nail.id)).stockQuantity, 1);
}

}  // namespace
}  // namespace qb::test
