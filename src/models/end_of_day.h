#pragma once

#include <cstdint>

#include "models/json.h"

namespace qb {

// The figures of one trading day, all amounts in minor units (pesewas). Takings are the
// payments received during the day, later payments on credit sales included; refunds are
// the returns recorded during the day, whatever day their sale was made.
struct EndOfDay {
  int saleCount = 0;
  std::int64_t grossSales = 0;  // list value of the day's sales, before discounts
  std::int64_t discounts = 0;
  std::int64_t refunds = 0;
  std::int64_t momo = 0;            // Mobile Money received
  std::int64_t cash = 0;            // cash received
  std::int64_t other = 0;           // card, bank and other methods received
  std::int64_t creditPayments = 0;  // part of the takings paid on earlier credit
  std::int64_t newCredit = 0;       // left owing on the day's credit sales
  std::int64_t refundsPaidOut = 0;  // refunds not absorbed by an open balance
  // The part of refundsPaidOut handed back in cash (a sale paid by Mobile Money is refunded
  // by Mobile Money).
  std::int64_t cashRefundsPaidOut = 0;
  // Gross profit of the day's sales, net of the units returned since, over the lines whose
  // cost was known when sold; revenueWithoutCost is the day's net sales from the other lines.
  std::int64_t grossProfit = 0;
  std::int64_t revenueWithoutCost = 0;

  std::int64_t netSales() const { return grossSales - discounts - refunds; }
  std::int64_t takings() const { return momo + cash + other; }
  // What the drawer should hold from the day's trading: cash received less the refunds
  // handed back in cash.
  std::int64_t expectedCash() const { return cash - cashRefundsPaidOut; }

  // Amounts in the JSON form are major units with two decimals, as the service writes them.
  // Never rejects: absent members read as 0, except "cash_refunds_paid_out", which an older
  // service does not send: then every refund paid out counts as cash, as it did.
  static EndOfDay fromJson(const Json& json);
  Json toJson() const;

  bool operator==(const EndOfDay&) const = default;
};

}  // namespace qb
