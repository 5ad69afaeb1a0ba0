// Catalogue changes, returns, credit payments, settings and team members.
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "store/stock_store.h"
#include "store/stock_store_internal.h"

namespace qb {

using namespace store_detail;

namespace {

// Length in code points, which is what the product's character limits count.
qsizetype codePoints(const QString& text) { return text.toUcs4().size(); }

}  // namespace

// Sends the new product and then refreshes the store; the QPointer check skips the refresh when
// the store was destroyed while the request was pending.
QCoro::Task<void> StockStore::createProduct(Json product) {
  _requireOnline();
  QPointer<StockStore> self(this);
  co_await client->createProduct(std::move(product));
  if (!self) co_return;
  co_await refresh();
}

// Checks connection and permission before any input, then validates the trimmed texts by code
// point count, so a character outside the basic plane counts as one and a 190-character name of
// such characters still passes.
QCoro::Task<void> StockStore::updateProductLive(Product product, QString category, QString name,
                                                int stockQuantity, double sellingPrice,
                                                std::optional<double> costPrice) {
  _requireOnline();
  if (!canManage())
    throw StateError(QStringLiteral("You do not have permission to edit products."));
  QString trimmedCategory = category.trimmed();
  const qsizetype categoryLength = codePoints(trimmedCategory);
  if (categoryLength < 1 || categoryLength > 100) {
    throw StateError(QStringLiteral("Enter a category of 1–100 characters."));
  }
  QString trimmedName = name.trimmed();
  const qsizetype nameLength = codePoints(trimmedName);
  if (nameLength < 1 || nameLength > 190) {
    throw StateError(QStringLiteral("Enter a product name of 1–190 characters."));
  }

  // Read before the product is moved into the request, so the change can still be compared
  // afterwards.
  const QString oldCategory = product.category;
  const bool categoryChanged = trimmedCategory != oldCategory;
  QPointer<StockStore> self(this);
  QString sentCategory = trimmedCategory;
  co_await client->updateProduct(std::move(product), stockQuantity, std::move(sentCategory),
                                 std::move(trimmedName), sellingPrice, costPrice);
  if (!self) co_return;
  // A filter on the category the product just left falls back to all items; a filter on any other
  // category is kept.
  if (categoryChanged && this->category == oldCategory) this->category = kAllItems;
  co_await refresh();
}

// Admin only, and one archive change at a time through the archiving flag; returns the count the
// service reports as changed.
QCoro::Task<int> StockStore::setProductsArchived(QSet<QString> ids, bool archived) {
  if (!isAdmin()) {
    throw StateError(QStringLiteral("Only business administrators can archive or restore items."));
  }
  if (archiving) throw StateError(QStringLiteral("Please wait for the current change."));
  _requireOnline();
  // Set only after every check has passed, so a rejected call never leaves the flag raised.
  archiving = true;

  QPointer<StockStore> self(this);
  int changed = 0;
  std::exception_ptr failure;
  try {
    // A refresh that started earlier must not put the archived products back afterwards.
    if (refreshDone) {
      // The future is copied before the wait, so the wait does not depend on refreshDone staying
      // the same.
      QFuture<void> running = *refreshDone;
      co_await running;
      if (!self) co_return 0;
    }
    // Checked again because the connection may have dropped during the wait.
    _requireOnline();
    std::vector<QString> list(ids.begin(), ids.end());
    changed = co_await client->setProductsArchived(std::move(list), archived);
    if (!self) co_return changed;

    // Drops cached availability and resets the category filter, since either may refer to products
    // that just changed.
    availability.clear();
    category = kAllItems;
    if (archived) {
      // Archived products leave the local list at once instead of waiting for the refresh.
      std::erase_if(products, [&](const Product& p) { return ids.contains(p.id); });
      if (offline) {
        bool cacheFailed = false;
        try {
          QSet<QString> forgotten = ids;
          // The service has already archived the items, so a cache failure is reported through
          // saveError and does not fail the call.
          co_await offline->forgetProducts(std::move(forgotten));
        } catch (...) {
          cacheFailed = true;
        }
        if (!self) co_return changed;
        if (cacheFailed) {
          saveError = QStringLiteral(
              "Items were archived, but the local cache could not be updated. Stay online and "
              "sync again.");
        }
      }
    }
    notifyListeners();
  } catch (...) {
    // Kept aside so the archiving flag is lowered before the error is thrown again.
    failure = std::current_exception();
  }
  if (!self) co_return changed;
  archiving = false;
  if (failure) std::rethrow_exception(failure);

  // Reached only when no error occurred.
  co_await refresh();
  co_return changed;
}

QCoro::Task<int> StockStore::resolvePendingStock(int stockQuantity) {
  _requireOnline();
  // Callers without management rights get 0 and no request is sent.
  if (!canManage()) co_return 0;
  QPointer<StockStore> self(this);
  const int updated = co_await client->resolvePendingStock(stockQuantity);
  if (!self) co_return updated;
  co_await refresh();
  co_return updated;
}

QCoro::Task<std::vector<Json>> StockStore::returnableSaleItems(SaleRecord sale) {
  std::vector<Json> items;
  // An id of 0 gives an empty list without a request. Non-object entries in the stored items are
  // skipped.
  if (sale.id == 0) co_return items;
  Json stored = co_await client->sale(sale.id);
  const Json& list = detail::member(stored, "items");
  if (list.is_array()) {
    for (const Json& item : list) {
      if (item.is_object()) items.push_back(item);
    }
  }
  co_return items;
}

QCoro::Task<void> StockStore::returnSaleItems(SaleRecord sale, Json lines) {
  _requireOnline();
  // An id of 0 returns without sending anything; otherwise the return is followed by a full
  // load().
  if (sale.id == 0) co_return;
  QPointer<StockStore> self(this);
  co_await client->returnSale(sale.id, std::move(lines));
  if (!self) co_return;
  co_await load();
}

QCoro::Task<void> StockStore::receiveCreditPayment(SaleRecord sale, Json payments) {
  _requireOnline();
  // Same flow as returns: an id of 0 is ignored, and a full load() follows.
  if (sale.id == 0) co_return;
  QPointer<StockStore> self(this);
  co_await client->receiveCreditPayment(sale.id, std::move(payments));
  if (!self) co_return;
  co_await load();
}

QCoro::Task<void> StockStore::saveSettings(Json changes) {
  _requireOnline();
  QPointer<StockStore> self(this);
  Json saved = co_await client->updateSettings(std::move(changes));
  if (!self) co_return;
  // Keeps the settings the service sends back, not the requested changes.
  settings = std::move(saved);
  notifyListeners();
}

QCoro::Task<void> StockStore::createTeamMember(Json member) {
  _requireOnline();
  // Non-admins return quietly without sending a request.
  if (!isAdmin()) co_return;
  QPointer<StockStore> self(this);
  co_await client->createUser(std::move(member));
  if (!self) co_return;
  Json users = co_await client->users();
  if (!self) co_return;
  team.clear();
  // The team is rebuilt from the fresh user list; an answer that is not an array leaves it empty.
  if (users.is_array()) team.assign(users.begin(), users.end());
  notifyListeners();
}

}  // namespace qb
