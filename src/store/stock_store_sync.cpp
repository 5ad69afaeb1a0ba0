// The workspace sync (uploads of queued work, then the pull) and the actions on rejected work.
#include <QPointer>
#include <algorithm>
#include <utility>

#include "store/stock_store.h"
#include "store/stock_store_internal.h"

namespace qb {

using namespace store_detail;

namespace {

// The four values a queued entry's "state" member can hold. Sync and the actions below move
// entries between them by writing these strings into the entry.
const QString kPending = QStringLiteral("pending");
const QString kConfirmed = QStringLiteral("confirmed");
const QString kNeedsAttention = QStringLiteral("needs attention");
const QString kCancelled = QStringLiteral("cancelled");

// A missing or null "state" reads as an empty string, which matches none of the four states. Such
// a sale is skipped by the upload loop, while such a draft is still uploaded.
QString stateOf(const Json& entry) { return textOr(entry, "state"); }

// Only 409 and 422 count as a definitive rejection that marks the entry for attention. Any other
// ApiException is rethrown by the loops and ends the whole sync, leaving that entry as it was.
bool isRejection(const ApiException& error) {
  return error.status() == 409 || error.status() == 422;
}

// The pointer becomes an index into `list`, so it must point into that same vector and be taken
// after the vector last changed. A null pointer erases nothing.
void eraseEntry(std::vector<Json>& list, const Json* entry) {
  if (entry) list.erase(list.begin() + (entry - list.data()));
}

}  // namespace

// Steps run in a fixed order: identity check, queued sales, queued drafts, then the pull.
// `stopped` is checked again after every co_await because the store may be gone or a newer
// generation may have started meanwhile. Each such check ends the run quietly, without throwing.
QCoro::Task<void> StockStore::_syncWorkspace(int generation) {
  QPointer<StockStore> self(this);
  auto stopped = [&self, this, generation] { return !self || _stale(generation); };
  if (stopped()) co_return;

  AppUser fresh = co_await client->me();
  if (stopped()) co_return;
  // A change of user, business or role throws 401 before anything is uploaded, so queued work is
  // never sent under another account.
  if (fresh.id != user.id || fresh.businessId != user.businessId || fresh.role != user.role) {
    throw ApiException(QStringLiteral("Account or permissions changed. Sign in again."), 401);
  }
  user = fresh;
  offline->setUser(std::move(fresh));
  co_await offline->saveIdentity();
  if (stopped()) co_return;
  locked = false;

  // The loop walks a copy because the list can change across awaits. After each upload the live
  // entry is found again with _findEntry, and nothing is written if it has gone.
  const std::vector<Json> sales = provisionalSales;
  for (const Json& queued : sales) {
    if (stopped()) co_return;
    if (stateOf(queued) != kPending) continue;
    // Checked only when a pending sale is reached. With protocol 1 and two pending sales, the
    // first one throws 503 and neither is uploaded.
    if (user.syncProtocol < 2) {
      throw ApiException(QStringLiteral("Server upgrade required to sync provisional sales."), 503);
    }
    Json payload = detail::member(queued, "payload");
    std::optional<Json> receipt;
    std::optional<ApiException> rejection;
    try {
      // Reaching the code after this try means exactly one of `receipt` or `rejection` is set,
      // because every other failure was rethrown.
      receipt = co_await client->uploadProvisionalSale(std::move(payload));
    } catch (const ApiException& error) {
      if (!isRejection(error)) throw;
      rejection = error;
    }
    if (stopped()) co_return;
    Json* entry = _findEntry(provisionalSales, queued);
    if (entry) {
      if (receipt) {
        (*entry)["state"] = utf8(kConfirmed);
        (*entry)["receipt"] = std::move(*receipt);
      } else {
        (*entry)["state"] = utf8(kNeedsAttention);
        (*entry)["error"] = utf8(rejection->message());
      }
    }
    // The queue is saved after each upload, so results already received are kept if a later upload
    // fails.
    co_await persistDraft();
  }

  // Every draft not marked for attention is uploaded, including one with no state at all.
  const std::vector<Json> drafts = pendingDrafts;
  for (const Json& queued : drafts) {
    if (stopped()) co_return;
    if (stateOf(queued) == kNeedsAttention) continue;
    Json payload = detail::member(queued, "payload");
    std::optional<ApiException> rejection;
    try {
      co_await client->uploadDraft(std::move(payload));
    } catch (const ApiException& error) {
      if (!isRejection(error)) throw;
      rejection = error;
    }
    if (stopped()) co_return;
    Json* entry = _findEntry(pendingDrafts, queued);
    // An accepted draft leaves the queue; if it was already removed, the null `entry` makes the
    // erase a no-op.
    if (!rejection) {
      eraseEntry(pendingDrafts, entry);
    } else if (entry) {
      (*entry)["state"] = utf8(kNeedsAttention);
      (*entry)["error"] = utf8(rejection->message());
    }
    co_await persistDraft();
  }

  if (stopped()) co_return;
  // The pull sends the local versions, and offline applies the answer before the snapshot is read
  // again.
  Json versions = offline->versions();
  Json answer = co_await client->syncPull(std::move(versions));
  if (stopped()) co_return;
  co_await offline->apply(std::move(answer));
  if (stopped()) co_return;

  _readSnapshot();
  // Confirmed sales are dropped only after the pull has been applied. Sales needing attention and
  // cancelled sales stay listed.
  std::erase_if(provisionalSales, [](const Json& entry) { return stateOf(entry) == kConfirmed; });
  co_await persistDraft();
  if (stopped()) co_return;
  // These are reached only when every step succeeded; any failure has thrown or returned before.
  online = true;
  syncError.reset();
}

// A cancelled sale does not count as unsynced; pending, confirmed, rejected or stateless ones do.
// With an empty cart, no drafts and one cancelled sale, the answer is false.
bool StockStore::hasUnsyncedWork() const {
  if (!cart.empty() || !pendingDrafts.empty()) return true;
  return std::any_of(provisionalSales.begin(), provisionalSales.end(),
                     [](const Json& entry) { return stateOf(entry) != kCancelled; });
}

QCoro::Task<void> StockStore::reviewRejectedDraft(Json entry) {
  Json* listed = _findEntry(pendingDrafts, entry);
  // The listed entry is preferred because it holds the latest state; the argument is used only
  // when it is no longer queued.
  const Json current = listed ? *listed : entry;
  if (stateOf(current) != kNeedsAttention) {
    throw StateError(QStringLiteral("Pending uploads must finish before editing."));
  }
  if (!cart.empty()) throw StateError(QStringLiteral("Save or clear the current cart first."));

  std::vector<CartLine> lines;
  // Each saved line is rebuilt from the current product list. One missing product aborts before
  // the cart or the queue is touched.
  for (const CartLine& snapshot : restoreLines(detail::member(current, "lines"))) {
    auto product = std::find_if(products.begin(), products.end(),
                                [&](const Product& p) { return p.id == snapshot.product.id; });
    if (product == products.end()) {
      throw StateError(
          QStringLiteral("An item was removed. Discard this rejected draft and create a new one."));
    }
    lines.push_back(CartLine{*product, snapshot.quantity, snapshot.discountPercent});
  }

  const Json& payload = detail::member(current, "payload");
  // The cart's discount and customer are kept so undo can restore them if saving fails.
  const double keptDiscount = orderDiscount;
  const QString keptCustomer = customerName;
  cart = std::move(lines);
  orderDiscount = clampPercent(detail::toDouble(detail::member(payload, "order_discount_percent")));
  customerName = detail::textForm(detail::member(payload, "customer_name"));
  eraseEntry(pendingDrafts, listed);

  // The undo puts the draft back at the end of the queue, not at its former position.
  auto undo = [&] {
    pendingDrafts.push_back(current);
    cart.clear();
    orderDiscount = keptDiscount;
    customerName = keptCustomer;
  };
  // When the save reports false, the method stops before switching page or notifying.
  if (!co_await _persistDraftOrUndo(std::move(undo))) co_return;
  visitedPages.insert(1);
  pageIndex = 1;
  notifyListeners();
}

QCoro::Task<void> StockStore::discardRejectedDraft(Json entry) {
  Json* listed = _findEntry(pendingDrafts, entry);
  const Json current = listed ? *listed : entry;
  if (stateOf(current) != kNeedsAttention) {
    throw StateError(
        QStringLiteral("A pending upload cannot be discarded before its result is known."));
  }
  eraseEntry(pendingDrafts, listed);
  // The copy `current` is what goes back into the queue, since `listed` was erased.
  auto undo = [&] { pendingDrafts.push_back(current); };
  if (!co_await _persistDraftOrUndo(std::move(undo))) co_return;
  notifyListeners();
}

QCoro::Task<void> StockStore::retryRejectedSale(Json entry) {
  // A retried sale needs the service, so the check comes before any state changes.
  _requireOnline();
  Json* listed = _findEntry(provisionalSales, entry);
  if (!listed || stateOf(*listed) != kNeedsAttention) {
    throw StateError(QStringLiteral("Only definitively rejected sales may be retried."));
  }
  (*listed)["state"] = utf8(kPending);
  // The sale is looked up again instead of reusing `listed`, because the list can change while the
  // save is awaited.
  auto undo = [&] {
    if (Json* again = _findEntry(provisionalSales, entry)) {
      (*again)["state"] = utf8(kNeedsAttention);
    }
  };
  if (!co_await _persistDraftOrUndo(std::move(undo))) co_return;
  notifyListeners();
  // The sync inside refresh uploads the sale now marked pending.
  co_await refresh();
}

QCoro::Task<void> StockStore::resolveRejectedSale(Json entry, QString resolution) {
  _requireOnline();
  Json* listed = _findEntry(provisionalSales, entry);
  const QString text = resolution.trimmed();
  // A blank resolution, such as spaces only, counts as missing after trimming.
  if (!listed || stateOf(*listed) != kNeedsAttention || text.isEmpty()) {
    throw StateError(QStringLiteral(
        "Only a rejected sale with a recorded payment/stock resolution can be cancelled."));
  }
  (*listed)["state"] = utf8(kCancelled);
  (*listed)["resolution"] = utf8(text);
  (*listed)["resolved_at"] = utf8(isoUtc(_now()));
  // The undo removes the resolution fields as well, so a failed save leaves the sale exactly as it
  // was.
  auto undo = [&] {
    if (Json* again = _findEntry(provisionalSales, entry)) {
      (*again)["state"] = utf8(kNeedsAttention);
      again->erase("resolution");
      again->erase("resolved_at");
    }
  };
  if (!co_await _persistDraftOrUndo(std::move(undo))) co_return;
  notifyListeners();
}

}  // namespace qb
