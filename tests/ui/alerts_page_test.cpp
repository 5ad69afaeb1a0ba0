// The stock alerts page over a real local business: which products it lists, what their
// cards say, and restocking from a card.
#include "ui/inventory/alerts_page.h"
#include "inventory_fixture.h"
#include "ui/inventory/product_list_model.h"

namespace qb::test {
namespace {

// Fixture over InventoryScreenTest that adds the page under test. Each test stocks products, loads
// the store, then places the page.
class AlertsPageTest : public InventoryScreenTest {
 protected:
  // Renders every product in the page's model, in model order, as "name: remaining line", so one
  // expectation compares the whole list.
  QStringList cards() const {
    QStringList lines;
    for (const Product& product : page->model()->products()) {
      lines.append(product.name + QStringLiteral(": ") + AlertCard::remainingLine(product));
    }
    return lines;
  }

  AlertsPage* page = nullptr;
};

// Ten of 100 is exactly a tenth and is listed, while eleven of 100 is not. The product added with
// the extra `true` argument stays off the list even at 0 of 100.
TEST_F(AlertsPageTest, ListsProductsAtOrBelowATenthOfCapacity) {
  addStocked(QStringLiteral("Ten of a hundred"), 10, 100);
  addStocked(QStringLiteral("Eleven of a hundred"), 11, 100);
  addStocked(QStringLiteral("Pending and empty"), 0, 100, true);
  addStocked(QStringLiteral("No capacity"), 5, 100);
  // The engine never creates a product without capacity; an older document may hold one.
  await(repository->transaction([](Json& document) {
    for (Json& product : document["products"]) {
      if (product["name"] == "No capacity") product["stock_capacity"] = 0;
    }
  }));
  await(store->load());
  page = place(new AlertsPage(store.get()));
  // The zero-capacity product is still listed, shown as 0.0%.
  EXPECT_EQ(cards(), (QStringList{"Ten of a hundred: 10 of 100 units remaining • 10.0%",
                                  "No capacity: 5 of 0 units remaining • 0.0%"}));
  EXPECT_EQ(page->bannerText(),
            "2 products need attention. The in-app alert remains visible until the items are "
            "restocked.");
  // The list is exactly as tall as its cards: two cards make twice AlertCard::kHeight.
  EXPECT_EQ(page->list()->height(), 2 * AlertCard::kHeight);
}

TEST_F(AlertsPageTest, WithNothingLowTheBannerSaysZeroAndNoCardFollows) {
  addStocked(QStringLiteral("Plenty"), 90, 100);
  await(store->load());
  page = place(new AlertsPage(store.get()));
  EXPECT_TRUE(cards().isEmpty());
  EXPECT_TRUE(page->bannerText().startsWith("0 products need attention."));
  // With no cards the list takes no height at all.
  EXPECT_EQ(page->list()->height(), 0);
}

TEST_F(AlertsPageTest, RestockingFromACardTakesTheProductOffTheList) {
  addStocked(QStringLiteral("Low glass"), 3, 100);
  addStocked(QStringLiteral("Low hinge"), 4, 100);
  await(store->load());
  page = place(new AlertsPage(store.get()));
  QListView* list = page->list();
  const QRect card = list->visualRect(list->model()->index(0, 0));
  // Clicks the centre of the restock area that AlertCard computes from the first card's rectangle,
  // so the test follows the card's own layout.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, AlertCard::restockRect(card).center());
  ProductFormDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(child<QLineEdit>(dialog, "nameEdit")->text(), "Low glass");
  // 80 of 100 lifts the product above a tenth, so after saving it drops off the list and Low hinge
  // becomes row 0.
  retype(child<QLineEdit>(dialog, "quantityEdit"), "80");
  click(child(dialog, "saveButton"));
  ASSERT_TRUE(waitForNotice("Product saved."));
  EXPECT_EQ(cards(), QStringList{"Low hinge: 4 of 100 units remaining • 4.0%"});

  // Enter on a card restocks it too.
  ASSERT_TRUE(waitUntilNoDialog());
  // Focus and a current index come first, so Return reaches the list with a card selected.
  list->setFocus();
  list->setCurrentIndex(list->model()->index(0, 0));
  QTest::keyClick(list, Qt::Key_Return);
  dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(child<QLineEdit>(dialog, "nameEdit")->text(), "Low hinge");
}

TEST_F(AlertsPageTest, ACashierPressingRestockSeesNoDialog) {
  addStocked(QStringLiteral("Low glass"), 3, 100);
  // The cashier is signed in before the page is placed, so the page is built for that role.
  signInAs(QStringLiteral("cashier"));
  page = place(new AlertsPage(store.get()));
  QListView* list = page->list();
  const QRect card = list->visualRect(list->model()->index(0, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, AlertCard::restockRect(card).center());
  // The short wait gives any dialog time to open before checking that none did.
  QTest::qWait(50);
  EXPECT_EQ(openDialog(), nullptr);
}

}  // namespace
}  // namespace qb::test
