#pragma once

#include <QColor>
#include <QString>
#include <optional>

#include "models/category_look.h"
#include "models/json.h"

namespace qb {

// One catalogue item. `icon` and `tint` follow the category: designated initialisers that
// leave them out derive them, and code that changes `category` later calls setCategory.
struct Product {
  QString id{};
  QString sku{};
  QString name{};
  QString category{};
  double sellingPrice = 0;  // major currency units
  double costPrice = 0;
  int stockQuantity = 0;
  int stockCapacity = 0;
  CategoryIcon icon = categoryIcon(category);
  QColor tint = categoryTint(category);
  bool countPending = false;  // the stock has not been counted yet

  // Never rejects: missing text fields read as "null", numbers and flags coerce.
  static Product fromJson(const Json& json);

  // The snapshot kept with queued offline lines; carries no id.
  Json toApiJson() const;

  // Stock at or below a tenth of capacity; a product whose stock is still to be counted
  // is never low, and one without a capacity always is.
  bool isLow() const;

  // (selling price − cost price) ÷ selling price × 100, worked out in minor units; none
  // without a cost price (0) or a selling price.
  std::optional<double> marginPercent() const;

  void setCategory(QString newCategory);
  // Recomputes icon and tint after `category` was assigned directly.
  void refreshLook();

  bool operator==(const Product&) const = default;
};

// One line of a cart or estimate.
struct CartLine {
  Product product{};
  int quantity = 1;
  double discountPercent = 0;  // 0 to 100

  // Unrounded. What a screen shows and the engine charges is rounded to the pesewa by the money
  // rules (StockStore::lineTotalMinor); this is only the plain product of the line's figures.
  double total() const;

  // "product_id" is a JSON integer when the product id is a decimal integer, else its text.
  Json toApiJson() const;

  bool operator==(const CartLine&) const = default;
};

}  // namespace qb
