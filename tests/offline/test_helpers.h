#pragma once

#include <QString>
#include <functional>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace qb::test {

// The message of the `Error` that `action` throws, or "<no failure>".
template <typename Error>
QString failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.message();
  }
  return QStringLiteral("<no failure>");
}

}  // namespace qb::test
