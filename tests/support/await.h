#pragma once

#include <QEventLoop>
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <type_traits>

namespace qb::test {

// Runs the event loop until `task` finishes and returns its result or rethrows its failure.
// QCoro::waitFor never returns when the awaited task throws, so tests use this instead.
template <typename T>
T await(QCoro::Task<T> task) {
  QEventLoop loop;
  bool finished = false;
  std::exception_ptr failure;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
  auto runner = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
      } else {
        result.emplace(co_await std::move(task));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    finished = true;
    loop.quit();
  };
  auto running = runner();
  if (!finished) loop.exec();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace qb::test
