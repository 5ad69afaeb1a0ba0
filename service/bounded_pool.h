#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace qb::service {

// Bounds how many of one costly kind of work run at once (password hashes take 64 MiB each;
// drawing a document takes a thread for as long as the document is long). Callers beyond
// the running ones wait in a short queue; beyond the queue, or after waiting too long, they
// are refused with 503 and Retry-After.
class BoundedPool {
 public:
  explicit BoundedPool(int running = 2, int waiting = 16,
                       std::chrono::milliseconds longestWait = std::chrono::seconds(10));

  template <typename Work>
  auto run(Work work) -> decltype(work()) {
    Slot slot(*this);
    return work();
  }

  int running() const;

 private:
  class Slot {
   public:
    explicit Slot(BoundedPool& pool) : _pool(pool) { _pool.acquire(); }
    ~Slot() { _pool.release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    BoundedPool& _pool;
  };

  void acquire();
  void release();

  const int _maxRunning;
  const int _maxWaiting;
  const std::chrono::milliseconds _longestWait;
  mutable std::mutex _mutex;
  std::condition_variable _freed;
  int _running = 0;
  int _waiting = 0;
};

}  // namespace qb::service
