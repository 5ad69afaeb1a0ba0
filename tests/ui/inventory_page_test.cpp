// The inventory page over a real local business: what the rows say, the actions each role
// gets, the table's two forms, search, category, sorting, the bulk count dialog, the CSV
// export and the keyboard.
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include "import/spreadsheet.h"
#include "inventory_fixture.h"
#include "models/formatting.h"
#include "ui/common/file_picker.h"
#include "ui/inventory/inventory_page.h"
#include "ui/inventory/product_list_model.h"

namespace qb::test {
namespace {

// Places an InventoryPage over the fixture's store with a scripted file picker; tests that change
// the signed-in user delete the page and open a new one on the new store.
class InventoryPageTest : public InventoryScreenTest {
 protected:
  InventoryPage& open() {
    page = place(new InventoryPage(store.get(), &picker));
    return *page;
  }

  // What each listed row reads, as its accessible text: "name, price, stock, status".
  QStringList rows() const {
    QStringList shown;
    QAbstractItemModel* model = page->table()->model();
    // Rows are read in the table model's order, through column 0's accessible text.
    for (int row = 0; row < model->rowCount(); ++row) {
      shown.append(model->index(row, 0).data(Qt::AccessibleTextRole).toString());
    }
    return shown;
  }
  QStringList names() const {
    QStringList shown;
    // The page's own listed products, in the order it shows them.
    for (const Product& product : page->listedProducts()) shown.append(product.name);
    return shown;
  }
  bool visible(const char* name) const {
    auto* widget = find(QString::fromLatin1(name));
    // isVisibleTo asks about the widget within the window, not the screen; a widget that cannot be
    // found counts as not visible.
    return widget && widget->isVisibleTo(window.get());
  }

  ScriptedFilePicker picker;
  InventoryPage* page = nullptr;
};

TEST_F(InventoryPageTest, CountPendingWinsOverLowStockAndNeitherMeansInStock) {
  // With capacity 100, a stock of 10 reads as low and 11 as in stock; the pending product has 2,
  // yet reads "Count pending".
  addStocked(QStringLiteral("Pending and low"), 2, 100, true);
  addStocked(QStringLiteral("Low"), 10, 100);
  addStocked(QStringLiteral("Plenty"), 11, 100);
  await(store->load());
  open();
  EXPECT_EQ(rows(), (QStringList{"Pending and low, GH₵10.00, Count pending, Count pending",
                                 "Low, GH₵10.00, 10 units, Low stock",
                                 "Plenty, GH₵10.00, 11 units, In stock"}));
  const auto listed = page->listedProducts();
  // Expected status colours in row order: pending, low stock, in stock.
  const QColor colours[] = {QColor(0xD17B16), QColor(0xE24A4A), QColor(0x0D8F5F)};
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(stockStatusOf(listed[i]).color, colours[i]) << listed[i].name.toStdString();
  }
}

TEST_F(InventoryPageTest, EachRoleGetsItsActions) {
  struct Case {
    const char* role;
    bool archive, import, add, exporting, editable;
  };
  // Only the administrator may archive; the manager gets everything else; the cashier gets none of
  // the actions.
  const Case cases[] = {
      {"administrator", true, true, true, true, true},
      {"manager", false, true, true, true, true},
      {"cashier", false, false, false, false, false},
  };
  // One pending product makes the bulk button appear for every role that may add products.
  addStocked(QStringLiteral("Pending"), 0, 100, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    // The fixture starts signed in as administrator, so that case only reloads; the others sign in
    // a new user, which replaces the store.
    if (QString::fromLatin1(c.role) != QLatin1String("administrator")) {
      signInAs(QString::fromLatin1(c.role));
    } else {
      await(store->load());
    }
    // The old page was built on the store that signInAs just disposed; on the first pass `page` is
    // still null.
    delete page;
    open();
    EXPECT_EQ(visible("archiveButton"), c.archive);
    EXPECT_EQ(visible("importButton"), c.import);
    EXPECT_EQ(visible("addProductButton"), c.add);
    EXPECT_EQ(visible("resolvePendingButton"), c.add);
    EXPECT_EQ(visible("exportButton"), c.exporting);

    // The edit button: a click on it opens the dialog only for someone who may manage.
    const QModelIndex first = page->table()->model()->index(0, 0);
    // columnsFor gives the rectangles of a row's parts; the click lands in the centre of the edit
    // button.
    const QRect edit = InventoryRow::columnsFor(page->table()->visualRect(first)).edit;
    QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, edit.center());
    if (c.editable) {
      ProductFormDialog* dialog = waitForDialog();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->title(), "Update product");
      dialog->dismiss();
      ASSERT_TRUE(waitUntilNoDialog());
    } else {
      // A short wait gives a dialog time to appear before checking that none did.
      QTest::qWait(50);
      EXPECT_EQ(openDialog(), nullptr);
    }
  }
}

