#pragma once

#include <cstdint>

#include "models/json.h"

// Amounts in integer minor units (pesewas), rounded half away from zero.
namespace qb::rules {

// The largest amount accepted as input: GH₵100,000,000, in major and in minor units.
inline constexpr double kMaxAmount = 100'000'000;
inline constexpr std::int64_t kMaxAmountMinor = std::int64_t{100'000'000} * 100;
// The largest quantity of one order line.
inline constexpr int kMaxQuantity = 100'000'000;

// An input amount in minor units. Refuses with "Enter a valid amount." (422) anything that
// is not a finite number from 0 to 100,000,000.
std::int64_t minorUnits(double amount);
std::int64_t minorUnits(const Json& value);

// `amount` rounded to minor units exactly as minorUnits rounds it, without the input bounds,
// for figures a screen shows before the engine has judged them; 0 when it is not finite or
// does not fit in 64 bits.
std::int64_t roundedMinorUnits(double amount);

// A number as people and spreadsheets write it: a JSON number, or text with an optional
// sign, digits with an optional fraction and an optional exponent. Refuses with "Enter valid
// numeric values." (422) anything else, and any value that is not finite.
double number(const Json& value);

// A discount percentage: finite, from 0 to 100 inclusive.
bool isPercent(double value);

// `amount` less `percent` per cent, rounded half away from zero. Refuses with "Enter a valid
// amount." when the result does not fit in 64 bits.
std::int64_t discounted(double amount, double percent);

// a + b; refuses with "Enter a valid amount." when the sum does not fit in 64 bits.
std::int64_t addAmounts(std::int64_t a, std::int64_t b);

// An amount stored in a sale, in minor units, for summing up recorded business: absent is
// 0; any JSON number whose minor units fit in 64 bits is read as it is, without the input
// bound, so a large recorded sale never stops the figures that cover it. Text or other
// values fail with "Enter a valid amount.".
std::int64_t storedMinorUnits(const Json& value);

// Sums of stored amounts: a + b, a − b and a × b, refused with "The sales figures are too large to
// add up." (422) when they leave the 64-bit range.
std::int64_t addStored(std::int64_t a, std::int64_t b);
std::int64_t subtractStored(std::int64_t a, std::int64_t b);
std::int64_t multiplyStored(std::int64_t a, std::int64_t b);

}  // namespace qb::rules
