/*
 * Converts input and stored amounts to integer minor units by scaling by 100 and rounding with
 * llround, and adds, subtracts and multiplies them with overflow checks. Input amounts are bounded
 * by kMaxAmount and fail with "Enter a valid amount."; stored amounts are bounded only by the
 * 64-bit range and fail with the "too large" message.
 */
#include "rules/money.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "models/coercion.h"
#include "platform/checked_math.h"
#include "rules/rule_error.h"

namespace qb::rules {
namespace {

// 2^63 as a double: a scaled value's magnitude must be strictly below it for llround's result to
// fit in 64 bits.
constexpr double kTwoTo63 = 9223372036854775808.0;

[[noreturn]] void invalidAmount() { throw RuleError(QStringLiteral("Enter a valid amount."), 422); }

[[noreturn]] void tooLarge() {
  throw RuleError(QStringLiteral("The sales figures are too large to add up."), 422);
}

// Integer and real numbers as people and spreadsheets write them: optional sign,
// digits with an optional fraction, optional exponent.
const QRegularExpression& numberPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?")));
  return pattern;
}

}  // namespace

std::int64_t minorUnits(double amount) {
  if (!std::isfinite(amount) || amount < 0 || amount > kMaxAmount) invalidAmount();
  return roundedMinorUnits(amount);
}

std::int64_t roundedMinorUnits(double amount) {
  const double minor = amount * 100;
  // The negated comparison also catches NaN, whose comparisons are all false, so NaN and
  // infinities give 0.
  if (!(std::abs(minor) < kTwoTo63)) return 0;
  // Halves round away from zero: 0.125 × 100 = 12.5 gives 13, and −0.125 gives −13.
  return std::llround(minor);
}

std::int64_t minorUnits(const Json& value) {
  if (!value.is_number()) invalidAmount();
  return minorUnits(value.get<double>());
}

double number(const Json& value) {
  double result = 0;
  bool ok = false;
  if (value.is_number()) {
    result = value.get<double>();
    ok = true;
  } else if (!value.is_boolean()) {
    const QString text = detail::textForm(value).trimmed();
    if (numberPattern().match(text).hasMatch()) result = text.toDouble(&ok);
  }
  // Text such as "1e999" passes the pattern but does not read as a finite number, and is refused
  // here.
  if (!ok || !std::isfinite(result)) {
    throw RuleError(QStringLiteral("Enter valid numeric values."), 422);
  }
  return result;
}

bool isPercent(double value) { return std::isfinite(value) && value >= 0 && value <= 100; }

std::int64_t discounted(double amount, double percent) {
  const double value = amount * (1 - percent / 100);
  // Example: 1000 at 12.5 % gives 875; 999 at 50 % gives 499.5, rounded to 500.
  if (!(std::abs(value) < kTwoTo63)) invalidAmount();
  return std::llround(value);
}

std::int64_t addAmounts(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!checkedAdd(a, b, sum)) invalidAmount();
  return sum;
}

std::int64_t storedMinorUnits(const Json& value) {
  if (!detail::present(value)) return 0;
  if (!value.is_number()) invalidAmount();
  const double minor = value.get<double>() * 100;
  if (!(std::abs(minor) < kTwoTo63)) tooLarge();
  return std::llround(minor);
}

std::int64_t addStored(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!checkedAdd(a, b, sum)) tooLarge();
  return sum;
}

std::int64_t subtractStored(std::int64_t a, std::int64_t b) {
  // The negation of the 64-bit minimum does not fit in 64 bits, so that b is refused before
  // negating.
  if (b == std::numeric_limits<std::int64_t>::min()) tooLarge();
  return addStored(a, -b);
}

std::int64_t multiplyStored(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (!checkedMultiply(a, b, product)) tooLarge();
  return product;
}

}  // namespace qb::rules
