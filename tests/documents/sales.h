#pragma once

#include "models/json.h"

namespace qb::test {

// Sale entries as the engine stores them: amounts in major units, items with their discounts.

// Glass pane 3 × 12.50 less 10 % (33.75), putty 1 × 2.00, 5 % off the order: 33.96, paid with
// GH₵20.00 of Mobile Money and GH₵20.00 cash handed over for the GH₵13.96 left (6.04 change).
inline Json discountedMixedSale() {
  return Json::parse(R"({
    "id": 42, "invoice_number": "LOCAL-000042", "estimate_number": "EST-000042",
    "customer_name": "Walk-in customer", "created_at": "2026-12-14T12:05:41.201",
    "order_discount_percent": 5.0, "total": 33.96, "discount_total": 5.54, "item_count": 4,
    "items": [
      {"product_id": 1, "sku": "GP-4", "product_name": "Glass pane 4 mm", "quantity": 3,
       "unit_price": 12.5, "discount_percent": 10.0, "line_total": 33.75, "returned_quantity": 0},
      {"product_id": 2, "sku": "PT-1", "product_name": "Putty", "quantity": 1,
       "unit_price": 2.0, "discount_percent": 0.0, "line_total": 2.0, "returned_quantity": 0}],
    "status": "paid", "invoice_viewed": false, "pdf_url": "local/sale/42",
    "amount_paid": 33.96, "balance_due": 0.0, "due_date": null,
    "payments": [{"payment_method": "momo", "amount": 20.0},
                 {"payment_method": "cash", "amount": 13.96}],
    "cash_tendered": 20.0, "change_given": 6.04})");
}

// A sale of `items` lines, each `name` × `quantity` at `price`, paid as `payments`.
inline Json saleOf(const std::string& name, int quantity, double price, int items, Json payments,
                   double balance = 0) {
  Json entry = discountedMixedSale();
  entry["items"] = Json::array();
  std::int64_t total = 0;
  for (int index = 0; index < items; ++index) {
    const auto line = static_cast<std::int64_t>(price * 100 + 0.5) * quantity;
    total += line;
    entry["items"].push_back(Json{{"product_id", index + 1},
                                  {"sku", "S" + std::to_string(index)},
                                  {"product_name", name},
                                  {"quantity", quantity},
                                  {"unit_price", price},
                                  {"discount_percent", 0.0},
                                  {"line_total", static_cast<double>(line) / 100},
                                  {"returned_quantity", 0}});
  }
  entry["order_discount_percent"] = 0.0;
  entry["total"] = static_cast<double>(total) / 100;
  entry["amount_paid"] = static_cast<double>(total) / 100 - balance;
  entry["balance_due"] = balance;
  entry["status"] = balance > 0 ? "credit" : "paid";
  entry["payments"] = std::move(payments);
  entry.erase("cash_tendered");
  entry.erase("change_given");
  return entry;
}

}  // namespace qb::test
