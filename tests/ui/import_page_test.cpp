// The import screen over a real local business and over the real service client against
// the loopback server: choosing and checking files, approval before a photo or document is
// sent, reading and its failures, the review, the edit dialog and the commit.
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <map>

#include "store/store_fixture.h"
#include "ui/common/file_picker.h"
#include "ui/common/product_form_dialog.h"
#include "ui/import/import_edit_dialog.h"
#include "ui/import/import_image_crop_page.h"
#include "ui/import/import_page.h"
#include "ui/import/import_review_list.h"

namespace qb::test {
namespace {

// Expected both as the page's error and as the text of the uploadError label.
const QString kTooLarge = QStringLiteral("Choose a file smaller than 5 MB.");
// Thrown by AnswerLosingEngine, and also expected when the online commit times out, so both paths
// must show the same retry advice.
const QString kUnconfirmed = QStringLiteral(
    "The server has not confirmed this import yet. Retry without changing these rows; the same "
    "import will not be added twice.");

// The open form dialog of the window of `widget`, if any.
ProductFormDialog* openDialog(QWidget* widget) {
  // Finished dialogs can still be alive while they fade; skipping them leaves only one that still
  // waits for an answer.
  for (auto* dialog : widget->window()->findChildren<ProductFormDialog*>()) {
    if (!dialog->isFinished()) return dialog;
  }
  return nullptr;
}

ProductFormDialog* waitForDialog(QWidget* widget) {
  ProductFormDialog* dialog = nullptr;
  // The spin's result is not checked here; after a timeout this returns nullptr, which callers
  // assert against.
  spinUntil([&] { return (dialog = openDialog(widget)) != nullptr; });
  return dialog;
}

void press(QWidget* parent, const char* name) {
  // The ASSERTs return only from this helper: a missing or disabled button records a fatal failure
  // and skips the click, but the calling test goes on.
  auto* button = parent->findChild<QPushButton*>(QString::fromLatin1(name));
  ASSERT_NE(button, nullptr) << name;
  ASSERT_TRUE(button->isEnabled()) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

// What the screens around the page share: a window with the page, a scripted picker and a
// folder for the files it hands out.
struct PageHarness {
  // Answers open requests with the paths queued through answerOpen and records each request's file
  // extensions. With nothing queued, the choice counts as cancelled.
  ScriptedFilePicker picker;
  QTemporaryDir files;
  // A fixed start time; elapsed time on screen moves only when a test advances this clock.
  std::shared_ptr<TestClock> clock =
      std::make_shared<TestClock>(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  std::unique_ptr<ImportPage> page;

  // Calling this again destroys the previous page through the unique_ptr, so each call starts a
  // fresh screen over the given store.
  void open(StockStore* store) {
    ImportPageOptions options;
    options.picker = &picker;
    options.clock = clock;
    options.tick = std::chrono::milliseconds(5);
    page = std::make_unique<ImportPage>(store, options);
    page->resize(1280, 800);
    page->show();
    QCoreApplication::processEvents();
  }

  // The file is closed when QFile goes out of scope at return, so its bytes are on disk before the
  // page reads the path.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = files.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
  }

  // Chooses `path` through the picker and waits until the screen is no longer busy.
  void choose(const QString& path, bool image = false) {
    // The path is queued before choose() asks the picker. `running` keeps the choice's task alive
    // until the page is no longer busy.
    picker.answerOpen(path);
    auto running = page->choose(image);
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
  }

  const ImportReview& review() const { return page->model()->review(); }
  QString label(const char* name) const {
    return page->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }
  void waitIdle() {
    ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
  }
};

// Each line, including the last, ends in a newline.
QByteArray csv(std::initializer_list<const char*> lines) {
  QByteArray text;
  for (const char* line : lines) text += QByteArray(line) + "\n";
  return text;
}

// A CSV of exactly `size` bytes with one product; a column the import does not read fills
// the rest.
QByteArray csvOfSize(qsizetype size) {
  // The header and first field take 18 bytes: "name,notes" is 10, the newline 1, and "Widget," 7.
  // So csvOfSize(5'242'880) appends 5'242'862 filler bytes.
  QByteArray text = "name,notes\nWidget,";
  text += QByteArray(size - text.size(), 'x');
  return text;
}

// Runs the page over a store on the local engine. productsInFile asks the engine directly rather
// than the store, so it shows what was really committed.
class LocalImportPageTest : public LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    harness.open(store.get());
  }
  void TearDown() override {
    // The page is destroyed before the base fixture tears down the store it was built over.
    harness.page.reset();
    LocalStoreTest::TearDown();
  }

  std::vector<Product> productsInFile() { return await(engine->products()); }

