/*
 * Serves a business's product catalogue over HTTP: listing live or archived products, reading one,
 * creating, editing, setting pending stock counts in bulk and archiving or restoring. Each write
 * route works inside one db.write call, takes a new version from bumpCounter first and stores
 * every product it changes with that same version. productRecord validates and normalises input
 * and rejects a name or SKU whose comparison key matches another product of the business, archived
 * ones included. insertProduct and storeProduct keep the JSON body and the name_key, sku_key and
 * archived columns that queries filter on in step; a new product needs insertProduct, because
 * storeProduct only updates an existing row.
 */
#include <sodium.h>

#include <QString>
#include <cmath>
#include <optional>
#include <set>

#include "models/coercion.h"
#include "service/service_internal.h"

namespace qb::service {

namespace {

// Sent with 409 when productRecord's clash count finds another row; the wording covers archived
// items because that count ignores the archived column.
const char* const kDuplicate =
    "This product name or SKU already exists, including archived items. Edit or restore the "
    "existing product.";

// A product row of one business: its id and stored record.
struct StoredProduct {
  long long id = 0;
  Json body;
};

// Returns value as a count only when it is whole and between low and 100000000 inclusive; low is 0
// for stock and 1 for capacity, so 3.0 gives 3, while 2.5, -1 or a capacity of 0 throw 422, and so
// does NaN, since floor(NaN) never equals NaN.
long long wholeNumber(double value, double low) {
  if (value < low || value > 100000000.0 || std::floor(value) != value) {
    throw ServiceError(422,
                       "Stock must be a whole number at least zero; capacity must be positive.");
  }
  return static_cast<long long>(value);
}

// Returns the bodies in id order under "products"; archived picks the 0 or 1 rows, the same values
// storeProduct writes to that column.
Json listProducts(Core& core, long long businessId, int archived) {
  Json list = Json::array();
  core.db.read([&](soci::session& sql) {
    std::string body;
    soci::statement st =
        (sql.prepare << "SELECT body FROM products WHERE business_id = :b AND"
                        " archived = :archived ORDER BY id",
         soci::into(body), soci::use(businessId, "b"), soci::use(archived, "archived"));
    st.execute();
    while (st.fetch()) list.push_back(Json::parse(body));
  });
  return Json{{"products", list}};
}

}  // namespace

// Builds the stored form of a product from map, which is the request body on create or the merged
// stored record on edit. Name and category are trimmed and must be 1 to 190 characters. With no
// id, self is 0, so the clash count skips no row with a nonzero id and the record carries id 0
// until insertProduct sets the real one.
Json productRecord(soci::session& sql, long long businessId, const Json& map,
                   std::optional<long long> id) {
  const QString name = textOfMember(map, "name").trimmed();
  const QString category = textOfMember(map, "category").trimmed();
  if (name.isEmpty() || name.size() > 190 || category.isEmpty() || category.size() > 190) {
    throw ServiceError(422, "Enter a product name and category.");
  }
  // A missing key or a JSON null takes the fallback; any other value goes through numberOf.
  auto numberOr = [&map](const char* key, double fallback) {
    return map.contains(key) && !map[key].is_null() ? numberOf(map[key]) : fallback;
  };
  const double stock = numberOr("stock_quantity", 0);
  const double price = numberOr("selling_price", 0);
  const double cost = numberOr("cost_price", 0);
  const double capacity = numberOr("stock_capacity", 100);
  // Prices are kept as minor units divided by 100, so the record holds the amount minorUnits
  // yields rather than the raw input.
  const long long priceMinor = minorUnits(price);
  const long long costMinor = minorUnits(cost);
  const long long stockWhole = wholeNumber(stock, 0);
  const long long capacityWhole = wholeNumber(capacity, 1);
  QString sku = textOfMember(map, "sku").trimmed();
  // A generated SKU still goes through the clash count below, so a random clash is answered with
  // 409 rather than stored.
  if (sku.isEmpty()) sku = QString::fromStdString(randomSku());

  // Clashes compare comparisonKey forms, not the raw text; either the name or the SKU matching
  // another product of the business is enough.
  std::string nameKey = comparisonKey(name).toStdString();
  std::string skuKey = comparisonKey(sku).toStdString();
  long long self = id.value_or(0);
  long long clashes = 0;
  sql << "SELECT COUNT(*) FROM products WHERE business_id = :b AND id <> :id AND"
         " (name_key = :name OR sku_key = :sku)",
      soci::into(clashes), soci::use(businessId, "b"), soci::use(self, "id"),
      soci::use(nameKey, "name"), soci::use(skuKey, "sku");
  if (clashes > 0) throw ServiceError(409, kDuplicate);
  Json record;
  record["id"] = self;
  record["name"] = name.toStdString();
  record["sku"] = sku.toStdString();
  record["category"] = category.toStdString();
  record["selling_price"] = static_cast<double>(priceMinor) / 100.0;
  record["cost_price"] = static_cast<double>(costMinor) / 100.0;
  record["stock_quantity"] = stockWhole;
  record["stock_capacity"] = capacityWhole;
  // Only JSON true sets these flags; a missing key, the string "true" or 1 all give false.
  record["count_pending"] = map.contains("count_pending") && map["count_pending"] == Json(true);
  record["archived"] = map.contains("archived") && map["archived"] == Json(true);
  return record;
}

// Inserts the row with an empty '{}' body and archived 0 only to obtain its id, then storeProduct
// writes the full record with that id, so the stored body carries its own id and the record
// returned is the one stored.
Json insertProduct(soci::session& sql, long long businessId, Json record, long long version) {
  long long id = 0;
  std::string nameKey = comparisonKey(QString::fromStdString(record["name"])).toStdString();
  std::string skuKey = comparisonKey(QString::fromStdString(record["sku"])).toStdString();
  sql << "INSERT INTO products (business_id, name_key, sku_key, archived, version, body)"
         " VALUES (:b, :name, :sku, 0, :version, '{}') RETURNING id",
      soci::into(id), soci::use(businessId, "b"), soci::use(nameKey, "name"),
      soci::use(skuKey, "sku"), soci::use(version, "version");
  record["id"] = id;
  storeProduct(sql, businessId, record, version);
  return record;
}

// Answers nullopt when the business has no product with this id, including when the id belongs to
// another business.
std::optional<Json> loadProduct(soci::session& sql, long long businessId, long long id) {
  std::string body;
  sql << "SELECT body FROM products WHERE business_id = :b AND id = :id", soci::into(body),
      soci::use(businessId, "b"), soci::use(id, "id");
  if (!sql.got_data()) return std::nullopt;
  return Json::parse(body);
}

// Rewrites every indexed column from the record so name_key, sku_key and archived match the body;
// the record must hold "id", "name" and "sku", a missing archived counts as live, and no row is
// changed when none matches.
void storeProduct(soci::session& sql, long long businessId, const Json& record, long long version) {
  std::string nameKey = comparisonKey(QString::fromStdString(record["name"])).toStdString();
  std::string skuKey = comparisonKey(QString::fromStdString(record["sku"])).toStdString();
  int archived = record.value("archived", false) ? 1 : 0;
  std::string body = record.dump();
  long long id = record["id"].get<long long>();
  sql << "UPDATE products SET name_key = :name, sku_key = :sku, archived = :archived,"
         " version = :version, body = :body WHERE business_id = :b AND id = :id",
      soci::use(nameKey, "name"), soci::use(skuKey, "sku"), soci::use(archived, "archived"),
      soci::use(version, "version"), soci::use(body, "body"), soci::use(businessId, "b"),
      soci::use(id, "id");
}

void registerCatalogueRoutes(httplib::Server& server, Core& core) {
  // Live products are open to any role, while the archived list needs admin.
  route(server, core, "GET", "/products", Role::any,
        [](Call& call) { return listProducts(call.core, call.caller.businessId, 0); });
  route(server, core, "GET", "/products/archived", Role::admin,
        [](Call& call) { return listProducts(call.core, call.caller.businessId, 1); });
  // Returns a product whether archived or not, since loadProduct does not filter on the archived
  // column.
  route(server, core, "GET", R"(/products/([^/]+)/availability)", Role::any, [](Call& call) {
    const long long id = call.pathId();
    std::optional<Json> product;
    call.core.db.read(
        [&](soci::session& sql) { product = loadProduct(sql, call.caller.businessId, id); });
    if (!product) throw ServiceError(404, kNotFound);
    return Json{{"product", *product}};
  });
  // The new product is validated and clash-checked in the same write as its insert, and answered
  // with 201 and the record holding its new id.
  route(server, core, "POST", "/products", Role::manage, [](Call& call) {
    Json record;
    call.core.db.write([&](soci::session& sql) {
      const long long version = bumpCounter(sql, call.caller.businessId);
      record = insertProduct(sql, call.caller.businessId,
                             productRecord(sql, call.caller.businessId, call.body, std::nullopt),
                             version);
    });
    call.status = 201;
    return Json{{"product", record}};
  });
  // Only name, prices, stock and category are merged from the body, so sku, capacity and archived
  // keep their stored values; the merged record is then validated as a whole, with its own id
  // excluded from the clash count.
  route(server, core, "PUT", R"(/products/(\d+))", Role::manage, [](Call& call) {
    const long long id = call.pathId();
    Json record;
    call.core.db.write([&](soci::session& sql) {
      const long long version = bumpCounter(sql, call.caller.businessId);
      std::optional<Json> stored = loadProduct(sql, call.caller.businessId, id);
      if (!stored) throw ServiceError(404, kNotFound);
      Json map = *stored;
      for (const char* key :
           {"name", "selling_price", "cost_price", "stock_quantity", "category"}) {
        if (call.body.contains(key)) map[key] = call.body[key];
      }
      // A counted stock ends the pending state.
      if (call.body.contains("stock_quantity")) map["count_pending"] = false;
      record = productRecord(sql, call.caller.businessId, map, id);
      storeProduct(sql, call.caller.businessId, record, version);
    });
    return Json{{"product", record}};
  });
  // Sets every product marked count_pending to the same whole quantity and clears the flag,
  // answering how many were written. The checks repeat wholeNumber with low 0 but give negatives
  // their own message.
  route(server, core, "POST", "/products/resolve-pending", Role::manage, [](Call& call) {
    const double quantity = numberOf(call.body.value("stock_quantity", Json()));
    if (quantity < 0) throw ServiceError(422, "Quantity cannot be negative.");
    if (quantity > 100000000.0 || std::floor(quantity) != quantity) {
      throw ServiceError(422,
                         "Stock must be a whole number at least zero; capacity must be positive.");
    }
    long long updated = 0;
    call.core.db.write([&](soci::session& sql) {
      const long long version = bumpCounter(sql, call.caller.businessId);
      // Pending products are collected first and written after the fetch loop ends, so no update
      // runs while the select is still being read.
      std::vector<Json> pending;
      std::string body;
      soci::statement st = (sql.prepare << "SELECT body FROM products WHERE business_id = :b",
                            soci::into(body), soci::use(call.caller.businessId, "b"));
      st.execute();
      while (st.fetch()) {
        Json product = Json::parse(body);
        // count_pending lives only in the body, so every product row is parsed, archived ones
        // included.
        if (product.value("count_pending", false)) pending.push_back(product);
      }
      for (Json& product : pending) {
        product["stock_quantity"] = static_cast<long long>(quantity);
        product["count_pending"] = false;
        storeProduct(sql, call.caller.businessId, product, version);
      }
      updated = static_cast<long long>(pending.size());
    });
    return Json{{"updated", updated}};
  });
  // Any id that is not a decimal integer or not a product of the business answers 404 before any
  // product is stored, since storing waits until the loop ends. Products already in the requested
  // state are not written and not counted: ids [4, 4, 7] with 7 already archived and archived true
  // give changed 1.
  route(server, core, "POST", "/products/archive-state", Role::admin, [](Call& call) {
    const Json ids = call.body.value("ids", Json::array());
    if (!ids.is_array()) throw ServiceError(422, "Enter valid numeric values.");
    // Only JSON true archives; anything else, including a missing value, restores.
    const bool archived = call.body.value("archived", Json(false)) == Json(true);
    long long changed = 0;
    call.core.db.write([&](soci::session& sql) {
      const long long version = bumpCounter(sql, call.caller.businessId);
      std::vector<Json> changes;
      // A product named twice changes once.
      std::set<long long> seen;
      for (const Json& value : ids) {
        const auto id = detail::parseDecimalInteger(textOf(value));
        std::optional<Json> product =
            id ? loadProduct(sql, call.caller.businessId, *id) : std::nullopt;
        if (!product) throw ServiceError(404, kNotFound);
        if (!seen.insert(*id).second) continue;
        if (product->value("archived", false) != archived) {
          (*product)["archived"] = archived;
          changes.push_back(*product);
        }
      }
      for (const Json& product : changes) {
        storeProduct(sql, call.caller.businessId, product, version);
      }
      changed = static_cast<long long>(changes.size());
    });
    return Json{{"changed", changed}};
  });
}

// Five random bytes from libsodium become ten uppercase hexadecimal characters after "ITEM-"; hex
// has 11 bytes because sodium_bin2hex also writes a terminating zero.
std::string randomSku() {
  unsigned char raw[5];
  randombytes_buf(raw, sizeof raw);
  char hex[11];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return "ITEM-" + QString::fromLatin1(hex).toUpper().toStdString();
}

}  // namespace qb::service
