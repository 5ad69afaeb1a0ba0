// The product dialogs and the category field over a real local business: what the edit
// dialog refuses before saving, what the create dialog sends, and the category suggestions.
#include <QPushButton>

#include "inventory_fixture.h"
#include "ui/inventory/category_field.h"
#include "ui/inventory/form_field.h"
#include "ui/inventory/product_dialogs.h"

namespace qb::test {
namespace {

// Adds helpers on top of the inventory screen fixture: open the edit dialog for a product, fill it
// in and press save, and read the error label under one field.
class ProductDialogsTest : public InventoryScreenTest {
 protected:
  ProductFormDialog* openEditor(const Product& product) {
    // The task from editProductDialog is kept in editing so it stays alive while the test drives
    // the dialog; tests reset it before opening another editor.
    editing.emplace(editProductDialog(window.get(), store.get(), product));
    return waitForDialog();
  }

  // Fills the edit dialog's fields and presses "Save changes".
  void saveWith(ProductFormDialog* dialog, const QString& name, const QString& price,
                const QString& quantity) {
    auto* nameEdit = child<QLineEdit>(dialog, "nameEdit");
    nameEdit->setText(name);
    retype(child<QLineEdit>(dialog, "priceEdit"), price);
    retype(child<QLineEdit>(dialog, "quantityEdit"), quantity);
    click(child(dialog, "saveButton"));
  }

  // Replaces the field's text as typing would: through the field's input filter, if any
  // (QTest types ASCII only, and "GH₵" is not).
  static void typeInto(QLineEdit* edit, const QString& text) {
    // Only a bare assertion can go here, because the function returns void.
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // Selecting everything and deleting it first makes insert replace the old text instead of
    // adding to it.
    edit->selectAll();
    edit->del();
    edit->insert(text);
  }

  static QString fieldError(ProductFormDialog* dialog, const char* edit) {
    // Each error label is named after its edit plus "Error", for example priceEdit gives
    // priceEditError; a hidden or missing label reads as no message.
    auto* label = child<QLabel>(dialog, (QByteArray(edit) + "Error").constData());
    return label && label->isVisible() ? label->text() : QString();
  }

  // Holds the running editor task between openEditor and the next reset.
  std::optional<QCoro::Task<void>> editing;
};

TEST_F(ProductDialogsTest, TheEditDialogChecksItsFieldsBeforeSaving) {
  const Product glass = addStocked(QStringLiteral("Clear glass"), 40);
  addStocked(QStringLiteral("Door hinge"), 40);
  await(store->load());
  // 190 characters is the longest name accepted; the second case adds one more to get 191, which
  // is refused.
  const QString n190(190, QLatin1Char('n'));
  struct Case {
    QString name, price, quantity;
    const char* field;  // the edit whose message shows, or nullptr when the save goes through
    QString message;
  };
  // Trailing and leading spaces and letter case are ignored when names are compared, so "  door
  // HINGE " clashes with "Door hinge". 4294967296 is 2^32, one above the largest unsigned 32-bit
  // count, so the dialog refuses it.
  const Case cases[] = {
      {"  ", "10.00", "40", "nameEdit", "Enter a product name."},
      {n190 + "x", "10.00", "40", "nameEdit", "Use at most 190 characters."},
      {"  door HINGE ", "10.00", "40", "nameEdit", "Another product already uses this name."},
      {"Clear glass", "12.5.3", "40", "priceEdit", "Enter a valid selling price."},
      {"Clear glass", "", "40", "priceEdit", "Enter a valid selling price."},
      {"Clear glass", "10", "4294967296", "quantityEdit", "Enter a valid whole quantity."},
      {"Clear glass", "10", "", "quantityEdit", "Enter a valid whole quantity."},
  };
  ProductFormDialog* dialog = openEditor(*listed("Clear glass"));
  ASSERT_NE(dialog, nullptr);
  // A single dialog serves every case, because each refused save must leave it open.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString() + " for " + c.name.left(20).toStdString());
    saveWith(dialog, c.name, c.price, c.quantity);
    EXPECT_EQ(fieldError(dialog, c.field), c.message);
    EXPECT_EQ(openDialog(), dialog) << "a refused entry keeps the dialog open";
  }
  // Product equality covers every field, so any partial save would show here.
  EXPECT_EQ(*listed("Clear glass"), glass) << "nothing was saved";