  PageHarness harness;
};

// 5 MB is 5'242'880 bytes, and one byte more is refused whether the file is picked or dropped.
// Each case reopens a fresh page. The drag-enter is accepted even for the oversized file, so the
// size is checked only when the file is read.
TEST_F(LocalImportPageTest, FilesOfMoreThanFiveMegabytesAreRefusedWhetherChosenOrDropped) {
  struct Case {
    qsizetype size;
    bool dropped;
    bool accepted;
  };
  for (const Case& c : {Case{5'242'881, false, false}, Case{5'242'880, false, true},
                        Case{5'242'881, true, false}, Case{5'242'880, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.size << (c.dropped ? " dropped" : " chosen"));
    harness.open(store.get());
    const QString path = harness.write(QStringLiteral("list.csv"), csvOfSize(c.size));
    if (c.dropped) {
      QMimeData mime;
      mime.setUrls({QUrl::fromLocalFile(path)});
      QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton,
                            Qt::NoModifier);
      QCoreApplication::sendEvent(harness.page.get(), &enter);
      EXPECT_TRUE(enter.isAccepted());
      QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(harness.page.get(), &drop);
      harness.waitIdle();
    } else {
      harness.choose(path);
    }
    if (c.accepted) {
      EXPECT_EQ(harness.page->error(), QString());
      EXPECT_EQ(harness.page->step(), ImportPage::Step::SelectItems);
      EXPECT_EQ(harness.review().size(), 1u);
    } else {
      EXPECT_EQ(harness.page->error(), kTooLarge);
      EXPECT_EQ(harness.page->step(), ImportPage::Step::Upload);
      EXPECT_TRUE(harness.label("uploadError") == kTooLarge);
    }
  }
}

TEST_F(LocalImportPageTest, ALocalBusinessOffersSpreadsheetsOnly) {
  // A local business cannot read images, so the image button is disabled.
  auto* chooseImage = harness.page->findChild<QPushButton*>(QStringLiteral("chooseImage"));
  EXPECT_FALSE(chooseImage->isEnabled());
  EXPECT_EQ(harness.label("fileFootnote"), "XLSX or CSV · Up to 5 MB");

  // Cancelled: nothing chosen, and the picker offered no PDF.
  press(harness.page.get(), "chooseFile");
  // No path is queued, so the picker answers with a cancel; its one recorded request shows the
  // extensions it offered.
  harness.waitIdle();
  ASSERT_EQ(harness.picker.requests().size(), 1);
  EXPECT_EQ(harness.picker.requests().at(0).extensions,
            (QStringList{QStringLiteral("xlsx"), QStringLiteral("csv")}));
  EXPECT_EQ(harness.page->message(), "No file selected. Choose a file or image to try again.");

  // A PDF typed into the file window is refused before it is read.
  harness.choose(harness.write(QStringLiteral("list.pdf"), "%PDF-1.4"));
  EXPECT_EQ(harness.page->error(),
            "Local mode imports Excel (XLSX) and CSV. Image and PDF extraction require an online "
            "workspace.");
  // An empty file cannot be read.
  harness.choose(harness.write(QStringLiteral("empty.csv"), {}));
  EXPECT_EQ(harness.page->error(),
            "Could not read this file. Save it on your device, then choose it again.");
  EXPECT_EQ(harness.page->selectedFile(), std::nullopt);
}

TEST_F(LocalImportPageTest, AnXlsxFromLibreOfficeIsReviewedEditedAndImported) {
  // QB_UI_FIXTURES is a path fixed at build time; the workbook holds six products, one of them
  // with a quantity of 2.5.
  QFile fixture(QStringLiteral(QB_UI_FIXTURES "/import_products.xlsx"));
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  harness.choose(harness.write(QStringLiteral("import_products.xlsx"), fixture.readAll()));
  ASSERT_EQ(harness.page->error(), QString());
  ASSERT_EQ(harness.review().size(), 6u);
  EXPECT_EQ(harness.page->message(),
            "Select products to add. Existing products are unselected to prevent duplicates.");
  EXPECT_EQ(harness.label("selectionLine"), "6 of 6 selected");
  const QString firstImportId = harness.page->importId();
  // The import id is expected to be 32 lowercase hex characters.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(firstImportId).hasMatch());

  // The hinge's quantity of 2.5 blocks the commit; nothing is sent.
  press(harness.page.get(), "importSelected");
  EXPECT_EQ(harness.page->error(),
            "Hinge pair: Quantity must be a whole number. Use the pencil to edit, or uncheck the "
            "item. Nothing was imported.");
  EXPECT_TRUE(productsInFile().empty());

  // Excluding the sealant by clicking its card.
  ImportReviewList* list = harness.page->reviewList();
  // Scrolling first puts the row on screen, so its visual rect is where a click actually lands.
  list->scrollTo(harness.page->model()->index(4));
  const QRect sealant = list->visualRect(harness.page->model()->index(4));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(sealant.center().x(), sealant.center().y()));
  EXPECT_FALSE(harness.review().included(4));
  EXPECT_EQ(harness.label("selectionLine"), "5 of 6 selected");
  // Excluding a row is expected to give the review a new import id.
  EXPECT_NE(harness.page->importId(), firstImportId);

