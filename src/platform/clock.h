#pragma once

#include <QDateTime>
#include <memory>
#include <mutex>

namespace qb {

// The source of "now" for everything that stores or compares times, so tests can set it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime nowUtc() const = 0;
};

class SystemClock final : public Clock {
 public:
  QDateTime nowUtc() const override;
};

// A clock that only moves when told to. Safe to read from worker threads.
class TestClock final : public Clock {
 public:
  explicit TestClock(QDateTime nowUtc);
  QDateTime nowUtc() const override;
  void set(QDateTime nowUtc);
  void advance(qint64 seconds);

 private:
  mutable std::mutex _mutex;
  QDateTime _now;
};

std::shared_ptr<const Clock> systemClock();

}  // namespace qb