  // Its own name in other letters and 190 characters pass.
  saveWith(dialog, "CLEAR GLASS", "0.5", "12");
  ASSERT_TRUE(waitForNotice("Product saved."));
  ASSERT_TRUE(waitUntilNoDialog());
  EXPECT_EQ(listed("CLEAR GLASS")->sellingPrice, 0.5);
  EXPECT_EQ(listed("CLEAR GLASS")->stockQuantity, 12);

  dialog = openEditor(*listed("CLEAR GLASS"));
  saveWith(dialog, n190, "10", "12");
  ASSERT_TRUE(waitUntilNoDialog());
  EXPECT_NE(listed(n190), nullptr);
}

TEST_F(ProductDialogsTest, TheLargestQuantityPassesTheDialogAndTheEngineRefusesIt) {
  addStocked(QStringLiteral("Clear glass"), 40);
  await(store->load());
  ProductFormDialog* dialog = openEditor(*listed("Clear glass"));
  // 4294967295 is the largest unsigned 32-bit value: the dialog's own check lets it through, and
  // the engine's refusal appears in saveFailure instead of under the field.
  saveWith(dialog, "Clear glass", "10.00", "4294967295");
  EXPECT_TRUE(fieldError(dialog, "quantityEdit").isEmpty());
  auto* failure = child<QLabel>(dialog, "saveFailure");
  // The save is asynchronous, so the test polls until the failure label appears.
  ASSERT_TRUE(QTest::qWaitFor([&] { return failure->isVisible(); }, kWaitMs));
  EXPECT_EQ(failure->text(),
            "Stock must be a whole number at least zero; capacity must be positive.");
  // After the engine refuses, the save button is enabled again so the entry can be corrected.
  EXPECT_TRUE(child(dialog, "saveButton")->isEnabled());
  EXPECT_EQ(listed("Clear glass")->stockQuantity, 40);
}

TEST_F(ProductDialogsTest, TheEditDialogIsPrefilledAndEscapeLeavesWithoutSaving) {
  const Product glass =
      addStocked(QStringLiteral("Clear glass"), 40, 100, false, QStringLiteral("Glass"), 12.5);
  await(store->load());
  ProductFormDialog* dialog = openEditor(*listed("Clear glass"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Update product");
  EXPECT_EQ(child<QLineEdit>(dialog, "nameEdit")->text(), "Clear glass");
  EXPECT_EQ(child<QLabel>(dialog, "skuNote")->text(), glass.sku);
  EXPECT_EQ(child<QLineEdit>(dialog, "priceEdit")->text(), "12.50");
  EXPECT_EQ(child<QLineEdit>(dialog, "quantityEdit")->text(), "40");
  EXPECT_EQ(dialog->findChild<CategoryField*>()->text(), "Glass");
  auto* quantity = child<QLineEdit>(dialog, "quantityEdit");
  // A click outside does not close it; Escape does.
  QTest::mouseClick(window->findChild<QWidget*>("dialogOverlay"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(openDialog(), dialog);
  quantity->setFocus();
  QTest::keyClick(quantity, Qt::Key_Escape);
  ASSERT_TRUE(waitUntilNoDialog());
  EXPECT_EQ(*listed("Clear glass"), glass);
  EXPECT_TRUE(noticeText().isEmpty());
}

TEST_F(ProductDialogsTest, SomeoneWhoCannotManageGetsNoEditDialog) {
  addStocked(QStringLiteral("Clear glass"), 40);
  // The cashier role may not manage products, so awaiting the task opens nothing.
  signInAs(QStringLiteral("cashier"));
  await(editProductDialog(window.get(), store.get(), *listed("Clear glass")));
  EXPECT_EQ(openDialog(), nullptr);
}

TEST_F(ProductDialogsTest, TheCreateDialogSendsWhatWasTyped) {
  addStocked(QStringLiteral("Existing"), 40);
  await(store->load());
  struct Case {
    QString name, price, stock;
    double sentPrice;
    int quantity, capacity;
  };
  // Worked figures: an opening stock of 250 gives quantity 250 and capacity 250. A blank stock
  // gives quantity 0 with capacity 100. "GHS 5" is read as a price of 5.
  const Case cases[] = {
      {"Big stock", "4.5", "250", 4.5, 250, 250},
      {"No stock given", "GHS 5", "", 5, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    showProductDialog(window.get(), store.get());
    ProductFormDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Add product");
    QTest::keyClicks(child<QLineEdit>(dialog, "nameEdit"), c.name);
    QTest::keyClicks(dialog->findChild<CategoryField*>()->lineEdit(), "Glass");
    QTest::keyClicks(child<QLineEdit>(dialog, "priceEdit"), c.price);
    QTest::keyClicks(child<QLineEdit>(dialog, "openingStockEdit"), c.stock);
    click(child(dialog, "addProductButton"));
    ASSERT_TRUE(waitForNotice("Product added to the live catalog."));
    ASSERT_TRUE(waitUntilNoDialog());
    const Product* made = listed(c.name);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sellingPrice, c.sentPrice);
    EXPECT_EQ(made->stockQuantity, c.quantity);
    EXPECT_EQ(made->stockCapacity, c.capacity);
    EXPECT_TRUE(made->sku.startsWith("ITEM-")) << "a blank SKU gets a generated code";
  }

  // A refusal is a notice; the dialog keeps what was typed. Enter presses "Add product".
  showProductDialog(window.get(), store.get());
  ProductFormDialog* dialog = waitForDialog();
  auto* name = child<QLineEdit>(dialog, "nameEdit");
  QTest::keyClicks(dialog->findChild<CategoryField*>()->lineEdit(), "Glass");
  QTest::keyClicks(child<QLineEdit>(dialog, "priceEdit"), "5");
  // "existing" differs from "Existing" only in case, and the refusal notice shows that case alone
  // counts as a duplicate.
  QTest::keyClicks(name, "existing");
  // Return is pressed in the name field, not on the button.
  QTest::keyClick(name, Qt::Key_Return);
  ASSERT_TRUE(waitForNotice(
      "This product name or SKU already exists, including archived items. Edit or restore the "
      "existing product."));
  EXPECT_EQ(openDialog(), dialog);
  EXPECT_EQ(name->text(), "existing");
}

// Both dialogs read a typed price and count as the person meant them, or refuse them with
// the field's message: never 0, never a hundred times the price.
TEST_F(ProductDialogsTest, TypedNumbersAreReadAsMeantOrRefused) {
  const QString badPrice = QStringLiteral("Enter a valid selling price.");
  const QString zeroPrice = QStringLiteral("Enter a selling price above GH₵0.00.");
  const QString badCount = QStringLiteral("Enter a valid whole quantity.");
  struct Case {
    QString price, count;
    double savedPrice;
    int savedCount;
    QString priceMessage, countMessage;  // empty when the entry is saved
  };
  // Worked readings: "12,50" gives 12.5, "1,250.00" gives 1250, spaces and commas group thousands,
  // the GH₵ and GHS prefixes and padding are dropped. "0.004" gets the above-zero message and "-5"
  // gets the invalid one. A count with a decimal part such as "12,50" is refused.
  const Case cases[] = {
      {"12,50", "1 200", 12.5, 1200, {}, {}}, {"1,250.00", "1,250", 1250, 1250, {}, {}},
      {"1 200", "7", 1200, 7, {}, {}},        {"GH₵ 5", "GHS5", 5, 5, {}, {}},
      {"GHS5", " 40 ", 5, 40, {}, {}},        {"abc", "7", 0, 0, badPrice, {}},
      {"1.2.3", "7", 0, 0, badPrice, {}},     {"0", "7", 0, 0, zeroPrice, {}},
      {"0.004", "7", 0, 0, zeroPrice, {}},    {"-5", "7", 0, 0, badPrice, {}},
      {"5", "12,50", 0, 0, {}, badCount},     {"5", "abc", 0, 0, {}, badCount},
      {"5", "1.2.3", 0, 0, {}, badCount},
  };
  // The product edited in every round, starting at price 9.
  addStocked(QStringLiteral("Clear glass"), 40, 100, false, QStringLiteral("Glass"), 9);
  await(store->load());
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(("price " + c.price + ", count " + c.count).toStdString());
    const bool saves = c.priceMessage.isEmpty() && c.countMessage.isEmpty();

    // "Add product".
    const QString name = QStringLiteral("Made %1").arg(++made);
    showProductDialog(window.get(), store.get());
    ProductFormDialog* add = waitForDialog();
    ASSERT_NE(add, nullptr);
    QTest::keyClicks(child<QLineEdit>(add, "nameEdit"), name);
    QTest::keyClicks(add->findChild<CategoryField*>()->lineEdit(), "Glass");
    // typeInto, because QTest cannot type "GH₵".
    typeInto(child<QLineEdit>(add, "priceEdit"), c.price);
    typeInto(child<QLineEdit>(add, "openingStockEdit"), c.count);
    click(child(add, "addProductButton"));
    if (saves) {
      ASSERT_TRUE(waitForNotice("Product added to the live catalog."));
      ASSERT_TRUE(waitUntilNoDialog());
      ASSERT_NE(listed(name), nullptr);
      EXPECT_DOUBLE_EQ(listed(name)->sellingPrice, c.savedPrice);
      EXPECT_EQ(listed(name)->stockQuantity, c.savedCount);
    } else {
      EXPECT_EQ(fieldError(add, "priceEdit"), c.priceMessage);
      EXPECT_EQ(fieldError(add, "openingStockEdit"), c.countMessage);
      // Lets queued events run first, so a close that was pending would already show in
      // openDialog.
      QCoreApplication::processEvents();
      EXPECT_EQ(openDialog(), add) << "a refused entry keeps the dialog open";
      EXPECT_EQ(listed(name), nullptr) << "nothing was added";
      // Each refused dialog is dismissed and its close awaited before the next dialog opens.
      add->dismiss();
      ASSERT_TRUE(waitUntilNoDialog());
    }

    // "Update product", typing into the fields as a person would.
    const Product before = *listed("Clear glass");
    ProductFormDialog* edit = openEditor(before);
    ASSERT_NE(edit, nullptr);
    typeInto(child<QLineEdit>(edit, "priceEdit"), c.price);
    typeInto(child<QLineEdit>(edit, "quantityEdit"), c.count);
    click(child(edit, "saveButton"));
    if (saves) {
      ASSERT_TRUE(waitUntilNoDialog());
      EXPECT_DOUBLE_EQ(listed("Clear glass")->sellingPrice, c.savedPrice);
      EXPECT_EQ(listed("Clear glass")->stockQuantity, c.savedCount);
    } else {
      EXPECT_EQ(fieldError(edit, "priceEdit"), c.priceMessage);
      EXPECT_EQ(fieldError(edit, "quantityEdit"), c.countMessage);
      EXPECT_EQ(*listed("Clear glass"), before) << "nothing was saved";
      edit->dismiss();
      ASSERT_TRUE(waitUntilNoDialog());
    }
    // Drops the finished editor task before the next round opens a new one.
    editing.reset();
  }
}

// The cost price is read like the selling price, refused with its own message, kept when the
// edit leaves it alone, and a selling price under it is saved only after a confirmation.
TEST_F(ProductDialogsTest, TheCostPriceIsReadAsTypedAndAPriceBelowItAsksFirst) {
  const QString badCost = QStringLiteral("Enter a valid cost price.");
  struct Case {
    QString cost;
    double saved;
    QString message;  // empty when saved
  };
  // Worked readings: "7,50" gives 7.5, "GH₵ 1,200" gives 1200, and a blank cost is saved as 0.
  // "100,000,000.01" is refused even though it is written like the accepted amounts.
  const Case cases[] = {
      {"7,50", 7.5, {}},
      {"GH₵ 1,200", 1200, {}},
      {"", 0, {}},
      {"abc", 0, badCost},
      {"-1", 0, badCost},
      {"1.2.3", 0, badCost},
      {"100,000,000.01", 0, badCost},
  };
  // A selling price of 5000, also typed into each add, stays above every accepted cost (at most
  // 1200), so no below-cost question interrupts the loop.
  addStocked(QStringLiteral("Clear glass"), 40, 100, false, QStringLiteral("Glass"), 5000);
  await(store->load());
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cost.toStdString());
    const QString name = QStringLiteral("Costed %1").arg(++made);
    showProductDialog(window.get(), store.get());
    ProductFormDialog* add = waitForDialog();
    ASSERT_NE(add, nullptr);
    QTest::keyClicks(child<QLineEdit>(add, "nameEdit"), name);
    QTest::keyClicks(add->findChild<CategoryField*>()->lineEdit(), "Glass");
    typeInto(child<QLineEdit>(add, "priceEdit"), "5000");
    typeInto(child<QLineEdit>(add, "costEdit"), c.cost);
    click(child(add, "addProductButton"));
    if (c.message.isEmpty()) {
      ASSERT_TRUE(waitUntilNoDialog());
      ASSERT_NE(listed(name), nullptr);
      EXPECT_DOUBLE_EQ(listed(name)->costPrice, c.saved);
    } else {
      EXPECT_EQ(fieldError(add, "costEdit"), c.message);
      EXPECT_EQ(listed(name), nullptr);
      add->dismiss();
      ASSERT_TRUE(waitUntilNoDialog());
    }

    const Product before = *listed("Clear glass");
    ProductFormDialog* edit = openEditor(before);
    ASSERT_NE(edit, nullptr);
    typeInto(child<QLineEdit>(edit, "costEdit"), c.cost);
    click(child(edit, "saveButton"));
    if (c.message.isEmpty()) {
      ASSERT_TRUE(waitUntilNoDialog());
      EXPECT_DOUBLE_EQ(listed("Clear glass")->costPrice, c.saved);
    } else {
      EXPECT_EQ(fieldError(edit, "costEdit"), c.message);
      EXPECT_EQ(*listed("Clear glass"), before);
      edit->dismiss();
      ASSERT_TRUE(waitUntilNoDialog());
    }
    editing.reset();
  }

  // Shown with two decimals; an edit of the name alone keeps it.
  const Product glass = *listed("Clear glass");
  // The last accepted case was the blank cost, which saved 0; the refused cases after it changed
  // nothing.
  ASSERT_DOUBLE_EQ(glass.costPrice, 0);
  // Sets quantity 40, price 12.5 and cost 7.5 directly, bypassing the dialog.
  await(store->updateProductLive(glass, glass.category, glass.name, 40, 12.5, 7.5));
  ProductFormDialog* edit = openEditor(*listed("Clear glass"));
  EXPECT_EQ(child<QLineEdit>(edit, "costEdit")->text(), "7.50");
  child<QLineEdit>(edit, "nameEdit")->setText("Clear glass 4 mm");
  click(child(edit, "saveButton"));
  ASSERT_TRUE(waitUntilNoDialog());
  EXPECT_DOUBLE_EQ(listed("Clear glass 4 mm")->costPrice, 7.5);
  editing.reset();

  // A price under the cost: Cancel keeps the dialog and saves nothing; "Save anyway" saves.
  auto confirmation = [&] {
    // The confirmation is looked up by object name under the window, so it reads as nullptr once
    // it closes.
    return window->findChild<ProductFormDialog*>(QStringLiteral("belowCostConfirmation"));
  };
  edit = openEditor(*listed("Clear glass 4 mm"));
  // "7,49" is read as 7.49, one pesewa under the 7.50 cost, which triggers the question.
  typeInto(child<QLineEdit>(edit, "priceEdit"), "7,49");
  click(child(edit, "saveButton"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation() != nullptr; }, kWaitMs));
  EXPECT_EQ(child<QLabel>(confirmation(), "belowCostText")->text(),
            "The selling price GH₵7.49 is below the cost price GH₵7.50: each unit sold loses "
            "GH₵0.01.");
  // Cancel must leave the edit dialog open with the stored price still 12.5.
  click(confirmation()->cancelButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation() == nullptr; }, kWaitMs));
  EXPECT_EQ(openDialog(), edit);
  // The question's answer arrives once it has faded away.
  EXPECT_TRUE(QTest::qWaitFor([&] { return child(edit, "saveButton")->isEnabled(); }, kWaitMs));
  EXPECT_DOUBLE_EQ(listed("Clear glass 4 mm")->sellingPrice, 12.5);

  click(child(edit, "saveButton"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation() != nullptr; }, kWaitMs));
  // "Save anyway" saves the typed 7.49 and closes both dialogs.
  click(child(confirmation(), "saveBelowCost"));
  ASSERT_TRUE(waitUntilNoDialog());
  EXPECT_DOUBLE_EQ(listed("Clear glass 4 mm")->sellingPrice, 7.49);
  editing.reset();

  // The same question when adding; equal prices ask nothing.
  showProductDialog(window.get(), store.get());
  ProductFormDialog* add = waitForDialog();
  QTest::keyClicks(child<QLineEdit>(add, "nameEdit"), "Below cost");
  QTest::keyClicks(add->findChild<CategoryField*>()->lineEdit(), "Glass");
  typeInto(child<QLineEdit>(add, "priceEdit"), "3");
  // Cost 3.5 above price 3 raises the same confirmation on the add path.
  typeInto(child<QLineEdit>(add, "costEdit"), "3.5");
  click(child(add, "addProductButton"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation() != nullptr; }, kWaitMs));
  click(child(confirmation(), "saveBelowCost"));
  ASSERT_TRUE(waitUntilNoDialog());
  ASSERT_NE(listed("Below cost"), nullptr);
  EXPECT_DOUBLE_EQ(listed("Below cost")->costPrice, 3.5);
}