  // Editing the hinge through its pencil: the dialog refuses 2.5 and accepts 3.
  list->scrollTo(harness.page->model()->index(3));
  const QRect hinge = list->visualRect(harness.page->model()->index(3));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    ImportCardDelegate::pencilRect(hinge).center());
  ProductFormDialog* dialog = waitForDialog(harness.page.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Edit product");
  auto* form = dialog->findChild<ImportEditForm*>();
  auto* quantity = dialog->findChild<QLineEdit*>(QStringLiteral("field-stock_quantity"));
  // The first save keeps the 2.5 and is refused: the dialog stays open with a field error, which
  // clears as soon as the text becomes a whole number.
  press(dialog, "saveChanges");
  EXPECT_FALSE(dialog->isFinished());
  EXPECT_EQ(form->fieldError(QStringLiteral("Quantity")), "Quantity must be a whole number");
  quantity->setText(QStringLiteral("3"));
  EXPECT_EQ(form->fieldError(QStringLiteral("Quantity")), QString());
  press(dialog, "saveChanges");
  ASSERT_TRUE(spinUntil([&] { return openDialog(harness.page.get()) == nullptr; }));
  // The edited row reaches the review only after the dialog has faded, so the test waits for the
  // new quantity.
  ASSERT_TRUE(spinUntil([&] { return harness.review().row(3)["stock_quantity"] == "3"; }));

  press(harness.page.get(), "importSelected");
  harness.waitIdle();
  EXPECT_EQ(harness.page->error(), QString());
  EXPECT_EQ(harness.page->step(), ImportPage::Step::Complete);
  EXPECT_EQ(harness.page->message(), "5 products imported successfully.");
  EXPECT_EQ(harness.label("completionText"), "5 products imported successfully.");

  // Five products are expected: the six rows minus the excluded sealant. The item code starting
  // with "ITEM-" shows that one row had no SKU and got a generated code.
  std::map<QString, Product> byName;
  for (const Product& product : productsInFile()) byName[product.name] = product;
  ASSERT_EQ(byName.size(), 5u);
  EXPECT_FALSE(byName.contains(QStringLiteral("Silicone sealant")));
  EXPECT_EQ(byName[QStringLiteral("Hinge pair")].stockQuantity, 3);
  EXPECT_DOUBLE_EQ(byName[QStringLiteral("Clear glass sheet 4mm")].sellingPrice, 120.5);
  EXPECT_EQ(byName[QStringLiteral("Clear glass sheet 4mm")].category, "Window Materials");
  EXPECT_TRUE(byName[QStringLiteral("Display shelf bracket")].sku.startsWith("ITEM-"));
  // The store was refreshed, so the inventory screen shows them at once.
  EXPECT_NE(listed(QStringLiteral("Hinge pair")), nullptr);

  press(harness.page.get(), "importAnother");
  EXPECT_EQ(harness.page->step(), ImportPage::Step::Upload);
}

// The page names the first invalid selected row and counts the rest; Bolt's quantity of 2.5 and
// Washer's price of −1 are among them.
TEST_F(LocalImportPageTest, TheCommitSummaryNamesTheFirstRowAndCountsTheOthers) {
  harness.choose(
      harness.write(QStringLiteral("list.csv"),
                    csv({"name,sku,category,price,cost,quantity,capacity",
                         "Bolt,B-1,Fixings,1,1,2.5,100", "Nut,N-1,Fixings,1,1,1,0",
                         "Washer,W-1,Fixings,-1,1,1,10", "Screw,S-1,Fixings,1,1,1,10"})));
  ASSERT_EQ(harness.review().size(), 4u);
  struct Case {
    std::vector<std::size_t> excluded;
    QString error;
  };
  const std::vector<Case> cases{
      {{},
       "Bolt: Quantity must be a whole number. 2 other selected items also have missing or "
       "invalid details. Use the pencil to edit, or uncheck the item. Nothing was imported."},
      {{0, 1},
       "Washer: Selling price must be a valid non-negative number. Use the pencil to edit, or "
       "uncheck the item. Nothing was imported."},
  };
  for (const Case& c : cases) {
    // Exclusions add up across cases on the same page: the second case leaves Washer and Screw, so
    // Washer is named alone.
    for (std::size_t index : c.excluded) harness.page->selectItem(index, false);
    auto committing = harness.page->commit();
    harness.waitIdle();
    EXPECT_EQ(harness.page->error(), c.error);
    EXPECT_EQ(harness.label("commitError"), c.error);
  }
  EXPECT_TRUE(productsInFile().empty());

  // One product: the singular noun.
  harness.page->selectItem(2, false);
  EXPECT_EQ(harness.page->findChild<QPushButton*>(QStringLiteral("importSelected"))->text(),
            "Import 1 selected item");
  auto committing = harness.page->commit();
  harness.waitIdle();
  EXPECT_EQ(harness.page->message(), "1 product imported successfully.");
}

