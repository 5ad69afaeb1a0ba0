// The mapping of a spreadsheet table to product lines, shared by the local engine and the
// online service so that one file reads the same in both.
#include "import/product_list.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "api/errors.h"
#include "import/spreadsheet.h"
#include "platform/secure_random.h"

namespace qb {

namespace {

constexpr qsizetype kMaxFileBytes = 5'242'880;
constexpr std::size_t kMaxTableRows = 10'001;

const char* const kPreviewMessage =
    "Select products to add. Existing products are unselected to prevent duplicates.";

ApiException invalid(const QString& message) { return ApiException(message, 422); }

// The fields of a preview row in their order, the headings that supply each, and the text
// used when the file has none. The SKU's fallback is drawn per row.
struct Field {
  const char* key;
  std::initializer_list<const char*> aliases;
  const char* fallback;
};

constexpr std::size_t kFieldCount = 7;

const std::array<Field, kFieldCount>& fields() {
  static const std::array<Field, kFieldCount> table = {{
      {"name", {"name", "product", "productname", "item", "itemname"}, ""},
      {"sku", {"sku", "code"}, nullptr},
      {"category", {"category"}, "General"},
      {"selling_price", {"sellingprice", "price"}, "0"},
      {"cost_price", {"costprice", "cost"}, "0"},
      {"stock_quantity", {"stockquantity", "quantity", "stock"}, "0"},
      {"stock_capacity", {"stockcapacity", "capacity"}, "100"},
  }};
  return table;
}

// The fields whose missing column leaves every row at 0, named in the preview's message.
struct CountedField {
  std::size_t field;
  const char* label;
};
constexpr std::array<CountedField, 3> kCountedFields = {
    {{3, "selling price"}, {4, "cost price"}, {5, "stock quantity"}}};

// A heading as the alias table knows it: "Selling Price", "selling_price" and
// "SELLING-PRICE" all become "sellingprice". A byte-order mark goes with the rest.
QString normalisedHeading(const QString& heading) {
  const QString folded = productKey(heading);
  QString result;
  result.reserve(folded.size());
  for (const QChar c : folded) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) result.append(c);
  }
  return result;
}

bool isBlank(const SpreadsheetRow& row) {
  for (const QString& cell : row) {
    if (!cell.trimmed().isEmpty()) return false;
  }
  return true;
}

// A heading without the unit written after it: "Selling Price (GH¢)", "Cost [GHS]" and
// "Price GH₵" become "Selling Price", "Cost" and "Price". Currency signs go with the other
// characters that normalisation drops.
QString withoutUnit(const QString& heading) {
  QString text = heading.trimmed();
  for (const auto& [open, close] : {std::pair{u'(', u')'}, std::pair{u'[', u']'}}) {
    if (!text.endsWith(close)) continue;
    const qsizetype at = text.lastIndexOf(open);
    if (at > 0) text = text.left(at).trimmed();
  }
  static const QRegularExpression currency(QStringLiteral("\\s+GH(S|C|\\x{20B5}|\\x{00A2})?$"),
                                           QRegularExpression::CaseInsensitiveOption);
  text.remove(currency);
  return text;
}

using FieldColumns = std::array<std::optional<std::size_t>, kFieldCount>;

std::size_t matchedFields(const FieldColumns& columns) {
  return static_cast<std::size_t>(
      std::count_if(columns.begin(), columns.end(), [](const auto& c) { return c.has_value(); }));
}

// For each field, the leftmost column whose heading is any of its aliases. Headings are
// first compared whole; only a field that no whole heading supplies is looked for again
// with units taken off, so a list whose headings already match reads as it always did.
FieldColumns fieldColumns(const SpreadsheetRow& headingRow) {
  std::vector<QString> headings;
  std::vector<QString> bareHeadings;
  headings.reserve(headingRow.size());
  bareHeadings.reserve(headingRow.size());
  for (const QString& cell : headingRow) {
    headings.push_back(normalisedHeading(cell));
    bareHeadings.push_back(normalisedHeading(withoutUnit(cell)));
  }

  FieldColumns columns;
  for (const std::vector<QString>* names : {&headings, &bareHeadings}) {
    for (std::size_t f = 0; f < fields().size(); ++f) {
      for (std::size_t column = 0; column < names->size() && !columns[f]; ++column) {
        for (const char* alias : fields()[f].aliases) {
          if ((*names)[column] == QLatin1String(alias)) {
            columns[f] = column;
            break;
          }
        }
      }
    }
  }
  return columns;
}

// The heading row: the first row, unless it names no field at all, as when a title or a
// shop's name stands above the headings. Then the first of the first ten rows that names at
// least two fields is taken, and everything above it is passed over.
struct Headings {
  std::size_t row = 0;
  FieldColumns columns;
  qint64 shownRow = 0;  // the row's number as the user's program shows it, 0 when the same
};

