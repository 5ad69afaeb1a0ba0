/*
 * Tests how notices are placed and how long they last, on an 800x600 window that holds one child
 * frame. Each bar is created with Notice::show and found again with Notice::current, and both
 * return the same bar whether they are given the child or the window. Bars are checked for their
 * parent, their position at the bottom margin, their removal after their duration, and their life
 * when they carry an action. Further checks cover one bar replacing another and the bar following
 * a resize.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ui/common/notice.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

class NoticeTest : public ::testing::Test {
 protected:
  // The frame is made before the window is shown so that it is already one of the window's
  // children. The tests hand it to Notice::show to check that the bar climbs up to the window.
  void SetUp() override {
    window.resize(800, 600);
    // A frame among the window's children, as screens have: never taken for a notice.
    child = new QFrame(&window);
    window.show();
  }

  QWidget window;
  // The window owns this frame as its Qt parent, so the fixture never deletes it.
  QFrame* child;
};

TEST_F(NoticeTest, ShowsAtTheBottomOfTheWindowAndGoesAfterItsDuration) {
  EXPECT_EQ(Notice::current(child), nullptr);
  // No action and a 30 ms duration, so the bar is expected to remove itself soon after it is
  // shown.
  NoticeBar* bar = Notice::show(child, QStringLiteral("Saved <b>Hinge</b>."), std::nullopt, 30ms);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parentWidget(), &window);
  EXPECT_EQ(Notice::current(&window), bar);
  EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("noticeText"))->text(), "Saved <b>Hinge</b>.");
  // QRect::bottom() is top + height - 1, so this puts the bar's last row kMargin pixels above the
  // window's last row, at 600 - 1 - kMargin before any resize.
  EXPECT_EQ(bar->geometry().bottom(), window.height() - 1 - NoticeBar::kMargin);
  EXPECT_EQ(bar->geometry().center().x(), window.rect().center().x());
  EXPECT_LE(bar->width(), NoticeBar::kMaxWidth);

  // The spy is attached before waiting so the destroyed signal cannot be missed. A true result
  // means the bar was deleted, not merely hidden.
  QSignalSpy gone(bar, &QObject::destroyed);
  EXPECT_TRUE(gone.wait(5000));
  EXPECT_EQ(Notice::current(&window), nullptr);
}

TEST_F(NoticeTest, ANoticeWithAnActionStaysUntilUsed) {
  int pressed = 0;
  NoticeBar* bar =
      Notice::show(child, QStringLiteral("LOCAL-000001 completed successfully."),
                   NoticeAction{QStringLiteral("Print invoice"), [&] { ++pressed; }}, 20ms);
  // This waits well past the 20 ms duration. The bar is still current afterwards, so an action
  // keeps it on screen.
  QTest::qWait(150);
  ASSERT_EQ(Notice::current(&window), bar);
  auto* action = bar->findChild<QPushButton*>(QStringLiteral("noticeAction"));
  EXPECT_EQ(action->text(), "Print invoice");
  QSignalSpy gone(bar, &QObject::destroyed);
  QTest::mouseClick(action, Qt::LeftButton);
  EXPECT_EQ(pressed, 1);
  // The bar stops being current as soon as the click returns, even though its destruction is only
  // seen by the wait that follows.
  EXPECT_EQ(Notice::current(&window), nullptr);
  EXPECT_TRUE(gone.wait(5000));
}

TEST_F(NoticeTest, ANoticeWithAnActionCanBeDismissedUnused) {
  int pressed = 0;
  NoticeBar* bar = Notice::show(child, QStringLiteral("Sale queued."),
                                NoticeAction{QStringLiteral("Undo"), [&] { ++pressed; }});
  // With no duration given, this bar is closed through its dismiss button, and the action callback
  // stays unpressed.
  QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("noticeDismiss")), Qt::LeftButton);
  EXPECT_EQ(Notice::current(&window), nullptr);
  EXPECT_EQ(pressed, 0);
}

TEST_F(NoticeTest, ANewNoticeReplacesTheCurrentOne) {
  NoticeBar* first = Notice::show(child, QStringLiteral("First"));
  QSignalSpy firstGone(first, &QObject::destroyed);
  // The second bar is shown from the window while the first was shown from the child. Both resolve
  // to the same window, so the second takes the place of the first.
  NoticeBar* second = Notice::show(&window, QStringLiteral("Second"));
  EXPECT_EQ(Notice::current(child), second);
  EXPECT_TRUE(firstGone.wait(5000));
}

TEST_F(NoticeTest, FollowsTheWindowWhenItIsResized) {
  NoticeBar* bar =
      Notice::show(child, QStringLiteral("Invoice printing is unavailable on this device."));
  // On this narrower window the bar's width is the window's width less a margin on each side: 400
  // - 2 * kMargin.
  window.resize(400, 500);
  EXPECT_EQ(bar->width(), 400 - 2 * NoticeBar::kMargin);
  EXPECT_EQ(bar->geometry().bottom(), 500 - 1 - NoticeBar::kMargin);
}

}  // namespace
}  // namespace qb