// Prices written as shops write them are imported as meant; a price of nothing is flagged
// before anything is sent, instead of selling the product for GH₵0.00.
TEST_F(LocalImportPageTest, PricesAsShopsWriteThemAreImportedAndAFreePriceIsFlagged) {
  // Traced: "1,250.00" is read as 1250, "1 000" as 1000 and a quantity of "1,200" as 1200. "GH₵ 5"
  // is read as 5 and "2,50", with a decimal comma, as 2.5. Washer's 0 is flagged.
  harness.choose(
      harness.write(QStringLiteral("list.csv"),
                    csv({"name,sku,category,price,cost,quantity,capacity",
                         "Bolt,B-1,Fixings,\"1,250.00\",\"1 000\",\"1,200\",2000",
                         "Nut,N-1,Fixings,GH₵ 5,\"2,50\",3,10", "Washer,W-1,Fixings,0,1,1,10"})));
  ASSERT_EQ(harness.review().size(), 3u);
  auto committing = harness.page->commit();
  harness.waitIdle();
  EXPECT_EQ(harness.page->error(),
            "Washer: Selling price must be above GH₵0.00. Use the pencil to edit, or uncheck the "
            "item. Nothing was imported.");
  EXPECT_TRUE(productsInFile().empty());

  // With Washer excluded, the same page commits the two valid rows.
  harness.page->selectItem(2, false);
  auto again = harness.page->commit();
  harness.waitIdle();
  EXPECT_EQ(harness.page->error(), QString());
  EXPECT_EQ(harness.page->message(), "2 products imported successfully.");
  std::map<QString, Product> made;
  for (const Product& product : productsInFile()) made.emplace(product.name, product);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_DOUBLE_EQ(made["Bolt"].sellingPrice, 1250);
  EXPECT_DOUBLE_EQ(made["Bolt"].costPrice, 1000);
  EXPECT_EQ(made["Bolt"].stockQuantity, 1200);
  EXPECT_DOUBLE_EQ(made["Nut"].sellingPrice, 5);
  EXPECT_DOUBLE_EQ(made["Nut"].costPrice, 2.5);
}

TEST_F(LocalImportPageTest, ABlankSkuIsSavedAsAGeneratedItemCode) {
  harness.choose(harness.write(QStringLiteral("list.csv"),
                               csv({"name,sku,price,quantity", "Bolt,B-1,2,4", "Nut,N-1,3,5"})));
  ASSERT_EQ(harness.review().size(), 2u);
  // The edit dialog for row 0 is opened directly; clearing the SKU leaves it to be generated on
  // save.
  auto editing = harness.page->edit(0);
  ProductFormDialog* dialog = waitForDialog(harness.page.get());
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>(QStringLiteral("field-sku"))->clear();
  // "Save and next" opens the next included row.
  press(dialog, "saveAndNext");
  // "Save and next" opens a second dialog while the first fades, so the test waits for a dialog
  // that is not the first one.
  ASSERT_TRUE(spinUntil([&] {
    ProductFormDialog* next = openDialog(harness.page.get());
    return next && next != dialog;
  }));
  const QString sku = QString::fromStdString(harness.review().row(0)["sku"].get<std::string>());
  // A cleared SKU is saved as "ITEM-" followed by 32 uppercase hex characters.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^ITEM-[0-9A-F]{32}$")).match(sku).hasMatch())
      << sku.toStdString();
  EXPECT_EQ(
      openDialog(harness.page.get())->findChild<QLineEdit*>(QStringLiteral("field-name"))->text(),
      "Nut");
  // The second dialog is dismissed and the test waits for it to go, so no dialog is left open at
  // teardown.
  openDialog(harness.page.get())->dismiss();
  ASSERT_TRUE(spinUntil([&] { return openDialog(harness.page.get()) == nullptr; }));
}

