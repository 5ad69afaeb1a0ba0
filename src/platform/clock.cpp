/*
 * Supplies the current UTC time: SystemClock reads the real clock, while TestClock holds a
 * mutex-guarded value that only set and advance change, and systemClock hands out one shared
 * SystemClock.
 */
#include "platform/clock.h"

namespace qb {

QDateTime SystemClock::nowUtc() const { return QDateTime::currentDateTimeUtc(); }

TestClock::TestClock(QDateTime nowUtc) : _now(nowUtc.toUTC()) {}

QDateTime TestClock::nowUtc() const {
  std::lock_guard lock(_mutex);
  return _now;
}

void TestClock::set(QDateTime nowUtc) {
  std::lock_guard lock(_mutex);
  _now = nowUtc.toUTC();
}

void TestClock::advance(qint64 seconds) {
  std::lock_guard lock(_mutex);
  // A negative count moves the clock back.
  _now = _now.addSecs(seconds);
}

std::shared_ptr<const Clock> systemClock() {
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace qb
