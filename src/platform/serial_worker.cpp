/*
 * Runs jobs in order on a one-thread pool, carrying each job's exception back as an exception_ptr
 * so the awaiting coroutine can rethrow it.
 */
#include "platform/serial_worker.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

// Runs `job` and hands any failure back as a value, so it can cross threads.
std::exception_ptr capture(const std::function<void()>& job) {
  try {
    job();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

SerialWorker::SerialWorker() {
  // One thread turns the pool's queue into a strict order; an expiry of -1 keeps that thread alive
  // between jobs.
  _pool.setMaxThreadCount(1);
  _pool.setExpiryTimeout(-1);
}

SerialWorker::~SerialWorker() { _pool.waitForDone(); }

QCoro::Task<void> SerialWorker::run(std::function<void()> job) {
  QFuture<std::exception_ptr> done =
      QtConcurrent::run(&_pool, [job = std::move(job)] { return capture(job); });
  std::exception_ptr failure = co_await done;
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> SerialWorker::finish(std::function<void()> job) {
  if (!_finishing) {
    // Only the first call queues its job; later calls discard theirs and await the stored future.
    _finishing = QtConcurrent::run(&_pool, [job = std::move(job)] { return capture(job); });
  }
  QFuture<std::exception_ptr> finishing = *_finishing;
  std::exception_ptr failure = co_await finishing;
  if (failure) std::rethrow_exception(failure);
}

void SerialWorker::post(std::function<void()> job) {
  // After finish(), posted upkeep is dropped without running.
  if (_finishing) return;
  _pool.start([job = std::move(job)] { capture(job); });
}

void SerialWorker::runAndWait(std::function<void()> job) {
  _pool.start(std::move(job));
  _pool.waitForDone();
}

}  // namespace qb
