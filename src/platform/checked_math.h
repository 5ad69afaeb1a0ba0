#pragma once

#include <cstdint>
#include <limits>

namespace qb {

// Sets `result` to a + b and answers true, or answers false when the sum does not fit in 64
// bits. Amounts in minor units pass through here so an absurd order is refused, not wrapped.
inline bool checkedAdd(std::int64_t a, std::int64_t b, std::int64_t& result) {
#if defined(__GNUC__) || defined(__clang__)
  return !__builtin_add_overflow(a, b, &result);
#else
  if ((b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) ||
      (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b)) {
    return false;
  }
  result = a + b;
  return true;
#endif
}

// Sets `result` to a × b and answers true, or answers false when the product does not fit.
inline bool checkedMultiply(std::int64_t a, std::int64_t b, std::int64_t& result) {
#if defined(__GNUC__) || defined(__clang__)
  return !__builtin_mul_overflow(a, b, &result);
#else
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (a == 0 || b == 0) {
    result = 0;
    return true;
  }
  if ((a == -1 && b == kMin) || (b == -1 && a == kMin)) return false;
  if (a > 0 ? (b > 0 ? a > kMax / b : b < kMin / a) : (b > 0 ? a < kMin / b : a < kMax / b)) {
    return false;
  }
  result = a * b;
  return true;
#endif
}

}  // namespace qb
