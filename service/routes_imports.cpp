// Product lists: the preview of an uploaded spreadsheet and the commit of reviewed rows.
#include <QByteArray>
#include <QSet>
#include <QString>

#include <stdexcept>
#include <utility>
#include <vector>

#include "api/errors.h"
#include "import/product_list.h"
#include "models/coercion.h"
#include "service/import_preview.h"
#include "service/service_internal.h"

namespace qb::service {

namespace {

constexpr std::size_t kMaxCommitRows = 10'000;

const char* const kNeedsConsent =
    "Photos and PDF documents are read only after you allow it on the import screen. Choose an "
    "Excel (XLSX) or CSV file, or allow reading this file.";
const char* const kReadAsJob =
    "Photos and PDF documents are read as a reading job. Update Quillbase and try again.";
const char* const kReviewAgain =
    "Some selected items match products in your inventory or other items of this list. Review "
    "the flagged items, then import again. Nothing was imported.";

// A commit that found something to review: its answer, given without saving anything.
class ReviewRequired : public std::runtime_error {
 public:
  explicit ReviewRequired(Json answer)
      : std::runtime_error("review required"), answer(std::move(answer)) {}
  Json answer;
};

Json preview(Call& call) {
  const QString fileName = textOfMember(call.body, "filename").trimmed();
  const bool consent = call.body.value("consent", Json(false)) == Json(true);
  if (!isSpreadsheetName(fileName)) throw ServiceError(422, consent ? kReadAsJob : kNeedsConsent);
  const Json& content = call.body.value("content", Json());
  auto decoded = QByteArray::fromBase64Encoding(
      content.is_string() ? QByteArray::fromStdString(content.get<std::string>()) : QByteArray(),
      QByteArray::AbortOnBase64DecodingErrors);
  if (!content.is_string() || !decoded) {
    throw ServiceError(422, "The file did not arrive whole. Choose it again.");
  }
  ProductList list;
  try {
    list = readProductList(fileName, *decoded, QString());
  } catch (const ApiException& error) {
    throw ServiceError(error.status(), error.message().toStdString());
  }
  // The file is read before the catalogue is, so the database is not held while it is.
  Json result;
  call.core.db.read([&](soci::session& sql) {
    result = previewResult(sql, call.caller.businessId, std::move(list.rows));
  });
  result["message"] = list.message.toStdString();
  return result;
}

bool isIncluded(const Json& row) { return textOfMember(row, "action") != u"skip"; }

// Whether an included row still needs the user's review: the same test the review screen
// makes, against the catalogue as it is now. Matches with lines the user left out do not
// count, nor, for an update, the product being updated.
bool needsReview(const Json& row, const DuplicateFinding& finding,
                 const std::vector<bool>& included) {
  const bool update = textOfMember(row, "action") == u"update";
  const QString sku = comparisonKey(textOfMember(row, "sku"));
  bool remaining = false;
  for (const Json& match : finding.matches) {
    if (match.contains("row")) {
      const auto other = match["row"].get<long long>() - 1;
      if (other >= 0 && other < static_cast<long long>(included.size()) &&
          !included[static_cast<std::size_t>(other)]) {
        continue;
      }
    } else if (update && comparisonKey(textOfMember(match, "sku")) == sku) {
      continue;
    }
    if (match.value("exact", false)) return true;
    remaining = true;
  }
  return remaining && textOfMember(row, "duplicate_ack").toStdString() != finding.token;
}

// Replaces a row's `_product` map with the reviewed values of an update; the stored record
// keeps everything else (archived state included), and every field whose column the file did
// not have: its value in the row is only the default a new product would get. A counted stock
// ends a pending count.
Json updatedProduct(Json stored, const Json& row) {
  QSet<QString> missing;
  const Json& listed = detail::member(row, "missing_columns");
  if (listed.is_array()) {
    for (const Json& key : listed) missing.insert(detail::textForm(key));
  }
  for (const char* key : {"name", "sku", "category", "selling_price", "cost_price",
                          "stock_quantity", "stock_capacity"}) {
    if (row.contains(key) && !missing.contains(QLatin1String(key))) stored[key] = row[key];
  }
  if (!missing.contains(QStringLiteral("stock_quantity"))) stored["count_pending"] = false;
  return stored;
}

Json commitRows(soci::session& sql, long long business, long long version, const Json& rows) {
  const std::vector<DuplicateFinding> findings =
      duplicateFindings(rows, catalogueOf(sql, business));
  std::vector<bool> included;
  included.reserve(rows.size());
  for (const Json& row : rows) included.push_back(row.is_object() && isIncluded(row));

  bool review = false;
  Json reviewed = Json::array();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Json row = rows[r].is_object() ? rows[r] : Json::object();
    const DuplicateFinding& finding = findings[r];
    row.erase("duplicate_matches");
    row.erase("duplicate_token");
    if (!finding.matches.empty()) {
      row["duplicate_matches"] = finding.matches;
      row["duplicate_token"] = finding.token;
    }
    if (included[r] && needsReview(row, finding, included)) review = true;
    reviewed.push_back(std::move(row));
  }
  if (review) {
    throw ReviewRequired(
        Json{{"review_required", true}, {"rows", std::move(reviewed)}, {"message", kReviewAgain}});
  }