TEST_F(LocalImportPageTest, StartingOverAsksFirstAndReturnsToTheUpload) {
  harness.choose(harness.write(QStringLiteral("list.csv"), csv({"name", "Bolt"})));
  ASSERT_EQ(harness.page->step(), ImportPage::Step::SelectItems);
  // The same page is asked twice: cancel must keep the review, accept must return to Upload and
  // forget the chosen file.
  for (const char* answer : {"cancel", "accept"}) {
    auto asking = harness.page->startOver();
    ProductFormDialog* dialog = waitForDialog(harness.page.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Discard this review?");
    press(dialog, answer);
    ASSERT_TRUE(spinUntil([&] { return openDialog(harness.page.get()) == nullptr; }));
    QTest::qWait(300);  // the dialog fades out before the answer is acted on
    EXPECT_EQ(harness.page->step(), QLatin1String(answer) == QLatin1String("cancel")
                                        ? ImportPage::Step::SelectItems
                                        : ImportPage::Step::Upload);
  }
  EXPECT_EQ(harness.page->selectedFile(), std::nullopt);
}

// Unchecking a row marks the review as changed, so Escape asks first. Cancel keeps the page open
// without emitting closed; accept emits closed once.
TEST_F(LocalImportPageTest, EscapeOnAChangedReviewAsksBeforeDiscardingIt) {
  QSignalSpy closed(harness.page.get(), &ImportPage::closed);
  harness.choose(harness.write(QStringLiteral("list.csv"), csv({"name", "Bolt", "Nut"})));
  ASSERT_EQ(harness.page->step(), ImportPage::Step::SelectItems);
  harness.page->selectItem(1, false);  // the user unchecks a row
  ASSERT_TRUE(harness.page->reviewChanged());

  QTest::keyClick(harness.page.get(), Qt::Key_Escape);
  ProductFormDialog* dialog = waitForDialog(harness.page.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), "Discard this review?");
  press(dialog, "cancel");
  ASSERT_TRUE(spinUntil([&] { return openDialog(harness.page.get()) == nullptr; }));
  QTest::qWait(300);  // the dialog fades out before the answer is acted on
  EXPECT_EQ(closed.count(), 0) << "kept reviewing";
  EXPECT_FALSE(harness.page->isLeaving());

  QTest::keyClick(harness.page.get(), Qt::Key_Escape);
  dialog = waitForDialog(harness.page.get());
  ASSERT_NE(dialog, nullptr);
  press(dialog, "accept");
  ASSERT_TRUE(spinUntil([&] { return closed.count() == 1; }));
}

// An untouched review closes on Escape at once: closed is counted without spinning, and no dialog
// is opened.
TEST_F(LocalImportPageTest, EscapeOnAnUntouchedReviewLeavesAtOnce) {
  QSignalSpy closed(harness.page.get(), &ImportPage::closed);
  harness.choose(harness.write(QStringLiteral("list.csv"), csv({"name", "Bolt"})));
  ASSERT_EQ(harness.page->step(), ImportPage::Step::SelectItems);
  QTest::keyClick(harness.page.get(), Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(openDialog(harness.page.get()), nullptr);
}

// The local engine, except that the answer of the first commit is lost on the way back after
// the engine has stored the import.
class AnswerLosingEngine : public TestEngine {
 public:
  using TestEngine::TestEngine;
  // The import id of every commit, in the order they arrive.
  QStringList importIds;
  // Only the first commit loses its answer; later ones return normally.
  bool loseNext = true;

  // The real engine stores the import before the exception is thrown, so the page sees an error
  // for rows the engine already holds.
  QCoro::Task<Json> commitImport(QString importId, Json rows) override {
    importIds << importId;
    QCoro::Task<Json> committing = TestEngine::commitImport(importId, std::move(rows));
    Json result = co_await std::move(committing);
    if (loseNext) {
      loseNext = false;
      throw ApiException(kUnconfirmed, 0);
    }
    co_return result;
  }
};

class LostCommitAnswerTest : public LocalImportPageTest {
 protected:
  // The base local fixture's engine is replaced. The store built over it is disposed, an
  // AnswerLosingEngine is made over the same repository and clock and signed in, and a new store
  // is made over it. LocalImportPageTest::SetUp is skipped, so the harness opens only once, over
  // the new store.
  void SetUp() override {
    LocalStoreTest::SetUp();
    store->dispose();
    store.reset();
    auto losing = std::make_unique<AnswerLosingEngine>(repository.get(), clock);
    losing->signInAs(1);
    losingEngine = losing.get();
    engine = std::move(losing);
    store = makeStore();
    harness.open(store.get());
  }
  AnswerLosingEngine* losingEngine = nullptr;
};

// After the lost answer, the review and its import id are expected to stay. The second press sends
// the same id, and the engine is expected to end with three products, not six.
TEST_F(LostCommitAnswerTest, PressingImportAgainRepeatsTheSameImportAndAddsNothingTwice) {
  harness.choose(harness.write(QStringLiteral("list.csv"),
                               csv({"name,sku,price", "Bolt,B-1,2", "Nut,N-1,1", "Washer,W-1,3"})));
  ASSERT_EQ(harness.review().size(), 3u);
  const QString importId = harness.page->importId();
  press(harness.page.get(), "importSelected");
  harness.waitIdle();
  EXPECT_EQ(harness.page->error(), kUnconfirmed);
  EXPECT_EQ(harness.review().size(), 3u) << "the review stays for the retry";
  EXPECT_EQ(harness.page->importId(), importId);

  press(harness.page.get(), "importSelected");
  harness.waitIdle();
  EXPECT_EQ(losingEngine->importIds, (QStringList{importId, importId}));
  EXPECT_EQ(harness.page->message(), "3 products imported successfully.");
  EXPECT_EQ(productsInFile().size(), 3u);
}

// Runs the page over the service client against the loopback server. The short poll interval keeps
// the polling tests fast; the page is destroyed before the base teardown.
class OnlineImportPageTest : public OnlineStoreTest {
 protected:
  void SetUp() override {
    OnlineStoreTest::SetUp();
    client->pollInterval = 5ms;
    client->longTimeout = 5s;
    store = makeStore();
    harness.open(store.get());
  }
  void TearDown() override {
    harness.page.reset();
    OnlineStoreTest::TearDown();
  }

  // Answers the consent dialog that the choice opens.
  void answerConsent(const char* answer, const QString& title) {
    ProductFormDialog* dialog = waitForDialog(harness.page.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), title);
    press(dialog, answer);
  }

  // Every recorded request whose path starts with /api/imports, in the order received.
  QList<RecordedRequest> importRequests() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : server.requests()) {
      if (request.path.startsWith("/api/imports")) found << request;
    }
    return found;
  }

  // The request_id of each job POST, in order, to show whether retries reuse the same id.
  QStringList jobRequestIds() const {
    QStringList ids;
    for (const RecordedRequest& request : server.requests("POST", "/api/imports/jobs")) {
      ids << QString::fromStdString(bodyOf(request)["request_id"].get<std::string>());
    }
    return ids;
  }

  static Json bodyOf(const RecordedRequest& request) {
    return Json::parse(request.body.toStdString());
  }

  PageHarness harness;
};

