// The cart, live checkout, the cart draft and printing over the local engine.
#include "store_fixture.h"

namespace qb::test {
namespace {

const Outcome kNoStock{
    "No available synced stock, or offline access has expired. Sync before adding this item.", 409};

class LocalCartTest : public LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    pane = addProduct("Window pane", 40, 2);
    putty = addProduct("Putty", 5, 50);
    await(store->load());
    await(store->restoreLocalBusinessDraft());
  }

  Product pane;
  Product putty;
};

TEST_F(LocalCartTest, AddingStopsAtTheAvailableStock) {
  await(store->addToCartChecked(pane));
  await(store->addToCartChecked(pane));
  EXPECT_EQ(outcomeOf(store->addToCartChecked(pane)), kNoStock);
  ASSERT_EQ(store->cart.size(), 1u);
  EXPECT_EQ(store->cart[0].quantity, 2);

  store->changeQuantity(0, 1);  // plus on a line at its limit
  EXPECT_EQ(store->cart[0].quantity, 2);
  EXPECT_EQ(outcomeOf(store->changeQuantityChecked(0)), kNoStock);

  Product unknown = pane;
  unknown.id = "999";
  EXPECT_EQ(outcomeOf(store->addToCartChecked(unknown)), kNoStock);
  EXPECT_FALSE(store->addingToCart);
}

TEST_F(LocalCartTest, QuantitiesAndDiscountsStayInRange) {
  store->addToCart(putty);
  store->changeQuantity(0, 1);
  store->changeQuantity(0, 1);
  ASSERT_EQ(store->cart[0].quantity, 3);

  store->setLineDiscount(0, 150);
  EXPECT_DOUBLE_EQ(store->cart[0].discountPercent, 100);
  store->setOrderDiscount(-5);
  EXPECT_DOUBLE_EQ(store->orderDiscount, 0);
  store->setLineDiscount(0, 20);
  store->setOrderDiscount(10);
  EXPECT_EQ(store->cartItems(), 3);
  EXPECT_NEAR(store->cartSubtotal(), 12, 0.009);
  EXPECT_NEAR(store->cartTotal(), 10.8, 0.009);

  store->changeQuantity(0, -5);
  EXPECT_TRUE(store->cart.empty());
}

TEST_F(LocalCartTest, CheckoutSellsTheCartAndSavesTheEmptiedDraft) {
  store->addToCart(pane);
  store->addToCart(putty);
  store->customerName = "Abena";
  store->setOrderDiscount(10);
  const double total = store->cartTotal();  // (40 + 5) * 0.9

  auto sale = await(
      store->checkoutLive("  Abena ", false, std::nullopt, Json::array({pay("cash", total)})));

  ASSERT_TRUE(sale.has_value());
  EXPECT_TRUE(sale->invoiceNumber.startsWith("LOCAL-"));
  EXPECT_EQ(sale->customerName, "Abena");
  EXPECT_NEAR(sale->total, 40.5, 0.009);
  EXPECT_TRUE(store->cart.empty());
  EXPECT_EQ(store->customerName, "");
  EXPECT_DOUBLE_EQ(store->orderDiscount, 0);
  EXPECT_FALSE(store->savingSale);
  ASSERT_FALSE(store->sales.empty());
  EXPECT_EQ(store->sales[0].invoiceNumber, sale->invoiceNumber);
  EXPECT_EQ(store->sales.size(), 1u) << "the refresh does not list the sale twice";
  EXPECT_EQ(listed("Window pane")->stockQuantity, 1);
  EXPECT_EQ(store->unreadSalesCount(), 1);
  // The sale emptied the saved draft in its own write; it restores to the emptied cart.
  const Json draft = document()["draft"];
  EXPECT_EQ(draft.value("cart", Json::array()), Json::array());
  EXPECT_EQ(draft.value("customer", std::string()), "");
  EXPECT_EQ(draft.value("discount", 0.0), 0.0);
}

TEST_F(LocalCartTest, SecondCheckoutWhileOneIsSavedIsRefused) {
  store->addToCart(putty);
  auto first = store->checkoutLive("", false, std::nullopt, Json::array({pay("momo", 5)}));
  EXPECT_TRUE(store->savingSale);
  EXPECT_EQ(outcomeOf(store->checkoutLive("", false, std::nullopt, Json::array())),
            (Outcome{"A sale is already being saved.", 409}));
  store->addToCart(putty);  // ignored while the sale is saved
  auto sale = await(std::move(first));
  ASSERT_TRUE(sale.has_value());
  EXPECT_EQ(sale->customerName, "Walk-in customer");
  EXPECT_EQ(sale->itemCount, 1);
}

