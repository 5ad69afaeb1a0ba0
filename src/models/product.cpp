/*
 * Reads catalogue items from service JSON, writes the snapshot kept with queued lines, and works
 * out stock and margin figures. Text fields pass through plainName. The category goes through
 * setCategory, so icon and tint match the category that was read. CartLine adds a quantity and a
 * discount to a product and writes the line the service receives.
 */
#include "models/product.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "models/coercion.h"
#include "models/display_text.h"

namespace qb {

using detail::member;

Product Product::fromJson(const Json& json) {
  Product product;
  product.id = detail::textForm(member(json, "id"));
  product.sku = plainName(detail::textForm(member(json, "sku")));
  product.name = plainName(detail::textForm(member(json, "name")));
  // setCategory is used instead of assigning the field because icon and tint were derived from the
  // empty category when the product was constructed.
  product.setCategory(plainName(detail::textForm(member(json, "category"))));
  product.sellingPrice = detail::toDouble(member(json, "selling_price"));
  product.costPrice = detail::toDouble(member(json, "cost_price"));
  product.stockQuantity = detail::toInt32(member(json, "stock_quantity"));
  product.stockCapacity = detail::toInt32(member(json, "stock_capacity"));
  product.countPending = detail::toFlag(member(json, "count_pending"));
  return product;
}

Json Product::toApiJson() const {
  Json json = Json::object();
  json["sku"] = sku.toStdString();
  json["name"] = name.toStdString();
  json["category"] = category.toStdString();
  json["selling_price"] = sellingPrice;
  json["cost_price"] = costPrice;
  json["stock_quantity"] = stockQuantity;
  json["stock_capacity"] = stockCapacity;
  json["count_pending"] = countPending;
  return json;
}

bool Product::isLow() const {
  if (countPending) return false;
  // Without a capacity the ratio is 0, so the product is low. With a capacity of 100, a stock of
  // 10 gives 0.1 and is low, while 11 gives 0.11 and is not.
  const double ratio =
      stockCapacity == 0 ? 0.0 : static_cast<double>(stockQuantity) / stockCapacity;
  return ratio <= 0.1;
}

std::optional<double> Product::marginPercent() const {
  // Stored prices stay far below this; anything else is no price a margin can be read from.
  constexpr double kLargest = 1e12;
  // The negated form also refuses NaN, since every comparison with NaN is false.
  if (!(sellingPrice > 0 && sellingPrice < kLargest && costPrice > 0 && costPrice < kLargest)) {
    return std::nullopt;
  }
  // Both prices are rounded to pesewas first. A price of 10.00 and a cost of 7.50 give 1000 and
  // 750, so the margin is 250 × 100 ÷ 1000 = 25.0.
  const std::int64_t price = std::llround(sellingPrice * 100);
  const std::int64_t cost = std::llround(costPrice * 100);
  // A positive price below half a pesewa rounds to 0 here and would otherwise be divided by.
  if (price <= 0 || cost <= 0) return std::nullopt;
  return static_cast<double>(price - cost) * 100 / static_cast<double>(price);
}

void Product::setCategory(QString newCategory) {
  category = std::move(newCategory);
  refreshLook();
}

void Product::refreshLook() {
  icon = categoryIcon(category);
  tint = categoryTint(category);
}

double CartLine::total() const {
  return product.sellingPrice * quantity * (1 - discountPercent / 100);
}

Json CartLine::toApiJson() const {
  Json json = Json::object();
  // An id such as "42" is sent as the number 42. An id that does not parse as a decimal integer is
  // sent as its text.
  if (const auto numericId = detail::parseDecimalInteger(product.id)) {
    json["product_id"] = *numericId;
  } else {
    json["product_id"] = product.id.toStdString();
  }
  json["quantity"] = quantity;
  json["discount_percent"] = discountPercent;
  json["expected_unit_price"] = product.sellingPrice;
  return json;
}

}  // namespace qb