// Online, the image button is enabled and PDFs are offered. Declining the PDF's consent and
// leaving the crop screen must both send nothing. Once a crop is approved, half of the 120×80
// photo is sent as a 60×80 PNG. Its file name keeps the base name with "-cropped.png", along with
// consent and the stock document kind.
TEST_F(OnlineImportPageTest, DocumentsAndPhotosAreSentOnlyAfterApproval) {
  EXPECT_TRUE(harness.page->findChild<QPushButton*>(QStringLiteral("chooseImage"))->isEnabled());
  EXPECT_EQ(harness.label("fileFootnote"), "XLSX, CSV or PDF · Up to 5 MB");

  // A PDF: declining sends nothing.
  harness.picker.answerOpen(harness.write(QStringLiteral("list.pdf"), "%PDF-1.4 list"));
  auto choosing = harness.page->choose(false);
  answerConsent("cancel", QStringLiteral("Read items from this document?"));
  harness.waitIdle();
  EXPECT_EQ(harness.picker.requests().at(0).extensions,
            (QStringList{QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("pdf")}));
  EXPECT_EQ(harness.page->message(), "Extraction cancelled. No file was uploaded.");
  EXPECT_FALSE(harness.page->consent());

  // A photo: leaving the crop screen sends nothing.
  QImage photo(120, 80, QImage::Format_RGB32);
  photo.fill(Qt::white);
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
  }
  const QString photoPath = harness.write(QStringLiteral("shelf.jpeg"), png);
  harness.picker.answerOpen(photoPath);
  auto cancelled = harness.page->choose(true);
  ImportImageCropPage* crop = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    crop = harness.page->findChild<ImportImageCropPage*>();
    return crop && crop->isDecoded();
  }));
  // The picker's second request shows the image extensions it offered.
  EXPECT_EQ(harness.picker.requests().at(1).extensions,
            (QStringList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                         QStringLiteral("webp")}));
  QTest::keyClick(crop, Qt::Key_Escape);
  harness.waitIdle();
  EXPECT_EQ(harness.page->message(), "Image selection cancelled. Nothing was uploaded.");
  EXPECT_TRUE(importRequests().isEmpty());

  // A crop is sent under the file's name with "-cropped.png", once approved.
  server.script("POST", "/api/imports/jobs",
                {LoopbackReply::json(200, R"({"status":"complete","result":{"rows":[)"
                                          R"({"name":"Shelf","sku":"S-1","action":"create"}],)"
                                          R"("message":"Read 1 item"}})")});
  harness.picker.answerOpen(photoPath);
  auto cropping = harness.page->choose(true);
  ASSERT_TRUE(spinUntil([&] {
    crop = harness.page->findChild<ImportImageCropPage*>();
    return crop && crop->isDecoded() && !crop->displaySize().isEmpty();
  }));
  crop->resizeCrop(ImportImageCropPage::Corner::BottomRight, -crop->displaySize().width() / 2, 0);
  press(crop, "useCrop");
  answerConsent("accept", QStringLiteral("Read items from this image?"));
  harness.waitIdle();
  ASSERT_EQ(importRequests().size(), 1);
  const Json body = bodyOf(importRequests().at(0));
  EXPECT_EQ(body["filename"], "shelf-cropped.png");
  EXPECT_EQ(body["consent"], true);
  EXPECT_EQ(body["document_kind"], "stock");
  // The content is base64 in the JSON body; decoding it gives back the cropped pixels.
  const QImage sent = QImage::fromData(
      QByteArray::fromBase64(QByteArray::fromStdString(body["content"].get<std::string>())));
  EXPECT_EQ(sent.size(), QSize(60, 80));
  EXPECT_EQ(harness.page->message(), "Read 1 item");
  EXPECT_EQ(harness.review().size(), 1u);
}

