// Sales and estimates: pricing cart lines against the stored catalogue in minor units.
#include <cmath>
#include <limits>
#include <set>

#include "local_business/local_business_api.h"
#include "models/coercion.h"
#include "platform/checked_math.h"

namespace qb {

namespace {

constexpr int kMaxQuantity = 100'000'000;
// The largest amount the engine accepts (GH₵100,000,000), in minor units.
constexpr std::int64_t kMaxAmountMinor = std::int64_t{100'000'000} * 100;

bool isPercent(double value) { return std::isfinite(value) && value >= 0 && value <= 100; }

QString padded(qint64 id) { return QString::number(id).rightJustified(6, QLatin1Char('0')); }

// Amounts that no longer fit in 64 bits cannot be a real order.
std::int64_t add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!checkedAdd(a, b, sum)) {
    throw ApiException(QStringLiteral("Enter a valid amount."), 422);
  }
  return sum;
}

// `amount` less `percent` per cent, rounded half away from zero.
std::int64_t discounted(double amount, double percent) {
  const double value = amount * (1 - percent / 100);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(std::abs(value) < kLimit)) {
    throw ApiException(QStringLiteral("Enter a valid amount."), 422);
  }
  return std::llround(value);
}

bool isPaymentMethod(const QString& method) {
  static const std::set<QString> methods = {"cash", "momo",         "card",
                                            "bank", "mobile_money", "bank_transfer"};
  return methods.contains(method);
}

}  // namespace

Json LocalBusinessApi::_order(Json& document, const std::vector<CartLine>& lines,
                              const QString& customerName, bool isSale,
                              double orderDiscount) const {
  if (lines.empty() || !isPercent(orderDiscount)) {
    throw ApiException(QStringLiteral("Add products and use a discount from 0 to 100%."), 422);
  }
  Json items = Json::array();
  std::set<QString> seen;
  std::int64_t itemCount = 0;
  std::int64_t listValue = 0;
  std::int64_t linesSum = 0;
  for (const CartLine& line : lines) {
    const Json& stored = _find(std::as_const(document), "products", line.product.id);
    const QString productId = detail::textForm(detail::member(stored, "id"));
    if (!seen.insert(productId).second || detail::member(stored, "archived") == true ||
        line.quantity < 1 || line.quantity > kMaxQuantity || !isPercent(line.discountPercent)) {
      throw ApiException(QStringLiteral("Invalid or duplicate order item."), 422);
    }
    const QString name = _text(stored, "name");
    if (isSale && (detail::toFlag(detail::member(stored, "count_pending")) ||
                   detail::toInt(detail::member(stored, "stock_quantity")) < line.quantity)) {
      throw ApiException(QStringLiteral("Not enough stock for %1.").arg(name), 409);
    }
    const std::int64_t price = _money(detail::member(stored, "selling_price"));
    if (_money(line.product.sellingPrice) != price) {
      throw ApiException(QStringLiteral("A price changed. Refresh the order before continuing."),
                         409);
    }
    // At most 10^10 minor units times 10^8 units: exact enough in a double and within 64 bits.
    const std::int64_t gross = price * line.quantity;
    const std::int64_t total = discounted(static_cast<double>(gross), line.discountPercent);

    Json item = Json::object();
    item["product_id"] = detail::member(stored, "id");
    item["sku"] = detail::member(stored, "sku");
    item["product_name"] = detail::member(stored, "name");
    item["quantity"] = line.quantity;
    item["unit_price"] = detail::member(stored, "selling_price");
    item["discount_percent"] = line.discountPercent;
    item["line_total"] = static_cast<double>(total) / 100;
    item["returned_quantity"] = 0;
    items.push_back(std::move(item));

    itemCount += line.quantity;
    listValue = add(listValue, gross);
    linesSum = add(linesSum, total);
  }

  // Every amount stored with the order must read back through the input bound, or each
  // report covering it would fail from then on (a 100 % discount keeps the total at 0 while
  // the discount grows without limit).
  if (listValue > kMaxAmountMinor) {
    throw ApiException(QStringLiteral("Enter a valid amount."), 422);
  }
  const qint64 id = _id(document);
  const std::int64_t orderTotal = discounted(static_cast<double>(linesSum), orderDiscount);
  const QString customer = customerName.trimmed();
  // ISO 8601 in UTC with milliseconds; readers append the "Z" again.
  QString createdAt = _clock->nowUtc().toUTC().toString(Qt::ISODateWithMs);
  if (createdAt.endsWith(QLatin1Char('Z'))) createdAt.chop(1);

  Json entry = Json::object();
  entry["id"] = id;
  entry["invoice_number"] = ("LOCAL-" + padded(id)).toStdString();
  entry["estimate_number"] = ("EST-" + padded(id)).toStdString();
  entry["customer_name"] =
      customer.isEmpty() ? std::string("Walk-in customer") : customer.toStdString();
  entry["created_at"] = createdAt.toStdString();
  entry["order_discount_percent"] = orderDiscount;
  entry["total"] = static_cast<double>(orderTotal) / 100;
  entry["discount_total"] = static_cast<double>(listValue - orderTotal) / 100;
  entry["item_count"] = itemCount;
  entry["items"] = std::move(items);
  entry["status"] = isSale ? "paid" : "draft";
  entry["invoice_viewed"] = false;
  entry["pdf_url"] =
      (QStringLiteral("local/") + (isSale ? "sale" : "estimate") + "/" + QString::number(id))
          .toStdString();
  return entry;
}

