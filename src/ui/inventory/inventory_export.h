#pragma once

#include <QString>
#include <vector>

#include "models/product.h"

namespace qb {

// Writes `products` as a CSV file for spreadsheets: UTF-8 with a byte-order mark, a header
// row, one product per row (SKU, name, category, selling price, stock quantity, capacity,
// status). A value that starts like a formula gets a leading apostrophe, so a spreadsheet
// shows it as text instead of running it. The file is replaced only once it is complete.
// Throws ApiException with the reason when the file cannot be written.
void exportInventoryCsv(const QString& path, const std::vector<Product>& products);

// One CSV field: the formula guard, then quoted when it holds a comma, a quote or a line
// break.
QString csvField(const QString& value);

}  // namespace qb