// With a 503, three job POSTs are expected, all with the same request id, and then a failure that
// advises retrying. The retry reuses that id. A 422 refusal shows the server's error, and the page
// then moves to a new id.
TEST_F(OnlineImportPageTest, RetryReadingRecoversTheSameReadingUnlessTheServiceRefusedIt) {
  // No answer at all: the service may hold the job, so the retry asks for the same one.
  server.script("POST", "/api/imports/jobs", {LoopbackReply::json(503, "{}")});
  harness.picker.answerOpen(harness.write(QStringLiteral("list.pdf"), "%PDF-1.4 list"));
  auto choosing = harness.page->choose(false);
  answerConsent("accept", QStringLiteral("Read items from this document?"));
  harness.waitIdle();
  EXPECT_TRUE(harness.page->failed());
  EXPECT_EQ(harness.page->error(),
            "Could not reconnect. Retry reading to recover this file. Nothing was imported.");
  EXPECT_EQ(harness.label("failureText"), harness.page->error());
  const QString first = harness.page->requestId();
  EXPECT_EQ(jobRequestIds(), QStringList(3, first));

  server.script("POST", "/api/imports/jobs",
                {LoopbackReply::json(422, R"({"error":"This document has no readable list."})")});
  press(harness.page.get(), "retryReading");
  harness.waitIdle();
  EXPECT_EQ(jobRequestIds().last(), first);
  EXPECT_EQ(harness.page->error(), "This document has no readable list.");
  const QString second = harness.page->requestId();
  EXPECT_NE(second, first);

  // Switching the content kind after a failure is a new reading attempt of that kind.
  press(harness.page.get(), "chip-prices");
  EXPECT_NE(harness.page->requestId(), second);
  auto* card = harness.page->findChild<QWidget*>(QStringLiteral("failureFile"));
  EXPECT_TRUE(
      card->findChild<QLabel*>(QStringLiteral("fileDetail"))->text().endsWith("Price list"));
  const QString third = harness.page->requestId();
  press(harness.page.get(), "retryReading");
  harness.waitIdle();
  const Json last = bodyOf(server.requests("POST", "/api/imports/jobs").last());
  EXPECT_EQ(last["request_id"], third.toStdString());
  EXPECT_EQ(last["document_kind"], "prices");
}

// The job stays "processing", so the page keeps polling. Advancing the test clock 75 s must show
// 1:15.
TEST_F(OnlineImportPageTest, TheReadingShowsItsElapsedTime) {
  client->pollInterval = 100ms;
  server.script("POST", "/api/imports/jobs",
                {LoopbackReply::json(200, R"({"status":"processing"})")});
  harness.picker.answerOpen(harness.write(QStringLiteral("list.pdf"), "%PDF-1.4 list"));
  auto choosing = harness.page->choose(false);
  answerConsent("accept", QStringLiteral("Read items from this document?"));
  ASSERT_TRUE(spinUntil([&] { return !jobRequestIds().isEmpty(); }));
  server.script("GET", "/api/imports/jobs/" + jobRequestIds().first().toUtf8(),
                {LoopbackReply::json(200, R"({"status":"processing"})")});
  ASSERT_TRUE(spinUntil([&] { return harness.page->progress().startsWith("Reading your"); }));
  EXPECT_EQ(harness.label("progressTitle"), "Preparing your preview");
  harness.clock->advance(75);
  ASSERT_TRUE(spinUntil([&] { return harness.label("elapsed") == "1:15"; }));
  EXPECT_EQ(harness.label("progressText"),
            "Reading your image or document… Larger lists can take a few minutes.");
  // Leaving stops the polling (the reading goes on at the service) and changes nothing more
  // on the screen.
  QSignalSpy closed(harness.page.get(), &ImportPage::closed);
  // closed is emitted synchronously. After a 300 ms settle, the request count must not grow over
  // the next 300 ms, which shows polling has stopped.
  harness.page->leave();
  EXPECT_EQ(closed.size(), 1);
  QTest::qWait(300);
  const auto polls = server.requests().size();
  QTest::qWait(300);
  EXPECT_EQ(server.requests().size(), polls);
  EXPECT_EQ(harness.page->error(), QString());
}

