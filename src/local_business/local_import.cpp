// Product lists read on this PC: the preview of an XLSX or CSV file and the commit of the
// reviewed rows into the catalogue.
#include <QFuture>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "import/spreadsheet.h"
#include "local_business/local_business_api.h"
#include "models/coercion.h"
#include "platform/off_thread.h"
#include "platform/secure_random.h"

namespace qb {

namespace {

constexpr qsizetype kMaxFileBytes = 5'242'880;
constexpr std::size_t kMaxTableRows = 10'001;
constexpr std::size_t kMaxCommitRows = 10'000;

const char* const kReviewNote =
    "Already in inventory (possibly archived). Edit or restore the existing item.";
const char* const kPreviewMessage =
    "Select products to add. Existing products are unselected to prevent duplicates.";

ApiException invalid(const char* message) { return ApiException(QString::fromUtf8(message), 422); }

// The fields of a preview row in their order, the headings that supply each, and the text
// used when the file has none. The SKU's fallback is drawn per row.
struct Field {
  const char* key;
  std::initializer_list<const char*> aliases;
  const char* fallback;
};

constexpr std::size_t kFieldCount = 7;
constexpr std::size_t kNameField = 0;
constexpr std::size_t kSkuField = 1;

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

QString nameKey(const QString& text) { return LocalBusinessApi::_name(Json(text.toStdString())); }

// The comparison keys of every product's name and SKU, active and archived. Names and SKUs
// are compared each with their own kind, as the catalogue's uniqueness rule does.
struct ProductKeys {
  QSet<QString> names;
  QSet<QString> skus;

  static ProductKeys of(const Json& document) {
    ProductKeys keys;
    for (const Json& entry : LocalBusinessApi::_rows(document, "products")) {
      keys.names.insert(LocalBusinessApi::_name(detail::member(entry, "name")));
      keys.skus.insert(LocalBusinessApi::_name(detail::member(entry, "sku")));
    }
    return keys;
  }

