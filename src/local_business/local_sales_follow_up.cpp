// Sales history, estimate rows, returns and later payments on credit sales.
#include <QSet>
#include <algorithm>
#include <cstdint>

#include "local_business/local_business_api.h"
#include "local_business/rule_calls.h"
#include "models/coercion.h"
#include "rules/returns.h"
#include "rules/stamps.h"

namespace qb {
namespace {

using detail::member;
using detail::textForm;

bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// Stored whole numbers ("quantity", "returned_quantity"); absent counts as 0.
qint64 wholeNumber(const Json& value) { return detail::toInt(value); }

// Stored amounts that may be absent (absent counts as 0), in minor units.
std::int64_t minorUnits(const Json& value) {
  return detail::present(value) ? LocalBusinessApi::_money(value) : 0;
}

}  // namespace

QCoro::Task<SalesResponse> LocalBusinessApi::sales() {
  auto action = [](const Json& document, const Json& /*user*/) {
    const Json& rows = _rows(document, "sales");
    SalesResponse response;
    response.sales.reserve(rows.size());
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      response.sales.push_back(clone(*row));
      if (!isTrue(member(*row, "invoice_viewed"))) ++response.unreadTotal;
    }
    response.total = static_cast<int>(rows.size());
    return response;
  };
  co_return co_await workRead(std::move(action));
}

QCoro::Task<SalesResponse> LocalBusinessApi::olderSales(int /*beforeId*/) {
  // Every sale is listed at once, so there is never an older page.
  co_return SalesResponse{};
}

QCoro::Task<Json> LocalBusinessApi::sale(int saleId) {
  auto action = [saleId](const Json& document, const Json& /*user*/) {
    return clone(_find(document, "sales", QString::number(saleId)));
  };
  co_return co_await workRead(std::move(action));
}

QCoro::Task<Json> LocalBusinessApi::estimates() {
  // Open estimates in the row form the store reads: status "open" and the items repeated
  // as "lines".
  auto action = [](const Json& document, const Json& /*user*/) {
    Json rows = Json::array();
    for (const Json& entry : _rows(document, "estimates")) {
      if (member(entry, "status") != "draft") continue;
      Json row = clone(entry);
      row["status"] = "open";
      Json lines = Json::array();
      const Json& items = member(entry, "items");
      if (items.is_array()) {
        for (const Json& item : items) {
          Json line = Json::object();
          line["product_id"] = member(item, "product_id");
          line["quantity"] = member(item, "quantity");
          line["discount_percent"] = member(item, "discount_percent");
          lines.push_back(std::move(line));
        }
      }
      row["lines"] = std::move(lines);
      rows.push_back(std::move(row));
    }
    return rows;
  };
  co_return co_await workRead(std::move(action));
}

QCoro::Task<Json> LocalBusinessApi::returnSale(int saleId, Json lines) {
  const std::string now = rules::storedStamp(_clock->nowUtc()).toStdString();
  auto action = [saleId, lines = std::move(lines), now](DocumentAccess& document,
                                                        const Json& /*user*/) {
    Json& sale = _find(document, "sales", QString::number(saleId));
    applyRule([&] { rules::checkReturnRequest(lines); });
    Json& items = sale["items"];
    const double orderDiscount = detail::toDouble(member(sale, "order_discount_percent"));
    QSet<QString> seen;
    std::int64_t refund = 0;
    // What came back of which product, kept with the refund for the stock history.
    Json returnedUnits = Json::array();
    for (const Json& line : lines) {
      const QString productId = textForm(member(line, "product_id"));
      Json& item = items[applyRule([&] { return rules::returnedItemIndex(items, productId); })];

      const double quantity = _number(member(line, "quantity"));
      const qint64 sold = wholeNumber(member(item, "quantity"));
      const qint64 returned = wholeNumber(member(item, "returned_quantity"));
      const qint64 units = applyRule(
          [&] { return rules::returnUnits(quantity, sold, returned, seen.contains(productId)); });
      seen.insert(productId);

      item["returned_quantity"] = returned + units;
      returnedUnits.push_back(Json::array({member(item, "product_id"), units}));
      // Archived products take their stock back too; a pending count stays pending.
      Json& product = _find(document, "products", productId);
      product["stock_quantity"] = wholeNumber(member(product, "stock_quantity")) + units;

      // The line's own discount is inside its total; the order discount is taken off again
      // so that a line's refunds add up to its share of the order total.
      refund += rules::refundShare(_money(member(item, "line_total")), units, sold, orderDiscount);
    }

    // Decided before any key is added: a new key can move the sale's members, "items" too.
    const bool allReturned = std::all_of(items.begin(), items.end(), [](const Json& item) {
      return wholeNumber(member(item, "quantity")) ==
             wholeNumber(member(item, "returned_quantity"));
    });
    const rules::RefundSettlement settled =
        rules::settleRefund(refund, minorUnits(member(sale, "returned_amount")),
                            minorUnits(member(sale, "balance_due")));
    sale["returned_amount"] = static_cast<double>(settled.returnedAmount) / 100;
    // A refund on a credit sale first cancels what the customer still owes.
    sale["balance_due"] = static_cast<double>(settled.balanceDue) / 100;
    // Dated so that the closing figures of the day of the return can count it; the part
    // not absorbed by the balance is money handed back.
    Json& refunds = sale["refunds"];
    if (!refunds.is_array()) refunds = Json::array();
    Json entry = Json::object();
    entry["refunded_at"] = now;
    entry["amount"] = static_cast<double>(refund) / 100;
    entry["paid_out"] = static_cast<double>(settled.paidOut) / 100;
    entry["units"] = std::move(returnedUnits);
    refunds.push_back(std::move(entry));
    sale["status"] = allReturned ? "refunded" : "partially_refunded";

    Json result = Json::object();
    result["refund_total"] = static_cast<double>(refund) / 100;
    return result;
  };
  co_return co_await work(std::move(action), Access{.manage = true});
}

QCoro::Task<Json> LocalBusinessApi::receiveCreditPayment(int saleId, Json payments) {
  const std::string now = rules::storedStamp(_clock->nowUtc()).toStdString();
  auto action = [saleId, payments = std::move(payments), now](DocumentAccess& document,
                                                              const Json& /*user*/) {
    Json& sale = _find(document, "sales", QString::number(saleId));
    const std::int64_t paid = _payments(payments);
    const std::int64_t balance = minorUnits(member(sale, "balance_due"));
    const rules::CreditReceipt receipt = applyRule([&] {
      return rules::receiveCredit(paid, balance, minorUnits(member(sale, "amount_paid")));
    });
    sale["amount_paid"] = static_cast<double>(receipt.amountPaid) / 100;
    sale["balance_due"] = static_cast<double>(receipt.balanceDue) / 100;
    if (receipt.paidInFull) sale["status"] = "paid";
    Json& stored = sale["payments"];
    if (!stored.is_array()) stored = Json::array();
    // A later payment carries the time it was received; the sale's own payments are dated
    // by the sale.
    if (payments.is_array()) {
      for (const Json& payment : payments) {
        Json received = payment;
        if (received.is_object()) received["received_at"] = now;
        stored.push_back(std::move(received));
      }
    }

    Json result = Json::object();
    result["received"] = static_cast<double>(paid) / 100;
    return result;
  };
  co_return co_await work(std::move(action), Access{.manage = true});
}

}  // namespace qb
