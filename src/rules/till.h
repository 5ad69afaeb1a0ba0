#pragma once

#include <cstdint>

// What a till's payment block makes of the amounts typed against an order's total, in minor
// units, so that what the cashier sees is what the engine records.
namespace qb::rules {

struct TillPayment {
  std::int64_t total = 0;     // due
  std::int64_t momo = 0;      // Mobile Money taken
  std::int64_t cash = 0;      // cash the sale keeps
  std::int64_t tendered = 0;  // cash handed over
  std::int64_t change = 0;    // cash handed back: tendered less what the sale keeps
  // total − momo − cash: above 0 still owed, below 0 paid over.
  std::int64_t balance = 0;
};

// Cash may exceed what is left after Mobile Money: the sale keeps only that much and the rest
// is change. Mobile Money above the total, or any payment above it on a credit sale, is paid
// over (a negative balance) and is never turned into change.
TillPayment tillPayment(std::int64_t total, std::int64_t momo, std::int64_t tendered,
                        bool creditTicked);

}  // namespace qb::rules
