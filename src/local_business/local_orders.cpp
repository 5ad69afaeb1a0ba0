// Sales and estimates: cart lines priced against the stored catalogue by the order rules.
#include <utility>

#include "local_business/document_index.h"
#include "local_business/local_business_api.h"
#include "local_business/rule_calls.h"
#include "models/coercion.h"
#include "models/display_text.h"
#include "rules/orders.h"
#include "rules/stamps.h"

namespace qb {

namespace {

// Pads the id to six digits with leading zeros (7 becomes "000007"); a longer id keeps all its
// digits, so 1234567 stays "1234567".
QString padded(qint64 id) { return QString::number(id).rightJustified(6, QLatin1Char('0')); }

// The stored product entry with the given id, or none.
const Json* storedEntry(const DocumentAccess& document, const QString& id) {
  // The pointer points into the stored "products" array, so it holds only while that array is left
  // unchanged.
  const std::optional<std::size_t> index = document.find("products", IdQuery(id));
  return index ? &LocalBusinessApi::_rows(document.read(), "products")[*index] : nullptr;
}

// "archived" counts only when stored as boolean true; a missing name gives an empty name, and a
// non-numeric price leaves sellingPrice at its default.
rules::StoredProduct storedProduct(const Json& entry) {
  const Json& price = detail::member(entry, "selling_price");
  const Json& name = detail::member(entry, "name");
  rules::StoredProduct product;
  product.id = detail::textForm(detail::member(entry, "id"));
  product.name = detail::present(name) ? detail::textForm(name) : QString();
  product.archived = detail::member(entry, "archived") == true;
  product.countPending = detail::toFlag(detail::member(entry, "count_pending"));
  product.stockQuantity = detail::toInt(detail::member(entry, "stock_quantity"));
  if (price.is_number()) product.sellingPrice = price.get<double>();
  return product;
}

}  // namespace

// Builds a sale or estimate entry without storing it; callers append it or overwrite an existing
// one. The rules get both the stored product and the price the cart showed, and return their
// amounts in minor units, which are divided by 100 here.
Json LocalBusinessApi::_order(DocumentAccess& document, const std::vector<CartLine>& lines,
                              const QString& customerName, bool isSale,
                              double orderDiscount) const {
  std::vector<const Json*> entries;
  std::vector<rules::OrderLine> orderLines;
  entries.reserve(lines.size());
  orderLines.reserve(lines.size());
  for (const CartLine& line : lines) {
    const Json* entry = storedEntry(document, line.product.id);
    entries.push_back(entry);
    rules::OrderLine orderLine;
    // A cart line whose product id is not stored goes to the rules with a default product.
    if (entry) orderLine.product = storedProduct(*entry);
    orderLine.quantity = line.quantity;
    orderLine.discountPercent = line.discountPercent;
    orderLine.cartPrice = line.product.sellingPrice;
    orderLines.push_back(std::move(orderLine));
  }
  const rules::PricedOrder order =
      applyRule([&] { return rules::priceOrder(orderLines, orderDiscount, isSale); });

  Json items = Json::array();
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const Json& stored = *entries[index];
    Json item = Json::object();
    item["product_id"] = detail::member(stored, "id");
    item["sku"] = detail::member(stored, "sku");
    item["product_name"] = detail::member(stored, "name");
    item["quantity"] = lines[index].quantity;
    // Item fields are copied from the stored product, not the cart, so the entry records the
    // catalogue's name, SKU and price at this moment.
    item["unit_price"] = detail::member(stored, "selling_price");
    // What a unit cost when sold, for profit; a product without a cost price (0) records none,
    // so its revenue counts as having no known cost rather than as free goods.
    if (isSale) {
      const Json& cost = detail::member(stored, "cost_price");
      if (cost.is_number() && cost.get<double>() > 0) item["unit_cost"] = cost;
    }
    item["discount_percent"] = lines[index].discountPercent;
    // Minor units to money: a line total of 1250 is stored as 12.5.
    item["line_total"] = static_cast<double>(order.lines[index].total) / 100;
    item["returned_quantity"] = 0;
    items.push_back(std::move(item));
  }

  // One drawn id gives both numbers, so id 7 stores "LOCAL-000007" and "EST-000007" on every
  // entry, sale or estimate.
  const qint64 id = _id(document);
  // A name that is empty after plainName and trimming is stored as "Walk-in customer".
  const QString customer = plainName(customerName).trimmed();

