/*
 * Checks that the test clock reports the instant it was given in UTC and moves only on advance or
 * set, and that the system clock reports UTC within a few seconds of the real time.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "platform/clock.h"

namespace qb {
namespace {

TEST(TestClock, HoldsTheSetTimeInUtcAndMovesOnlyWhenTold) {
  // 23:59:30 at a +3600 s offset is 22:59:30 UTC, so advancing 24 hours lands on the next date.
  const QDateTime start(QDate(2024, 3, 1), QTime(23, 59, 30), QTimeZone(3600));
  TestClock clock(start);
  EXPECT_EQ(clock.nowUtc(), start);
  EXPECT_EQ(clock.nowUtc().timeSpec(), Qt::UTC);
  EXPECT_EQ(clock.nowUtc().time(), QTime(22, 59, 30));

  clock.advance(24 * 3600);
  EXPECT_EQ(clock.nowUtc().date(), QDate(2024, 3, 2));
  clock.set(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(clock.nowUtc().date().year(), 2030);
}

TEST(SystemClock, IsUtcAndCurrent) {
  const QDateTime now = systemClock()->nowUtc();
  EXPECT_EQ(now.timeSpec(), Qt::UTC);
  EXPECT_LE(qAbs(now.secsTo(QDateTime::currentDateTimeUtc())), 5);
}

}  // namespace
}  // namespace qb
