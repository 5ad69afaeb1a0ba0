// The archive screen over a real local business: who may use it, its two views, search,
// category and selection, the confirmation and what it reports afterwards.
#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>

#include "inventory_fixture.h"
#include "ui/inventory/full_screen_page.h"
#include "ui/inventory/inventory_archive_page.h"

namespace qb::test {
namespace {

// Opens the archive page full screen over the fixture's store and wraps its list, selection and
// confirmation dialog in helpers that wait for the page to stop being busy.
class ArchivePageTest : public InventoryScreenTest {
 protected:
  InventoryArchivePage& open() {
    // The page is held in a QPointer, so `page` reads null once the page is deleted, which the
    // Escape test waits for.
    page = new InventoryArchivePage(store.get());
    showFullScreenPage(window.get(), page);
    settle();
    return *page;
  }

  void settle() const {
    // A missing page counts as not settled, so this records a failure after kWaitMs instead of
    // crashing.
    EXPECT_TRUE(QTest::qWaitFor([this] { return page && !page->busy(); }, kWaitMs));
  }

  QStringList visibleNames() const {
    QStringList names;
    for (const Product& product : page->visible()) names.append(product.name);
    return names;
  }

  QString selectedNames() const {
    // Names follow the selection's order; an id selected but not currently visible adds nothing.
    QStringList names;
    for (const QString& id : page->selection()) {
      for (const Product& product : page->visible()) {
        if (product.id == id) names.append(product.name);
      }
    }
    return names.join(',');
  }

  // Answers the confirmation dialog; returns its title and lines.
  QStringList confirm(bool yes) {
    // Returns an empty list when no dialog appears within kWaitMs. For seven items the lines are
    // the title, the text, five names and the "more" line, eight in all.
    ProductFormDialog* dialog = waitForDialog();
    if (!dialog) return {};
    QStringList lines{dialog->title(), child<QLabel>(dialog, "confirmText")->text()};
    for (auto* name : dialog->findChildren<QLabel*>("confirmName")) lines.append(name->text());
    if (auto* more = child<QLabel>(dialog, "confirmMore")) lines.append(more->text());
    click(child(dialog, yes ? "confirmButton" : "cancelButton"));
    EXPECT_TRUE(waitUntilNoDialog());
    if (yes) {
      // The change starts once the dialog has gone and ends when the list has reloaded.
      (void)QTest::qWaitFor([this] { return page->busy(); }, 2000);
      settle();
    }
    return lines;
  }

  void tick(const QString& name) {
    // Rows are matched by the display text of column 0; the click at 26, 20 from the row's
    // top-left lands away from the row's own button.
    QAbstractItemView* list = child<QAbstractItemView>(page, "archiveList");
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QModelIndex index = list->model()->index(row, 0);
      if (index.data(Qt::DisplayRole).toString() != name) continue;
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualRect(index).topLeft() + QPoint(26, 20));
      return;
    }
    ADD_FAILURE() << "no row " << name.toStdString();
  }

  QPointer<InventoryArchivePage> page;
};

TEST_F(ArchivePageTest, AManagerIsToldAdministratorAccessIsRequired) {
  addStocked(QStringLiteral("Clear glass"), 40);
  // signInAs replaces the store, so the page must be opened after it to use the manager's store.
  signInAs(QStringLiteral("manager"));
  open();
  EXPECT_EQ(page->error(), "Administrator access required.");
  EXPECT_TRUE(page->visible().empty());
  EXPECT_EQ(page->emptyText(), "Refresh to try again.");
  EXPECT_TRUE(child(page, "archiveEmpty")->isVisible());
}

TEST_F(ArchivePageTest, ArchivingOneAsksThenReports) {
  addStocked(QStringLiteral("Clear glass"), 40);
  addStocked(QStringLiteral("Door hinge"), 40);
  // Products made through the engine reach the store only on a reload.
  await(store->load());
  open();
  EXPECT_EQ(visibleNames(), (QStringList{"Clear glass", "Door hinge"}));

  // The row's own button changes that product alone.
  QAbstractItemView* list = child<QAbstractItemView>(page, "archiveList");
  const QRect first = list->visualRect(list->model()->index(0, 0));
  // ArchiveRow::buttonRect places the row's own button inside the row's rectangle; its centre
  // opens the confirmation for that product alone.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ArchiveRow::buttonRect(first).center());
  EXPECT_EQ(confirm(true),
            (QStringList{"Archive 1 item?",
                         "These items will leave active inventory and cannot be added to new "
                         "sales. Stock quantities, past sales and reports are kept. You can "
                         "restore the items later.",
                         "• Clear glass"}));
  settle();
  EXPECT_EQ(page->info(), "1 item archived.");
  EXPECT_EQ(visibleNames(), QStringList{"Door hinge"});
  // listed looks the product up in the store, so nullptr means it left the active catalogue as
  // well as the page.
  EXPECT_EQ(listed("Clear glass"), nullptr) << "the catalogue lost it too";

  // A click elsewhere on a row ticks it; a second one clears it.
  auto* apply = child<QPushButton>(page, "applyButton");
  tick(QStringLiteral("Door hinge"));
  EXPECT_EQ(apply->text(), "Archive selected (1)");
  EXPECT_TRUE(apply->isEnabled());
  tick(QStringLiteral("Door hinge"));
  EXPECT_TRUE(page->selection().isEmpty());
  EXPECT_FALSE(apply->isEnabled());
}