TEST(CategoryFieldSuggestions, FollowTheWordsOfTheQuery) {
  // The list mixes in a blank entry, two spellings of one category and "All items", to test that
  // blanks, repeat spellings and "All items" are dropped.
  const QStringList known = {"Window Materials", "All items",      "  ",
                             "Door Materials",   "door materials", "Materials Misc",
                             "Eco Materials",    "Accessories",    "Mats and rugs"};
  struct Case {
    const char* query;
    QStringList expected;
  };
  // For "mat", "Materials Misc" and "Mats and rugs" begin with the query and come first. Door, Eco
  // and Window Materials match only later in the name and follow, each group alphabetical.
  // "Accessories" does not match at all.
  const Case cases[] = {
      {"win mat", {"Window Materials"}},
      {"  WIN   MAT ", {"Window Materials"}},
      // Those starting with the query first, each group in alphabetical order.
      {"mat",
       {"Materials Misc", "Mats and rugs", "Door Materials", "Eco Materials", "Window Materials"}},
      {"door", {"Door Materials"}},  // the first spelling of case variants wins
      {"all", {}},                   // "All items" is never offered
      {"items", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(CategoryField::suggestionsFor(QString::fromUtf8(c.query), known), c.expected);
  }
}

TEST(CategoryFieldCheck, AcceptsAnyCategoryOfOneToOneHundredCharacters) {
  struct Case {
    QString text;
    std::optional<QString> message;
  };
  // Surrounding spaces are trimmed before the length check, so 100 characters padded with spaces
  // pass, while 101 characters are refused.
  const Case cases[] = {
      {"", QStringLiteral("Enter a category.")},
      {"   ", QStringLiteral("Enter a category.")},
      {QString(100, QLatin1Char('c')), std::nullopt},
      {QStringLiteral("  ") + QString(100, QLatin1Char('c')) + QStringLiteral("  "), std::nullopt},
      {QString(101, QLatin1Char('c')), QStringLiteral("Use at most 100 characters.")},
      {QStringLiteral("Brand new category"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CategoryField::validate(c.text), c.message);
}

TEST_F(ProductDialogsTest, TheCategoryPanelShowsWhileTypingAndAChoiceMovesOn) {
  addStocked(QStringLiteral("Pane"), 40, 100, false, QStringLiteral("Window Materials"));
  addStocked(QStringLiteral("Hinge"), 40, 100, false, QStringLiteral("Door Materials"));
  await(store->load());
  ProductFormDialog* dialog = openEditor(*listed("Pane"));
  auto* field = dialog->findChild<CategoryField*>();
  // Records every textChanged so the chosen category can be checked as the last change sent.
  QStringList changes;
  QObject::connect(field, &CategoryField::textChanged,
                   [&changes](const QString& text) { changes.append(text); });
  EXPECT_TRUE(field->shownSuggestions().isEmpty()) << "no focus, no panel";
  field->lineEdit()->setFocus();
  // Clearing the prefilled "Window Materials" means the panel shows only what the typed query
  // matches.
  field->lineEdit()->clear();
  QTest::keyClicks(field->lineEdit(), "win mat");
  EXPECT_EQ(field->shownSuggestions(), QStringList{"Window Materials"});
  // Down highlights the only suggestion and Return picks it.
  QTest::keyClick(field->lineEdit(), Qt::Key_Down);
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(field->text(), "Window Materials");
  EXPECT_EQ(changes.last(), "Window Materials");
  // Choosing moves focus out of the field, which also closes the panel.
  EXPECT_FALSE(field->lineEdit()->hasFocus());
  EXPECT_TRUE(field->shownSuggestions().isEmpty());
  EXPECT_EQ(openDialog(), dialog) << "choosing a category does not save";
}

}  // namespace
}  // namespace qb::test