TEST_F(OnlineImportPageTest, ALostCommitAnswerIsRetriedUnderTheSameImportId) {
  // The preview reply stands in for reading: the bytes are not a real workbook, and the rows come
  // from the server. The spreadsheet preview is expected to be sent without consent.
  server.script(
      "POST", "/api/imports/preview",
      {LoopbackReply::json(200, R"({"rows":[)"
                                R"({"name":"Bolt","sku":"B-1","category":"Fixings",)"
                                R"("selling_price":2,"cost_price":1,"stock_quantity":5,)"
                                R"("stock_capacity":50,"action":"create"},)"
                                R"({"name":"Nut","sku":"N-1","category":"Fixings",)"
                                R"("selling_price":1,"cost_price":0.5,"stock_quantity":9,)"
                                R"("stock_capacity":50,"action":"update"}],)"
                                R"("message":"2 rows"})")});
  harness.choose(harness.write(QStringLiteral("list.xlsx"), "PK not really a workbook"));
  ASSERT_EQ(harness.review().size(), 2u);
  EXPECT_FALSE(bodyOf(importRequests().at(0))["consent"].get<bool>());

  // The first commit's reply is delayed 5 s against a 300 ms write timeout, so the page gives up
  // on it and shows the unconfirmed message. The second scripted reply answers the retry.
  client->writeTimeout = 300ms;
  LoopbackReply late = LoopbackReply::json(200, R"({"imported":2})");
  late.delay = 5s;
  server.script("POST", "/api/imports/commit",
                {late, LoopbackReply::json(200, R"({"imported":2})")});
  const QString importId = harness.page->importId();
  press(harness.page.get(), "importSelected");
  harness.waitIdle();
  EXPECT_EQ(harness.page->error(), kUnconfirmed);

  press(harness.page.get(), "importSelected");
  harness.waitIdle();
  const auto commits = server.requests("POST", "/api/imports/commit");
  ASSERT_EQ(commits.size(), 2);
  // Both commits must carry the same import id, the duplicate-review flag and both rows with their
  // actions unchanged.
  for (const RecordedRequest& request : commits) {
    const Json body = bodyOf(request);
    EXPECT_EQ(body["import_id"], importId.toStdString());
    EXPECT_EQ(body["duplicate_review_supported"], true);
    EXPECT_EQ(body["rows"].size(), 2u);
    EXPECT_EQ(body["rows"][1]["action"], "update");
  }
  EXPECT_EQ(harness.page->step(), ImportPage::Step::Complete);
  EXPECT_TRUE(harness.page->message().startsWith("2 products "))
      << harness.page->message().toStdString();
}

// A commit answer that asks for review replaces the rows with the server's, which carry a
// duplicate match and a token. Its message becomes both error and message, and the import id is
// kept. Confirming in the edit dialog that the item is different sets duplicate_ack to the token,
// clears the issue and gives a new import id.
TEST_F(OnlineImportPageTest, AReviewRequiredAnswerReplacesTheRowsAndKeepsTheImportId) {
  server.script("POST", "/api/imports/preview",
                {LoopbackReply::json(200, R"({"rows":[{"name":"Bolt","sku":"B-1",)"
                                          R"("category":"Fixings","selling_price":2,)"
                                          R"("cost_price":1,"stock_quantity":5,)"
                                          R"("stock_capacity":50,"action":"create"}],)"
                                          R"("message":"1 row"})")});
  harness.choose(harness.write(QStringLiteral("list.csv"), "name\nBolt\n"));
  server.script(
      "POST", "/api/imports/commit",
      {LoopbackReply::json(
          200, R"({"review_required":true,"message":"Bolt may already exist.","rows":[)"
               R"({"name":"Bolt","sku":"B-1","category":"Fixings","selling_price":2,)"
               R"("cost_price":1,"stock_quantity":5,"stock_capacity":50,"action":"create",)"
               R"("duplicate_matches":[{"name":"Bolt","sku":"B-1","exact":false}],)"
               R"("duplicate_token":"t7"}]})")});
  const QString importId = harness.page->importId();
  press(harness.page.get(), "importSelected");
  harness.waitIdle();
  EXPECT_EQ(harness.page->error(), "Bolt may already exist.");
  EXPECT_EQ(harness.page->message(), "Bolt may already exist.");
  EXPECT_EQ(harness.page->importId(), importId);
  EXPECT_EQ(
      harness.review().issues(0),
      QStringList{QStringLiteral("Possible duplicate — review, update or uncheck this item")});

  // Confirming the finding in the edit dialog clears the issue and makes a new import.
  auto editing = harness.page->edit(0);
  ProductFormDialog* dialog = waitForDialog(harness.page.get());
  ASSERT_NE(dialog, nullptr);
  auto* confirm = dialog->findChild<QCheckBox*>(QStringLiteral("confirmDifferent"));
  ASSERT_NE(confirm, nullptr);
  confirm->setChecked(true);
  press(dialog, "saveChanges");
  ASSERT_TRUE(spinUntil([&] { return harness.review().issues(0).isEmpty(); }));
  EXPECT_EQ(harness.review().row(0)["duplicate_ack"], "t7");
  EXPECT_NE(harness.page->importId(), importId);
}

}  // namespace
}  // namespace qb::test