  Json entry = Json::object();
  entry["id"] = id;
  entry["invoice_number"] = ("LOCAL-" + padded(id)).toStdString();
  entry["estimate_number"] = ("EST-" + padded(id)).toStdString();
  entry["customer_name"] =
      customer.isEmpty() ? std::string("Walk-in customer") : customer.toStdString();
  entry["created_at"] = rules::storedStamp(_clock->nowUtc()).toStdString();
  entry["order_discount_percent"] = orderDiscount;
  entry["total"] = static_cast<double>(order.total) / 100;
  entry["discount_total"] = static_cast<double>(order.discountTotal()) / 100;
  entry["item_count"] = order.itemCount;
  entry["items"] = std::move(items);
  // A sale starts as "paid" here; _checkout replaces this with the status from the settlement
  // rule.
  entry["status"] = isSale ? "paid" : "draft";
  entry["invoice_viewed"] = false;
  // Same form that invoicePdf splits, e.g. "local/sale/7": the second piece picks the list and the
  // last piece is the id.
  entry["pdf_url"] =
      (QStringLiteral("local/") + (isSale ? "sale" : "estimate") + "/" + QString::number(id))
          .toStdString();
  return entry;
}

// The total of the payments in minor units, as computed by the payment rule.
std::int64_t LocalBusinessApi::_payments(const Json& payments) {
  return applyRule([&] { return rules::paidAmount(payments); });
}

// Called inside one write transaction. It prices the cart, settles the payments against the total,
// lowers stock, then appends the sale and clears the draft. A thrown rule error stops it before
// any of these writes.
Json LocalBusinessApi::_checkout(DocumentAccess& document, const std::vector<CartLine>& lines,
                                 const QString& customerName, const Json& payments, bool creditSale,
                                 const std::optional<QString>& dueDate,
                                 double orderDiscount) const {
  // A credit sale needs a name that prints: one made only of controls names nobody.
  const QString named = plainName(customerName);
  Json entry = _order(document, lines, named, true, orderDiscount);
  const std::int64_t paid = _payments(payments);
  // The stored total is turned back into minor units, so the settlement works on the same rounded
  // amount the entry shows.
  const std::int64_t total = _money(entry["total"]);
  const rules::Settlement settlement =
      applyRule([&] { return rules::settleSale(total, paid, creditSale, named, dueDate); });

  entry["status"] = settlement.status.toStdString();
  entry["amount_paid"] = static_cast<double>(settlement.amountPaid) / 100;
  entry["balance_due"] = static_cast<double>(settlement.balanceDue) / 100;
  entry["due_date"] = dueDate ? Json(dueDate->toStdString()) : Json(nullptr);
  entry["payments"] = rules::storedPayments(payments);
  // Change is recorded only when the cash rule returns a tender; otherwise the entry has neither
  // cash field.
  const std::optional<rules::CashTender> cash =
      applyRule([&] { return rules::cashTender(payments, creditSale, settlement.balanceDue); });
  if (cash) {
    entry["cash_tendered"] = static_cast<double>(cash->tendered) / 100;
    entry["change_given"] = static_cast<double>(cash->change) / 100;
  }

  // Stock falls by each item's sold quantity, e.g. 5 in stock minus 2 sold leaves 3; the product
  // is looked up again by the id the item stored.
  for (const Json& item : entry["items"]) {
    Json& product = _find(document, "products", detail::textForm(item["product_id"]));
    product["stock_quantity"] =
        detail::toInt(detail::member(product, "stock_quantity")) - item["quantity"].get<qint64>();
  }
  _append(document, "sales", entry);
  // The saved cart becomes empty once it has been turned into a sale.
  document.member("draft") = Json::object();
  return entry;
}

QCoro::Task<Json> LocalBusinessApi::checkout(std::vector<CartLine> lines, QString customerName,
                                             Json payments, bool creditSale,
                                             std::optional<QString> dueDate, double orderDiscount,
                                             std::optional<QString> /*operationId*/) {
  // Answers come back in-process, never lost: the store's own guard is enough here.
  auto sell = [this, lines = std::move(lines), customerName = std::move(customerName),
               payments = std::move(payments), creditSale, dueDate = std::move(dueDate),
               orderDiscount](DocumentAccess& document, const Json&) {
    // Pricing, settlement, stock and the appended sale all happen in this one work call, so they
    // are stored together.
    return _checkout(document, lines, customerName, payments, creditSale, dueDate, orderDiscount);
  };
  co_return co_await work(std::move(sell));
}

