// Estimates created, edited, converted and printed through the store of a local business.
#include "store_fixture.h"

namespace qb::test {
namespace {

// Pane costs 40 with 10 in stock, and putty costs 5 with 50. The store loads before the draft is
// restored.
class LocalEstimateTest : public LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    pane = addProduct("Window pane", 40, 10);
    putty = addProduct("Putty", 5, 50);
    await(store->load());
    await(store->restoreLocalBusinessDraft());
  }

  // An estimate for two panes, created through the store.
  Estimate quote() {
    // Adding the pane twice gives one cart line of quantity 2. value_or returns an empty Estimate
    // when creation fails, after the expectation has already failed.
    store->addToCart(pane);
    store->addToCart(pane);
    store->customerName = "Akosua";
    auto estimate = await(store->createEstimateLive("Akosua"));
    EXPECT_TRUE(estimate.has_value());
    return estimate.value_or(Estimate{});
  }

  Product pane;
  Product putty;
};

TEST_F(LocalEstimateTest, CreatingKeepsTheTypedCustomerAndListsTheEstimate) {
  // 2 × 40 = 80, and a discount of 10 gives 72, so the order discount is taken as a percentage.
  store->setOrderDiscount(10);
  const Estimate estimate = quote();

  ASSERT_TRUE(estimate.backendId.has_value());
  EXPECT_TRUE(estimate.number.startsWith("EST-"));
  EXPECT_EQ(estimate.customerName, "Akosua");
  EXPECT_NEAR(estimate.total, 72, 0.009);
  ASSERT_EQ(estimate.lines.size(), 1u);
  EXPECT_EQ(estimate.lines[0].quantity, 2);
  EXPECT_TRUE(store->cart.empty());
  EXPECT_DOUBLE_EQ(store->orderDiscount, 0);
  EXPECT_EQ(store->customerName, "Akosua");
  ASSERT_EQ(store->estimates.size(), 1u);
  EXPECT_EQ(store->estimates[0].number, estimate.number);
  EXPECT_EQ(store->estimates[0].customerName, estimate.customerName);
  EXPECT_EQ(store->estimates[0].createdAt, estimate.createdAt);
  EXPECT_EQ(store->estimates[0].pdfUrl, estimate.pdfUrl);
  EXPECT_EQ(store->estimates[0].lines, estimate.lines);
  EXPECT_EQ(store->estimates[0], estimate);
  EXPECT_EQ(listed("Window pane")->stockQuantity, 10) << "an estimate changes no stock";

  // With the cart emptied by the quote, creating another estimate yields nullopt.
  EXPECT_EQ(await(store->createEstimateLive("nobody")), std::nullopt) << "empty cart";
}

TEST_F(LocalEstimateTest, EditingAndConvertingTheCartOfAnEstimate) {
  const Estimate estimate = quote();
  store->customerName.clear();
  store->selectPage(2);

  // Starting an edit moves to page 1 and marks it visited. It also puts the estimate's customer
  // back into the field that was cleared.
  store->beginEstimateEdit(estimate);
  EXPECT_EQ(store->pageIndex, 1);
  EXPECT_TRUE(store->visitedPages.count(1));
  EXPECT_EQ(store->editingEstimate, estimate);
  EXPECT_EQ(store->customerName, "Akosua");
  ASSERT_EQ(store->cart.size(), 1u);

  // Changed lines go with the conversion.
  store->addToCart(putty);
  const double total = store->cartTotal();
  auto sale = await(store->checkoutLive(store->customerName, false, std::nullopt,
                                        Json::array({pay("cash", total)})));

  ASSERT_TRUE(sale.has_value());
  // The two panes and one putty come to 80 + 5 = 85 over 3 items. Putty stock falls from 50 to 49.
  EXPECT_NEAR(sale->total, 85, 0.009);
  EXPECT_EQ(sale->itemCount, 3);
  EXPECT_EQ(store->editingEstimate, std::nullopt);
  EXPECT_TRUE(store->estimates.empty()) << "the converted estimate is no longer open";
  EXPECT_EQ(listed("Putty")->stockQuantity, 49);
}

