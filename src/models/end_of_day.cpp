#include "models/end_of_day.h"

#include <cmath>

#include "models/coercion.h"

namespace qb {
namespace {

std::int64_t minor(const Json& json, const char* key) {
  // Rounding rather than truncating matters: 19.99 times 100 falls just short of 1999 in binary
  // floating point, and llround still gives 1999.
  return std::llround(detail::toDouble(detail::member(json, key)) * 100);
}

double major(std::int64_t amount) { return static_cast<double>(amount) / 100; }

}  // namespace

EndOfDay EndOfDay::fromJson(const Json& json) {
  EndOfDay day;
  day.saleCount = detail::toInt32(detail::member(json, "sale_count"));
  day.grossSales = minor(json, "gross_sales");
  day.discounts = minor(json, "discounts");
  day.refunds = minor(json, "refunds");
  day.momo = minor(json, "momo");
  day.cash = minor(json, "cash");
  day.other = minor(json, "other");
  day.creditPayments = minor(json, "credit_payments");
  day.newCredit = minor(json, "new_credit");
  day.refundsPaidOut = minor(json, "refunds_paid_out");
  // When absent, every refund paid out counts as a cash refund.
  day.cashRefundsPaidOut = detail::present(detail::member(json, "cash_refunds_paid_out"))
                               ? minor(json, "cash_refunds_paid_out")
                               : day.refundsPaidOut;
  day.grossProfit = minor(json, "gross_profit");
  // A service from before profit figures sends none: the day's sales have no known cost.
  day.revenueWithoutCost = detail::present(detail::member(json, "revenue_without_cost"))
                               ? minor(json, "revenue_without_cost")
                               : day.grossSales - day.discounts;
  return day;
}

Json EndOfDay::toJson() const {
  Json json = Json::object();
  json["sale_count"] = saleCount;
  // Division by 100 gives major units that fromJson rounds back to the same hundredths.
  json["gross_sales"] = major(grossSales);
  json["discounts"] = major(discounts);
  json["refunds"] = major(refunds);
  json["momo"] = major(momo);
  json["cash"] = major(cash);
  json["other"] = major(other);
  json["credit_payments"] = major(creditPayments);
  json["new_credit"] = major(newCredit);
  json["refunds_paid_out"] = major(refundsPaidOut);
  json["cash_refunds_paid_out"] = major(cashRefundsPaidOut);
  json["gross_profit"] = major(grossProfit);
  json["revenue_without_cost"] = major(revenueWithoutCost);
  return json;
}

}  // namespace qb
