#pragma once

#include <QString>
#include <cstdint>

#include "models/json.h"

// Returns with their refunds, and later payments on credit sales.
namespace qb::rules {

// Refuses an empty return with "Select items to return." (422).
void checkReturnRequest(const Json& lines);

// The position in a sale's "items" of the item sold as `productId`; refuses a product the
// sale never had with "This product is not on the sale." (422).
std::size_t returnedItemIndex(const Json& items, const QString& productId);

// The whole number of units a return line takes back from an item of which `sold` were sold
// and `returned` already came back. Refuses with "Invalid return quantity." (422) a
// quantity below 1, a fraction, more than is left, or a product named twice (`repeated`).
qint64 returnUnits(double quantity, qint64 sold, qint64 returned, bool repeated);

// The refund for returning `part` of the `whole` units of a line whose total (after its own
// discount) is `lineTotal`, with the order discount taken off again: lineTotal × part ÷ whole
// × (1 − orderDiscount / 100), rounded half away from zero on its own for every return, so a
// line's refunds add up to its share of the order total within a minor unit per return.
std::int64_t refundShare(std::int64_t lineTotal, std::int64_t part, std::int64_t whole,
                         double orderDiscount);

struct RefundSettlement {
  std::int64_t returnedAmount = 0;  // all refunds of the sale so far
  std::int64_t balanceDue = 0;      // what the customer still owes
  std::int64_t paidOut = 0;         // the part of this refund handed back
};

// A refund of `refund` on a sale that already had `returnedBefore` refunded and on which
// `owed` is still due (all minor units): the refund first cancels what is owed, the rest is
// money handed back.
RefundSettlement settleRefund(std::int64_t refund, std::int64_t returnedBefore, std::int64_t owed);

struct CreditReceipt {
  std::int64_t amountPaid = 0;  // all payments of the sale so far
  std::int64_t balanceDue = 0;
  bool paidInFull = false;  // the sale becomes "paid"
};

// A later payment of `paid` on a sale with `balance` due and `paidBefore` paid (minor
// units). Refuses with "Payment exceeds the outstanding balance." (422) a payment below one
// minor unit (an empty list too) or above the balance.
CreditReceipt receiveCredit(std::int64_t paid, std::int64_t balance, std::int64_t paidBefore);

}  // namespace qb::rules
