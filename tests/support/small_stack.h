#pragma once

#include <QThread>
#include <cstddef>
#include <exception>
#include <functional>

namespace qb::test {

// The main thread of a Windows program has 1 MiB of stack; Linux gives 8 MiB, which hides
// recursion that would crash there.
constexpr std::size_t kWindowsMainStack = 1024 * 1024;

// Runs `job` on a thread with `stackBytes` of stack and rethrows what it threw here. A job
// that overflows that stack crashes the test program, which is the failure it looks for.
inline void runWithStack(std::size_t stackBytes, const std::function<void()>& job) {
  std::exception_ptr failure;
  QThread* thread = QThread::create([&job, &failure] {
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  thread->setStackSize(static_cast<uint>(stackBytes));
  thread->start();
  thread->wait();
  delete thread;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qb::test
