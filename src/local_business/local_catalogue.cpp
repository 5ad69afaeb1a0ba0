// The catalogue: listing, creating, editing, archiving and counting products.
#include <cmath>
#include <set>

#include "local_business/local_business_api.h"
#include "models/coercion.h"
#include "models/display_text.h"
#include "platform/off_thread.h"
#include "platform/secure_random.h"

namespace qb {

namespace {

// Upper limit, in code points, for the name and category checked in _product.
constexpr qsizetype kMaxTextLength = 190;
// Upper bound shared by the stock quantity and the capacity.
constexpr double kMaxStock = 100'000'000;

// The entries of "products" whose "archived" flag is (or is not) set, as copies.
std::vector<Json> productEntries(const Json& products, bool archived) {
  std::vector<Json> entries;
  for (const Json& entry : products) {
    // Only a value exactly true counts as archived; absent, null or any other value lists the
    // entry as active.
    if ((detail::member(entry, "archived") == true) == archived) entries.push_back(entry);
  }
  return entries;
}

std::vector<Product> toProducts(const std::vector<Json>& entries) {
  std::vector<Product> products;
  products.reserve(entries.size());
  for (const Json& entry : entries) products.push_back(Product::fromJson(entry));
  return products;
}

// floor catches fractions: 3.0 passes, 3.5 fails. NaN fails the comparisons and is rejected.
bool isWholeInRange(double value, double low, double high) {
  return value >= low && value <= high && std::floor(value) == value;
}

}  // namespace

// Active products only, for any signed-in user, since the default access asks for no role.
QCoro::Task<std::vector<Product>> LocalBusinessApi::products() {
  auto list = [](const Json& document, const Json&) {
    return productEntries(_rows(document, "products"), false);
  };
  // The worker only copies entries out; the records are built, and the copies freed, on
  // the thread pool: a catalogue of thousands would hold up the window's thread.
  std::vector<Json> entries = co_await workRead(std::move(list));
  auto build = [entries = std::move(entries)]() mutable {
    std::vector<Product> products = toProducts(entries);
    std::vector<Json>().swap(entries);
    return products;
  };
  co_return co_await offThread(std::move(build));
}

// Administrators only; the records are built on the calling thread, unlike products.
QCoro::Task<std::vector<Product>> LocalBusinessApi::archivedProducts() {
  auto list = [](const Json& document, const Json&) {
    return productEntries(_rows(document, "products"), true);
  };
  const Access access{.admin = true};
  const std::vector<Json> entries = co_await workRead(std::move(list), access);
  co_return toProducts(entries);
}

QCoro::Task<Product> LocalBusinessApi::productAvailability(QString productId) {
  auto find = [productId = std::move(productId)](const Json& document, const Json&) {
    // clone deep-copies the entry before the read job ends; an unknown id gives 404.
    return clone(_find(document, "products", productId));
  };
  const Json entry = co_await workRead(std::move(find));
  co_return Product::fromJson(entry);
}

QCoro::Task<void> LocalBusinessApi::createProduct(Json body) {
  auto add = [this, body = std::move(body)](DocumentAccess& document, const Json& user) {
    Json entry = _product(document, body);
    // The id and the opening stock are taken before the entry is moved into the list. The opening
    // stock is then recorded as an "edit" change equal to the whole quantity.
    const Json id = entry["id"];
    const qint64 opening = entry["stock_quantity"].get<qint64>();
    _append(document, "products", std::move(entry));
    _recordAdjustment(document, user, id, "edit", opening);
  };
  const Access access{.manage = true};
  co_await work(std::move(add), access);
}

QCoro::Task<void> LocalBusinessApi::updateProduct(Product product, int stockQuantity,
                                                  QString category, QString name,
                                                  double sellingPrice,
                                                  std::optional<double> costPrice) {
  auto edit = [this, product = std::move(product), stockQuantity, category = std::move(category),
               name = std::move(name), sellingPrice,
               costPrice](DocumentAccess& document, const Json& user) {
    // Read through read(), so nothing is marked for writing until the entry is replaced below.
    const Json& stored = _find(document.read(), "products", product.id);
    const qint64 id = detail::toInt(detail::member(stored, "id"));
    const qint64 before = detail::toInt(detail::member(stored, "stock_quantity"));
    Json changed = stored;
    changed["name"] = name.toStdString();
    changed["category"] = category.toStdString();
    // Compared with what the caller's screen showed, not with the stored entry: a count
    // typed on a stale screen is still the count the user meant.
    if (stockQuantity != product.stockQuantity) {
      changed["stock_quantity"] = stockQuantity;
      changed["count_pending"] = false;
    }
    // Each price is replaced only when the caller changed it from its snapshot. If the screen
    // showed 5 and the stored price is now 8, an unchanged 5 keeps 8.
    if (sellingPrice != product.sellingPrice) changed["selling_price"] = sellingPrice;
    if (costPrice && *costPrice != product.costPrice) changed["cost_price"] = *costPrice;
    // The own id lets _product skip this entry in the duplicate scan and keep its id.
    Json entry = _product(document, changed, id);
    const qint64 after = entry["stock_quantity"].get<qint64>();
    _find(document, "products", product.id) = std::move(entry);
    // The difference may be zero when only the name, category or prices changed; it is recorded
    // all the same.
    _recordAdjustment(document, user, Json(id), "edit", after - before);
  };
  const Access access{.manage = true};
  co_await work(std::move(edit), access);
}

QCoro::Task<int> LocalBusinessApi::setProductsArchived(std::vector<QString> productIds,
                                                       bool archived) {
  auto mark = [productIds = std::move(productIds), archived](DocumentAccess& document,
                                                             const Json&) {
    // The set drops duplicate ids, so the returned count is the number of distinct ids. Any
    // unknown id throws 404 from _find.
    const std::set<QString> ids(productIds.begin(), productIds.end());
    for (const QString& id : ids) _find(document, "products", id)["archived"] = archived;
    return static_cast<int>(ids.size());
  };
  const Access access{.admin = true};
  co_return co_await work(std::move(mark), access);
}

QCoro::Task<int> LocalBusinessApi::resolvePendingStock(int stockQuantity) {
  auto resolve = [this, stockQuantity](DocumentAccess& document, const Json& user) {
    // Checked inside the job, so a negative count fails before anything is touched.
    if (stockQuantity < 0) {
      throw ApiException(QStringLiteral("Quantity cannot be negative."), 422);
    }
    int changed = 0;
    std::vector<std::pair<Json, qint64>> counted;
    for (Json& entry : _rows(document, "products")) {
      // Every pending product gets the same quantity. A pending product holding 7, resolved to 10,
      // records a change of +3.
      if (detail::member(entry, "count_pending") != true) continue;
      counted.emplace_back(entry["id"],
                           stockQuantity - detail::toInt(detail::member(entry, "stock_quantity")));
      entry["stock_quantity"] = stockQuantity;
      entry["count_pending"] = false;
      ++changed;
    }
    // Recorded once the list is left: an append may move the document's members.
    for (const auto& [id, change] : counted) _recordAdjustment(document, user, id, "count", change);
    return changed;
  };
  const Access access{.manage = true};
  co_return co_await work(std::move(resolve), access);
}

// Cleans and checks the texts, then reads the numbers with defaults. It converts the prices,
// checks ranges and rejects duplicates, and only then builds the entry.
Json LocalBusinessApi::_product(DocumentAccess& document, const Json& map,
                                std::optional<qint64> id) const {
  // Stored without direction controls or line breaks, so a name cannot change a receipt.
  const QString name = plainName(_text(map, "name")).trimmed();
  const QString category = plainName(_text(map, "category")).trimmed();
  for (const QString* text : {&name, &category}) {
    const qsizetype length = _length(*text);
    if (length < 1 || length > kMaxTextLength) {
      throw ApiException(QStringLiteral("Enter a product name and category."), 422);
    }
  }

  auto numberOr = [&map](const char* key, double fallback) {
    const Json& value = detail::member(map, key);
    return detail::present(value) ? _number(value) : fallback;
  };
  const double stock = numberOr("stock_quantity", 0);
  const double sellingPrice = numberOr("selling_price", 0);
  const double costPrice = numberOr("cost_price", 0);
  const double capacity = numberOr("stock_capacity", 100);

  // The prices are converted before the range checks, so a bad price fails first.
  const std::int64_t sellingMinor = _money(sellingPrice);
  const std::int64_t costMinor = _money(costPrice);

  // A stock of 2.5 or a capacity of 0 gives 422; an absent capacity defaults to 100.
  if (!isWholeInRange(stock, 0, kMaxStock) || !isWholeInRange(capacity, 1, kMaxStock)) {
    throw ApiException(
        QStringLiteral("Stock must be a whole number at least zero; capacity must be positive."),
        422);
  }

  QString sku = plainName(_text(map, "sku")).trimmed();
  // An empty SKU gets "ITEM-" and five random characters, uppercased.
  if (sku.isEmpty()) sku = QStringLiteral("ITEM-") + randomId(5).toUpper();

  const QString skuKey = _name(Json(sku.toStdString()));
  const QString nameKey = _name(Json(name.toStdString()));
  const QString ownId = id ? QString::number(*id) : QString();
  // std::as_const picks the const overload, so this scan marks nothing for writing. Archived
  // products are included, so their names and SKUs stay taken.
  for (const Json& entry : _rows(std::as_const(document), "products")) {
    // Ids are compared in text form so that a numeric stored id matches ownId.
    if (id && detail::textForm(detail::member(entry, "id")) == ownId) continue;
    if (_name(detail::member(entry, "sku")) == skuKey ||
        _name(detail::member(entry, "name")) == nameKey) {
      throw ApiException(
          QStringLiteral("This product name or SKU already exists, including archived items. "
                         "Edit or restore the existing product."),
          409);
    }
  }

  Json entry = Json::object();
  // A new id is taken only after every check has passed, so a rejected product uses up no id.
  entry["id"] = id ? *id : _id(document);
  entry["name"] = name.toStdString();
  entry["sku"] = sku.toStdString();
  entry["category"] = category.toStdString();
  // The minor units are divided by 100, so 1999 is stored as 19.99.
  entry["selling_price"] = static_cast<double>(sellingMinor) / 100;
  entry["cost_price"] = static_cast<double>(costMinor) / 100;
  entry["stock_quantity"] = static_cast<qint64>(stock);
  entry["stock_capacity"] = static_cast<qint64>(capacity);
  // Both flags are copied only when exactly true; anything else stores false.
  entry["count_pending"] = detail::member(map, "count_pending") == true;
  entry["archived"] = detail::member(map, "archived") == true;
  return entry;
}

}  // namespace qb