TEST_F(LocalEstimateTest, SavingAnEditReplacesTheEstimate) {
  const Estimate estimate = quote();
  store->beginEstimateEdit(estimate);
  // Taking one pane off leaves 1 × 40, so the saved total is 40. A customer of only spaces is
  // saved as "Walk-in customer".
  store->changeQuantity(0, -1);
  const std::vector<CartLine> lines = store->cart;

  await(store->updateEstimateLive(estimate, "  ", lines, 0));

  EXPECT_TRUE(store->cart.empty());
  EXPECT_EQ(store->editingEstimate, std::nullopt);
  EXPECT_EQ(store->customerName, "Akosua") << "the customer field is left as typed";
  ASSERT_EQ(store->estimates.size(), 1u);
  EXPECT_EQ(store->estimates[0].backendId, estimate.backendId);
  EXPECT_EQ(store->estimates[0].customerName, "Walk-in customer");
  EXPECT_NEAR(store->estimates[0].total, 40, 0.009);
}

TEST_F(LocalEstimateTest, EditSurvivesTheNextSignIn) {
  const Estimate estimate = quote();
  store->beginEstimateEdit(estimate);
  await(store->persistDraft());

  auto next = makeStore();
  // Loading comes before restoring the draft, so the restored editing estimate can equal the
  // listed one.
  await(next->load());
  await(next->restoreLocalBusinessDraft());
  EXPECT_EQ(next->editingEstimate, next->estimates.at(0));
  EXPECT_EQ(next->editingEstimate->backendId, estimate.backendId);
  EXPECT_EQ(next->cart.size(), 1u);
  next->dispose();
}

TEST_F(LocalEstimateTest, EstimateWithoutServerIdIsNeitherUpdatedNorConverted) {
  store->addToCart(pane);
  // This estimate has no backendId. Updating it leaves the cart and the edit as they were, and
  // converting it returns false with no stock change.
  const Estimate queued{.number = "LOCAL-0123abcd", .customerName = "Kofi"};
  store->beginEstimateEdit(queued);
  store->addToCart(putty);
  const std::vector<CartLine> cartBefore = store->cart;

  await(store->updateEstimateLive(queued, "Kofi", cartBefore, 0));
  EXPECT_EQ(store->cart, cartBefore);
  EXPECT_EQ(store->editingEstimate, queued);

  EXPECT_FALSE(await(store->convertEstimateLive(queued, Json::array({pay("cash", 5)}))));
  EXPECT_EQ(listed("Putty")->stockQuantity, 50);
}

TEST_F(LocalEstimateTest, ConvertingAListedEstimateUsesItsOwnLines) {
  const Estimate estimate = quote();
  // The estimate's own two panes are converted, so the sale is 80 and pane stock drops from 10 to
  // 8.
  EXPECT_TRUE(await(store->convertEstimateLive(estimate, Json::array({pay("momo", 80)}))));
  EXPECT_TRUE(store->estimates.empty());
  ASSERT_EQ(store->sales.size(), 1u);
  EXPECT_NEAR(store->sales[0].total, 80, 0.009);
  EXPECT_EQ(listed("Window pane")->stockQuantity, 8);
}

TEST_F(LocalEstimateTest, PrintingAnEstimate) {
  const Estimate estimate = quote();
  ASSERT_TRUE(estimate.pdfUrl.has_value());
  EXPECT_TRUE(await(store->printEstimate(estimate)));
  ASSERT_EQ(printer->jobs.size(), 1);
  EXPECT_TRUE(printer->jobs[0].text.contains("Estimate " + estimate.number))
      << printer->jobs[0].text.toStdString();
  EXPECT_EQ(printer->jobs[0].title, estimate.number);

  // Without a pdfUrl, printing returns false and no second job is recorded.
  Estimate withoutPdf = estimate;
  withoutPdf.pdfUrl.reset();
  EXPECT_FALSE(await(store->printEstimate(withoutPdf)));
  EXPECT_EQ(printer->jobs.size(), 1);
}

}  // namespace
}  // namespace qb::test
