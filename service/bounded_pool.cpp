/*
 * Counts running and waiting callers under one mutex. acquire admits at once while under the
 * running limit; otherwise it queues, up to the waiting limit, for at most the longest wait.
 * release decrements the count and wakes one waiter.
 */
#include "service/bounded_pool.h"

#include "service/service_error.h"

namespace qb::service {

namespace {
const char* const kBusy = "The service is busy. Try again in a moment.";
constexpr int kRetryAfterSeconds = 5;
}  // namespace

// Running is clamped to at least 1 and waiting to at least 0. With 0 waiting, any caller beyond
// the running ones is refused at once.
BoundedPool::BoundedPool(int running, int waiting, std::chrono::milliseconds longestWait)
    : _maxRunning(running < 1 ? 1 : running),
      _maxWaiting(waiting < 0 ? 0 : waiting),
      _longestWait(longestWait) {}

void BoundedPool::acquire() {
  std::unique_lock<std::mutex> lock(_mutex);
  if (_running < _maxRunning) {
    ++_running;
    return;
  }
  if (_waiting >= _maxWaiting) throw RetryLaterError(503, kBusy, kRetryAfterSeconds);
  ++_waiting;
  // The predicate guards against spurious wakeups and against another caller taking the freed slot
  // first.
  const bool free = _freed.wait_for(lock, _longestWait, [this] { return _running < _maxRunning; });
  --_waiting;
  if (!free) throw RetryLaterError(503, kBusy, kRetryAfterSeconds);
  ++_running;
}

void BoundedPool::release() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    --_running;
  }
  // The waiter is notified after the lock is released.
  _freed.notify_one();
}

int BoundedPool::running() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _running;
}

}  // namespace qb::service
