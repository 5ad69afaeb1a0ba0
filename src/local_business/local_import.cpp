// Product lists read on this PC: the preview of an XLSX or CSV file and the commit of the
// reviewed rows into the catalogue.
#include <QFuture>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include "import/product_list.h"
#include "local_business/local_business_api.h"
#include "models/coercion.h"
#include "platform/off_thread.h"

namespace qb {

namespace {

constexpr std::size_t kMaxCommitRows = 10'000;

const char* const kReviewNote =
    "Already in inventory (possibly archived). Edit or restore the existing item.";

ApiException invalid(const char* message) { return ApiException(QString::fromUtf8(message), 422); }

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

Json previewOf(const QString& fileName, const QByteArray& bytes, const ProductKeys& existing) {
  ProductList list = readProductList(
      fileName, bytes,
      QStringLiteral("Local mode imports Excel (XLSX) and CSV. Image and PDF extraction require "
                     "an online workspace."));
  for (Json& row : list.rows) {
    // Local imports only add products, which take the defaults for absent columns.
    row.erase("missing_columns");
    const bool duplicate = existing.holds(QString::fromStdString(row["name"].get<std::string>()),
                                          QString::fromStdString(row["sku"].get<std::string>()));
    row["action"] = duplicate ? "skip" : "create";
    if (duplicate) row["review_note"] = kReviewNote;
  }
  return Json{{"rows", std::move(list.rows)}, {"message", list.message.toStdString()}};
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
                    DocumentAccess& document, const Json& user) -> Json {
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
    std::vector<std::pair<Json, qint64>> stocked;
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
      stocked.emplace_back(entry["id"], entry["stock_quantity"].get<qint64>());
      products.push_back(std::move(entry));
      ++imported;
    }

    document.member("products") = std::move(products);
    for (const auto& [id, quantity] : stocked) {
      _recordAdjustment(document, user, id, "import", quantity, Json(importId));
    }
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