TEST_F(ArchivePageTest, SevenProductsListFiveNamesAndTheRest) {
  for (int i = 1; i <= 7; ++i) addStocked(QStringLiteral("Item %1").arg(i), 40);
  await(store->load());
  open();
  click(child(page, "selectShownButton"));
  EXPECT_EQ(child<QPushButton>(page, "applyButton")->text(), "Archive selected (7)");
  click(child(page, "applyButton"));
  const QStringList lines = confirm(false);
  // Eight lines: title, text, five names and the line counting the remaining two.
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines.first(), "Archive 7 items?");
  EXPECT_EQ(lines.mid(2), (QStringList{"• Item 1", "• Item 2", "• Item 3", "• Item 4", "• Item 5",
                                       "…and 2 more"}));
  // Cancelled: nothing changed, the selection stays.
  ASSERT_TRUE(waitUntilNoDialog());
  // The store's product count, as well as the selection, is checked after cancelling.
  EXPECT_EQ(store->products.size(), 7U);
  EXPECT_EQ(page->selection().size(), 7);
}

TEST_F(ArchivePageTest, SwitchingViewsRestoresAndClearsSearchAndCategory) {
  addStocked(QStringLiteral("Clear glass"), 40, 100, false, QStringLiteral("Glass"));
  addStocked(QStringLiteral("Frosted glass"), 0, 100, true, QStringLiteral("Glass"));
  addStocked(QStringLiteral("Door hinge"), 40, 100, false, QStringLiteral("Doors"));
  await(store->load());
  open();

  // Category, then the whole category, then typing: the selection goes.
  auto* category = child<QComboBox>(page, "archiveCategory");
  EXPECT_EQ(category->count(), 3);  // All categories, Doors, Glass
  category->setFocus();
  // End moves the combo to its last entry, which is Glass.
  QTest::keyClick(category, Qt::Key_End);
  EXPECT_EQ(page->categoryFilter(), "Glass");
  // Choosing the whole category selects both glass products; typing in the search then clears that
  // selection.
  click(child(page, "selectCategoryButton"));
  EXPECT_EQ(page->selection().size(), 2);
  QTest::keyClicks(child<QLineEdit>(page, "archiveSearch"), "frost");
  EXPECT_TRUE(page->selection().isEmpty());
  EXPECT_EQ(visibleNames(), QStringList{"Frosted glass"});

  // Archive both glass products, then look at the archive.
  retype(child<QLineEdit>(page, "archiveSearch"), "");
  click(child(page, "selectCategoryButton"));
  click(child(page, "applyButton"));
  confirm(true);
  settle();
  EXPECT_EQ(page->info(), "2 items archived.");
  EXPECT_EQ(page->categoryFilter(), std::nullopt) << "no active product is in Glass any more";

  // The search is filled before switching tabs to show that the switch empties it.
  QTest::keyClicks(child<QLineEdit>(page, "archiveSearch"), "door");
  click(child(page, "archivedTab"));
  settle();
  EXPECT_TRUE(page->archivedView());
  EXPECT_TRUE(child<QLineEdit>(page, "archiveSearch")->text().isEmpty());
  EXPECT_EQ(page->info(), std::nullopt);
  EXPECT_EQ(visibleNames(), (QStringList{"Clear glass", "Frosted glass"}));
  // The second archived product was made with its count pending, so its stock line reads "Stock
  // count pending" next to its price of 10.
  EXPECT_EQ(ArchiveRow::stockLine(page->visible()[1]), "Stock count pending · GH₵10.00");

  click(child(page, "selectShownButton"));
  EXPECT_EQ(child<QPushButton>(page, "applyButton")->text(), "Restore selected (2)");
  click(child(page, "applyButton"));
  // Only the title and explanatory text are compared; the names follow.
  EXPECT_EQ(confirm(true).mid(0, 2),
            (QStringList{"Restore 2 items?",
                         "These items will return to active inventory with their saved stock "
                         "quantities and prices."}));
  settle();
  EXPECT_EQ(page->info(), "2 items restored.");
  EXPECT_TRUE(page->visible().empty());
  EXPECT_EQ(page->emptyText(), "No archived items found.");
  // Restoring puts Clear glass back into the store's active catalogue.
  EXPECT_NE(listed("Clear glass"), nullptr);
}

TEST_F(ArchivePageTest, EscapeAndTheBackArrowLeave) {
  open();
  // Escape in the search field leaves the page; the page is opened again to try the back arrow the
  // same way.
  QTest::keyClick(child(page, "archiveSearch"), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([this] { return page.isNull(); }, kWaitMs));
  open();
  click(child<QToolButton>(page, "back"));
  EXPECT_TRUE(QTest::qWaitFor([this] { return page.isNull(); }, kWaitMs));
}

}  // namespace
}  // namespace qb::test
