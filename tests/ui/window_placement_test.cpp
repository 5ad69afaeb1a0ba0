/*
 * Checks how window placement is chosen, saved and restored. A table of remembered places and
 * screen sets goes through chooseWindowPlacement, and each result is compared with its expected
 * rectangle and must fit, frame included, on at least one screen. A round trip then shows a
 * window, moves it and closes it. It reads the saved place back from the settings file and shows
 * new windows with it. TempAppData gives the test its own settings location, so each later step
 * depends on the first window's close having written it.
 */
#include "ui/common/window_placement.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSettings>
#include <QWidget>

#include "support/temp_app_data.h"

namespace qb {
namespace {

const QMargins kFrame = kFrameAllowance;

// The framed window lies inside the screen's available area.
bool fits(const QRect& inner, const QRect& area) {
  // Frame margins are added outward, so a window whose client rectangle touches the area's edge
  // still fails once its frame is counted.
  return area.contains(inner.marginsAdded(kFrame));
}

struct PlacementCase {
  const char* what;
  std::optional<WindowPlacement> remembered;
  QList<QRect> screens;  // available geometries, primary first
  WindowPlacement expected;
};

TEST(WindowPlacementTest, FitsTheScreenAndKeepsARememberedPlaceOnlyWhileAScreenHoldsIt) {
  const QRect wide(0, 0, 1920, 1040);
  const QRect laptop(0, 0, 1366, 728);  // 1366 x 768 less a 40 px task bar
  const QRect small(0, 0, 800, 700);
  const QRect right(1920, 0, 1280, 984);  // a second screen to the right
  // Horizontal centring shows in the numbers: 320 is (1920 − 1280) / 2 and 410 is (1920 − 1100) /
  // 2. Vertical offsets also include the frame allowance, so they are not a plain half of the
  // spare height.
  const PlacementCase cases[] = {
      {"first start on a large screen: 1280 x 800, centred",
       std::nullopt,
       {wide},
       {QRect(320, 132, 1280, 800), false}},
      {"first start on a laptop: as tall as the free area allows",
       std::nullopt,
       {laptop},
       {QRect(43, 32, 1280, 688), false}},
      {"first start on 800 x 700: the whole free area",
       std::nullopt,
       {small},
       {QRect(8, 32, 784, 660), false}},
      {"remembered and still on screen",
       WindowPlacement{QRect(100, 80, 1000, 700), false},
       {wide},
       {QRect(100, 80, 1000, 700), false}},
      {"remembered maximised on the second screen",
       WindowPlacement{QRect(2000, 100, 1100, 760), true},
       {wide, right},
       {QRect(2000, 100, 1100, 760), true}},
      {"second screen gone: position ignored, size kept, centred on the primary",
       WindowPlacement{QRect(2000, 100, 1100, 760), true},
       {wide},
       {QRect(410, 152, 1100, 760), true}},
      {"remembered larger than the screen now: shrunk and moved inside",
       WindowPlacement{QRect(200, 100, 1600, 1000), false},
       {laptop},
       {QRect(8, 32, 1350, 688), false}},
      {"title bar above the screen: ignored",
       WindowPlacement{QRect(100, -500, 900, 400), false},
       {wide},
       {QRect(510, 332, 900, 400), false}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowPlacement chosen = chooseWindowPlacement(c.remembered, c.screens);
    EXPECT_EQ(chosen.geometry, c.expected.geometry);
    EXPECT_EQ(chosen.maximized, c.expected.maximized);
    bool onSomeScreen = false;
    // A result passes if it fits within any single screen; a rectangle spanning two screens fits
    // neither and fails.
    for (const QRect& screen : c.screens) onSomeScreen |= fits(chosen.geometry, screen);
    EXPECT_TRUE(onSomeScreen);
  }
}

TEST(WindowPlacementTest, AFirstStartOnASmallScreenFitsAndTheNextStartReturnsWhereItWasLeft) {
  test::TempAppData appData;
  const QList<QRect> small{QRect(0, 0, 800, 700)};
  {
    QWidget window;
    showPlacedWindow(&window, small);
    EXPECT_TRUE(fits(window.geometry(), small.front()))
        << window.geometry().width() << "x" << window.geometry().height();
    EXPECT_FALSE(window.isMaximized());
    // This geometry is what the close must persist, and what the next window must reopen at.
    window.setGeometry(60, 50, 640, 500);
    window.close();
  }
  {
    QSettings settings(windowSettingsPath(), QSettings::IniFormat);
    // ASSERT stops the test here, so the reopen checks never run against a place that was not
    // saved.
    ASSERT_EQ(readWindowPlacement(settings), (WindowPlacement{QRect(60, 50, 640, 500), false}));
  }
  QWidget again;
  showPlacedWindow(&again, small);
  EXPECT_EQ(again.geometry(), QRect(60, 50, 640, 500));

  // A place on a screen that is no longer there is not used.
  {
    QSettings settings(windowSettingsPath(), QSettings::IniFormat);
    // An x of −3000 lies left of the only screen, so only the size is kept and the window is
    // centred: 50 is (800 − 700) / 2.
    writeWindowPlacement(settings, {QRect(-3000, 40, 700, 500), false});
  }
  QWidget moved;
  showPlacedWindow(&moved, small);
  EXPECT_EQ(moved.geometry(), QRect(50, 112, 700, 500));
}

}  // namespace
}  // namespace qb
