#pragma once

#include <QByteArray>
#include <QString>

#include "models/json.h"

namespace qb {

// A product list read from an XLSX or CSV file, before any comparison with a catalogue.
struct ProductList {
  // One object per product line, in file order, with the texts "name", "sku", "category",
  // "selling_price", "cost_price", "stock_quantity" and "stock_capacity" (defaults filled
  // in; a line without a SKU gets "ITEM-" and ten random upper-case hexadecimal digits), and,
  // when the file lacks a column for some of them, "missing_columns": the list of those keys.
  Json rows = Json::array();
  // "Select products to add. …", followed by what the user should know before committing:
  // the heading row when it was not the first, and the prices or quantities read as 0.
  QString message;
};

// True when the file name asks for the spreadsheet readers (.xlsx or .csv, any case).
bool isSpreadsheetName(const QString& fileName);

// Reads an uploaded product list. Refusals the user can act on are ApiExceptions with
// status 422: "Choose a file smaller than 5 MB.", `otherFormatMessage` for a name that is
// neither .xlsx nor .csv, "Use a heading row and up to 10,000 products.", a file that cannot
// be read as what its name says, and the readers' own limits.
ProductList readProductList(const QString& fileName, const QByteArray& bytes,
                            const QString& otherFormatMessage);

// The text products are compared by: trimmed, lower-cased, each run of white space one blank.
QString productKey(const QString& text);

}  // namespace qb