Headings headingsOf(const SpreadsheetTable& table) {
  constexpr std::size_t kRowsSearched = 10;
  Headings first{0, fieldColumns(table.front()), 0};
  if (matchedFields(first.columns) > 0) return first;
  for (std::size_t r = 1; r < std::min(table.size(), kRowsSearched); ++r) {
    FieldColumns columns = fieldColumns(table[r]);
    if (matchedFields(columns) >= 2) return {r, columns, 0};
  }
  return first;
}

QString previewMessage(const Headings& headings) {
  QString message = QString::fromUtf8(kPreviewMessage);
  if (headings.row > 0) {
    const qint64 shown =
        headings.shownRow > 0 ? headings.shownRow : static_cast<qint64>(headings.row) + 1;
    message += QStringLiteral(" Using row %1 as the heading row.").arg(shown);
  }
  QStringList missing;
  for (const CountedField& counted : kCountedFields) {
    if (!headings.columns[counted.field]) missing << QString::fromUtf8(counted.label);
  }
  if (!missing.isEmpty()) {
    const QString last = missing.takeLast();
    const QString names = missing.isEmpty()
                              ? last
                              : missing.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    message += QStringLiteral(" No column was found for %1, so %2 0.")
                   .arg(names, missing.isEmpty() ? QStringLiteral("it will read")
                                                 : QStringLiteral("they will read"));
  }
  return message;
}

// The table of a product list, with the row numbers a workbook's program shows (none for a
// CSV file, whose rows are its lines).
SpreadsheetTable readTable(const QString& fileName, const QByteArray& bytes,
                           const QString& otherFormatMessage, std::vector<qint64>& rowNumbers) {
  const bool workbook = fileName.toLower().endsWith(QLatin1String(".xlsx"));
  if (!isSpreadsheetName(fileName)) throw invalid(otherFormatMessage);
  try {
    return workbook ? readWorkbook(bytes, &rowNumbers) : readCsv(bytes);
  } catch (const SpreadsheetError&) {
    // The reader's own wording names ZIP entries and parser positions; the user needs to
    // know what to do about it.
    throw invalid(workbook ? QStringLiteral("This file could not be read as an Excel workbook. "
                                            "Save it from your spreadsheet program as an Excel "
                                            "Workbook (.xlsx) and try again.")
                           : QStringLiteral("This CSV file could not be read. Save it as CSV "
                                            "UTF-8 (comma delimited) and try again."));
  }
}

}  // namespace

bool isSpreadsheetName(const QString& fileName) {
  const QString lowerName = fileName.toLower();
  return lowerName.endsWith(QLatin1String(".xlsx")) || lowerName.endsWith(QLatin1String(".csv"));
}

QString productKey(const QString& text) { return text.simplified().toLower(); }

ProductList readProductList(const QString& fileName, const QByteArray& bytes,
                            const QString& otherFormatMessage) {
  if (bytes.size() > kMaxFileBytes)
    throw invalid(QStringLiteral("Choose a file smaller than 5 MB."));
  std::vector<qint64> rowNumbers;
  const SpreadsheetTable table = readTable(fileName, bytes, otherFormatMessage, rowNumbers);
  if (table.size() < 2 || table.size() > kMaxTableRows) {
    throw invalid(QStringLiteral("Use a heading row and up to 10,000 products."));
  }

  Headings headings = headingsOf(table);
  if (headings.row < rowNumbers.size()) headings.shownRow = rowNumbers[headings.row];
  const FieldColumns& columns = headings.columns;

  ProductList list;
  for (std::size_t r = headings.row + 1; r < table.size(); ++r) {
    const SpreadsheetRow& cells = table[r];
    if (isBlank(cells)) continue;

    Json row = Json::object();
    for (std::size_t f = 0; f < fields().size(); ++f) {
      QString value;
      if (columns[f] && *columns[f] < cells.size()) value = cells[*columns[f]].trimmed();
      if (value.isEmpty()) {
        value = fields()[f].fallback != nullptr ? QString::fromUtf8(fields()[f].fallback)
                                                : QStringLiteral("ITEM-") + randomId(5).toUpper();
      }
      row[fields()[f].key] = value.toStdString();
    }
    // An update through the service leaves these fields of the stored product as they are:
    // the file says nothing about them, the defaults above are only for new products.
    Json missing = Json::array();
    for (std::size_t f = 0; f < fields().size(); ++f) {
      if (!columns[f]) missing.push_back(fields()[f].key);
    }
    if (!missing.empty()) row["missing_columns"] = std::move(missing);
    list.rows.push_back(std::move(row));
  }
  list.message = previewMessage(headings);
  return list;
}

}  // namespace qb
