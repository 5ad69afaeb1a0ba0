// The import screen of a real local business, walked through as a user would and captured
// from the display at each step, for looking at it under Xvfb:
//   LOCALAPPDATA=/tmp/somewhere xvfb-run -s "-screen 0 1280x800x24" \
//     build/tests/ui/import_screen_tour <folder for the pictures>
// It imports a list of 300 products, some of them repeated or already in the catalogue,
// edits one, excludes two and commits. Not run by the test suite.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "ui/common/file_picker.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/theme.h"
#include "ui/import/import_image_crop_page.h"
#include "ui/import/import_page.h"
#include "ui/import/import_review_list.h"

using namespace qb;
using qb::test::await;

namespace {

QString folder;

// Runs the event loop for `ms` milliseconds instead of sleeping, so animations, queued layout and
// deferred work finish before the next step or picture.
void settle(int ms = 400) { QTest::qWait(ms); }

// Each picture goes to `folder`/`name`.png after a pause, so the screen shows the finished state
// of the step just taken.
void shoot(const QString& name) {
  settle();
  // Window id 0 asks for the whole screen rather than one widget, so dialogs shown as separate
  // windows are captured too.
  QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

// Dialogs that have finished are skipped, so one still lingering among the window's children is
// never returned; nullptr when none is open.
ProductFormDialog* openDialog(QWidget* widget) {
  for (auto* dialog : widget->window()->findChildren<ProductFormDialog*>()) {
    if (!dialog->isFinished()) return dialog;
  }
  return nullptr;
}

// Rows cycle through the five categories by i % 5 (row 1 gets "Door Materials"), price 20 + i % 60
// (row 61 costs 21.00), cost 10 + i % 30, and quantity i % 37, so rows 37, 74 and so on have none.
QByteArray productList() {
  QByteArray text = "Product Name,SKU,Category,Selling Price,Cost Price,Stock Quantity,Capacity\n";
  const char* categories[] = {"Window Materials", "Door Materials", "Showcase Materials",
                              "Eco Materials", "Accessories"};
  for (int i = 1; i <= 300; ++i) {
    QByteArray name = "Glass panel " + QByteArray::number(i) + " mm";
    QByteArray sku = "GP-" + QByteArray::number(i);
    // Row 40's code differs from row 12's only in letter case.
    if (i == 40) sku = "gp-12";                  // repeats an earlier code
    if (i == 77) name = "Glass panel 5 mm";      // repeats an earlier name
    if (i == 3) name = "Aluminium door handle";  // already in the catalogue
    QByteArray quantity = QByteArray::number(i % 37);
    // Row 2, at index 1 in the review list, is the one opened for editing later, where its
    // quantity is replaced with 3.
    if (i == 2) quantity = "2.5";
    text += name + "," + sku + "," + categories[i % 5] + "," + QByteArray::number(20 + i % 60) +
            ".00," + QByteArray::number(10 + i % 30) + "," + quantity + ",100\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Theme::apply(app);
  // mkpath also creates any missing parent folders and does nothing if the folder already exists.
  folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(folder);

  auto repository = await(SqliteBusinessRepository::open());
  // A business is created only when the repository holds none yet, so a second run with the same
  // LOCALAPPDATA signs in to the business made by the first.
  if (!await(repository->read())) {
    Json form = {{"name", "Corner Hardware"},
                 {"admin_name", "Ama Owner"},
                 {"email", "owner@shop.example"},
                 {"phone", "020 000 0000"},
                 {"password", "correct horse battery"}};
    await(LocalBusinessApi::create(repository.get(), std::move(form)));
  }
  LocalBusinessApi engine(repository.get());
  // The sign-in must use the same email and password as the creation form above.
  AppUser user = await(
      engine.login(QStringLiteral("owner@shop.example"), QStringLiteral("correct horse battery")));
  // This catalogue product has the same name that row 3 of the list uses.
  await(engine.createProduct(Json{{"name", "Aluminium door handle"},
                                  {"category", "Door Materials"},
                                  {"selling_price", 35},
                                  {"stock_quantity", 10},
                                  {"stock_capacity", 100}}));
  // The store is loaded before the page opens, so the page starts from the current catalogue.
  auto store = StockStore::remote(&engine, user);
  await(store->load());

  const QString list = folder + "/tour_products.csv";
  {
    // The braces end the QFile's life, closing it before the picker hands the path to the page.
    QFile file(list);
    file.open(QIODevice::WriteOnly);
    file.write(productList());
  }

  QWidget window;
  // Size, position and missing frame match the 1280 x 800 Xvfb screen, so every grab shows the
  // window whole and in place.
  window.resize(1280, 800);
  window.move(0, 0);
  window.setWindowFlag(Qt::FramelessWindowHint);
  ScriptedFilePicker picker;
  window.show();
  ImportPage* page = openImportPage(&window, store.get(), &picker);
  shoot(QStringLiteral("1_upload"));

  // The picker's answer must be queued before choose asks for a file; `choosing` keeps the
  // returned result alive while the page works.
  picker.answerOpen(list);
  auto choosing = page->choose(false);
  while (page->busy()) QTest::qWait(20);
  shoot(QStringLiteral("2_review"));

  page->reviewList()->scrollTo(page->model()->index(1));
  auto editing = page->edit(1);
  settle();
  shoot(QStringLiteral("3_edit"));
  // The first save is made with the unchanged fractional quantity to capture the error state, then
  // the quantity is set to 3 and saved again.
  if (ProductFormDialog* dialog = openDialog(page)) {
    dialog->findChild<QPushButton*>(QStringLiteral("saveChanges"))->click();
    shoot(QStringLiteral("4_edit_errors"));
    dialog->findChild<QLineEdit*>(QStringLiteral("field-stock_quantity"))->setText("3");
    dialog->findChild<QPushButton*>(QStringLiteral("saveChanges"))->click();
  }
  settle();
  page->findChild<QPushButton*>(QStringLiteral("importSelected"))->click();
  // Rows 40 and 77, with the repeated code and the repeated name, are still selected at this
  // point.
  shoot(QStringLiteral("5_commit_refused"));
  // Indices 39 and 76 are rows 40 and 77; clearing them leaves only rows that the next commit can
  // take.
  page->selectItem(39, false);
  page->selectItem(76, false);
  page->reviewList()->scrollTo(page->model()->index(39));
  shoot(QStringLiteral("6_excluded"));
  page->findChild<QPushButton*>(QStringLiteral("importSelected"))->click();
  while (page->busy()) QTest::qWait(20);
  shoot(QStringLiteral("7_complete"));

  // The crop screen, on a drawn photo of a list.
  QImage photo(1600, 1200, QImage::Format_RGB32);
  // The lines start at y 160 and step 70 px, so the 14th sits at y 1070, inside the 1200 px
  // height; they name panels 3 to 16 with counts 1, 3, … 27.
  photo.fill(QColor(0xF4, 0xEF, 0xE2));
  {
    QPainter painter(&photo);
    painter.setFont(QFont(QStringLiteral("Liberation Sans"), 40));
    for (int i = 0; i < 14; ++i) {
      painter.drawText(160, 160 + i * 70,
                       QStringLiteral("Glass panel %1 mm   x %2").arg(i + 3).arg(i * 2 + 1));
    }
  }
  QByteArray png;
  {
    // The crop page takes encoded bytes, so the image is saved as PNG into memory through a
    // QBuffer.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
  }
  auto cropping = ImportImageCropPage::choose(&window, png);
  // A longer pause gives the crop page time to appear before it is searched for.
  settle(800);
  if (auto* crop = window.findChild<ImportImageCropPage*>()) {
    // Positive offsets move the top-left corner inward; the negative ones at the next line move
    // the bottom-right corner inward by 120 and 90.
    crop->resizeCrop(ImportImageCropPage::Corner::TopLeft, 60, 50);
    crop->resizeCrop(ImportImageCropPage::Corner::BottomRight, -120, -90);
  }
  shoot(QStringLiteral("8_crop"));

  // The store is disposed before the repository it reads through is closed.
  store->dispose();
  await(repository->close());
  return 0;
}
