// The cart, checkout, provisional sales, the cart draft and printing.
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "documents/invoice_pdf.h"
#include "rules/money.h"
#include "rules/orders.h"
#include "rules/rule_error.h"
#include "store/stock_store.h"
#include "store/stock_store_internal.h"

namespace qb {

using namespace store_detail;

namespace {

constexpr qint64 kMaxUnits = 1000000000;

// Clamps to the range 0 to kMaxUnits before narrowing to int, so the narrowing never overflows.
// For example, a reservation sum of -3 gives 0 and 5000000000 gives 1000000000.
int clampUnits(qint64 units) { return static_cast<int>(std::clamp<qint64>(units, 0, kMaxUnits)); }

// Every draft reader throws this for any wrongly shaped stored cart, so callers see a single
// message whatever part was malformed.
[[noreturn]] void malformedDraft() {
  throw StateError(QStringLiteral("The saved cart could not be read."));
}

// A payment amount as a real; not-a-number when it is missing or not a number.
double amountOf(const Json& payment) {
  const Json& amount = detail::member(payment, "amount");
  // The not-a-number result carries into the payment sum in _queueOfflineSale, where the isfinite
  // check then refuses the whole payment list.
  return amount.is_number() ? amount.get<double>() : std::nan("");
}

}  // namespace

// Stock.

std::optional<Product> StockStore::_stockProduct(const QString& productId) const {
  // The per-product figures fetched live in _addOneChecked take priority only while the store can
  // write online. Otherwise the synced product list answers.
  if (canWriteOnline()) {
    auto live = availability.find(productId);
    if (live != availability.end()) return live->second;
  }
  for (const Product& product : products) {
    if (product.id == productId) return product;
  }
  return std::nullopt;
}

// Counts the units held by provisional sales queued on this device. It adds the quantity of each
// line whose product_id matches, across every entry not marked cancelled. Entries whose payload
// has no lines array are skipped.
int StockStore::reservedLocally(const QString& productId) const {
  qint64 reserved = 0;
  for (const Json& entry : provisionalSales) {
    if (textOr(entry, "state") == QLatin1String("cancelled")) continue;
    const Json& lines = detail::member(detail::member(entry, "payload"), "lines");
    if (!lines.is_array()) continue;
    for (const Json& line : lines) {
      if (detail::textForm(detail::member(line, "product_id")) != productId) continue;
      reserved += detail::toInt(detail::member(line, "quantity"));
    }
  }
  // Clamping keeps a negative or oversized stored quantity from producing a reservation below zero
  // or beyond int.
  return clampUnits(reserved);
}

// Gives the units a cart may still take: the stock figure less local reservations. For example,
// stockQuantity 10 with 3 units held by a pending provisional sale gives 7. An unknown product, or
// one whose count is pending, gives 0.
int StockStore::availableStock(const Product& product) const {
  const std::optional<Product> stock = _stockProduct(product.id);
  if (!stock || stock->countPending) return 0;
  // Reservations above the stock figure give 0 rather than a negative count.
  return clampUnits(static_cast<qint64>(stock->stockQuantity) - reservedLocally(stock->id));
}

// Cart values.

int StockStore::cartItems() const {
  // Sums quantities, not lines: three units of one product plus one of another give 4.
  int items = 0;
  for (const CartLine& line : cart) items += line.quantity;
  return items;
}

// A cart too large for 64 bits shows the largest figure; the engine refuses it when charged.
std::int64_t StockStore::lineTotalMinor(const CartLine& line) {
  // The selling price is rounded to minor units before the quantity and line discount are applied,
  // so the figure shown is the one the rules engine computes.
  try {
    return rules::lineTotal(rules::roundedMinorUnits(line.product.sellingPrice), line.quantity,
                            line.discountPercent);
  } catch (const rules::RuleError&) {
    return std::numeric_limits<std::int64_t>::max();
  }
}

// Sums the line totals in minor units. A RuleError while adding gives the largest figure, as
// lineTotalMinor does for a single line.
std::int64_t StockStore::cartSubtotalMinor() const {
  std::int64_t subtotal = 0;
  for (const CartLine& line : cart) {
    try {
      subtotal = rules::addAmounts(subtotal, lineTotalMinor(line));
    } catch (const rules::RuleError&) {
      return std::numeric_limits<std::int64_t>::max();
    }
  }
  return subtotal;
}

std::int64_t StockStore::cartTotalMinor() const {
  try {
    // The order discount applies to the summed line totals, not line by line.
    return rules::orderTotal(cartSubtotalMinor(), orderDiscount);
  } catch (const rules::RuleError&) {
    return std::numeric_limits<std::int64_t>::max();
  }
}

// Converts minor units to major ones by dividing by 100, so 12345 becomes 123.45. The overflow
// sentinel converts to a huge figure, not an error.
double StockStore::cartSubtotal() const { return static_cast<double>(cartSubtotalMinor()) / 100; }

double StockStore::cartTotal() const { return static_cast<double>(cartTotalMinor()) / 100; }

bool StockStore::canQueueOfflineSale() const {
  // Every condition must hold: an offline store with its draft loaded, a sync protocol above 1,
  // offline sales permitted, a valid lease, an unlocked store, a recent stock snapshot and no
  // estimate being edited.
  return offline && draftLoaded && user.syncProtocol > 1 && user.offlineSalesAllowed &&
         offline->leaseValid() && !locked && hasRecentStockSnapshot() && !editingEstimate;
}

bool StockStore::canCheckout() const {
  // Refused while any sale or estimate save runs, so the same cart cannot be submitted twice.
  return !savingSale && !savingEstimate && (canWriteOnline() || canQueueOfflineSale());
}

// Changing the cart.

bool StockStore::_addToCartQuietly(const Product& product) {
  // A running save has taken the cart as it stands, so additions are refused until it ends.
  if (savingSale || savingEstimate) return false;
  if (!online) {
    // Offline, the cart grows only while the synced snapshot can still be relied on: a valid
    // lease, an unlocked store and a recent stock snapshot.
    const bool offlineAllowed =
        offline && offline->leaseValid() && !locked && hasRecentStockSnapshot();
    if (!offlineAllowed) return false;
  }
  // The line stores the stock view of the product, not the caller's copy, so the name and price
  // come from synced or live data.
  const std::optional<Product> stock = _stockProduct(product.id);
  if (!stock) return false;
  const int available = availableStock(*stock);
  if (available <= 0) return false;

  // The search runs from the back, so when a product appears on several lines the last one takes
  // the unit.
  auto line = std::find_if(cart.rbegin(), cart.rend(),
                           [&](const CartLine& l) { return l.product.id == stock->id; });
  // A new product starts at quantity 1 with no discount. An existing line grows by one only while
  // below the available stock. For example, with 2 available, a line already at 2 stays at 2.
  if (line == cart.rend()) {
    cart.push_back(CartLine{*stock, 1, 0});
  } else if (line->quantity < available) {
    ++line->quantity;
  }
  // Returns true even when the line was already at its cap. Callers that must know whether a unit
  // went in compare cartItems before and after, as _addOneChecked does.
  return true;
}

void StockStore::addToCart(const Product& product) {
  // Listeners are told only when the quiet add accepted the product.
  if (_addToCartQuietly(product)) notifyListeners();
}

// One addition waiting in addToCartChecked's queue, and what became of it.
struct StockStore::QueuedAdd {
  Product product;
  QPromise<void> done;
  std::exception_ptr failure;
};

// Runs additions one at a time, in call order. The first caller to find the queue idle starts the
// drain, and later callers only wait on their own entry. An addition's failure reaches only the
// caller that asked for it.
QCoro::Task<void> StockStore::addToCartChecked(Product product) {
  auto mine = std::make_shared<QueuedAdd>();
  mine->product = std::move(product);
  mine->done.start();
  QFuture<void> done = mine->done.future();
  _queuedAdds.push_back(mine);
  if (!addingToCart) {
    addingToCart = true;
    // Nobody awaits the queue itself; every caller awaits its own entry.
    _applyQueuedAdds();
  }
  // Resumes once the drain has finished this entry, whether or not it succeeded.
  co_await done;
  if (mine->failure) std::rethrow_exception(mine->failure);
}

// Waits on the last queued entry, then looks again, because entries can be queued while waiting.
// It returns when the queue is empty or the store is gone.
QCoro::Task<void> StockStore::waitForCartAdditions() {
  QPointer<StockStore> self(this);
  while (self && !_queuedAdds.empty()) {
    QFuture<void> last = _queuedAdds.back()->done.future();
    co_await last;
  }
}

// Processes entries front first. Each entry stays in the queue until it is done, so
// waitForCartAdditions still sees it. addingToCart is cleared only once the queue is empty, which
// lets the next addToCartChecked start a new drain.
QCoro::Task<void> StockStore::_applyQueuedAdds() {
  QPointer<StockStore> self(this);
  while (!_queuedAdds.empty()) {
    std::shared_ptr<QueuedAdd> next = _queuedAdds.front();
    try {
      Product product = next->product;
      co_await _addOneChecked(std::move(product));
    } catch (...) {
      next->failure = std::current_exception();
    }
    // When the store was destroyed during the await, only the entry's waiter is released and no
    // member is touched.
    if (!self) {
      next->done.finish();
      co_return;
    }
    // The entry is popped before its waiter is woken, so the resumed caller no longer finds it
    // queued.
    _queuedAdds.pop_front();
    next->done.finish();
  }
  addingToCart = false;
}

// Online with a sync protocol above 1, live availability is fetched before the unit is added. The
// fetch repeats whenever a save started meanwhile, because that save changed the stock.
QCoro::Task<void> StockStore::_addOneChecked(Product product) {
  QPointer<StockStore> self(this);
  // A sale or estimate being saved takes the cart as it stands; this unit goes into the cart
  // it leaves behind, checked after it (the sale changed the stock).
  for (;;) {
    co_await _waitForCartSaves();
    if (!self) co_return;
    // Offline, or with protocol 1, the synced snapshot is used without a live fetch.
    if (!(online && user.syncProtocol > 1)) break;
    QString id = product.id;
    Product live = co_await client->productAvailability(std::move(id));
    if (!self) co_return;
    // The cached figure is what _stockProduct prefers while the store writes online.
    availability[product.id] = live;
    if (!savingSale && !savingEstimate) break;
  }
  // addToCart returns nothing, so a refused or capped addition shows only as an unchanged item
  // count.
  const int before = cartItems();
  addToCart(product);
  if (cartItems() <= before) {
    // Reported as status 409, the same as the other stock refusals.
    throw ApiException(QStringLiteral("No available synced stock, or offline access has expired. "
                                      "Sync before adding this item."),
                       409);
  }
}

// One promise covers both flags. It is created when the first flag turns on and finished when both
// are off, so _waitForCartSaves waits out every overlapping save. Listeners are notified only when
// a flag actually changes.
void StockStore::_setSaving(bool& flag, bool on) {
  if (flag == on) return;
  flag = on;
  if (on) {
    if (!_cartSaved) {
      _cartSaved = std::make_shared<QPromise<void>>();
      _cartSaved->start();
    }
  } else if (!savingSale && !savingEstimate && _cartSaved) {
    std::exchange(_cartSaved, nullptr)->finish();
  }
  // The screens show the busy state without a draft save.
  _emitChanged();
}

QCoro::Task<void> StockStore::_waitForCartSaves() {
  QPointer<StockStore> self(this);
  // Loops because a new save can begin as soon as the previous promise finishes.
  while (self && (savingSale || savingEstimate) && _cartSaved) {
    QFuture<void> saved = _cartSaved->future();
    co_await saved;
  }
}

void StockStore::changeQuantity(std::size_t line, int change) {
  // A change of 1 or more adds exactly one unit through the stock-checked path, whatever its size.
  // Zero or less lowers the quantity and removes the line at 0. For example, quantity 2 with
  // change -5 clamps to 0 and the line is erased.
  if (savingSale || savingEstimate || line >= cart.size()) return;
  if (change >= 1) {
    const Product product = cart[line].product;
    // The result is not checked, and listeners are notified either way.
    _addToCartQuietly(product);
  } else {
    const qint64 quantity = clampUnits(static_cast<qint64>(cart[line].quantity) + change);
    if (quantity == 0) {
      cart.erase(cart.begin() + static_cast<std::ptrdiff_t>(line));
    } else {
      cart[line].quantity = static_cast<int>(quantity);
    }
  }
  notifyListeners();
}

// Adds one unit of this line's product through the checked queue. The unit lands on whichever line
// holds that product when the queue reaches it.
QCoro::Task<void> StockStore::changeQuantityChecked(std::size_t line) {
  if (line >= cart.size()) co_return;
  Product product = cart[line].product;
  co_await addToCartChecked(std::move(product));
}

void StockStore::setLineDiscount(std::size_t line, double percent) {
  if (savingSale || savingEstimate || line >= cart.size()) return;
  // Only the percentage is stored; line totals are recomputed from it on demand.
  cart[line].discountPercent = clampPercent(percent);
  notifyListeners();
}

void StockStore::setOrderDiscount(double percent) {
  // The value is clamped by clampPercent, and totals read it when they are next computed.
  orderDiscount = clampPercent(percent);
  notifyListeners();
}

// Clears every cart field that draftDocument writes, leaving the pending and provisional lists in
// place.
void StockStore::_emptyCart() {
  cart.clear();
  orderDiscount = 0;
  customerName.clear();
  editingEstimate.reset();
}

void StockStore::clearCart() {
  // The notifying form of _emptyCart; checkout uses the quiet one and notifies later.
  _emptyCart();
  notifyListeners();
}

// Checkout.

QCoro::Task<std::optional<SaleRecord>> StockStore::checkoutLive(QString customer, bool creditSale,
                                                                std::optional<QString> dueDate,
                                                                Json payments) {
  // Against the service too: a second sale of the same cart while the first waits for its
  // answer would be recorded twice.
  if (savingSale || savingEstimate) throw ApiException(saleInProgress(), 409);
  // Each resumption below checks this guard before touching members, in case the store was
  // destroyed.
  QPointer<StockStore> self(this);
  if (addingToCart) {
    // The sale takes every unit asked for before it.
    co_await waitForCartAdditions();
    if (!self) co_return std::nullopt;
    // Checked again, because a save may have started while the additions were running.
    if (savingSale || savingEstimate) throw ApiException(saleInProgress(), 409);
  }
  // A store that cannot write (offline, or a changed account locked it) records a provisional
  // sale, or is refused with the offline-sale message.
  if (!canWriteOnline()) {
    co_return co_await _queueOfflineSale(std::move(customer), creditSale, std::move(dueDate),
                                         std::move(payments));
  }
  // The flag is set before the first await of the steps, so a second checkout is refused and new
  // additions wait.
  _setSaving(savingSale, true);
  std::optional<SaleRecord> sale;
  std::exception_ptr failure;
  try {
    sale = co_await _checkoutSteps(std::move(customer), creditSale, std::move(dueDate),
                                   std::move(payments));
  } catch (...) {
    // The failure passes through explainLostSaleAnswer, with the operation named Charge, before it
    // reaches the caller.
    failure = explainLostSaleAnswer(std::current_exception(), QStringLiteral("Charge"));
  }
  // The flag is cleared on failure too, but only while the store still exists.
  if (self) _setSaving(savingSale, false);
  if (failure) std::rethrow_exception(failure);
  co_return sale;
}

// Keeps one operation id per key until it is settled, so a retry after an unanswered request
// carries the same id.
QString StockStore::_saleOperation(const QString& key) {
  auto unsettled = _unsettledSales.find(key);
  if (unsettled != _unsettledSales.end()) return unsettled->second;
  QString id = operationId();
  _unsettledSales[key] = id;
  return id;
}

void StockStore::_settleSaleOperation(const QString& key, const std::exception_ptr& failure) {
  if (failure) {
    // A refusal means nothing was recorded; without an answer (or with one that could not be
    // read) the sale may have been, and the retry must say so with the same id.
    const std::optional<ApiException> refusal = apiFailure(failure);
    // Only statuses 400 to 499 forget the id. For example, 409 erases it, while 503 or a failure
    // without an API status keeps it for the retry.
    if (!refusal || refusal->status() < 400 || refusal->status() >= 500) return;
  }
  _unsettledSales.erase(key);
}

QCoro::Task<std::optional<SaleRecord>> StockStore::_checkoutSteps(QString customer, bool creditSale,
                                                                  std::optional<QString> dueDate,
                                                                  Json payments) {
  // An empty cart gives no sale and sends no request.
  if (cart.empty()) co_return std::nullopt;
  for (const CartLine& line : cart) {
    // Each line is checked again against stock less local reservations, so a stale cart fails
    // before any request.
    if (line.quantity > availableStock(line.product)) {
      throw ApiException(
          QStringLiteral("Stock is unavailable or held by a pending sale on this device."), 409);
    }
  }
  QString name = customerOrWalkIn(customer);

  QPointer<StockStore> self(this);
  const bool local = _isLocalEngine();
  if (local) {
    // The sale empties the saved draft itself, so a delayed save of this cart is not needed;
    // one already running ends first so it cannot land after the sale.
    if (_draftTimer) _draftTimer->stop();
    co_await _settleDraftSaves();
    if (!self) co_return std::nullopt;
  }
  // The local revision before the sale marks where this sale's writes start, for _ownSale.
  const std::optional<std::uint64_t> revisionBefore =
      local ? client->localRevision() : std::nullopt;
  // Compared after the sale to tell whether a draft write started while it ran.
  const std::uint64_t writesBefore = _draftWritesStarted;
  // An estimate being edited that has a backend id is converted rather than checked out. Its key
  // carries the estimate id, so each conversion keeps its own unsettled operation id.
  const bool converting = editingEstimate && editingEstimate->backendId;
  const QString operationKey = converting
                                   ? QStringLiteral("convert:%1").arg(*editingEstimate->backendId)
                                   : QStringLiteral("checkout");
  std::optional<QString> operation;
  // Sales through the local engine carry no operation id.
  if (!local) operation = _saleOperation(operationKey);
  Json answer;
  SaleRecord sale;
  std::exception_ptr failure;
  try {
    if (converting) {
      const int estimateId = *editingEstimate->backendId;
      ConvertEstimateOptions options;
      options.lines = cart;
      options.discount = orderDiscount;
      options.customer = name;
      options.creditSale = creditSale;
      options.dueDate = dueDate;
      options.operationId = operation;
      answer =
          co_await client->convertEstimate(estimateId, std::move(payments), std::move(options));
    } else {
      // The cart and discount are copied, so the request is unaffected by the cart changing during
      // the await.
      std::vector<CartLine> lines = cart;
      const double discount = orderDiscount;
      answer = co_await client->checkout(std::move(lines), std::move(name), std::move(payments),
                                         creditSale, std::move(dueDate), discount, operation);
    }
    sale = SaleRecord::fromJson(answer);
  } catch (...) {
    failure = std::current_exception();
  }
  // The operation is settled even on failure, so the retry rule in _settleSaleOperation applies.
  if (self && operation) _settleSaleOperation(operationKey, failure);
  if (failure) std::rethrow_exception(failure);
  // With the store gone, the sale is returned with no cleanup.
  if (!self) co_return sale;

  // The cart is emptied only after a successful answer, so a refused sale leaves it in place for a
  // retry.
  _emptyCart();
  if (local) {
    // The sale emptied the saved draft in the same write, and an empty saved draft restores
    // to exactly this emptied cart: nothing is left to write, unless a save of this store
    // ran beside the sale and may have landed after it.
    if (_draftWritesStarted == writesBefore && !_draftSaving) {
      // Recording the emptied draft as saved spares a redundant write. When a parallel save may
      // have landed after the sale, resetting it forces the next persist to write.
      _savedDraft = draftDocument();
    } else {
      _savedDraft.reset();
    }
    const std::optional<std::uint64_t> revisionAfter = client->localRevision();
    _ownSale.reset();
    if (revisionBefore && revisionAfter) {
      // Records the revision range, whether the lists were replaced, whether the invoice is
      // unviewed and the sold product ids. Two lines of the same product give one id.
      OwnSale own{*revisionBefore, *revisionAfter, _listsReplaced, !sale.invoiceViewed, {}};
      const Json& items = detail::member(answer, "items");
      if (items.is_array()) {
        for (const Json& item : items) {
          QString id = detail::textForm(detail::member(item, "product_id"));
          if (std::find(own.productIds.begin(), own.productIds.end(), id) == own.productIds.end()) {
            own.productIds.push_back(std::move(id));
          }
        }
      }
      _ownSale = std::move(own);
    }
  }
  bool cleanupFailed = false;
  try {
    // A failed draft write does not undo the sale; it is reported through saveError below.
    co_await persistDraft();
  } catch (...) {
    cleanupFailed = true;
  }
  if (!self) co_return sale;
  if (cleanupFailed) {
    saveError = QStringLiteral(
                    "Sale %1 was completed, but local cart cleanup failed. Do not submit this "
                    "cart again after restarting; check sales history.")
                    .arg(sale.invoiceNumber);
  }

  const bool listed =
      std::any_of(sales.begin(), sales.end(), [&](const SaleRecord& s) { return s.id == sale.id; });
  if (!listed) sales.insert(sales.begin(), sale);
  // The totals follow only with the sale in the list; otherwise the refresh reloads them.
  if (listed && _ownSale) _ownSale.reset();
  notifyListeners();

  // The refresh runs last, after listeners have already seen the sale.
  co_await refresh();
  co_return sale;
}

QCoro::Task<std::optional<SaleRecord>> StockStore::_queueOfflineSale(QString customer,
                                                                     bool creditSale,
                                                                     std::optional<QString> dueDate,
                                                                     Json payments) {
  // Only savingSale is checked here; checkoutLive has already refused while an estimate is being
  // saved.
  if (savingSale) throw ApiException(saleInProgress(), 409);
  if (!canQueueOfflineSale()) {
    throw ApiException(QStringLiteral("Sync inventory and sign in before creating offline sales. "
                                      "Synced estimates require online conversion."),
                       0);
  }
  // The permission check comes first, so an empty cart returns nothing only where offline sales
  // are allowed.
  if (cart.empty()) co_return std::nullopt;

  for (const CartLine& line : cart) {
    // Lines with quantity 0 are refused, as are lines beyond stock less local reservations.
    if (line.quantity < 1 || availableStock(line.product) < line.quantity) {
      throw ApiException(QStringLiteral("Insufficient synced stock for %1.").arg(line.product.name),
                         409);
    }
  }

  // The total the engine charges: lines rounded to the pesewa, then the order discount.
  const double total = cartTotal();
  const QString paymentsMessage = QStringLiteral(
      "Record valid Cash/Mobile Money amounts matching the total, or select credit.");
  double paid = 0;
  // Payments may be null (none) or an array; any other shape is invalid. A missing amount counts
  // as not-a-number, so paid is no longer finite and the check below refuses it.
  bool validPayments = payments.is_array() || payments.is_null();
  if (payments.is_array()) {
    for (const Json& payment : payments) {
      const double amount = amountOf(payment);
      paid += amount;
      const QString method = textOr(payment, "payment_method");
      if (method != QLatin1String("cash") && method != QLatin1String("momo")) validPayments = false;
      if (amount < 0) validPayments = false;
    }
  }
  // Paid may not exceed the total beyond the tolerance, and a non-credit sale must match it within
  // the tolerance. For example, a total of 50.00 with 30.00 cash fails unless credit is selected,
  // leaving a balance of 20.00.
  if (!validPayments || !std::isfinite(paid) || paid - total > kMoneyTolerance ||
      (!creditSale && std::abs(paid - total) > kMoneyTolerance)) {
    throw ApiException(paymentsMessage, 422);
  }

  const double balance = total - paid;
  // Cash handed over above the total is checked now as the service will check it on upload.
  try {
    // The balance goes in as minor units, or 0 when it is within the tolerance.
    rules::cashTender(payments, creditSale,
                      balance > kMoneyTolerance ? rules::roundedMinorUnits(balance) : 0);
  } catch (const rules::RuleError& refusal) {
    throw ApiException(refusal.message(), refusal.status());
  }

  const QString trimmed = customer.trimmed();
  if (balance > kMoneyTolerance) {
    // The due date is compared as text against the date part of the current UTC time, which orders
    // ISO year-month-day strings correctly. A due date of today passes.
    const QString today = isoUtc(_now()).left(10);
    const bool namedCustomer =
        !trimmed.isEmpty() &&
        trimmed.compare(QLatin1String("walk-in customer"), Qt::CaseInsensitive) != 0;
    const bool validDue =
        dueDate && detail::parseIso8601(*dueDate).has_value() && !(*dueDate < today);
    if (!namedCustomer || !validDue) {
      throw ApiException(QStringLiteral("Credit requires a named customer and valid due date."),
                         422);
    }
  }

  // The same id serves as the uploaded operation id and as the entry id that undo searches for.
  const QString id = operationId();
  const QDateTime now = _now();
  Json lines = Json::array();
  for (const CartLine& line : cart) lines.push_back(line.toApiJson());
  Json payload = Json::object();
  payload["operation_id"] = utf8(id);
  payload["customer_name"] = utf8(customerOrWalkIn(customer));
  payload["order_discount_percent"] = orderDiscount;
  payload["lines"] = std::move(lines);
  payload["payments"] = payments.is_null() ? Json::array() : payments;
  payload["credit_sale"] = creditSale;
  if (dueDate) payload["due_date"] = utf8(*dueDate);

  // Built from the first 8 characters of the id. saleEntry later finds the queued entry by this
  // label.
  const QString label = QStringLiteral("LOCAL-SALE-") + id.left(8);
  Json entry = Json::object();
  entry["id"] = utf8(id);
  entry["label"] = utf8(label);
  entry["state"] = "pending";
  entry["created_at"] = utf8(isoUtc(now));
  // Stored as null when stock has never been synced.
  entry["stock_synced_at"] = stockSyncedAt ? Json(utf8(isoUtc(*stockSyncedAt))) : Json();
  entry["total"] = total;
  entry["payload"] = std::move(payload);

  SaleRecord sale;
  sale.invoiceNumber = label;
  sale.customerName = customerOrWalkIn(customer);
  sale.createdAt = now.toLocalTime();
  sale.total = total;
  sale.itemCount = cartItems();
  sale.status = QStringLiteral("Provisional");
  sale.invoiceViewed = false;
  sale.balanceDue = balance;
  if (dueDate) sale.dueDate = detail::parseIsoDate(*dueDate);

  // Kept so undo can put the cart back as it was.
  std::vector<CartLine> keptLines = cart;
  const double keptDiscount = orderDiscount;
  const QString keptCustomer = customerName;
  _setSaving(savingSale, true);
  provisionalSales.push_back(std::move(entry));
  cart.clear();
  orderDiscount = 0;
  customerName.clear();

  // Undo removes the queued entry by its id, restores the cart, discount and customer, and clears
  // the saving flag.
  auto undo = [&] {
    if (Json* queued = _findEntry(provisionalSales, Json{{"id", utf8(id)}})) {
      provisionalSales.erase(provisionalSales.begin() + (queued - provisionalSales.data()));
    }
    cart = std::move(keptLines);
    orderDiscount = keptDiscount;
    customerName = keptCustomer;
    _setSaving(savingSale, false);
  };
  // A false result returns the record at once, leaving the state to the undo handed over.
  if (!co_await _persistDraftOrUndo(std::move(undo))) co_return sale;
  _setSaving(savingSale, false);
  notifyListeners();
  co_return sale;
}

// The cart draft.

Json StockStore::lineSnapshot(const CartLine& line) {
  // The whole product is stored, so a restored line needs no product lookup. Fields from toApiJson
  // overwrite the id set here if they share a key.
  Json product = Json::object();
  product["id"] = utf8(line.product.id);
  const Json fields = line.product.toApiJson();
  for (const auto& [key, value] : fields.items()) product[key] = value;
  Json snapshot = Json::object();
  snapshot["product"] = std::move(product);
  snapshot["quantity"] = line.quantity;
  snapshot["discount"] = line.discountPercent;
  return snapshot;
}

std::vector<CartLine> StockStore::restoreLines(const Json& snapshots) {
  std::vector<CartLine> lines;
  if (snapshots.is_null()) return lines;
  if (!snapshots.is_array()) malformedDraft();
  for (const Json& element : snapshots) {
    if (!element.is_object()) malformedDraft();
    const Json& product = detail::member(element, "product");
    const Json& quantity = detail::member(element, "quantity");
    const Json& discount = detail::member(element, "discount");
    if (!product.is_object() || !quantity.is_number() || !discount.is_number()) malformedDraft();
    const qint64 count = quantity.is_number_float()
                             ? static_cast<qint64>(std::trunc(quantity.get<double>()))
                             : quantity.get<qint64>();
    lines.push_back(CartLine{Product::fromJson(product), clampUnits(count),
                             clampPercent(discount.get<double>())});
  }
  return lines;
}

// restoreLocal and restoreLocalBusinessDraft read this shape back. The pending and provisional
// lists go only into the offline store's draft. The edited estimate is saved as its backend id, or
// null.
Json StockStore::draftDocument() const {
  Json lines = Json::array();
  for (const CartLine& line : cart) lines.push_back(lineSnapshot(line));
  Json draft = Json::object();
  draft["cart"] = std::move(lines);
  draft["discount"] = orderDiscount;
  draft["customer"] = utf8(customerName);
  if (!_isLocalEngine()) {
    draft["pending"] = Json(pendingDrafts);
    draft["provisional_sales"] = Json(provisionalSales);
  }
  draft["editing_estimate"] =
      editingEstimate && editingEstimate->backendId ? Json(*editingEstimate->backendId) : Json();
  return draft;
}

// Waiters of the write that follows the running one.
struct StockStore::DraftRound {
  QPromise<void> done;
  std::exception_ptr failure;
};

QCoro::Task<void> StockStore::persistDraft() {
  const bool local = _isLocalEngine();
  // Nothing is written before the draft is loaded, after disposal, or when there is neither a
  // local engine nor an offline store.
  if (!draftLoaded || disposed || (!local && !offline)) co_return;
  QPointer<StockStore> self(this);
  std::exception_ptr failure;
  try {
    if (local) {
      // This call writes the latest state: a delayed save would only repeat it.
      if (_draftTimer) _draftTimer->stop();
      co_await _writeLocalDraft();
    } else {
      Json draft = draftDocument();
      co_await offline->saveDraft(std::move(draft));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A destroyed store leaves saveError alone, but the failure still reaches the caller.
  if (!self) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (!failure) {
    // Success clears an earlier saveError, and notifies only if there was one.
    if (saveError) {
      saveError.reset();
      _emitChanged();
    }
    co_return;
  }
  saveError =
      local ? QStringLiteral("Local draft save failed. Keep the app open and free disk space.")
            : QStringLiteral(
                  "Local save failed. Keep this app open and free device storage "
                  "before closing.");
  _emitChanged();
  std::rethrow_exception(failure);
}

// Allows at most one write at a time. Callers arriving meanwhile join the next round, which writes
// the state as it stands then. A draft equal to the last one saved is skipped.
QCoro::Task<void> StockStore::_writeLocalDraft() {
  QPointer<StockStore> self(this);
  if (_draftSaving) {
    // One write of the latest state follows the running one, for every caller meanwhile.
    if (!_nextDraftRound) {
      _nextDraftRound = std::make_shared<DraftRound>();
      _nextDraftRound->done.start();
    }
    std::shared_ptr<DraftRound> round = _nextDraftRound;
    QFuture<void> written = round->done.future();
    co_await written;
    if (round->failure) std::rethrow_exception(round->failure);
    co_return;
  }
  Json draft = draftDocument();
  if (_savedDraft && *_savedDraft == draft) co_return;

  _draftSaving = true;
  // _draftIdle lets _settleDraftSaves wait until this whole loop ends, follow-up rounds included.
  _draftIdle = std::make_shared<QPromise<void>>();
  _draftIdle->start();
  std::shared_ptr<QPromise<void>> idle = _draftIdle;
  std::shared_ptr<DraftRound> round;  // the waiters this write serves (none the first time)
  std::exception_ptr mine;
  for (;;) {
    std::exception_ptr failure;
    // Counted per write, so checkout can tell whether a write began during its sale.
    ++_draftWritesStarted;
    try {
      co_await client->localWriteDraft(draft);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) {
      if (round) {
        round->failure = failure;
        round->done.finish();
      }
      idle->finish();
      if (!round && failure) std::rethrow_exception(failure);
      co_return;
    }
    // Only a successful write updates _savedDraft, so a failed state is written again next time.
    if (!failure) _savedDraft = draft;
    if (round) {
      round->failure = failure;
      round->done.finish();
    } else {
      // The first write's error belongs to this caller; the errors of later rounds go to their
      // waiters.
      mine = failure;
    }
    round = std::exchange(_nextDraftRound, nullptr);
    if (!round) break;
    // The follow-up round writes the latest state, which includes changes made during the previous
    // write.
    draft = draftDocument();
    // When there is nothing new to write, the waiters are released without a failure.
    if (disposed || (_savedDraft && *_savedDraft == draft)) {
      round->done.finish();
      break;
    }
  }
  _draftSaving = false;
  _draftIdle.reset();
  idle->finish();
  if (mine) std::rethrow_exception(mine);
}

// Debounces saves: each call restarts the single-shot timer, so a burst of changes writes once,
// _draftSaveDelay after the last one. When nothing differs from the saved draft and no write runs,
// a pending timer is cancelled instead.
void StockStore::_scheduleDraftSave() {
  if (disposed || !draftLoaded) return;
  if (!_draftSaving && _savedDraft && *_savedDraft == draftDocument()) {
    if (_draftTimer) _draftTimer->stop();
    return;
  }
  if (!_draftTimer) {
    _draftTimer = std::make_unique<QTimer>();
    _draftTimer->setSingleShot(true);
    _draftTimer->setInterval(_draftSaveDelay);
    // The store is the connection's context, so the timer's slot does not run after the store is
    // destroyed.
    connect(_draftTimer.get(), &QTimer::timeout, this, [this] {
      auto save = [](QPointer<StockStore> store) -> QCoro::Task<void> {
        try {
          co_await store->persistDraft();
        } catch (...) {
          // persistDraft has recorded saveError and notified.
        }
      };
      // The save task is started and not awaited; its errors end in saveError.
      save(QPointer<StockStore>(this));
    });
  }
  _draftTimer->start();
}

QCoro::Task<void> StockStore::_settleDraftSaves() {
  QPointer<StockStore> self(this);
  // Loops because a new write can begin as soon as one ends.
  while (self && _draftIdle) {
    QFuture<void> idle = _draftIdle->future();
    co_await idle;
  }
}

void StockStore::_flushDraftNow() {
  // Starts a write without waiting for it and marks the draft saved at once. Errors reach only the
  // debug output.
  if (!_isLocalEngine() || !draftLoaded || disposed) return;
  if (_draftTimer) _draftTimer->stop();
  Json draft = draftDocument();
  if (!_draftSaving && _savedDraft && *_savedDraft == draft) return;
  // The write job is queued before this returns, so it runs before the business closes,
  // even though nobody is left to wait for it.
  auto write = [](ApiClient* client, Json draft) -> QCoro::Task<void> {
    try {
      co_await client->localWriteDraft(std::move(draft));
    } catch (const std::exception& error) {
      qDebug().noquote()
          << QStringLiteral("The last cart draft was not saved: %1").arg(errorText(error));
    }
  };
  ++_draftWritesStarted;
  write(client, draft);
  // Marked saved before the write finishes, so later comparisons treat this state as already
  // written.
  _savedDraft = std::move(draft);
}

QCoro::Task<bool> StockStore::restoreLocal() {
  // Returns false without an offline store.
  if (!offline) co_return false;
  QPointer<StockStore> self(this);
  const bool usable = co_await offline->restore();
  if (!self) co_return usable;

  const Json& draft = offline->draft();
  // Every shape check runs before any member changes, so a malformed draft leaves the state as it
  // was.
  std::vector<CartLine> lines = restoreLines(detail::member(draft, "cart"));
  const Json& pending = detail::member(draft, "pending");
  const Json& provisional = detail::member(draft, "provisional_sales");
  if ((detail::present(pending) && !pending.is_array()) ||
      (detail::present(provisional) && !provisional.is_array())) {
    malformedDraft();
  }

  // The restored lines, discount, customer and lists are merged into the current state: lines and
  // lists are appended, and the discount and customer are replaced.
  cart.insert(cart.end(), lines.begin(), lines.end());
  orderDiscount = clampPercent(detail::toDouble(detail::member(draft, "discount")));
  customerName = textOr(draft, "customer");
  if (pending.is_array()) pendingDrafts.insert(pendingDrafts.end(), pending.begin(), pending.end());
  if (provisional.is_array()) {
    provisionalSales.insert(provisionalSales.end(), provisional.begin(), provisional.end());
  }
  draftLoaded = true;

  // The stock snapshot is read only when the restore reported it usable.
  if (usable) _readSnapshot();

  const Json& editing = detail::member(draft, "editing_estimate");
  // An estimate no longer listed is rebuilt from the draft's cart so its conversion can continue.
  // Id 42 gives the number EST-42.
  if (editing.is_number_integer()) {
    const int id = editing.get<int>();
    auto listed = std::find_if(estimates.begin(), estimates.end(),
                               [id](const Estimate& e) { return e.backendId == id; });
    if (listed != estimates.end()) {
      editingEstimate = *listed;
    } else {
      editingEstimate = Estimate{.number = QStringLiteral("EST-%1").arg(id),
                                 .customerName = customerName,
                                 .backendId = id,
                                 .createdAt = _now().toLocalTime(),
                                 .lines = lines,
                                 .total = cartTotal(),
                                 .orderDiscount = orderDiscount};
    }
  }

  // The store ends in the offline state; the draft was read from the offline store.
  online = false;
  notifyListeners();
  co_return usable;
}

// The local-engine counterpart. It has no pending or provisional lists, and an edited estimate
// that is no longer listed is dropped rather than rebuilt.
QCoro::Task<void> StockStore::restoreLocalBusinessDraft() {
  if (!_isLocalEngine()) co_return;
  QPointer<StockStore> self(this);
  Json draft = co_await client->localReadDraft();
  if (!self) co_return;
  std::vector<CartLine> lines = restoreLines(detail::member(draft, "cart"));
  cart.insert(cart.end(), lines.begin(), lines.end());
  orderDiscount = clampPercent(detail::toDouble(detail::member(draft, "discount")));
  customerName = textOr(draft, "customer");
  editingEstimate.reset();
  const Json& editing = detail::member(draft, "editing_estimate");
  if (editing.is_number_integer()) {
    const int id = editing.get<int>();
    auto listed = std::find_if(estimates.begin(), estimates.end(),
                               [id](const Estimate& e) { return e.backendId == id; });
    if (listed != estimates.end()) editingEstimate = *listed;
  }
  draftLoaded = true;
  // The saved draft restores to exactly this state, so writing this state would change
  // nothing a later start reads back.
  _savedDraft = draftDocument();
  notifyListeners();
}

// Printing.

QCoro::Task<bool> StockStore::printDocument(std::shared_ptr<QTextDocument> document,
                                            QString title) {
  // Returns false without a document or a print service.
  if (!document || !_printService) co_return false;
  // The local copy keeps the service alive across the await even if the member is replaced.
  auto service = _printService;
  co_return co_await service->print(std::move(document), std::move(title));
}

QString StockStore::companyName() const {
  const Json& stored = detail::member(settings, "company_name");
  const QString named = detail::present(stored) ? detail::textForm(stored).trimmed() : QString();
  // A stored company name is trimmed, and a missing or blank one falls back to the business name.
  return named.isEmpty() ? user.businessName : named;
}

QCoro::Task<bool> StockStore::printSale(SaleRecord sale, ReceiptHeader header, QString cashier) {
  // A sale the service has not numbered yet (a provisional one) has no receipt.
  if (!sale.pdfUrl || !_printService) co_return false;
  QPointer<StockStore> self(this);
  // The receipt is drawn here from the stored sale, by the same code the service and the
  // local engine write their PDFs with.
  Json entry = co_await client->sale(sale.id);
  if (!self) co_return false;
  std::shared_ptr<QTextDocument> document =
      invoiceDocument(receiptContent(entry, true, companyName(), header, cashier));
  QString title = sale.invoiceNumber;
  const bool printed = co_await printDocument(std::move(document), std::move(title));
  // Only a receipt that printed on a live store is marked.
  if (!self || !printed) co_return printed;
  co_await markReceiptPrinted(std::move(sale));
  co_return true;
}

QCoro::Task<Json> StockStore::saleEntry(SaleRecord sale) {
  // A provisional sale is matched by its label to its queued entry and rebuilt locally. A label
  // not found gives a 404.
  if (sale.status == QLatin1String("Provisional")) {
    for (const Json& queued : provisionalSales) {
      if (textOr(queued, "label") == sale.invoiceNumber) co_return _provisionalReceiptEntry(queued);
    }
    throw ApiException(QStringLiteral("Record not found."), 404);
  }
  co_return co_await client->sale(sale.id);
}

// Rebuilds a receipt entry from a queued sale's payload, using the stored sale's field names. Any
// unreadable number degrades to 0, so a receipt can always be built.
Json StockStore::_provisionalReceiptEntry(const Json& queued) const {
  const Json& payload = detail::member(queued, "payload");
  // Missing values, and values that rules::number refuses, count as 0.
  const auto number = [](const Json& value) {
    try {
      return detail::present(value) ? rules::number(value) : 0.0;
    } catch (const std::exception&) {
      return 0.0;
    }
  };
  const auto major = [](std::int64_t minor) { return static_cast<double>(minor) / 100; };
  Json items = Json::array();
  std::int64_t linesSum = 0;
  const Json& lines = detail::member(payload, "lines");
  if (lines.is_array()) {
    for (const Json& line : lines) {
      const QString productId = detail::textForm(detail::member(line, "product_id"));
      const std::optional<Product> product = _stockProduct(productId);
      const qint64 quantity = detail::toInt(detail::member(line, "quantity"));
      const double discount = number(detail::member(line, "discount_percent"));
      // The price the engine will check the sale against is the one the cart showed.
      const std::int64_t price =
          rules::roundedMinorUnits(number(detail::member(line, "expected_unit_price")));
      std::int64_t total = 0;
      try {
        // A discount outside the percent range counts as 0. A line whose total cannot be computed
        // shows 0 and is left out of the sum.
        total = rules::lineTotal(price, quantity, rules::isPercent(discount) ? discount : 0);
        linesSum = rules::addAmounts(linesSum, total);
      } catch (const std::exception&) {
      }
      Json item = Json::object();
      item["product_id"] = detail::member(line, "product_id");
      // The current stock name is used, or the product id when the product is no longer known.
      item["product_name"] = utf8(product ? product->name : productId);
      item["quantity"] = quantity;
      item["unit_price"] = major(price);
      item["discount_percent"] = discount;
      item["line_total"] = major(total);
      items.push_back(std::move(item));
    }
  }
  const double orderDiscount = number(detail::member(payload, "order_discount_percent"));
  std::int64_t total = linesSum;
  try {
    // If the order total cannot be computed, the sum of the lines is kept.
    total = rules::orderTotal(linesSum, rules::isPercent(orderDiscount) ? orderDiscount : 0);
  } catch (const std::exception&) {
  }
  const Json& given = detail::member(payload, "payments");
  const Json payments = given.is_array() ? rules::storedPayments(given) : Json::array();
  std::int64_t paid = 0;
  for (const Json& payment : payments) {
    try {
      paid = rules::addAmounts(paid,
                               rules::roundedMinorUnits(number(detail::member(payment, "amount"))));
    } catch (const std::exception&) {
    }
  }
  // The balance never goes below zero: a total of 5000 minor units with 6000 paid gives 0.
  const std::int64_t balance = std::max<std::int64_t>(0, total - paid);
  // Only a literal JSON true counts as a credit sale.
  const bool creditSale = detail::member(payload, "credit_sale") == Json(true);

  Json entry = Json::object();
  entry["id"] = detail::member(queued, "id");
  entry["invoice_number"] = detail::member(queued, "label");
  entry["status"] = "provisional";
  entry["customer_name"] = detail::member(payload, "customer_name");
  entry["created_at"] = detail::member(queued, "created_at");
  entry["items"] = std::move(items);
  entry["order_discount_percent"] = orderDiscount;
  entry["total"] = major(total);
  entry["payments"] = payments;
  entry["amount_paid"] = major(paid);
  entry["balance_due"] = major(balance);
  try {
    if (const std::optional<rules::CashTender> cash =
            given.is_array() ? rules::cashTender(given, creditSale, balance) : std::nullopt) {
      entry["cash_tendered"] = major(cash->tendered);
      entry["change_given"] = major(cash->change);
    }
  } catch (const std::exception&) {
    // Checked when the sale was queued; a receipt prints without it rather than not at all.
  }
  if (detail::present(detail::member(payload, "due_date"))) {
    entry["due_date"] = detail::member(payload, "due_date");
  }
  return entry;
}

QCoro::Task<void> StockStore::markReceiptPrinted(SaleRecord sale) {
  // Provisional sales and id 0 are never marked. Each matching record is marked in both lists, the
  // unread count drops once, and only then is the service told.
  if (sale.status == QLatin1String("Provisional") || sale.id == 0) co_return;
  bool wasViewed = sale.invoiceViewed;
  for (SaleRecord& listed : sales) {
    if (listed.id != sale.id || listed.invoiceNumber != sale.invoiceNumber) continue;
    // The listed copy decides, because the caller's record may be stale.
    wasViewed = listed.invoiceViewed;
    listed.invoiceViewed = true;
  }
  auto older = olderSales.find(sale.id);
  if (older != olderSales.end()) older->second.invoiceViewed = true;
  if (wasViewed) co_return;
  // The unread count is held at zero or above.
  unreadTotal = std::max(0, unreadTotal - 1);
  notifyListeners();
  // Only a receipt that was really printed counts as viewed. The paper is out already, so
  // a failed mark is left for the debug output; the next refresh shows the source's view.
  try {
    co_await client->markInvoiceViewed(sale.id);
  } catch (const std::exception& error) {
    qDebug().noquote() << "Marking" << sale.invoiceNumber << "viewed failed:" << error.what();
  }
}

// Returns the first entry whose id member equals the given one as a JSON value, or null when none
// matches. The pointer is valid only until the list changes.
Json* StockStore::_findEntry(std::vector<Json>& list, const Json& entry) {
  const Json& id = detail::member(entry, "id");
  for (Json& candidate : list) {
    if (detail::member(candidate, "id") == id) return &candidate;
  }
  return nullptr;
}

}  // namespace qb
