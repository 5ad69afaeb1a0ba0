#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <ostream>

#include "api/errors.h"
#include "support/await.h"

namespace qb::test {

// How an operation ended: the ApiException's message and status, a state error's message
// with status -3, {"<no failure>", -1} or, for anything else, its text with status -2.
struct Outcome {
  QString message;
  int status = 0;
  bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << '"' << outcome.message.toStdString() << "\" (" << outcome.status << ')';
}

inline Outcome noFailure() { return {QStringLiteral("<no failure>"), -1}; }
inline Outcome stateError(const char* message) { return {QString::fromUtf8(message), -3}; }

template <typename T>
Outcome outcomeOf(QCoro::Task<T> task) {
  try {
    await(std::move(task));
  } catch (const ApiException& error) {
    return {error.message(), error.status()};
  } catch (const StateError& error) {
    return {error.message(), -3};
  } catch (const std::exception& error) {
    return {QString::fromUtf8(error.what()), -2};
  }
  return noFailure();
}

}  // namespace qb::test
