#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <optional>

namespace qb {

// Runs jobs one after another, in the order they were given, on a thread of its own, so
// file and database work never blocks the window. A job's failure is rethrown to the
// coroutine that awaits it. Destruction waits for the queued jobs.
class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  QCoro::Task<void> run(std::function<void()> job);

  // Queues `job` once, as the closing job; every call awaits that same job. Owners refuse
  // further work themselves once finishing() is true.
  QCoro::Task<void> finish(std::function<void()> job);
  bool finishing() const { return _finishing.has_value(); }

  // Queues `job` without waiting for it; a failure is dropped (upkeep work only).
  void post(std::function<void()> job);

  // Runs `job` after the queued ones and waits for it on the calling thread.
  void runAndWait(std::function<void()> job);

 private:
  QThreadPool _pool;
  std::optional<QFuture<std::exception_ptr>> _finishing;
};

}  // namespace qb
