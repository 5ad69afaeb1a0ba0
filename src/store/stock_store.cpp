// State, loading and refreshing, filters, derived values, notification and live sync.
#include "store/stock_store.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <limits>
#include <typeinfo>
#include <utility>

#include "models/display_text.h"
#include "models/json_reader.h"
#include "platform/checked_math.h"
#include "platform/memory_release.h"
#include "platform/off_thread.h"
#include "rules/money.h"
#include "store/stock_store_internal.h"

namespace qb {

using namespace store_detail;

namespace {

// The message of the status-0 ApiException that _requireOnline raises when canWriteOnline is
// false; the draft is kept on the device in that case.
const QString kOnlineRequired = QStringLiteral(
    "Internet and a valid sign-in are required to complete this action. Your draft is kept on "
    "this device.");
// Shown in syncError when a refresh fails with something other than an ApiException; an
// ApiException's own message is shown instead.
const QString kUnableToSync = QStringLiteral("Unable to sync. Local work is retained.");

// Twelve hours in milliseconds (12 × 60 × 60 × 1000 = 43,200,000): the oldest a workspace snapshot
// may be and still count as recent.
constexpr qint64 kRecentSnapshotMs = 12LL * 60 * 60 * 1000;

}  // namespace

std::unique_ptr<StockStore> StockStore::remote(ApiClient* client, AppUser user,
                                               OfflineWorkspace* offline,
                                               StockStoreOptions options) {
  return std::make_unique<StockStore>(client, std::move(user), offline, std::move(options));
}

// A clock left empty in the options falls back to the system clock, so tests can fix the time
// while a real store reads the system's.
StockStore::StockStore(ApiClient* client, AppUser user, OfflineWorkspace* offline,
                       StockStoreOptions options)
    : client(client),
      user(std::move(user)),
      offline(offline),
      _liveSyncInterval(options.liveSyncInterval),
      _draftSaveDelay(options.draftSaveDelay),
      _clock(options.clock ? std::move(options.clock) : systemClock()),
      _printService(std::move(options.printService)) {}

StockStore::~StockStore() = default;

void StockStore::dispose() {
  // Sign-out and closing must not lose a cart tap whose delayed save has not run yet.
  _flushDraftNow();
  // The flush above has already queued the latest draft, so the pending delayed save is not
  // needed.
  if (_draftTimer) _draftTimer->stop();
  // From here notifyListeners returns at once, and _stale reports every refresh or sync as stale.
  disposed = true;
  // stopLiveSync also bumps syncGeneration, so a refresh that is waiting when dispose runs drops
  // its results when it resumes.
  stopLiveSync();
  // Drops every connection to changed, so no screen is called back by this store afterwards.
  disconnect(this, &StockStore::changed, nullptr, nullptr);
}

// Uses the client's dynamic type: any subclass of ApiClient counts as the local engine, a plain
// ApiClient as the service, and a null client as not local.
bool StockStore::_isLocalEngine() const { return client && typeid(*client) != typeid(ApiClient); }

// Work takes syncGeneration when it starts; stopLiveSync increments it, so anything begun before
// the stop sees itself stale afterwards, and disposal makes all work stale.
bool StockStore::_stale(int generation) const { return disposed || syncGeneration != generation; }

QDateTime StockStore::_now() const { return _clock->nowUtc(); }

void StockStore::_requireOnline() const {
  if (!canWriteOnline()) throw ApiException(kOnlineRequired, 0);
}

// Loading.

void StockStore::_readEstimateRows(const Json& rows) {
  // Estimate lines copy the products passed in, so this must run after `products` holds the
  // catalogue the estimates should show, as in _readSnapshot.
  estimates = estimatesFromRows(rows, products);
}

// Static so _buildLoaded can run it away from the window's thread, against the incoming catalogue
// rather than the store's fields.
std::vector<Estimate> StockStore::estimatesFromRows(const Json& rows,
                                                    const std::vector<Product>& products) {
  std::vector<Estimate> estimates;
  // Rows that are not an array, such as null or an object, give no estimates instead of failing.
  if (!rows.is_array()) return estimates;
  for (const Json& row : rows) {
    // Compared in lower case, so "Open" and "OPEN" pass; any other status, or none, is skipped.
    if (detail::textForm(detail::member(row, "status")).toLower() != QLatin1String("open")) {
      continue;
    }
    Estimate estimate;
    const Json& lines = detail::member(row, "lines");
    if (lines.is_array()) {
      for (const Json& line : lines) {
        const QString productId = detail::textForm(detail::member(line, "product_id"));
        const Product* match = nullptr;
        for (const Product& product : products) {
          if (product.id == productId) match = &product;  // the last one wins
        }
        // A line whose product is not in the catalogue is left out of the estimate; the estimate's
        // stored total is still read below.
        if (!match) continue;
        const auto quantity =
            detail::parseDecimalInteger(detail::textForm(detail::member(line, "quantity")));
        // A quantity that is missing, unreadable or outside int range becomes 1: "3" gives 3, an
        // empty text gives 1.
        const int count = quantity && *quantity >= std::numeric_limits<int>::min() &&
                                  *quantity <= std::numeric_limits<int>::max()
                              ? static_cast<int>(*quantity)
                              : 1;
        estimate.lines.push_back(
            CartLine{*match, count, detail::toDouble(detail::member(line, "discount_percent"))});
      }
    }
    estimate.number = detail::textForm(detail::member(row, "estimate_number"));
    // backendId keeps its default when the id is missing or does not fit an int.
    const auto id = detail::parseDecimalInteger(detail::textForm(detail::member(row, "id")));
    if (id && *id >= std::numeric_limits<int>::min() && *id <= std::numeric_limits<int>::max()) {
      estimate.backendId = static_cast<int>(*id);
    }
    estimate.customerName = plainName(detail::textForm(detail::member(row, "customer_name")));
    estimate.createdAt = detail::readUtcStamp(detail::member(row, "created_at"));
    estimate.total = detail::toDouble(detail::member(row, "total"));
    estimate.orderDiscount = detail::toDouble(detail::member(row, "order_discount_percent"));
    const Json& pdf = detail::member(row, "pdf_url");
    // pdfUrl is set only when the member is present.
    if (detail::present(pdf)) estimate.pdfUrl = detail::textForm(pdf);
    estimates.push_back(std::move(estimate));
  }
  return estimates;
}

struct StockStore::Loaded {
  std::vector<Product> products;
  std::vector<SaleRecord> sales;
  int salesTotal = 0;
  int unreadTotal = 0;
  std::vector<Estimate> estimates;
};

QCoro::Task<std::shared_ptr<StockStore::Loaded>> StockStore::_buildLoaded(
    std::vector<Product> catalogue, SalesResponse page, Json estimateRows) {
  // A year of sales is tens of thousands of records: they are built, and the answer they
  // come from is released, away from the window's thread.
  auto build = [catalogue = std::move(catalogue), page = std::move(page),
                estimateRows = std::move(estimateRows)]() mutable {
    auto loaded = std::make_shared<Loaded>();
    loaded->sales.reserve(page.sales.size());
    for (const Json& row : page.sales) loaded->sales.push_back(SaleRecord::fromJson(row));
    loaded->salesTotal = page.total;
    loaded->unreadTotal = page.unreadTotal;
    loaded->estimates = estimatesFromRows(estimateRows, catalogue);
    loaded->products = std::move(catalogue);
    // Swapping with a temporary frees the rows' storage here on the worker, not later when the
    // lambda is destroyed.
    SalesResponse().sales.swap(page.sales);
    // The estimate rows are released the same way; they were already read into loaded->estimates.
    estimateRows = Json();
    return loaded;
  };
  co_return co_await offThread(std::move(build));
}

void StockStore::_takeLoaded(Loaded& loaded) {
  // The outgoing lists change owner by swap, without a copy, before the new ones are moved in.
  auto old = std::make_shared<Loaded>();
  old->products.swap(products);
  old->sales.swap(sales);
  old->estimates.swap(estimates);
  products = std::move(loaded.products);
  sales = std::move(loaded.sales);
  salesTotal = loaded.salesTotal;
  unreadTotal = loaded.unreadTotal;
  estimates = std::move(loaded.estimates);
  // _refreshSteps compares this count with OwnSale::listsReplaced to tell whether the lists were
  // replaced after the store's own sale was recorded.
  ++_listsReplaced;
  // Freeing the replaced lists takes as long as building them: not on the window's thread.
  // The memory they and the answer they were built from held goes back to the system, so
  // a refresh does not leave the process larger each time.
  QThreadPool::globalInstance()->start([old]() mutable {
    old.reset();
    releaseFreedMemory();
  });
}

void StockStore::_readSnapshot() {
  // Live availability answers from before the snapshot are dropped.
  availability.clear();

  products.clear();
  for (const Json& row : offline->rows(QStringLiteral("products"))) {
    products.push_back(Product::fromJson(row));
  }
  // A stable sort keeps the workspace's order among products with the same name.
  std::stable_sort(products.begin(), products.end(),
                   [](const Product& a, const Product& b) { return a.name < b.name; });

  sales.clear();
  std::set<int> listed;
  for (const Json& row : offline->rows(QStringLiteral("sales"))) {
    sales.push_back(SaleRecord::fromJson(row));
    listed.insert(sales.back().id);
  }
  // Pages fetched by loadOlderSales survive a re-read of the snapshot; a sale the snapshot also
  // lists keeps the snapshot's version.
  for (const auto& [id, sale] : olderSales) {
    if (!listed.count(id)) sales.push_back(sale);
  }
  // Highest id first; the stable sort keeps the order of any equal ids.
  std::stable_sort(sales.begin(), sales.end(),
                   [](const SaleRecord& a, const SaleRecord& b) { return a.id > b.id; });

  const Json& snapshot = offline->snapshot();
  salesTotal = detail::toInt32(detail::member(snapshot, "total"));
  unreadTotal = detail::toInt32(detail::member(snapshot, "unread_total"));

  // Gathered into one array because estimatesFromRows reads a JSON array.
  Json estimateRows = Json::array();
  for (Json& row : offline->rows(QStringLiteral("estimates"))) {
    estimateRows.push_back(std::move(row));
  }
  _readEstimateRows(estimateRows);

  settings = Json::object();
  for (const Json& row : offline->rows(QStringLiteral("settings"))) {
    const std::string key = utf8(detail::textForm(detail::member(row, "id")));
    const std::string text = utf8(detail::textForm(detail::member(row, "setting_value")));
    // A value that is not JSON text is kept as the text itself rather than failing every
    // later sync over one malformed setting.
    try {
      settings[key] = readUntrustedJson(text);
    } catch (const JsonReadError&) {
      settings[key] = Json(text);
    }
  }

  const Json& syncedAt = detail::member(snapshot, "synced_at");
  // Without synced_at stockSyncedAt is empty, so hasRecentStockSnapshot answers false.
  stockSyncedAt =
      detail::present(syncedAt) ? detail::parseIso8601(detail::textForm(syncedAt)) : std::nullopt;
}

QCoro::Task<void> StockStore::load() {
  // With a workspace, loading is a workspace sync under the current generation; otherwise the
  // lists come straight from the client.
  if (offline) {
    const int generation = syncGeneration;
    co_await _syncWorkspace(generation);
  } else {
    const bool admin = isAdmin();
    // The revision is read before the fetches: if a commit lands while they run, the stored
    // revision is older than the data, so the next refresh reads again instead of skipping.
    const std::optional<std::uint64_t> revision = client->localRevision();
    // The requests are started before any of them is awaited, so they run together.
    auto productsTask = client->products();
    auto salesTask = client->sales();
    auto estimatesTask = client->estimates();
    auto settingsTask = client->settings();
    std::optional<QCoro::Task<Json>> usersTask;
    // Only an administrator's load asks for the team.
    if (admin) usersTask.emplace(client->users());

    std::vector<Product> catalogue = co_await productsTask;
    SalesResponse page = co_await salesTask;
    Json estimateRows = co_await estimatesTask;
    Json settingsMap = co_await settingsTask;
    std::optional<Json> users;
    if (usersTask) users = co_await *usersTask;

    // The store may be destroyed during the build; the QPointer is then null and the results are
    // dropped.
    QPointer<StockStore> self(this);
    std::shared_ptr<Loaded> loaded =
        co_await _buildLoaded(std::move(catalogue), std::move(page), std::move(estimateRows));
    if (!self) co_return;
    _takeLoaded(*loaded);
    _loadedRevision = revision;
    settings = std::move(settingsMap);
    // An answer that is not an array leaves the team as it was.
    if (users && users->is_array()) team.assign(users->begin(), users->end());
  }
  notifyListeners();
}

QCoro::Task<void> StockStore::refresh() {
  // A refresh asked for while one runs, while archiving or after dispose returns at once without
  // waiting; callers that must wait use refreshDone.
  if (refreshing || archiving || disposed) co_return;
  QPointer<StockStore> self(this);
  const int generation = syncGeneration;
  refreshing = true;
  syncing = true;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  _refreshPromise = promise;
  refreshDone = promise->future();

  std::exception_ptr failure;
  try {
    co_await _refreshSteps(generation);
  } catch (...) {
    failure = std::current_exception();
  }
  std::exception_ptr handlingFailure;
  // The failure is recorded only while this refresh still belongs to the current generation. It is
  // never rethrown; a failure while recording it is.
  if (failure && self && !_stale(generation)) {
    try {
      co_await _recordRefreshFailure(failure);
    } catch (...) {
      handlingFailure = std::current_exception();
    }
  }

  // Finished on every path, so whoever waits on refreshDone is released even when the store is
  // gone.
  promise->finish();
  if (self) {
    // A later refresh may have installed its own promise meanwhile; only this refresh's own fields
    // are cleared.
    if (_refreshPromise == promise) {
      _refreshPromise.reset();
      refreshDone.reset();
    }
    // After stopLiveSync the generation has moved and the flags were reset there, so they are left
    // to whatever has run since.
    if (syncGeneration == generation) {
      refreshing = false;
      syncing = false;
      // The sync strip greys its button while syncing and must see the end; a local
      // business has no strip, and its 20-second refresh stays free when nothing changed.
      if (offline && !disposed) notifyListeners();
    }
  }
  if (handlingFailure) std::rethrow_exception(handlingFailure);
}

QCoro::Task<void> StockStore::_refreshSteps(int generation) {
  QPointer<StockStore> self(this);
  if (offline) {
    co_await _syncWorkspace(generation);
    if (!self || _stale(generation)) co_return;
    notifyListeners();
    co_return;
  }

  if (_isLocalEngine()) {
    // The local engine's user is read again on each refresh; a different id or business raises
    // 401, which _recordRefreshFailure turns into a lock.
    AppUser fresh = co_await client->me();
    if (!self || _stale(generation)) co_return;
    if (fresh.id != user.id || fresh.businessId != user.businessId) {
      throw ApiException(QStringLiteral("Account changed. Sign in again."), 401);
    }
    user = std::move(fresh);
  }

  // Nothing was committed since the lists were loaded: there is nothing new to show.
  const std::optional<std::uint64_t> revision = client->localRevision();
  // Equal revisions, for example 7 and 7, skip every fetch; an empty revision never takes this
  // path, so a client without revisions always reads again.
  if (revision && revision == _loadedRevision) {
    // With nothing new to show, the only change may be coming back online after a failed refresh.
    if (!online) {
      online = true;
      notifyListeners();
    }
    co_return;
  }

  // After this store's own sale, when nothing else was committed, only what the sale
  // changed is read: not the whole history again.
  std::optional<OwnSale> own = std::exchange(_ownSale, std::nullopt);
  // The sale is one commit: a revision further on means another commit came in between.
  if (own && revision && _loadedRevision && own->before == *_loadedRevision &&
      own->after == own->before + 1 && own->after == *revision &&
      own->listsReplaced == _listsReplaced) {
    const bool done = co_await _refreshAfterOwnSale(generation, std::move(*own));
    // False from the shortcut falls through to the full read below.
    if (done || !self || _stale(generation)) co_return;
  }

  auto productsTask = client->products();
  auto salesTask = client->sales();
  auto estimatesTask = client->estimates();
  std::vector<Product> catalogue = co_await productsTask;
  SalesResponse page = co_await salesTask;
  Json estimateRows = co_await estimatesTask;
  // Checked between the reads and the build, so a stopped or disposed store does not build lists
  // it will drop.
  if (!self || _stale(generation)) co_return;
  std::shared_ptr<Loaded> loaded =
      co_await _buildLoaded(std::move(catalogue), std::move(page), std::move(estimateRows));
  if (!self || _stale(generation)) co_return;

  _takeLoaded(*loaded);
  _loadedRevision = revision;
  online = true;
  notifyListeners();
}

QCoro::Task<bool> StockStore::_refreshAfterOwnSale(int generation, OwnSale own) {
  QPointer<StockStore> self(this);
  std::vector<QCoro::Task<Product>> fetches;
  fetches.reserve(own.productIds.size());
  // One availability request per sold product, started together with the estimates request.
  for (const QString& id : own.productIds) fetches.push_back(client->productAvailability(id));
  auto estimatesTask = client->estimates();
  std::vector<Product> sold;
  sold.reserve(fetches.size());
  for (auto& fetch : fetches) {
    Product product = co_await fetch;
    sold.push_back(std::move(product));
  }
  Json estimateRows = co_await estimatesTask;
  if (!self || _stale(generation)) co_return true;
  // Something else was committed while reading: the reads may show more than the sale.
  if (client->localRevision() != own.after) co_return false;

  std::vector<std::size_t> at;
  at.reserve(sold.size());
  for (const Product& product : sold) {
    auto listed = std::find_if(products.begin(), products.end(),
                               [&](const Product& p) { return p.id == product.id; });
    // Positions are gathered before anything is replaced, so a sold product missing from the list
    // leaves the catalogue untouched and the full read runs instead.
    if (listed == products.end()) co_return false;
    at.push_back(static_cast<std::size_t>(listed - products.begin()));
  }
  // Only the sold products are replaced in place; the list's order stays as it was.
  for (std::size_t i = 0; i < sold.size(); ++i) products[at[i]] = std::move(sold[i]);
  _readEstimateRows(estimateRows);
  // The totals advance by the one sale instead of being read again.
  ++salesTotal;
  if (own.unread) ++unreadTotal;
  _loadedRevision = own.after;
  online = true;
  notifyListeners();
  co_return true;
}

QCoro::Task<void> StockStore::_recordRefreshFailure(std::exception_ptr failure) {
  QPointer<StockStore> self(this);
  const std::optional<ApiException> api = apiFailure(failure);
  syncError = api ? api->message() : kUnableToSync;
  // 401 or 403 means the sign-in is no longer accepted; the workspace is locked as well.
  if (api && (api->status() == 401 || api->status() == 403)) {
    locked = true;
    if (offline) {
      co_await offline->lock();
      if (!self) co_return;
    }
  }
  // An expired lease locks the store even without an authorization error.
  if (offline && !offline->leaseValid()) locked = true;
  // No answer at all: the connection is gone, so the till sells from its cache (provisional
  // sales) until the next sync gets through, instead of refusing every tap and checkout.
  if (offline && api && api->status() == 0) online = false;
  notifyListeners();
}

void StockStore::_refreshInBackground() {
  QPointer<StockStore> self(this);
  // The pointer is a parameter, not a capture, because a coroutine lambda's captures dangle once
  // this function returns, while parameters are copied into the coroutine frame.
  auto run = [](QPointer<StockStore> store) -> QCoro::Task<void> {
    try {
      co_await store->refresh();
    } catch (const std::exception& error) {
      qDebug().noquote() << QStringLiteral("Background refresh failed: %1").arg(errorText(error));
    } catch (...) {
      qDebug().noquote() << QStringLiteral("Background refresh failed.");
    }
  };
  // The task is not awaited: it runs until its first wait now and resumes on its own.
  if (self) run(self);
}

QCoro::Task<void> StockStore::loadTeam() {
  // Other users return quietly; an administrator who cannot write online gets the online-required
  // error.
  if (!isAdmin()) co_return;
  _requireOnline();
  QPointer<StockStore> self(this);
  Json users = co_await client->users();
  if (!self) co_return;
  team.clear();
  // An answer that is not an array leaves the team empty.
  if (users.is_array()) team.assign(users.begin(), users.end());
  notifyListeners();
}

QCoro::Task<void> StockStore::loadOlderSales() {
  // With nothing listed there is no oldest id to page back from.
  if (sales.empty()) co_return;
  _requireOnline();
  int oldest = sales.front().id;
  // The minimum over every sale, not the first one, because appended pages leave the list out of
  // order.
  for (const SaleRecord& sale : sales) oldest = std::min(oldest, sale.id);
  QPointer<StockStore> self(this);
  SalesResponse page = co_await client->olderSales(oldest);
  if (!self) co_return;
  std::set<int> listed;
  for (const SaleRecord& sale : sales) listed.insert(sale.id);
  for (const Json& row : page.sales) {
    SaleRecord sale = SaleRecord::fromJson(row);
    // Skips sales already listed, including repeats within the same page.
    if (listed.count(sale.id)) continue;
    listed.insert(sale.id);
    // A sale with id 0 is listed but not kept in olderSales, so a snapshot re-read drops it.
    if (sale.id != 0) olderSales[sale.id] = sale;
    sales.push_back(std::move(sale));
  }
  notifyListeners();
}

QCoro::Task<void> StockStore::loadReport(QString period) {
  // Lower case, so "Week" and "week" share one report.
  QString lowered = period.toLower();
  // Only the answer for the period asked last is kept: a slow answer for an earlier period
  // must not land under the new one's title.
  const std::uint64_t asked = ++_reportAsked;
  QPointer<StockStore> self(this);
  // Copied because `lowered` is still needed after the await.
  QString sent = lowered;
  ReportSummary summary = co_await client->report(std::move(sent));
  if (!self || asked != _reportAsked) co_return;
  report = std::move(summary);
  reportPeriod = lowered;
  notifyListeners();
}

QCoro::Task<std::optional<Json>> StockStore::creditLedger() {
  // The local engine's sales are all held, so the screen works the ledger out from them.
  if (_isLocalEngine()) co_return std::nullopt;
  QPointer<StockStore> self(this);
  OfflineWorkspace* workspace = offline;
  // Read once, so every page is asked for the same day.
  const QDate today = localToday();
  Json ledger;
  std::exception_ptr unanswered;
  try {
    constexpr int kPage = 200;
    Json first = co_await client->creditLedger(today, 0, kPage);
    if (!self) co_return std::nullopt;
    ledger = std::move(first);
    const qint64 customers = detail::toInt(detail::member(ledger, "customer_total"));
    // Pages follow on by count: with customer_total 450 and pages of 200, offsets 0, 200 and 400
    // are asked for.
    while (static_cast<qint64>(ledger["customers"].size()) < customers) {
      const int offset = static_cast<int>(ledger["customers"].size());
      Json page = co_await client->creditLedger(today, offset, kPage);
      if (!self) co_return std::nullopt;
      const Json& more = detail::member(page, "customers");
      if (!more.is_array() || more.empty()) break;  // the list shrank meanwhile
      for (const Json& customer : more) ledger["customers"].push_back(customer);
    }
  } catch (const ApiException& error) {
    // Only "no answer" (status 0) with a workspace falls back to the saved copy; any other
    // failure, or no workspace, propagates.
    if (error.status() != 0 || !workspace) throw;
    unanswered = std::current_exception();
  }
  // A coroutine cannot co_await inside a catch block, so the exception is held and handled here.
  if (unanswered) {
    // Without an answer the ledger this PC saw last is shown, marked as such.
    std::optional<Json> saved = co_await workspace->savedLedger();
    // Without a saved copy the original failure is raised.
    if (!saved) std::rethrow_exception(unanswered);
    (*saved)["saved_copy"] = true;
    co_return saved;
  }
  if (workspace) {
    try {
      // Failing to keep the copy is only logged; the fresh ledger is still returned.
      co_await workspace->saveLedger(ledger);
    } catch (const std::exception& error) {
      qDebug().noquote() << "Keeping the credit ledger failed:" << error.what();
    }
  }
  co_return ledger;
}

QCoro::Task<EndOfDay> StockStore::endOfDay(QDate day) {
  // Local midnight to the next local midnight, converted to UTC; addDays(1) rather than 24 hours,
  // so 23- and 25-hour days at a clock change are covered exactly.
  const QDateTime start(day, QTime(0, 0), Qt::LocalTime);
  const QDateTime end(day.addDays(1), QTime(0, 0), Qt::LocalTime);
  co_return co_await client->endOfDay(start.toUTC(), end.toUTC());
}

// Read from the store's clock, so a test that fixes the clock fixes today as well.
QDate StockStore::localToday() const { return _now().toLocalTime().date(); }

void StockStore::startLiveSync() {
  // A second call keeps the running timer; a disposed store starts none.
  if (disposed || liveSyncTimer) return;
  liveSyncTimer = std::make_unique<QTimer>();
  liveSyncTimer->setInterval(_liveSyncInterval);
  connect(liveSyncTimer.get(), &QTimer::timeout, this, [this] {
    // Each tick checks the lease first, then starts a refresh, which returns at once if one is
    // still running.
    if (offline && !offline->leaseValid()) {
      locked = true;
      notifyListeners();
    }
    _refreshInBackground();
  });
  liveSyncTimer->start();
}

void StockStore::stopLiveSync() {
  if (liveSyncTimer) liveSyncTimer->stop();
  liveSyncTimer.reset();
  // Work in flight is made stale, and refreshing is cleared so a later refresh can start before
  // the stale one ends; syncing is left to that refresh.
  ++syncGeneration;
  refreshing = false;
}

// Navigation and filters.

void StockStore::selectPage(int index) {
  visitedPages.insert(index);
  pageIndex = index;
  // Page 5 is Settings; the team is loaded there only with a workspace and when writing online is
  // possible.
  if (index == 5 && offline && canWriteOnline()) {
    auto run = [](QPointer<StockStore> store) -> QCoro::Task<void> {
      try {
        co_await store->loadTeam();
      } catch (...) {
        // Checked inside the catch because the failure may arrive after the store is gone.
        if (!store) co_return;
        store->syncError = QStringLiteral("Could not load team settings.");
        store->notifyListeners();
      }
    };
    run(QPointer<StockStore>(this));
  }
  // Notifies at once; the team's own notification follows when it has loaded.
  notifyListeners();
}

void StockStore::setQuery(QString text) {
  query = std::move(text);
  notifyListeners();
}

void StockStore::setCategory(QString text) {
  category = std::move(text);
  notifyListeners();
}

// Derived values.

QStringList StockStore::categories() const {
  // "All items" comes first; a product whose category is that same text adds no duplicate, and the
  // others follow in order of first appearance.
  QStringList list{kAllItems};
  for (const Product& product : products) {
    if (product.category == kAllItems || list.contains(product.category)) continue;
    list.append(product.category);
  }
  return list;
}

std::vector<Product> StockStore::filteredProducts() const {
  // Both sides are lowered, so matching ignores case; an empty query matches every product.
  const QString needle = query.toLower();
  std::vector<Product> shown;
  for (const Product& product : products) {
    const bool matches =
        product.name.toLower().contains(needle) || product.sku.toLower().contains(needle);
    if (!matches) continue;
    // With "All items" selected no category filter applies.
    if (category != kAllItems && product.category != category) continue;
    shown.push_back(product);
  }
  return shown;
}

int StockStore::lowStockCount() const {
  return static_cast<int>(
      std::count_if(products.begin(), products.end(), [](const Product& p) { return p.isLow(); }));
}

int StockStore::pendingStockCount() const {
  return static_cast<int>(std::count_if(products.begin(), products.end(),
                                        [](const Product& p) { return p.countPending; }));
}

qint64 StockStore::totalUnits() const {
  qint64 units = 0;
  // Negative quantities lower this sum, whereas stockValue counts them as zero.
  for (const Product& product : products) units += product.stockQuantity;
  return units;
}

double StockStore::inventoryValue() const {
  double value = 0;
  for (const Product& product : products) value += product.stockQuantity * product.sellingPrice;
  return value;
}

namespace {

// total + price × units, held at the largest amount instead of wrapping: a screen figure,
// never a reason to fail a page.
std::int64_t addValue(std::int64_t total, std::int64_t price, std::int64_t units) {
  // Example: a price of 2,500 minor units × 4 units adds 10,000 to the total; an overflow in
  // either step gives the largest int64.
  std::int64_t worth = 0;
  std::int64_t sum = 0;
  if (!checkedMultiply(price, units, worth) || !checkedAdd(total, worth, sum)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return sum;
}

}  // namespace

StockStore::StockValue StockStore::stockValue(const QString& category) const {
  StockValue value;
  for (const Product& product : products) {
    if (!category.isEmpty() && product.category != category) continue;
    // A negative quantity counts as 0 units: -3 adds nothing.
    const std::int64_t units = std::max(0, product.stockQuantity);
    value.atSellingPrice =
        addValue(value.atSellingPrice, rules::roundedMinorUnits(product.sellingPrice), units);
    const std::int64_t cost = rules::roundedMinorUnits(product.costPrice);
    // Already counted at selling price above; only the value at cost leaves it out.
    if (cost <= 0) {
      ++value.withoutCost;
      continue;
    }
    value.atCost = addValue(value.atCost, cost, units);
  }
  return value;
}

bool StockStore::isAdmin() const { return user.role == QLatin1String("administrator"); }

bool StockStore::canManage() const {
  return user.role == QLatin1String("administrator") || user.role == QLatin1String("manager");
}

bool StockStore::hasRecentStockSnapshot() const {
  if (!stockSyncedAt) return false;
  // A negative age (stamped after now) is not recent; a snapshot 13 hours old (46,800,000 ms)
  // exceeds the 43,200,000 ms limit, so it is not recent either.
  const qint64 age = stockSyncedAt->msecsTo(_now());
  return age >= 0 && age <= kRecentSnapshotMs;
}

bool StockStore::canWriteOnline() const {
  return online && !locked && (!offline || offline->leaseValid());
}

// Notification.

void StockStore::notifyListeners() {
  if (disposed) return;
  if (!categories().contains(category)) category = kAllItems;
  // The local engine gets one delayed save per burst; otherwise every notification starts a save
  // that nobody awaits.
  if (draftLoaded && _isLocalEngine()) {
    _scheduleDraftSave();
  } else if (draftLoaded) {
    // Takes the pointer as a parameter for the same reason as in _refreshInBackground.
    auto save = [](QPointer<StockStore> store) -> QCoro::Task<void> {
      try {
        co_await store->persistDraft();
      } catch (...) {
        // persistDraft has recorded saveError and notified.
      }
    };
    save(QPointer<StockStore>(this));
  }
  // Emitted once the saves have started, not once they have finished.
  emit changed();
}

void StockStore::_emitChanged() {
  // Skips the category check and the draft save, so showing a failed save's restored state starts
  // no new save.
  if (!disposed) emit changed();
}

QCoro::Task<bool> StockStore::_persistDraftOrUndo(std::function<void()> undo) {
  QPointer<StockStore> self(this);
  std::exception_ptr failure;
  try {
    co_await persistDraft();
  } catch (...) {
    failure = std::current_exception();
  }
  // With the store gone, undo has nothing to restore; the failure still reaches the caller.
  if (!self) {
    if (failure) std::rethrow_exception(failure);
    co_return false;
  }
  if (failure) {
    // Undo, then show the restored state through _emitChanged rather than notifyListeners, so the
    // undo does not start another save.
    undo();
    _emitChanged();
    std::rethrow_exception(failure);
  }
  co_return true;
}

}  // namespace qb