std::int64_t LocalBusinessApi::_payments(const Json& payments) {
  if (payments.is_null()) return 0;
  if (!payments.is_array()) {
    throw ApiException(QStringLiteral("Choose a payment method and positive amount."), 422);
  }
  std::int64_t paid = 0;
  for (const Json& payment : payments) {
    const std::int64_t amount = _money(_number(detail::member(payment, "amount")));
    const Json& method = detail::member(payment, "method");
    const QString methodName =
        detail::present(method) ? detail::textForm(method) : _text(payment, "payment_method");
    if (amount < 1 || !isPaymentMethod(methodName)) {
      throw ApiException(QStringLiteral("Choose a payment method and positive amount."), 422);
    }
    paid = add(paid, amount);
  }
  return paid;
}

Json LocalBusinessApi::_checkout(Json& document, const std::vector<CartLine>& lines,
                                 const QString& customerName, const Json& payments, bool creditSale,
                                 const std::optional<QString>& dueDate,
                                 double orderDiscount) const {
  Json entry = _order(document, lines, customerName, true, orderDiscount);
  const std::int64_t paid = _payments(payments);
  const std::int64_t total = _money(entry["total"]);

  bool accepted = paid <= total && (paid == total || creditSale);
  if (creditSale) {
    accepted = accepted && !customerName.trimmed().isEmpty() && dueDate &&
               detail::parseIso8601(*dueDate).has_value();
  }
  if (!accepted) {
    throw ApiException(QStringLiteral("Payments must match the total, or select credit with a "
                                      "customer and due date."),
                       422);
  }

  entry["status"] = paid < total ? "credit" : "paid";
  entry["amount_paid"] = static_cast<double>(paid) / 100;
  entry["balance_due"] = static_cast<double>(total - paid) / 100;
  entry["due_date"] = dueDate ? Json(dueDate->toStdString()) : Json(nullptr);
  entry["payments"] = payments.is_null() ? Json::array() : clone(payments);

  for (const Json& item : entry["items"]) {
    Json& product = _find(document, "products", detail::textForm(item["product_id"]));
    product["stock_quantity"] =
        detail::toInt(detail::member(product, "stock_quantity")) - item["quantity"].get<qint64>();
  }
  _rows(document, "sales").push_back(entry);
  document["draft"] = Json::object();
  return entry;
}