TEST_F(InventoryPageTest, TheBulkButtonCarriesThePendingCountAndLeavesAtZero) {
  addStocked(QStringLiteral("Counted"), 50);
  await(store->load());
  open();
  EXPECT_FALSE(visible("resolvePendingButton"));
  for (const char* name : {"One", "Two", "Three"}) addStocked(QLatin1String(name), 0, 100, true);
  // The new pending products reach the page after a reload; the button then counts them and names
  // the default quantity of 20.
  await(store->load());
  EXPECT_TRUE(visible("resolvePendingButton"));
  EXPECT_EQ(find<QPushButton>("resolvePendingButton")->text(), "Set 3 pending to 20");
}

TEST_F(InventoryPageTest, OfflineTheServiceButtonsStayButAreDisabled) {
  open();
  store->online = false;
  // Changing `online` directly does not notify, so listeners are told by hand.
  store->notifyListeners();
  for (const char* name : {"archiveButton", "importButton"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(visible(name));
    EXPECT_FALSE(find(QString::fromLatin1(name))->isEnabled());
  }
  EXPECT_TRUE(find("addProductButton")->isEnabled());
}

TEST_F(InventoryPageTest, BelowSevenHundredTwentyPixelsTheHeaderGoesAndRowsOpenTheEditor) {
  addStocked(QStringLiteral("Clear glass"), 40);
  await(store->load());
  open();
  struct Case {
    int width;
    bool wide;
  };
  // 720 is the narrowest wide width and 719 the widest narrow one; returning to 720 shows the
  // switch goes both ways.
  for (const Case& c : {Case{720, true}, Case{719, false}, Case{720, true}}) {
    SCOPED_TRACE(c.width);
    resizeWindow(c.width);
    EXPECT_EQ(page->tableIsWide(), c.wide);
    EXPECT_EQ(visible("tableHeader"), c.wide);
    EXPECT_EQ(visible("tableDivider"), c.wide);
    // With one product listed, the table's height equals the height of one row in that form.
    EXPECT_EQ(page->table()->height(),
              c.wide ? InventoryRow::kWideHeight : InventoryRow::kNarrowHeight);
  }
  // Narrow rows open the editor wherever they are clicked.
  resizeWindow(719);
  const QRect row = page->table()->visualRect(page->table()->model()->index(0, 0));
  // The point 30, 20 inside the row is away from the edit button, showing any click on a narrow
  // row opens the editor.
  QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(30, 20));
  ASSERT_NE(waitForDialog(), nullptr);
  EXPECT_EQ(openDialog()->title(), "Update product");
}

