/*
 * Turns a rule's RuleError into a comparable {message, status} value so that tests can EXPECT_EQ a
 * refusal, where kAccepted, the empty value, means no throw.
 */
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <ostream>

#include "rules/rule_error.h"

namespace qb::test {

// How a rule refused: {message, status}; {"", 0} when it accepted.
struct RuleRefusal {
  QString message;
  int status = 0;
  bool operator==(const RuleRefusal&) const = default;
};

inline void PrintTo(const RuleRefusal& refusal, std::ostream* out) {
  *out << '"' << refusal.message.toStdString() << "\" (" << refusal.status << ')';
}

// Only RuleError is caught; any other exception reaches GoogleTest, which fails the test.
template <typename Rule>
RuleRefusal ruleRefusal(Rule rule) {
  try {
    rule();
  } catch (const rules::RuleError& error) {
    return {error.message(), error.status()};
  }
  return {};
}

inline const RuleRefusal kAccepted{};

}  // namespace qb::test
