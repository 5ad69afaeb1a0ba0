// The crop screen for photos of product lists: decoding within the size limit, moving and
// resizing the rectangle by mouse and keyboard, and the crop itself with its limits.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include "store/store_fixture.h"
#include "ui/import/import_image_crop_page.h"

namespace qb::test {
namespace {

// Encodes the image into memory, as if it had been read from a file of that format.
QByteArray encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// A single colour compresses to a tiny file, so crops of it stay far under the size limit whatever
// their pixel size.
QImage solid(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0x33, 0x66, 0x99));
  return image;
}

// Random colours compress badly: a PNG of it is about as large as the pixels themselves.
QImage noise(int width, int height) {
  // A fixed seed makes the noise, and so the encoded size, the same on every run; the top byte
  // keeps each pixel opaque.
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
  }
  return image;
}

// Decodes the crop's PNG bytes to read back its pixel size; bytes that do not decode give an
// invalid size, which fails the comparison.
QSize pngSize(const QByteArray& png) { return QImage::fromData(png, "PNG").size(); }

// The cut is expected to cover every pixel the normalised rectangle touches: edges round outward,
// and even an empty rectangle gives one pixel. For the 101 px image, 0.25 × 101 = 25.25 goes down
// to 25 and 0.75 × 101 = 75.75 goes up to 76, giving 51 columns.
TEST(CropImportImageTest, TheCutCoversEveryPixelTheRectangleTouches) {
  struct Case {
    QSize image;
    CropRect rect;
    QSize cut;
  };
  const std::vector<Case> cases{
      {{101, 40}, {0.25, 0, 0.75, 1}, {51, 40}},  // x0 = 25, x1 = 76
      {{100, 100}, {0, 0, 1, 1}, {100, 100}},
      {{100, 100}, {0.999, 0.999, 1, 1}, {1, 1}},  // at least one pixel
      {{10, 10}, {0.5, 0.5, 0.5, 0.5}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.left << " " << c.rect.right);
    EXPECT_EQ(pngSize(cropImportImage(solid(c.image.width(), c.image.height()), c.rect)), c.cut);
  }
}

// Noise barely compresses, so 1400 columns by about 1399 rows at three colour bytes per pixel is
// near 5.9 MB, over the 5 MB limit. The refusal must come as ImportCropError; reaching ADD_FAILURE
// means no exception was thrown.
TEST(CropImportImageTest, ACropAboveFiveMegabytesIsRefused) {
  try {
    cropImportImage(noise(1400, 1400), CropRect{0, 0, 1, 0.999});
    ADD_FAILURE() << "no refusal";
  } catch (const ImportCropError& error) {
    EXPECT_EQ(error.message(),
              "This crop is larger than 5 MB. Select a smaller area or use the full original "
              "image.");
  }
}

// Decoding scales the long side down to 4096: 6000×3000 becomes 4096 × 3000 · 4096 / 6000 = 2048,
// and a crop of a quarter of that is 2048×1024. A 300×200 image keeps its size, and bytes that are
// not an image decode to a null image.
TEST(CropImportImageTest, LargePhotosAreDecodedAtMostFourThousandNinetySixPixelsLong) {
  const QImage decoded = decodeImportImage(encode(solid(6000, 3000), "JPG"));
  EXPECT_EQ(decoded.size(), QSize(4096, 2048));
  EXPECT_EQ(pngSize(cropImportImage(decoded, CropRect{0, 0, 0.5, 0.5})), QSize(2048, 1024));
  EXPECT_EQ(decodeImportImage(encode(solid(300, 200), "PNG")).size(), QSize(300, 200));
  EXPECT_TRUE(decodeImportImage("not an image").isNull());
}

class CropPageTest : public ::testing::Test {
 protected:
  // Decoding finishes later, so this spins until it either succeeds or fails. The spin's result is
  // not asserted, so an undecodable file still returns the page for the test to inspect.
  ImportImageCropPage& open(QByteArray bytes) {
    page = std::make_unique<ImportImageCropPage>(std::move(bytes));
    page->resize(1000, 700);
    page->show();
    spinUntil([&] { return page->isDecoded() || page->decodeFailed(); });
    QCoreApplication::processEvents();
    return *page;
  }

  QPushButton* button(const char* name) {
    return page->findChild<QPushButton*>(QString::fromLatin1(name));
  }

  std::unique_ptr<ImportImageCropPage> page;
};

// Using the crop with the rectangle untouched is expected to hand back the exact bytes given, not
// a re-encoded image, and to mark the selection as not cropped.
TEST_F(CropPageTest, AnUnchangedRectangleAnswersTheOriginalBytes) {
  const QByteArray original = encode(solid(400, 300), "JPG");
  open(original);
  QSignalSpy answered(page.get(), &ImportImageCropPage::answered);
  QTest::mouseClick(button("useCrop"), Qt::LeftButton);
  ASSERT_EQ(answered.size(), 1);
  const auto selection = answered.at(0).at(0).value<ImportImageSelection>();
  EXPECT_EQ(selection.bytes, original);
  EXPECT_FALSE(selection.cropped);
}