TEST_F(InventoryPageTest, SearchAndCategoryFilterThroughTheStore) {
  addStocked(QStringLiteral("Clear glass"), 40, 100, false, QStringLiteral("Glass"));
  addStocked(QStringLiteral("Frosted glass"), 40, 100, false, QStringLiteral("Glass"));
  addStocked(QStringLiteral("Door hinge"), 40, 100, false, QStringLiteral("Door Materials"));
  await(store->load());
  open();
  auto* search = find<QLineEdit>("inventorySearch");
  // The upper-case query reaches the store as typed and still matches the lower-case names.
  QTest::keyClicks(search, "GLASS");
  EXPECT_EQ(store->query, "GLASS");
  EXPECT_EQ(names(), (QStringList{"Clear glass", "Frosted glass"}));

  retype(search, "");
  auto* category = find<QComboBox>("inventoryCategory");
  EXPECT_EQ(category->count(), 3);  // All items, Glass, Door Materials
  category->setFocus();
  // End picks the last entry, which is Door Materials.
  QTest::keyClick(category, Qt::Key_End);
  EXPECT_EQ(store->category, "Door Materials");
  EXPECT_EQ(names(), (QStringList{"Door hinge"}));

  // Nothing matches: the header and its divider stay, no row does.
  QTest::keyClicks(search, "nothing like this");
  EXPECT_TRUE(names().isEmpty());
  EXPECT_EQ(page->table()->height(), 0);
  EXPECT_TRUE(visible("tableHeader"));
  EXPECT_TRUE(visible("tableDivider"));
}

TEST_F(InventoryPageTest, AStoreNotificationUpdatesRowsInPlace) {
  const Product glass = addStocked(QStringLiteral("Clear glass"), 40);
  addStocked(QStringLiteral("Door hinge"), 40);
  await(store->load());
  open();
  QAbstractItemModel* model = page->table()->model();
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
  QPointer<QWidget> table = page->table();

  // Changing one product's stock to 5 of 100 updates rows in place: no model reset, at least one
  // dataChanged, and the same table widget.
  await(store->updateProductLive(glass, glass.category, glass.name, 5, glass.sellingPrice));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(table, page->table());
  EXPECT_EQ(rows().first(), "Clear glass, GH₵10.00, 5 units, Low stock");

  // A new product changes the list itself.
  addStocked(QStringLiteral("Mirror"), 40);
  await(store->refresh());
  // Adding a product changes the row count, so the model resets exactly once.
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(names().size(), 3);
}

