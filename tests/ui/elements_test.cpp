/*
 * Tests the shared UI pieces. They check that every bundled picture loads at 512×512 through
 * assetResource, and that Icons knows the names the screens use and paints a glyph in the colour
 * it is given. ProductIcon must pick its picture by exact category name and fall back to a tinted
 * glyph when the asset root lacks the file. AmountField must filter and parse typed amounts,
 * PagePad must switch its padding at a 600-pixel window width, and BrandMark must clip its logo to
 * rounded corners. The colour checks share pixelsNear.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "models/category_look.h"
#include "ui/common/amount_field.h"
#include "ui/common/brand_mark.h"
#include "ui/common/icons.h"
#include "ui/common/page_pad.h"
#include "ui/common/product_icon.h"
#include "ui/common/resources.h"

namespace qb {
namespace {

// Only the category affects ProductIcon's choice; the id and name are fixed filler.
Product productIn(const QString& category) {
  return Product{.id = "p1", .name = "Hinge", .category = category};
}

// Pixels of `image` within a small distance of `color` (opaque ones only).
int pixelsNear(const QImage& image, const QColor& color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // A pixel counts only when it is nearly opaque and each channel is within 23 of the target,
      // so antialiased edges and transparent background are left out.
      if (pixel.alpha() > 200 && std::abs(pixel.red() - color.red()) < 24 &&
          std::abs(pixel.green() - color.green()) < 24 &&
          std::abs(pixel.blue() - color.blue()) < 24) {
        ++count;
      }
    }
  }
  return count;
}

TEST(AssetsTest, EveryPictureTheScreensNameIsCompiledIn) {
  const char* assets[] = {
      BrandMark::kMark,
      BrandMark::kSplashMark,
      "assets/images/window-materials.png",
      "assets/images/showcase-materials.png",
      "assets/images/door-materials.png",
      "assets/images/eco-materials.png",
      "assets/images/accessories.png",
  };
  for (const char* asset : assets) {
    SCOPED_TRACE(asset);
    const QPixmap picture(assetResource(QLatin1String(asset)));
    // A resource that fails to load gives a null pixmap of size 0×0, so this check also catches a
    // missing asset.
    EXPECT_EQ(picture.size(), QSize(512, 512));
  }
}

TEST(IconsTest, KnowsTheIconsTheScreensUseAndRejectsOthers) {
  for (const char* name : {"window", "view_quilt", "door_sliding", "eco", "handyman", "inventory_2",
                           "receipt_long", "cloud_off", "close", "add", "remove"}) {
    EXPECT_TRUE(Icons::exists(QLatin1String(name))) << name;
  }
  for (CategoryIcon icon : {CategoryIcon::Window, CategoryIcon::ViewQuilt,
                            CategoryIcon::SlidingDoor, CategoryIcon::Eco, CategoryIcon::Handyman}) {
    EXPECT_TRUE(Icons::exists(materialIconName(icon))) << materialIconName(icon).toStdString();
  }
  EXPECT_FALSE(Icons::exists(QStringLiteral("no_such_icon_here")));
  // An empty name is refused like an unknown one.
  EXPECT_FALSE(Icons::exists(QString()));
}

TEST(IconsTest, DrawsTheGlyphInTheGivenColour) {
  const QColor red(0xE2, 0x4A, 0x4A);
  const QImage drawn = Icons::pixmap(QStringLiteral("eco"), red, 48).toImage();
  // More than a tenth of the 48×48 area (2304 / 10 = 230 pixels) must be close to the red.
  EXPECT_GT(pixelsNear(drawn, red), 48 * 48 / 10);
}

struct PictureCase {
  QString category;
  QString asset;
};

TEST(ProductIconTest, PicksThePictureByCategory) {
  // Matching is exact and case-sensitive, so an empty, unknown or lower-cased category all fall
  // back to the accessories picture.
  const PictureCase cases[] = {
      {"Door Materials", "assets/images/door-materials.png"},
      {"Window Materials", "assets/images/window-materials.png"},
      {"Showcase Materials", "assets/images/showcase-materials.png"},
      {"Eco Materials", "assets/images/eco-materials.png"},
      {"", "assets/images/accessories.png"},
      {"Glass", "assets/images/accessories.png"},
      {"door materials", "assets/images/accessories.png"},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.category.toStdString());
    ProductIcon icon(productIn(c.category), 72);
    EXPECT_EQ(icon.shownPicture(), c.asset);
  }
}

TEST(ProductIconTest, DrawsTheCategoryIconWhenThePictureIsMissing) {
  QTemporaryDir empty;
  const Product door = productIn("Door Materials");
  ProductIcon icon(door, 72);
  // The first grab is taken while the picture still shows, so the two renderings can be compared
  // afterwards.
  const QImage withPicture = icon.grab().toImage();
  // Pointing the asset root at an empty temporary directory makes every picture missing, which
  // empties shownPicture and forces the glyph.
  icon.setAssetRoot(empty.path());
  EXPECT_EQ(icon.shownPicture(), QString());
  const QImage withIcon = icon.grab().toImage();
  // The sliding-door glyph in the category's tint, which the picture does not contain.
  EXPECT_GT(pixelsNear(withIcon, door.tint), 72 * 72 / 40);
  EXPECT_NE(withIcon, withPicture);
}

TEST(AmountFieldTest, LetsOnlyDigitsAndSeparatorsThrough) {
  AmountField field;
  // Typed one key at a time, the letters and the minus are dropped, leaving "123.5".
  QTest::keyClicks(&field, "12a-3.5b");
  EXPECT_EQ(field.text(), "123.5");
  field.clear();
  // Pasted text is filtered the same way: the currency sign, space and minus go, while the
  // grouping comma stays.
  field.insert(QStringLiteral("GH₵ -1,250.75"));
  EXPECT_EQ(field.text(), "1,250.75");
  EXPECT_DOUBLE_EQ(field.value(), 1250.75);
  field.clear();
  QTest::keyClicks(&field, " 12,50");
  EXPECT_EQ(field.text(), "12,50");
  EXPECT_DOUBLE_EQ(field.value(), 12.5) << "a decimal comma, not 1250";
  EXPECT_EQ(field.placeholderText(), "0.00");
}

TEST(AmountFieldTest, ReadsTheTrimmedTextOrZero) {
  // Unreadable text reads as 0 rather than failing, for example "1.2.3" or "12,5000". A comma
  // before two digits is a decimal comma (12.5), while a comma before three digits and a point
  // groups thousands (1250).
  const std::pair<const char*, double> cases[] = {
      {".", 0},        {"..", 0},          {"", 0},         {"1.2.3", 0},   {"12", 12},
      {"12.50", 12.5}, {" 7.25 ", 7.25},   {".5", 0.5},     {"3.", 3},      {"007", 7},
      {"12,50", 12.5}, {"1,250.00", 1250}, {"1 200", 1200}, {"12,5000", 0},
  };
  AmountField field;
  for (const auto& [text, expected] : cases) {
    field.setText(QString::fromUtf8(text));
    EXPECT_DOUBLE_EQ(field.value(), expected) << '"' << text << '"';
  }
}

TEST(PagePadTest, PadsAfterTheWindowWidth) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* pad = new PagePad(&window);
  layout->addWidget(pad);
  auto* first = new QLabel(QStringLiteral("Stock"));
  pad->column()->addWidget(first);

  // A width of 599 is one pixel below the breakpoint and gives the narrow padding; 600 switches to
  // the wide one.
  window.resize(599, 500);
  window.show();
  // Layouts are applied by posted LayoutRequest events, and flushing them makes the positions
  // current without running an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(pad->padding(), QMargins(16, 12, 16, 16));
  // The window layout has no margins, so the label sits exactly at the pad's left and top padding.
  EXPECT_EQ(first->pos(), QPoint(16, 12));

  window.resize(600, 500);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(pad->padding(), QMargins(28, 16, 28, 28));
  EXPECT_EQ(first->pos(), QPoint(28, 16));
}

TEST(BrandMarkTest, IsTheLogoSquareWithRoundedCorners) {
  BrandMark mark(56, BrandMark::kMark);
  EXPECT_EQ(mark.accessibleName(), "Quillbase logo");
  EXPECT_EQ(mark.size(), QSize(56, 56));
  // Converting to RGB32 drops alpha, so a corner pixel can be compared directly with the palette's
  // Window colour.
  const QImage drawn = mark.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The corner is cut away by the rounding and shows the background; the edge's middle
  // shows the picture.
  const QColor background = mark.palette().color(QPalette::Window);
  EXPECT_EQ(drawn.pixelColor(0, 0), background);
  // The point (28, 54) is the middle of the bottom edge, two pixels in, which lies inside the
  // rounded shape.
  EXPECT_NE(drawn.pixelColor(28, 54), background);
}

}  // namespace
}  // namespace qb