QCoro::Task<Json> LocalBusinessApi::checkout(std::vector<CartLine> lines, QString customerName,
                                             Json payments, bool creditSale,
                                             std::optional<QString> dueDate, double orderDiscount) {
  auto sell = [this, lines = std::move(lines), customerName = std::move(customerName),
               payments = std::move(payments), creditSale, dueDate = std::move(dueDate),
               orderDiscount](Json& document, const Json&) {
    return _checkout(document, lines, customerName, payments, creditSale, dueDate, orderDiscount);
  };
  co_return co_await work(std::move(sell));
}

QCoro::Task<Json> LocalBusinessApi::createEstimate(std::vector<CartLine> lines,
                                                   QString customerName, double orderDiscount) {
  auto quote = [this, lines = std::move(lines), customerName = std::move(customerName),
                orderDiscount](Json& document, const Json&) {
    Json entry = _order(document, lines, customerName, false, orderDiscount);
    _rows(document, "estimates").push_back(entry);
    document["draft"] = Json::object();
    return entry;
  };
  co_return co_await work(std::move(quote));
}

namespace {

// Index of the estimate in "estimates"; fails as _find does, and for a converted one.
std::size_t openEstimate(const Json& document, const QString& id) {
  const Json& estimates = LocalBusinessApi::_rows(document, "estimates");
  for (std::size_t index = 0; index < estimates.size(); ++index) {
    if (detail::textForm(detail::member(estimates[index], "id")) != id) continue;
    if (detail::member(estimates[index], "status") != "draft") {
      throw ApiException(QStringLiteral("Estimate already converted."), 409);
    }
    return index;
  }
  throw ApiException(QStringLiteral("Record not found."), 404);
}

}  // namespace

QCoro::Task<Json> LocalBusinessApi::updateEstimate(int estimateId, QString customerName,
                                                   std::vector<CartLine> lines,
                                                   double orderDiscount) {
  auto revise = [this, estimateId, customerName = std::move(customerName), lines = std::move(lines),
                 orderDiscount](Json& document, const Json&) {
    const std::size_t index = openEstimate(document, QString::number(estimateId));
    Json entry = _order(document, lines, customerName, false, orderDiscount);
    Json& estimate = _rows(document, "estimates")[index];
    // The new pricing keeps the estimate's own identity; its invoice number follows the
    // freshly drawn id, as for a new estimate.
    entry["id"] = estimate["id"];
    entry["pdf_url"] =
        ("local/estimate/" + detail::textForm(detail::member(estimate, "id"))).toStdString();
    entry["estimate_number"] = estimate["estimate_number"];
    estimate = entry;
    return entry;
  };
  co_return co_await work(std::move(revise));
}

QCoro::Task<Json> LocalBusinessApi::convertEstimate(int estimateId, Json payments,
                                                    ConvertEstimateOptions options) {
  auto convert = [this, estimateId, payments = std::move(payments), options = std::move(options)](
                     Json& document, const Json&) {
    const std::size_t index = openEstimate(document, QString::number(estimateId));
    const Json estimate = _rows(document, "estimates")[index];

    std::vector<CartLine> lines;
    if (options.lines) {
      lines = *options.lines;
    } else {
      // Rebuilt from today's catalogue, so the sale is priced at today's prices.
      for (const Json& item : _rows(estimate, "items")) {
        const Json& product = _find(std::as_const(document), "products",
                                    detail::textForm(detail::member(item, "product_id")));
        lines.push_back(CartLine{Product::fromJson(product),
                                 detail::toInt32(detail::member(item, "quantity")),
                                 detail::toDouble(detail::member(item, "discount_percent"))});
      }
    }
    const double discount = options.discount.value_or(
        detail::toDouble(detail::member(estimate, "order_discount_percent")));
    const QString customer = options.customer.value_or(_text(estimate, "customer_name"));
    const bool creditSale = options.creditSale.value_or(false);

    Json sale =
        _checkout(document, lines, customer, payments, creditSale, options.dueDate, discount);
    Json& stored = _rows(document, "estimates")[index];
    stored["status"] = "converted";
    stored["sale_id"] = sale["id"];
    return sale;
  };
  co_return co_await work(std::move(convert));
}

}  // namespace qb
