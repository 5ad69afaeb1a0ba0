/*
 * Renders barcode labels to PNG images and reads them back with the zbarimg scanner, so that every
 * label size is checked to carry its SKU as a scannable barcode. Labels are also painted onto PDF
 * sheets, and the product names on each page are counted to check paging. SKUs that cannot be
 * encoded are shown to throw, and preset layout sizes are checked. The fixture skips its tests
 * when zbarimg cannot be found; the plain layout test runs either way.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "documents/barcode_labels.h"
#include "support/pdf_text.h"

namespace qb::test {
namespace {

// What a scanner reads off a picture: zbarimg's raw answers, one per barcode found.
QStringList scanned(const QString& imagePath) {
  QProcess zbar;
  // --raw prints only each decoded value, -q keeps other messages off, and only Code 128 decoding
  // is switched on.
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                         QStringLiteral("-Scode128.enable"), imagePath});
  // A scan that hangs gives back a marker entry, so the comparison fails with a readable message
  // instead of blocking.
  if (!zbar.waitForFinished(30000)) return {QStringLiteral("(zbarimg did not finish)")};
  // SkipEmptyParts drops the empty piece after the final newline, so one barcode gives a
  // one-element list.
  return QString::fromUtf8(zbar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

class BarcodeLabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
      GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    }
  }

  // One label drawn at `dpi` on white, as a printer would put it on paper.
  QString render(const LabelItem& item, QSizeF labelMm, int dpi, const QString& name) {
    // This is pixels per millimetre: at 300 dpi it is about 11.81, so a 70 × 36 mm label becomes
    // roughly 827 × 425 pixels.
    const double millimetre = dpi / 25.4;
    QImage image((labelMm * millimetre).toSize(), QImage::Format_RGB32);
    // The RGB32 image starts with undefined contents, so it is whitened before painting.
    image.fill(Qt::white);
    QPainter painter(&image);
    paintLabel(painter, QRectF(QPointF(0, 0), labelMm * millimetre), item);
    // The painter is ended before the image is saved, so everything drawn is in the file.
    painter.end();
    const QString path = folder.filePath(name);
    image.save(path);
    return path;
  }

  // Each test gets its own temporary folder, which is removed along with the fixture.
  QTemporaryDir folder;
};

// The barcode a label carries reads back as the SKU, on every label size and with the SKUs
// shops use (digits only, letters and dashes, long).
TEST_F(BarcodeLabelsTest, ScannedBarcodeReadsBackAsTheSku) {
  struct Case {
    const char* sku;
    QSizeF labelMm;
  };
  const std::vector<Case> cases{
      {"QB000123", LabelLayout::sheet3x8().labelMm()},
      {"6001234567890", LabelLayout::sheet4x10().labelMm()},
      {"PIPE-PVC-32mm/3m", LabelLayout::roll50x25().labelMm()},
      {"a1", LabelLayout::roll40x30().labelMm()},
  };
  int index = 0;
  for (const Case& label : cases) {
    SCOPED_TRACE(label.sku);
    // The last two fields are the price in minor units (4550, printed like 9500 as GH₵95.00) and
    // how many labels to print.
    const QString path = render(LabelItem{label.sku, QStringLiteral("PVC pipe 32 mm"), 4550, 1},
                                label.labelMm, 300, QStringLiteral("label%1.png").arg(++index));
    // Exactly one code has to be found, and it must equal the SKU; an extra, missing or misread
    // code fails the test.
    EXPECT_EQ(scanned(path), QStringList{QString::fromLatin1(label.sku)});
  }
}

TEST_F(BarcodeLabelsTest, SheetPlacesEachProductsQuantityAndFlowsOntoNewPages) {
  const QString path = folder.filePath(QStringLiteral("sheet.pdf"));
  QPdfWriter writer(path);
  writer.setResolution(300);
  const std::vector<LabelItem> items{{"QB000001", "Cement 50 kg", 9500, 20},
                                     {"QB000002", "Putty", 200, 5}};
  // 25 labels on 3 × 8 sheets: two pages.
  EXPECT_EQ(paintLabels(writer, LabelLayout::sheet3x8(), items), 2);
  const QStringList pages = pdfFilePages(path);
  ASSERT_EQ(pages.size(), 2);
  EXPECT_EQ(pages[0].count(QStringLiteral("Cement 50 kg")), 20);
  EXPECT_EQ(pages[0].count(QStringLiteral("Putty")), 4);
  EXPECT_EQ(pages[1].count(QStringLiteral("Putty")), 1);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("GH₵95.00")));
}

TEST_F(BarcodeLabelsTest, SkuThatCannotBeABarcodeIsRefusedBeforeAnythingPrints) {
  // An empty SKU, an all-blank SKU and one with a non-ASCII letter are all rejected by code128.
  for (const char* sku : {"", "   ", "Café-1"}) {
    SCOPED_TRACE(sku);
    EXPECT_THROW(code128(QString::fromUtf8(sku)), std::runtime_error);
  }
  const QString path = folder.filePath(QStringLiteral("refused.pdf"));
  QPdfWriter writer(path);
  // A bad SKU anywhere in the list makes the whole call throw, even when a valid item comes before
  // it.
  EXPECT_THROW(paintLabels(writer, LabelLayout::roll50x25(),
                           {{"QB1", "Fine", 100, 1}, {"", "No SKU", 100, 1}}),
               std::runtime_error);
}

TEST(LabelLayouts, PresetsFillTheirSheets) {
  EXPECT_NEAR(LabelLayout::sheet3x8().labelMm().width(), 70, 0.01);
  EXPECT_NEAR(LabelLayout::sheet3x8().labelMm().height(), 36, 0.01);
  EXPECT_NEAR(LabelLayout::sheet4x10().labelMm().width(), 48.5, 0.01);
  EXPECT_NEAR(LabelLayout::sheet4x10().labelMm().height(), 25.4, 0.01);
  // 4 × 10 gives 40 labels per page; a roll holds one label per page.
  EXPECT_EQ(LabelLayout::sheet4x10().perPage(), 40);
  EXPECT_EQ(LabelLayout::roll40x30().labelMm(), QSizeF(40, 30));
  EXPECT_EQ(LabelLayout::roll50x25().perPage(), 1);
}

}  // namespace
}  // namespace qb::test
