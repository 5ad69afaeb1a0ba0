#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace qb {

// Runs CPU-heavy `work` (key derivation, parsing a large file or document) on Qt's shared
// thread pool and hands its result or failure back to the awaiting coroutine. The result
// stays in a shared holder, so a large value is moved, never copied.
template <typename Work>
auto offThread(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  struct Outcome {
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
    std::exception_ptr failure;
  };
  auto outcome = std::make_shared<Outcome>();
  QFuture<void> running = QtConcurrent::run([outcome, work = std::move(work)]() mutable {
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
      } else {
        outcome->value.emplace(work());
      }
    } catch (...) {
      outcome->failure = std::current_exception();
    }
  });
  co_await running;
  if (outcome->failure) std::rethrow_exception(outcome->failure);
  if constexpr (!std::is_void_v<Result>) co_return std::move(*outcome->value);
}

}  // namespace qb