TEST_F(InventoryPageTest, ColumnHeadingsSortAndASecondClickReverses) {
  // Prices 20, 30 and 10, and stocks 50, 5 and pending, give each column a different order.
  addStocked(QStringLiteral("b middle"), 50, 100, false, QStringLiteral("Glass"), 20);
  addStocked(QStringLiteral("C dear"), 5, 100, false, QStringLiteral("Glass"), 30);
  addStocked(QStringLiteral("a cheap"), 0, 100, true, QStringLiteral("Glass"), 10);
  await(store->load());
  open();
  const QStringList storeOrder = names();
  struct Case {
    const char* head;
    QStringList order;
  };
  const Case cases[] = {
      {"head-product", {"a cheap", "b middle", "C dear"}},
      {"head-product", {"C dear", "b middle", "a cheap"}},
      {"head-price", {"a cheap", "b middle", "C dear"}},
      {"head-price", {"C dear", "b middle", "a cheap"}},
      // Uncounted stock sorts below any counted quantity.
      {"head-stock", {"a cheap", "C dear", "b middle"}},
      {"head-status", {"C dear", "a cheap", "b middle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    click(find(QString::fromLatin1(c.head)));
    EXPECT_EQ(names(), c.order);
  }
  // A sorted table follows store changes in its sorted order.
  addStocked(QStringLiteral("d newest"), 30, 100, false, QStringLiteral("Glass"), 1);
  await(store->refresh());
  // The last sort, by status, still holds after the refresh, so the low-stock product stays first.
  EXPECT_EQ(names().first(), "C dear");
  // Sorting by column 0 ascending brings back the store's own order, with the new product last.
  page->sortBy(0, Qt::AscendingOrder);
  EXPECT_EQ(names(), storeOrder + QStringList{"d newest"});
}

// What the stock is worth at cost and at selling price, over everything and over the chosen
// category, and the margin column, which sorts unknown margins below every known one.
TEST_F(InventoryPageTest, StockValueAndTheMarginColumnFollowTheCostPrices) {
  struct Item {
    const char* name;
    const char* category;
    double price, cost;
    int stock;
  };
  // Margin is taken over the selling price: Pane (20 − 15) / 20 = 25%, Hinge (4 − 1) / 4 = 75%,
  // Mirror unknown.
  const Item items[] = {{"Pane", "Glass", 20, 15, 10},
                        {"Mirror", "Glass", 50, 0, 2},  // no cost price yet
                        {"Hinge", "Fittings", 4, 1, 100}};
  for (const Item& item : items) {
    await(engine->createProduct(Json{{"name", item.name},
                                     {"category", item.category},
                                     {"selling_price", item.price},
                                     {"cost_price", item.cost},
                                     {"stock_quantity", item.stock},
                                     {"stock_capacity", 100}}));
  }
  await(store->load());
  open();
  auto* value = find<QLabel>(QStringLiteral("stockValue"));
  ASSERT_NE(value, nullptr);
  // At cost: 10 × 15.00 + 100 × 1.00; at selling price: 10 × 20.00 + 2 × 50.00 + 100 × 4.00.
  EXPECT_EQ(value->text(), "Stock value: " + money(250) + " at cost · " + money(700) +
                               " at selling price (1 product has no cost price)");
  store->setCategory(QStringLiteral("Glass"));
  QCoreApplication::processEvents();
  // The second line of the label gives the chosen category: Pane 10 × 15.00 = 150 at cost, and 10
  // × 20.00 + 2 × 50.00 = 300 at selling price.
  EXPECT_EQ(value->text().section('\n', 1), "Glass: " + money(150) + " at cost · " + money(300) +
                                                " at selling price (1 product has no cost price)");
  store->setCategory(StockStore::kAllItems);
  QCoreApplication::processEvents();

  click(find(QStringLiteral("head-margin")));
  // Ascending puts the unknown margin first, then 25% and 75%; the second click reverses it.
  EXPECT_EQ(names(), (QStringList{"Mirror", "Pane", "Hinge"}));
  click(find(QStringLiteral("head-margin")));
  EXPECT_EQ(names(), (QStringList{"Hinge", "Pane", "Mirror"}));
  EXPECT_EQ(marginTextOf(*listed("Hinge")), "75.0%");
  EXPECT_EQ(marginTextOf(*listed("Mirror")), "—");

  // A cashier does not learn the cost prices from the page.
  signInAs(QStringLiteral("cashier"));
  delete page;
  open();
  EXPECT_FALSE(visible("stockValue"));
}

TEST_F(InventoryPageTest, TheBulkDialogSetsEveryPendingCount) {
  for (const char* name : {"One", "Two", "Three"}) addStocked(QLatin1String(name), 0, 100, true);
  addStocked(QStringLiteral("Counted"), 50);
  await(store->load());
  open();
  click(find("resolvePendingButton"));
  ProductFormDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Set pending stock counts");
  // The dialog counts only the three pending products; Counted is left out.
  EXPECT_EQ(child<QLabel>(dialog, "pendingText")->text(),
            "This will assign the same quantity to all 3 products marked “Count pending”. Each "
            "change will be recorded in stock movements.");
  auto* field = child<QLineEdit>(dialog, "pendingQuantity");
  EXPECT_EQ(field->text(), "20");

  // An empty field: nothing happens, nothing is said.
  retype(field, "");
  // With the field empty, the dialog stays open, no notice is shown, and all three counts stay
  // pending.
  click(child(dialog, "updateAllButton"));
  QTest::qWait(50);
  EXPECT_EQ(openDialog(), dialog);
  EXPECT_TRUE(noticeText().isEmpty());
  EXPECT_EQ(store->pendingStockCount(), 3);

  // Offline the store refuses; the dialog stays for another try.
  store->online = false;
  retype(field, "7");
  click(child(dialog, "updateAllButton"));
  ASSERT_TRUE(waitForNotice(
      "Internet and a valid sign-in are required to complete this action. Your draft is kept on "
      "this device."));
  EXPECT_EQ(openDialog(), dialog);
  EXPECT_TRUE(child(dialog, "updateAllButton")->isEnabled());

  store->online = true;
  // Return in the field does the same as the update button.
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(waitForNotice("3 pending products updated to 7 units."));
  ASSERT_TRUE(waitUntilNoDialog());
  EXPECT_EQ(store->pendingStockCount(), 0);
  for (const char* name : {"One", "Two", "Three"}) {
    EXPECT_EQ(listed(QLatin1String(name))->stockQuantity, 7);
  }
  EXPECT_EQ(listed("Counted")->stockQuantity, 50);
  EXPECT_FALSE(visible("resolvePendingButton"));
}

TEST_F(InventoryPageTest, ExportWritesTheListedProductsAsSafeCsv) {
  // A name that looks like a formula, and one with a comma and quotes, test how the CSV is
  // written; the Door product falls outside the Glass category chosen next.
  addStocked(QStringLiteral("=SUM(A1)"), 40, 120, false, QStringLiteral("Glass"), 12.5);
  addStocked(QStringLiteral("Hinge, brass \"heavy\""), 3, 100, false, QStringLiteral("Glass"), 4);
  addStocked(QStringLiteral("Door"), 9, 100, false, QStringLiteral("Doors"), 99);
  await(store->load());
  open();
  store->setCategory(QStringLiteral("Glass"));
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("inventory.csv"));
  picker.answerSave(path);
  click(find("exportButton"));
  // The export asks the picker once, for a csv file.
  ASSERT_EQ(picker.requests().size(), 1);
  EXPECT_EQ(picker.requests().first().extensions, QStringList{"csv"});
  EXPECT_EQ(noticeText(), "2 products exported.");

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The file starts with three marker bytes, which are stripped before the CSV is parsed.
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const SpreadsheetTable table = readCsv(bytes.mid(3));
  const std::vector<SpreadsheetRow> expected = {
      {"SKU", "Name", "Category", "Selling price", "Stock quantity", "Capacity", "Status"},
      {listed("=SUM(A1)")->sku, "'=SUM(A1)", "Glass", "12.50", "40", "120", "In stock"},
      {listed("Hinge, brass \"heavy\"")->sku, "Hinge, brass \"heavy\"", "Glass", "4.00", "3", "100",
       "Low stock"},
  };
  EXPECT_EQ(table, expected);

  // Cancelling the picker writes nothing.
  click(find("exportButton"));
  EXPECT_EQ(picker.requests().size(), 2);
}

TEST_F(InventoryPageTest, KeyboardReachesEveryControlInOrderAndEnterEdits) {
  // The pending product puts resolvePendingButton into the tab order.
  addStocked(QStringLiteral("Pending"), 0, 100, true);
  addStocked(QStringLiteral("Clear glass"), 40);
  await(store->load());
  open();
  const QStringList expected = {"archiveButton",        "importButton",     "labelsButton",
                                "resolvePendingButton", "addProductButton", "inventorySearch",
                                "inventoryCategory",    "exportButton",     "head-product",
                                "head-price",           "head-margin",      "head-stock",
                                "head-status",          "inventoryTable"};
  find("archiveButton")->setFocus();
  QStringList reached;
  for (int i = 0; i < expected.size(); ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    reached.append(focused->objectName());
    // Each control reached must also carry an accessible name.
    EXPECT_FALSE(focused->accessibleName().isEmpty()) << focused->objectName().toStdString();
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_EQ(reached, expected);

  // On the table, Enter edits the current product; Escape leaves the dialog.
  page->table()->setFocus();
  // Row 1 is Clear glass, since the pending product is listed first.
  page->table()->setCurrentIndex(page->table()->model()->index(1, 0));
  QTest::keyClick(page->table(), Qt::Key_Return);
  ProductFormDialog* dialog = waitForDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(child<QLineEdit>(dialog, "nameEdit")->text(), "Clear glass");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(waitUntilNoDialog());
}

}  // namespace
}  // namespace qb::test
