/*
 * Checks the display helpers: money text with the cedi sign and two decimals, relative times, date
 * and count texts, and the colour and icon chosen for a product category. The money cases fix
 * rounding half away from zero on the decimal value as written, not on its binary approximation.
 * The category cases show that only exact, case-sensitive names get their own look.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "models/category_look.h"
#include "models/formatting.h"

namespace qb {
namespace {

TEST(Money, TwoDecimalsRoundedHalfAwayFromZeroWithoutSeparators) {
  // 1.005 and 2.675 lie just below their halfway points in binary yet must round up, 9.995 carries
  // into a new digit, and -0.004 rounds to zero without a minus sign while -0.005 rounds away from
  // zero to -0.01.
  const std::vector<std::pair<double, QString>> cases = {
      {234.5, "GH₵234.50"},
      {1000, "GH₵1000.00"},
      {1234567.891, "GH₵1234567.89"},
      {0, "GH₵0.00"},
      {-5, "GH₵-5.00"},
      {0.125, "GH₵0.13"},
      {2.675, "GH₵2.68"},  // 2.67499… in binary
      {1.005, "GH₵1.01"},
      {-2.675, "GH₵-2.68"},
      {0.1 + 0.2, "GH₵0.30"},
      {9.995, "GH₵10.00"},
      {99.994, "GH₵99.99"},
      {0.004, "GH₵0.00"},
      {-0.004, "GH₵0.00"},  // no minus on an amount that shows as zero
      {-0.005, "GH₵-0.01"},
      {1e15, "GH₵1000000000000000.00"},
  };
  for (const auto& [amount, expected] : cases) {
    EXPECT_EQ(money(amount), expected) << amount;
  }
}

TEST(TimeAgo, MinutesThenHoursThenDaysEachTruncated) {
  const QDateTime now(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
  // Each unit is truncated, so 59 min 59 s is still 59 min and just under 48 hours is 1 day; a
  // time up to a minute ahead shows 0 min, while further ahead stays in minutes, so three hours
  // ahead is -180 min.
  const std::vector<std::pair<qint64, QString>> secondsAgo = {
      {0, "0 min ago"},
      {59, "0 min ago"},
      {59 * 60, "59 min ago"},
      {59 * 60 + 59, "59 min ago"},
      {60 * 60, "1 hr ago"},
      {2 * 3600 - 1, "1 hr ago"},
      {23 * 3600 + 59 * 60, "23 hr ago"},
      {24 * 3600, "1 day ago"},
      {48 * 3600 - 1, "1 day ago"},
      {48 * 3600, "2 days ago"},
      {30 * 86400, "30 days ago"},
      {-30, "0 min ago"},
      {-5 * 60, "-5 min ago"},
      {-3 * 3600, "-180 min ago"},
  };
  for (const auto& [seconds, expected] : secondsAgo) {
    // The compared time is now minus the offset, so negative entries give a time after now.
    EXPECT_EQ(timeAgo(now.addSecs(-seconds), now), expected) << seconds;
  }
}

TEST(DisplayForms, OneDateFormAndCountsThatAgree) {
  // The day has no leading zero and is followed by the short English month name and the four-digit
  // year; the time form adds a 24-hour clock with leading zeros.
  EXPECT_EQ(displayDate(QDate(2024, 3, 5)), "5 Mar 2024");
  EXPECT_EQ(displayDate(QDate(2026, 12, 21)), "21 Dec 2026");
  EXPECT_EQ(displayDate(QDate(2026, 9, 1)), "1 Sep 2026");
  EXPECT_EQ(displayDateTime(QDateTime(QDate(2026, 12, 21), QTime(9, 5))), "21 Dec 2026 09:05");
  // countOf uses the singular for 1 and the plural for 0 and 2.
  EXPECT_EQ(countOf(1, "item", "items"), "1 item");
  EXPECT_EQ(countOf(2, "item", "items"), "2 items");
  EXPECT_EQ(countOf(0, "item", "items"), "0 items");
}

TEST(TimeAgo, ComparesInstantsAcrossTimeZones) {
  const QDateTime now(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
  // 13:00 at +03:00 is 10:00 UTC, two hours before now.
  const QDateTime twoHoursEarlierInAccraPlusThree(QDate(2024, 3, 10), QTime(13, 0),
                                                  QTimeZone(3 * 3600));
  EXPECT_EQ(timeAgo(twoHoursEarlierInAccraPlusThree, now), "2 hr ago");
  // now converted to local time minus 90 seconds gives 1 min, so times in different specs are
  // compared as instants.
  EXPECT_EQ(timeAgo(now.toLocalTime().addSecs(-90), now), "1 min ago");
}

TEST(CategoryLook, EachKnownCategoryHasItsColourAndIconOthersATool) {
  struct Case {
    QString category;
    QRgb tint;
    CategoryIcon icon;
    QString iconName;
  };
  // Only exact names match: lowercase, a trailing space, an empty name and an unlisted name all
  // get the fallback tint and the Handyman icon.
  const std::vector<Case> cases = {
      {"Window Materials", 0x2563EB, CategoryIcon::Window, "window"},
      {"Showcase Materials", 0x7C3AED, CategoryIcon::ViewQuilt, "view_quilt"},
      {"Door Materials", 0xB45309, CategoryIcon::SlidingDoor, "door_sliding"},
      {"Eco Materials", 0x0D9488, CategoryIcon::Eco, "eco"},
      {"Glass", 0x0891B2, CategoryIcon::Window, "window"},
      {"glass", 0xDB2777, CategoryIcon::Handyman, "handyman"},
      {"Glass ", 0xDB2777, CategoryIcon::Handyman, "handyman"},
      {"", 0xDB2777, CategoryIcon::Handyman, "handyman"},
      {"Hardware", 0xDB2777, CategoryIcon::Handyman, "handyman"},
  };
  for (const auto& [category, tint, icon, iconName] : cases) {
    const QColor colour = categoryTint(category);
    // rgb() includes the alpha byte, so the expected value ORs in fully opaque alpha.
    EXPECT_EQ(colour.rgb(), 0xFF000000u | tint) << category.toStdString();
    EXPECT_EQ(colour.alpha(), 255) << category.toStdString();
    EXPECT_EQ(categoryIcon(category), icon) << category.toStdString();
    EXPECT_EQ(materialIconName(categoryIcon(category)), iconName) << category.toStdString();
  }
}

}  // namespace
}  // namespace qb