QCoro::Task<Json> LocalBusinessApi::createEstimate(std::vector<CartLine> lines,
                                                   QString customerName, double orderDiscount) {
  auto quote = [this, lines = std::move(lines), customerName = std::move(customerName),
                orderDiscount](DocumentAccess& document, const Json&) {
    // An estimate leaves stock untouched and keeps status "draft" until it is converted.
    Json entry = _order(document, lines, customerName, false, orderDiscount);
    _append(document, "estimates", entry);
    document.member("draft") = Json::object();
    return entry;
  };
  co_return co_await work(std::move(quote));
}

namespace {

// Index of the estimate in "estimates"; fails as _find does, and for a converted one.
std::size_t openEstimate(const DocumentAccess& document, const QString& id) {
  // Throws 404 when no estimate has the id and 409 when its status is anything other than "draft",
  // so a converted estimate can be neither revised nor converted again.
  const std::optional<std::size_t> index = document.find("estimates", IdQuery(id));
  if (!index) throw ApiException(QStringLiteral("Record not found."), 404);
  if (detail::member(LocalBusinessApi::_rows(document.read(), "estimates")[*index], "status") !=
      "draft") {
    throw ApiException(QStringLiteral("Estimate already converted."), 409);
  }
  return *index;
}

}  // namespace

QCoro::Task<Json> LocalBusinessApi::updateEstimate(int estimateId, QString customerName,
                                                   std::vector<CartLine> lines,
                                                   double orderDiscount) {
  auto revise = [this, estimateId, customerName = std::move(customerName), lines = std::move(lines),
                 orderDiscount](DocumentAccess& document, const Json&) {
    // Checked before repricing, so a converted estimate is rejected before any new id is drawn.
    const std::size_t index = openEstimate(document, QString::number(estimateId));
    Json entry = _order(document, lines, customerName, false, orderDiscount);
    // Looked up by the index found above; _order appends nothing, so the index still points at
    // this estimate.
    Json& estimate = document.element("estimates", index);
    // The new pricing keeps the estimate's own identity; its invoice number follows the
    // freshly drawn id, as for a new estimate.
    entry["id"] = estimate["id"];
    entry["pdf_url"] =
        ("local/estimate/" + detail::textForm(detail::member(estimate, "id"))).toStdString();
    entry["estimate_number"] = estimate["estimate_number"];
    // The whole stored estimate is replaced, so all fields except id, pdf_url and estimate_number
    // take their new values, for example created_at becomes the time of the revision.
    estimate = entry;
    return entry;
  };
  co_return co_await work(std::move(revise));
}

QCoro::Task<Json> LocalBusinessApi::convertEstimate(int estimateId, Json payments,
                                                    ConvertEstimateOptions options) {
  auto convert = [this, estimateId, payments = std::move(payments), options = std::move(options)](
                     DocumentAccess& document, const Json&) {
    const std::size_t index = openEstimate(document, QString::number(estimateId));
    // A copy, so the fields read below do not depend on the document's later writes.
    const Json estimate = _rows(document.read(), "estimates")[index];

    std::vector<CartLine> lines;
    if (options.lines) {
      // Lines given by the caller replace the estimate's items entirely.
      lines = *options.lines;
    } else {
      // Rebuilt from today's catalogue, so the sale is priced at today's prices.
      for (const Json& item : _rows(estimate, "items")) {
        // Throws if a product on the estimate is no longer stored.
        const Json& product = _find(std::as_const(document), "products",
                                    detail::textForm(detail::member(item, "product_id")));
        lines.push_back(CartLine{Product::fromJson(product),
                                 detail::toInt32(detail::member(item, "quantity")),
                                 detail::toDouble(detail::member(item, "discount_percent"))});
      }
    }
    // Each option left empty falls back to the estimate's own value, except credit sale, which
    // defaults to a paid sale.
    const double discount = options.discount.value_or(
        detail::toDouble(detail::member(estimate, "order_discount_percent")));
    const QString customer = options.customer.value_or(_text(estimate, "customer_name"));
    const bool creditSale = options.creditSale.value_or(false);

    Json sale =
        _checkout(document, lines, customer, payments, creditSale, options.dueDate, discount);
    // Fetched again after _checkout has appended to "sales", rather than kept from before. The
    // "sale_id" link marks this sale as an estimate conversion in the stock history.
    Json& stored = document.element("estimates", index);
    stored["status"] = "converted";
    stored["sale_id"] = sale["id"];
    return sale;
  };
  co_return co_await work(std::move(convert));
}

}  // namespace qb