  long long imported = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!included[r]) continue;
    const Json& row = rows[r];
    const QString action = textOfMember(row, "action");
    if (action == u"create") {
      insertProduct(sql, business, productRecord(sql, business, row, std::nullopt), version);
    } else if (action == u"update") {
      std::string skuKey = comparisonKey(textOfMember(row, "sku")).toStdString();
      long long id = 0;
      sql << "SELECT id FROM products WHERE business_id = :b AND sku_key = :sku", soci::into(id),
          soci::use(business, "b"), soci::use(skuKey, "sku");
      const std::optional<Json> stored =
          sql.got_data() ? loadProduct(sql, business, id) : std::nullopt;
      if (!stored) {
        throw ServiceError(422, "No product has the SKU " + textOfMember(row, "sku").toStdString() +
                                    ". Choose Add new product for this item, or uncheck it.");
      }
      storeProduct(sql, business, productRecord(sql, business, updatedProduct(*stored, row), id),
                   version);
    } else {
      throw ServiceError(422,
                         "Choose Add new product or Update existing product for every "
                         "selected item.");
    }
    ++imported;
  }
  return Json{{"imported", imported}};
}

Json commit(Call& call) {
  const QString importId = textOfMember(call.body, "import_id").trimmed();
  if (importId.isEmpty() || importId.size() > 64) {
    throw ServiceError(422, "This import has no valid id. Read the file again.");
  }
  const Json rows = call.body.value("rows", Json());
  if (!rows.is_array())
    throw ServiceError(422, "Nothing to import: the reviewed rows are missing.");
  if (rows.size() > kMaxCommitRows) throw ServiceError(422, "Import up to 10,000 rows.");
  const long long business = call.caller.businessId;
  Json answer;
  try {
    call.core.db.write([&](soci::session& sql) {
      // A review answer leaves by exception: the transaction, the counter and the import id
      // are all rolled back, so the same id can be committed after the review.
      // First, as in every write: it queues other writers of the business, so the import id
      // and the catalogue read below are the ones the writes see.
      const long long version = bumpCounter(sql, business);
      answer =
          exactlyOnce(sql, business, "import", importId.toStdString(), call.body, call.core.now(),
                      [&] { return commitRows(sql, business, version, rows); });
    });
  } catch (const ReviewRequired& review) {
    return review.answer;
  }
  return answer;
}

}  // namespace

void registerImportRoutes(httplib::Server& server, Core& core) {
  route(server, core, "POST", "/imports/preview", Role::manage, preview);
  route(server, core, "POST", "/imports/commit", Role::manage, commit);
}

}  // namespace qb::service