// A 400×200 image must be shown at a 2:1 ratio, so the display size can be used to turn pixel
// moves into normalised units.
TEST_F(CropPageTest, TheRectangleKeepsItsLimitsWhenMovedAndResized) {
  open(encode(solid(400, 200), "PNG"));
  const QSizeF shown = page->displaySize();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_NEAR(shown.width() / shown.height(), 2.0, 0.02);

  // The top-left corner dragged far past the bottom-right one stops 0.02 short of it.
  page->resizeCrop(ImportImageCropPage::Corner::TopLeft, shown.width() * 3, shown.height() * 3);
  EXPECT_DOUBLE_EQ(page->cropRect().left, 0.98);
  EXPECT_DOUBLE_EQ(page->cropRect().top, 0.98);
  // reset() puts the rectangle back to the whole image before the next check.
  page->reset();
  EXPECT_TRUE(page->cropRect().isWholeImage());

  // Half the size, then moved against the left edge: it stops there and keeps its size.
  page->resizeCrop(ImportImageCropPage::Corner::BottomRight, -shown.width() / 2,
                   -shown.height() / 2);
  // Traced: shrinking the bottom-right corner by half gives right = bottom = 0.5. A quarter move
  // shifts it to 0.25–0.75, and a move of a full width left stops at 0 while keeping its 0.5
  // width.
  page->moveCrop(shown.width() / 4, shown.height() / 4);
  page->moveCrop(-shown.width(), 0);
  EXPECT_DOUBLE_EQ(page->cropRect().left, 0);
  EXPECT_NEAR(page->cropRect().right, 0.5, 1e-9);
  EXPECT_NEAR(page->cropRect().top, 0.25, 1e-9);
  EXPECT_NEAR(page->cropRect().bottom, 0.75, 1e-9);

  // The mouse drags inside the rectangle, and the keyboard moves a focused corner.
  auto* editor = page->findChild<QWidget*>(QStringLiteral("cropEditor"));
  auto* overlay = page->findChild<CropPainter*>();
  // The crop rectangle's centre is mapped from the painter into editor coordinates, so the press
  // lands inside the rectangle and starts a move rather than a resize.
  const QPoint inside = overlay->mapTo(editor, overlay->cropRect().center().toPoint());
  QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, inside);
  // A move event with the left button held carries the drag between press and release; 40 px to
  // the right should move the left edge from 0 to 40 / shown width.
  QMouseEvent drag(QEvent::MouseMove, QPointF(inside + QPoint(40, 0)),
                   editor->mapToGlobal(QPointF(inside + QPoint(40, 0))), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(editor, &drag);
  QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, inside + QPoint(40, 0));
  EXPECT_NEAR(page->cropRect().left, 40 / shown.width(), 1e-9);

  auto* corner = page->findChild<QWidget*>(QStringLiteral("cropHandle-Bottom right"));
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->accessibleName(), "Bottom right crop corner");
  const double right = page->cropRect().right;
  // The right arrow is expected to move the focused corner by 5 display pixels, and PageUp to
  // bring the right edge back to where it was.
  QTest::keyClick(corner, Qt::Key_Right);
  EXPECT_NEAR(page->cropRect().right, right + 5 / shown.width(), 1e-9);
  QTest::keyClick(corner, Qt::Key_PageUp);
  EXPECT_NEAR(page->cropRect().right, right, 1e-9);
  // The corner grip stays inside the shown image, 44 px square.
  EXPECT_EQ(corner->size(), QSize(44, 44));
}

// Lowering the bottom edge by one display pixel makes this a real crop rather than the whole
// image, so the oversized noise must be cut and checked. While that runs, the button shows its
// busy text and leave() is refused. Afterwards the error is shown, nothing is answered, and the
// page stays open for another try.
TEST_F(CropPageTest, AnOversizedCropShowsWhyAndStaysOpen) {
  open(encode(noise(1400, 1400), "PNG"));
  ASSERT_TRUE(page->isDecoded());
  QSignalSpy answered(page.get(), &ImportImageCropPage::answered);
  page->resizeCrop(ImportImageCropPage::Corner::BottomRight, 0, -1);
  QTest::mouseClick(button("useCrop"), Qt::LeftButton);
  EXPECT_TRUE(page->busy());
  EXPECT_EQ(button("useCrop")->text(), "Preparing crop…");
  page->leave();  // refused while busy
  ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
  EXPECT_EQ(page->error(),
            "This crop is larger than 5 MB. Select a smaller area or use the full original image.");
  EXPECT_TRUE(answered.isEmpty());

  // A smaller area is cut at the decoded resolution.
  page->resizeCrop(ImportImageCropPage::Corner::TopLeft, page->displaySize().width() / 2, 0);
  QTest::mouseClick(button("useCrop"), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !answered.isEmpty(); }));
  const auto selection = answered.at(0).at(0).value<ImportImageSelection>();
  EXPECT_TRUE(selection.cropped);
  EXPECT_EQ(pngSize(selection.bytes).width(), 700);
}

// An undecodable file disables every action button; the test expects Escape to emit left exactly
// once, as the only way out.
TEST_F(CropPageTest, AnUndecodableFileOffersOnlyLeaving) {
  open("not an image");
  EXPECT_TRUE(page->decodeFailed());
  EXPECT_EQ(page->error(),
            "This image could not be opened. Choose another JPG, PNG or WebP image.");
  for (const char* name : {"useCrop", "useFullImage", "reset"})
    EXPECT_FALSE(button(name)->isEnabled());
  QSignalSpy left(page.get(), &ImportImageCropPage::left);
  QTest::keyClick(page.get(), Qt::Key_Escape);
  EXPECT_EQ(left.size(), 1);
}

}  // namespace
}  // namespace qb::test
