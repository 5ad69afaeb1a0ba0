#pragma once

#include "api/errors.h"
#include "rules/rule_error.h"

namespace qb {

// Runs a money rule (src/rules) for the engine: its refusal becomes the ApiException the
// screens show, with the same message and status.
template <typename Rule>
auto applyRule(Rule rule) -> decltype(rule()) {
  try {
    return rule();
  } catch (const rules::RuleError& refusal) {
    throw ApiException(refusal.message(), refusal.status());
  }
}

}  // namespace qb