TEST_F(LocalCartTest, CheckoutRefusesALineAboveTheStockNowAvailable) {
  store->addToCart(pane);
  store->addToCart(pane);
  await(engine->updateProduct(pane, 1, pane.category, pane.name, pane.sellingPrice));
  await(store->refresh());

  EXPECT_EQ(outcomeOf(store->checkoutLive("", false, std::nullopt, Json::array({pay("cash", 80)}))),
            (Outcome{"Stock is unavailable or held by a pending sale on this device.", 409}));
  EXPECT_EQ(store->cart.size(), 1u);
  EXPECT_EQ(store->cart[0].quantity, 2);
  EXPECT_FALSE(store->savingSale);
}

TEST_F(LocalCartTest, EngineRefusalLeavesTheCart) {
  store->addToCart(putty);
  EXPECT_EQ(
      outcomeOf(store->checkoutLive("", false, std::nullopt, Json::array({pay("cash", 1)}))),
      (Outcome{"Payments must match the total, or select credit with a customer and due date.",
               422}));
  EXPECT_EQ(store->cart.size(), 1u);
  EXPECT_FALSE(store->savingSale);
}

TEST_F(LocalCartTest, DraftFollowsTheCartIntoTheNextStore) {
  store->addToCart(putty);
  store->changeQuantity(0, 1);
  store->setLineDiscount(0, 10);
  store->customerName = "Kwame";
  store->setOrderDiscount(5);
  await(store->persistDraft());

  auto next = makeStore();
  await(next->load());
  await(next->restoreLocalBusinessDraft());
  ASSERT_EQ(next->cart.size(), 1u);
  EXPECT_EQ(next->cart[0].product.id, putty.id);
  EXPECT_EQ(next->cart[0].quantity, 2);
  EXPECT_DOUBLE_EQ(next->cart[0].discountPercent, 10);
  EXPECT_DOUBLE_EQ(next->orderDiscount, 5);
  EXPECT_EQ(next->customerName, "Kwame");
  EXPECT_TRUE(next->draftLoaded);
  next->dispose();
}

TEST_F(LocalCartTest, NoDraftIsWrittenBeforeTheSavedOneWasRestored) {
  store->addToCart(putty);
  await(store->persistDraft());

  auto fresh = makeStore();
  await(fresh->load());
  fresh->addToCart(pane);
  await(fresh->persistDraft());
  fresh->dispose();

  const Json saved = document()["draft"]["cart"];
  ASSERT_EQ(saved.size(), 1u) << "the saved draft was overwritten";
  EXPECT_EQ(saved[0]["product"]["id"], putty.id.toStdString());
}

TEST_F(LocalCartTest, FailedDraftSaveIsReported) {
  store->addToCart(putty);
  engine->signInAs(std::nullopt);  // the engine refuses every write now

  const Outcome failure = outcomeOf(store->persistDraft());
  EXPECT_NE(failure, noFailure());
  EXPECT_EQ(store->saveError, "Local draft save failed. Keep the app open and free disk space.");

  engine->signInAs(1);
  await(store->persistDraft());
  EXPECT_EQ(store->saveError, std::nullopt);
}

TEST_F(LocalCartTest, PrintingASaleMarksItViewedOnce) {
  store->addToCart(putty);
  auto sale = await(store->checkoutLive("", false, std::nullopt, Json::array({pay("cash", 5)})));
  ASSERT_TRUE(sale && sale->pdfUrl);
  ASSERT_EQ(store->unreadTotal, 1);

  printer->answer = false;  // the user cancels the dialog
  EXPECT_FALSE(await(store->printSale(store->sales[0])));
  EXPECT_EQ(store->unreadTotal, 1);
  EXPECT_EQ(await(engine->sales()).unreadTotal, 1) << "a cancelled print is not a viewed receipt";

  printer->answer = true;
  EXPECT_TRUE(await(store->printSale(store->sales[0])));
  EXPECT_EQ(store->unreadTotal, 0);
  EXPECT_TRUE(store->sales[0].invoiceViewed);
  EXPECT_EQ(await(engine->sales()).unreadTotal, 0);
  ASSERT_EQ(printer->jobs.size(), 2);
  EXPECT_TRUE(printer->jobs[1].text.contains("Receipt " + sale->invoiceNumber))
      << printer->jobs[1].text.toStdString();
  EXPECT_EQ(printer->jobs[1].title, sale->invoiceNumber);

  EXPECT_TRUE(await(store->printSale(store->sales[0])));
  EXPECT_EQ(store->unreadTotal, 0) << "an already viewed sale does not lower the count";

  SaleRecord withoutPdf = store->sales[0];
  withoutPdf.pdfUrl.reset();
  EXPECT_FALSE(await(store->printSale(withoutPdf)));
  EXPECT_EQ(printer->jobs.size(), 3);
}

}  // namespace
}  // namespace qb::test