  bool holds(const QString& name, const QString& sku) const {
    return names.contains(nameKey(name)) || skus.contains(nameKey(sku));
  }
};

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
  const QString folded = nameKey(heading);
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

// The preview's message, with what the user should know before committing: which row gave
// the headings when it was not the first, and which prices or quantities will read 0.
std::string previewMessage(const Headings& headings) {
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
  return message.toStdString();
}

// The table of a product list, with the row numbers a workbook's program shows (none for a
// CSV file, whose rows are its lines).
SpreadsheetTable readTable(const QString& fileName, const QByteArray& bytes,
                           std::vector<qint64>& rowNumbers) {
  const QString lowerName = fileName.toLower();
  const bool workbook = lowerName.endsWith(QLatin1String(".xlsx"));
  if (!workbook && !lowerName.endsWith(QLatin1String(".csv"))) {
    throw invalid(
        "Local mode imports Excel (XLSX) and CSV. Image and PDF extraction require an online "
        "workspace.");
  }
  try {
    return workbook ? readWorkbook(bytes, &rowNumbers) : readCsv(bytes);
  } catch (const SpreadsheetError&) {
    // The reader's own wording names ZIP entries and parser positions; the user needs to
    // know what to do about it.
    throw invalid(workbook ? "This file could not be read as an Excel workbook. Save it from "
                             "your spreadsheet program as an Excel Workbook (.xlsx) and try "
                             "again."
                           : "This CSV file could not be read. Save it as CSV UTF-8 "
                             "(comma delimited) and try again.");
  }
}

Json previewOf(const QString& fileName, const QByteArray& bytes, const ProductKeys& existing) {
  if (bytes.size() > kMaxFileBytes) throw invalid("Choose a file smaller than 5 MB.");
  std::vector<qint64> rowNumbers;
  const SpreadsheetTable table = readTable(fileName, bytes, rowNumbers);
  if (table.size() < 2 || table.size() > kMaxTableRows) {
    throw invalid("Use a heading row and up to 10,000 products.");
  }

  Headings headings = headingsOf(table);
  if (headings.row < rowNumbers.size()) headings.shownRow = rowNumbers[headings.row];
  const FieldColumns& columns = headings.columns;

  Json rows = Json::array();
  for (std::size_t r = headings.row + 1; r < table.size(); ++r) {
    const SpreadsheetRow& cells = table[r];
    if (isBlank(cells)) continue;

    std::array<QString, kFieldCount> values;
    for (std::size_t f = 0; f < fields().size(); ++f) {
      if (columns[f] && *columns[f] < cells.size()) values[f] = cells[*columns[f]].trimmed();
      if (values[f].isEmpty()) {
        values[f] = fields()[f].fallback != nullptr
                        ? QString::fromUtf8(fields()[f].fallback)
                        : QStringLiteral("ITEM-") + randomId(5).toUpper();
      }
    }

    Json row = Json::object();
    for (std::size_t f = 0; f < fields().size(); ++f) {
      row[fields()[f].key] = values[f].toStdString();
    }
    const bool duplicate = existing.holds(values[kNameField], values[kSkuField]);
    row["action"] = duplicate ? "skip" : "create";
    if (duplicate) row["review_note"] = kReviewNote;
    rows.push_back(std::move(row));
  }
  return Json{{"rows", std::move(rows)}, {"message", previewMessage(headings)}};
}

}  // namespace

QCoro::Task<Json> LocalBusinessApi::previewImport(ImportPreviewRequest request) {
  // The role check and the catalogue's keys come from the business file; the file itself
  // is read afterwards on a pool thread, so other operations need not wait for the reading.
  auto keys = [](const Json& document, const Json&) { return ProductKeys::of(document); };
  const Access access{.manage = true};
  ProductKeys existing = co_await workRead(std::move(keys), access);

  auto preview = [fileName = std::move(request.fileName), bytes = std::move(request.bytes),
                  existing = std::move(existing)] { return previewOf(fileName, bytes, existing); };
  co_return co_await offThread(std::move(preview));
}

QCoro::Task<Json> LocalBusinessApi::commitImport(QString importId, Json rows) {
  auto commit = [this, importId = importId.toStdString(), rows = std::move(rows)](
                    DocumentAccess& document, const Json&) -> Json {
    const Json& imports = detail::member(document.read(), "imports");
    if (detail::present(imports) && !imports.is_object()) {
      throw StateError(
          QStringLiteral("The local business file is damaged: \"imports\" is not a map."));
    }
    // Answered from the record: the first commit's answer may have been lost on the way.
    if (imports.contains(importId)) return clone(imports.at(importId));

    if (!rows.is_array()) throw invalid("Nothing to import: the reviewed rows are missing.");
    if (rows.size() > kMaxCommitRows) throw invalid("Import up to 10,000 rows.");

    // _product compares each new entry with every product; over a 10,000-row list that is
    // quadratic. The products are set aside while the rows are built, so that scan finds
    // nothing, and the same rule is applied here through key sets instead. Any failure
    // rolls the whole document back, products included.
    ProductKeys taken = ProductKeys::of(document);
    Json products = std::move(_rows(document, "products"));
    document.member("products") = Json::array();

    qint64 imported = 0;
    for (const Json& row : rows) {
      const QString action = _text(row, "action");
      if (action == QLatin1String("skip")) continue;
      if (action != QLatin1String("create")) {
        throw invalid("Local imports add new products. Edit existing products from Inventory.");
      }
      Json entry = _product(document, row);
      const QString name = nameKey(QString::fromStdString(entry["name"].get<std::string>()));
      const QString sku = nameKey(QString::fromStdString(entry["sku"].get<std::string>()));
      if (taken.names.contains(name) || taken.skus.contains(sku)) {
        throw ApiException(
            QStringLiteral("This product name or SKU already exists, including archived items. "
                           "Edit or restore the existing product."),
            409);
      }
      taken.names.insert(name);
      taken.skus.insert(sku);
      products.push_back(std::move(entry));
      ++imported;
    }

    document.member("products") = std::move(products);
    Json result = {{"imported", imported}};
    // Looked up again: adding "products" above, when it was missing, may have moved the
    // document's members.
    document.member("imports")[importId] = result;
    return result;
  };
  const Access access{.manage = true};
  co_return co_await work(std::move(commit), access);
}

}  // namespace qb
