#pragma once

// Turns the text lines read from a photo or a PDF document into product rows. Pure: no I/O,
// no randomness, no clock; the reading jobs add what needs them.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "models/json.h"

namespace qb::service::reading {

// What the user said the list holds: counts, prices, or let the reader decide.
enum class ListKind { stock, prices, automatic };

ListKind listKindOf(const QString& documentKind);

// One product line. Values are texts as the review shows them; an empty text is a value
// the list did not give (the review asks for it).
struct ListRow {
  QString name;
  QString sku;
  QString category;
  QString sellingPrice;
  QString costPrice;
  QString stockQuantity;
  QString stockCapacity;
  QString reviewNote;  // why a value is a guess, when one is
};

// An amount as written on a list: "GH₵ 1,250.00", "GHS 12", "12,50", "1.250,00", "¢5".
// Empty when the text is not an amount.
struct Amount {
  double value = 0;
  bool currency = false;  // a currency mark was written
  bool decimals = false;  // a decimal part was written
  bool decimalComma = false;
};
std::optional<Amount> parseAmount(const QString& text);

// The rows of a list, in line order. Header lines (which also tell the columns' order),
// totals and lines without a product are skipped. Columns are separated by tabs or by runs
// of two or more blanks.
std::vector<ListRow> parseList(const QStringList& lines, ListKind kind);

// A row as the review reads it: the preview row's keys, all texts.
Json rowJson(const ListRow& row);

}  // namespace qb::service::reading
