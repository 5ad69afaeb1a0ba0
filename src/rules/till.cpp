/*
 * Splits typed payment against a total, turning only cash overpayment into change.
 */
#include "rules/till.h"

namespace qb::rules {

TillPayment tillPayment(std::int64_t total, std::int64_t momo, std::int64_t tendered,
                        bool creditTicked) {
  TillPayment till{.total = total, .momo = momo, .cash = tendered, .tendered = tendered};
  // For example, total 100, momo 30, tendered 100 gives cash 70, change 30, balance 0.
  if (!creditTicked && total > 0 && tendered > 0 && momo <= total && momo + tendered > total) {
    till.cash = total - momo;
    till.change = tendered - till.cash;
  }
  till.balance = total - momo - till.cash;
  return till;
}

}  // namespace qb::rules
