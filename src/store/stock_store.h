#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "api/api_client.h"
#include "documents/receipt_content.h"
#include "models/app_user.h"
#include "models/end_of_day.h"
#include "models/estimate.h"
#include "models/json.h"
#include "models/product.h"
#include "models/report_summary.h"
#include "models/sale_record.h"
#include "offline/offline_workspace.h"
#include "platform/clock.h"
#include "platform/print_service.h"

namespace qb {

// What a store is built with besides its client, user and workspace; tests shorten the timer.
struct StockStoreOptions {
  std::chrono::milliseconds liveSyncInterval{20000};
  // A local business's draft is saved this long after the last notification that changed
  // it, so a burst of cart taps costs one write.
  std::chrono::milliseconds draftSaveDelay{300};
  std::shared_ptr<const Clock> clock = systemClock();
  // Without one nothing can be printed (printing answers false).
  std::shared_ptr<PrintService> printService;
};

// The state behind every screen of a signed-in user: catalogue, cart, sales, estimates,
// report, team and the queues of offline work, over the local engine or the service client
// (with an offline workspace for online businesses that allow it).
//
// Screens read the public fields and derived values, call the operations and rebuild on
// `changed()`; they treat the fields as read-only, except `customerName`, which the purchase
// screen writes before calling persistDraft. Every notification also saves the cart draft
// once the saved draft was restored.
//
// The store tells the local engine from the service client by the client's type: a plain
// ApiClient is the service, any subclass (LocalBusinessApi) is the local engine.
//
// The operations live in one file per area: stock_store.cpp (state, loading, filters,
// notification, live sync), stock_store_cart.cpp (cart, checkout, draft, printing),
// stock_store_estimates.cpp, stock_store_sync.cpp (workspace sync and queued work) and
// stock_store_catalogue.cpp (catalogue, returns, payments, settings, team).
//
// Lifetime: the client and the workspace outlive the store. The owner calls dispose() and
// destroys the store once the operations it awaits have ended; background work (refreshes,
// syncs, draft saves started by a notification) checks after every wait that the store still
// exists and stops quietly otherwise.
class StockStore : public QObject {
  Q_OBJECT

 public:
  static inline const QString kAllItems = QStringLiteral("All items");
  static inline const QString kWalkIn = QStringLiteral("Walk-in customer");

  // No I/O; the online root and the desktop entry call restoreLocal or
  // restoreLocalBusinessDraft and load afterwards.
  static std::unique_ptr<StockStore> remote(ApiClient* client, AppUser user,
                                            OfflineWorkspace* offline = nullptr,
                                            StockStoreOptions options = {});

  StockStore(ApiClient* client, AppUser user, OfflineWorkspace* offline = nullptr,
             StockStoreOptions options = {});
  ~StockStore() override;
  StockStore(const StockStore&) = delete;
  StockStore& operator=(const StockStore&) = delete;

  // Ends the store for good: no notification or draft write afterwards, live sync stopped,
  // listeners disconnected.
  void dispose();

  // State.
  ApiClient* const client;
  AppUser user;
  OfflineWorkspace* const offline;
  std::vector<Product> products;
  std::vector<SaleRecord> sales;         // newest first once sorted
  std::map<int, SaleRecord> olderSales;  // pages of loadOlderSales, by sale id
  std::vector<Estimate> estimates;       // open estimates only
  Json settings = Json::object();
  std::vector<Json> team;  // as the users operation returns them
  ReportSummary report;
  QString reportPeriod;  // the period (lower case) `report` answers; empty before the first
  std::vector<CartLine> cart;
  QString customerName;
  double orderDiscount = 0;  // percent, 0 to 100
  std::optional<Estimate> editingEstimate;
  std::vector<Json> pendingDrafts;          // queued estimate drafts
  std::vector<Json> provisionalSales;       // queued provisional sales
  std::map<QString, Product> availability;  // live availability answers by product id
  std::optional<QDateTime> stockSyncedAt;
  int salesTotal = 0;
  int unreadTotal = 0;
  int pageIndex =
      0;  // 0 Inventory, 1 Purchase, 2 Sales, 3 Sales reports, 4 Stock alerts, 5 Settings
  std::set<int> visitedPages{0};
  QString query;
  QString category = kAllItems;
  bool online = true;
  bool locked = false;  // a new sign-in is required
  std::optional<QString> syncError;
  std::optional<QString> saveError;
  bool draftLoaded = false;
  bool refreshing = false;
  bool syncing = false;
  std::optional<QFuture<void>> refreshDone;  // finishes when the running refresh ends
  bool archiving = false;
  // Set while additions wait in addToCartChecked's queue or one is being checked.
  bool addingToCart = false;
  // Set while a sale (live, converted or provisional) is being recorded, and while an estimate
  // is saved from the cart: the cart is not edited meanwhile and queued additions wait.
  bool savingSale = false;
  bool savingEstimate = false;
  bool disposed = false;
  int syncGeneration = 0;
  std::unique_ptr<QTimer> liveSyncTimer;

  // Loading.
  QCoro::Task<void> load();
  // Never raises for a failed fetch; the failure is recorded in syncError.
  QCoro::Task<void> refresh();
  QCoro::Task<void> loadTeam();
  QCoro::Task<void> loadOlderSales();
  // Loads the report of `period`; an answer that arrives after a later call asked for another
  // period is dropped.
  QCoro::Task<void> loadReport(QString period);
  // Online: every customer who owes, from the service (all pages), kept in the offline cache;
  // without an answer the kept copy, marked "saved_copy", else the failure. None for the
  // local engine, whose held sales are all of them.
  QCoro::Task<std::optional<Json>> creditLedger();
  // The closing figures of a local calendar day; stores nothing.
  QCoro::Task<EndOfDay> endOfDay(QDate day);
  void startLiveSync();
  void stopLiveSync();

  // Navigation and filters.
  void selectPage(int index);
  void setQuery(QString text);
  void setCategory(QString text);

  // Derived values.
  QStringList categories() const;
  std::vector<Product> filteredProducts() const;
  int lowStockCount() const;
  int pendingStockCount() const;
  qint64 totalUnits() const;
  double inventoryValue() const;
  // What the listed stock is worth, in minor units, over every product or over those of
  // `category`. Products without a cost price (0) are left out of the value at cost and
  // counted instead, so an unknown cost never passes for free stock; a negative quantity
  // (sold before it was counted) is worth nothing.
  struct StockValue {
    std::int64_t atCost = 0;
    std::int64_t atSellingPrice = 0;
    int withoutCost = 0;
  };
  StockValue stockValue(const QString& category = {}) const;
  int unreadSalesCount() const { return unreadTotal; }
  int totalSalesCount() const { return salesTotal; }
  bool isAdmin() const;
  bool canManage() const;
  bool hasRecentStockSnapshot() const;
  bool canWriteOnline() const;
  // Today's local calendar date after the store's clock.
  QDate localToday() const;

  // Resets a category filter that no longer exists, saves the draft, emits changed().
  void notifyListeners();

  // Cart.
  int cartItems() const;
  // Line, subtotal and total as the engine prices them (src/rules), in minor units; the
  // reals are the same figures in cedi.
  static std::int64_t lineTotalMinor(const CartLine& line);
  std::int64_t cartSubtotalMinor() const;
  std::int64_t cartTotalMinor() const;
  double cartSubtotal() const;
  double cartTotal() const;
  int availableStock(const Product& product) const;
  int reservedLocally(const QString& productId) const;
  bool canQueueOfflineSale() const;
  bool canCheckout() const;
  void addToCart(const Product& product);
  // Additions are applied one at a time in the order asked for (a scanner sends several codes
  // a second); each one waits for the live check of the previous one and for a sale or
  // estimate being saved. Raises when this product was not added.
  QCoro::Task<void> addToCartChecked(Product product);
  // Finishes once every addition asked for so far has been applied or refused.
  QCoro::Task<void> waitForCartAdditions();
  // Lines are addressed by their index in `cart`.
  void changeQuantity(std::size_t line, int change);
  QCoro::Task<void> changeQuantityChecked(std::size_t line);
  void setLineDiscount(std::size_t line, double percent);
  void setOrderDiscount(double percent);
  void clearCart();
  // Payments: [{"payment_method": "momo" | "cash", "amount": number}, ...].
  QCoro::Task<std::optional<SaleRecord>> checkoutLive(QString customer, bool creditSale,
                                                      std::optional<QString> dueDate,
                                                      Json payments);
  QCoro::Task<void> persistDraft();
  QCoro::Task<bool> restoreLocal();
  QCoro::Task<void> restoreLocalBusinessDraft();
  // Draws the sale's receipt from its stored entry, headed with `header` and naming
  // `cashier` when set, and prints it through the print service; only a printed receipt is
  // marked viewed. False without a print service, for a sale without a receipt (provisional)
  // or when the dialog was cancelled.
  QCoro::Task<bool> printSale(SaleRecord sale, ReceiptHeader header = {}, QString cashier = {});
  // The sale's entry as its receipt reads it: the engine's or the service's stored entry, or,
  // for a provisional sale queued on this PC, an entry of the same form built from the queue
  // (status "provisional", lines priced as the engine prices them). Raises "Record not
  // found." (404) for a provisional sale that is no longer queued.
  QCoro::Task<Json> saleEntry(SaleRecord sale);
  // Records that the sale's receipt was printed: its invoice counts as viewed, here and at
  // the source, once. Nothing for a provisional sale, which has no invoice yet.
  QCoro::Task<void> markReceiptPrinted(SaleRecord sale);
  // Hands the document to the print service; false without a document or a service.
  QCoro::Task<bool> printDocument(std::shared_ptr<QTextDocument> document, QString title);
  // The name printed documents are headed with: the settings' company name, else the
  // business the user signed in to.
  QString companyName() const;

  // Estimates.
  QCoro::Task<std::optional<Estimate>> createEstimateLive(QString customer);
  void beginEstimateEdit(const Estimate& estimate);
  QCoro::Task<void> updateEstimateLive(Estimate estimate, QString customer,
                                       std::vector<CartLine> lines, double discount);
  QCoro::Task<bool> convertEstimateLive(Estimate estimate, Json payments);
  QCoro::Task<bool> printEstimate(Estimate estimate);

  // Queued offline work. Entries are addressed by their "id".
  bool hasUnsyncedWork() const;
  QCoro::Task<void> reviewRejectedDraft(Json entry);
  QCoro::Task<void> discardRejectedDraft(Json entry);
  QCoro::Task<void> retryRejectedSale(Json entry);
  QCoro::Task<void> resolveRejectedSale(Json entry, QString resolution);

  // Catalogue, returns, payments, settings and team.
  QCoro::Task<void> createProduct(Json product);
  // `costPrice` changes the cost only when given.
  QCoro::Task<void> updateProductLive(Product product, QString category, QString name,
                                      int stockQuantity, double sellingPrice,
                                      std::optional<double> costPrice = std::nullopt);
  QCoro::Task<int> setProductsArchived(QSet<QString> ids, bool archived);
  QCoro::Task<int> resolvePendingStock(int stockQuantity);
  QCoro::Task<std::vector<Json>> returnableSaleItems(SaleRecord sale);
  QCoro::Task<void> returnSaleItems(SaleRecord sale, Json lines);
  QCoro::Task<void> receiveCreditPayment(SaleRecord sale, Json payments);
  QCoro::Task<void> saveSettings(Json settings);
  QCoro::Task<void> createTeamMember(Json member);

  // The draft document persistDraft writes (exposed for the tests and the sign-out check).
  Json draftDocument() const;
  // A cart line in the form the draft keeps it.
  static Json lineSnapshot(const CartLine& line);
  // Cart lines back from their snapshots; a malformed element fails the whole list.
  static std::vector<CartLine> restoreLines(const Json& snapshots);

 signals:
  void changed();

 private:
  // Raises the online-required ApiException when canWriteOnline is false.
  void _requireOnline() const;
  bool _isLocalEngine() const;
  // The refresh or sync that started under `generation` must drop its results.
  bool _stale(int generation) const;
  QDateTime _now() const;

  std::optional<Product> _stockProduct(const QString& productId) const;
  // addToCart without its notification; false when it did nothing because adding is not
  // allowed at all.
  bool _addToCartQuietly(const Product& product);
  // One addition of the queue: the live check, then addToCart.
  QCoro::Task<void> _addOneChecked(Product product);
  // Applies the queued additions in order until none is left.
  QCoro::Task<void> _applyQueuedAdds();
  struct QueuedAdd;
  std::deque<std::shared_ptr<QueuedAdd>> _queuedAdds;
  // Sets or clears `flag` (savingSale or savingEstimate) and tells the screens; finishes
  // _cartSaved once neither is set.
  void _setSaving(bool& flag, bool on);
  // Finishes once neither a sale nor an estimate is being saved.
  QCoro::Task<void> _waitForCartSaves();
  std::shared_ptr<QPromise<void>> _cartSaved;
  // The operation id of a sale request (by its key: "checkout" or "convert:{estimate id}"):
  // the id of an earlier attempt that got no answer, which may have been recorded, else a new
  // one. _settleSaleOperation forgets it once an answer says what happened.
  QString _saleOperation(const QString& key);
  void _settleSaleOperation(const QString& key, const std::exception_ptr& failure);
  std::map<QString, QString> _unsettledSales;
  QCoro::Task<std::optional<SaleRecord>> _checkoutSteps(QString customer, bool creditSale,
                                                        std::optional<QString> dueDate,
                                                        Json payments);
  QCoro::Task<std::optional<Estimate>> _createEstimateSteps(QString customer);
  QCoro::Task<std::optional<SaleRecord>> _queueOfflineSale(QString customer, bool creditSale,
                                                           std::optional<QString> dueDate,
                                                           Json payments);
  QCoro::Task<void> _refreshSteps(int generation);
  QCoro::Task<void> _recordRefreshFailure(std::exception_ptr failure);
  QCoro::Task<void> _syncWorkspace(int generation);
  // Starts a refresh nobody waits for; its failure goes to the debug output.
  void _refreshInBackground();

  void _readEstimateRows(const Json& rows);
  static std::vector<Estimate> estimatesFromRows(const Json& rows,
                                                 const std::vector<Product>& products);
  void _readSnapshot();
  // Emits changed() without the category check and the draft save (used after a failed save).
  void _emitChanged();
  // Saves the cart draft. When that fails and the store still exists, runs `undo` to put
  // back what the caller changed, shows the restored state and rethrows. False when the
  // store was destroyed meanwhile.
  QCoro::Task<bool> _persistDraftOrUndo(std::function<void()> undo);
  void _emptyCart();
  Json* _findEntry(std::vector<Json>& list, const Json& entry);
  // The receipt entry of a queued provisional sale (see saleEntry).
  Json _provisionalReceiptEntry(const Json& queued) const;

  // Local business drafts: written only when they differ from the last saved one; saves
  // asked for while one runs coalesce into one write of the latest state after it.
  QCoro::Task<void> _writeLocalDraft();
  // Starts the delayed save of a changed draft (notifications).
  void _scheduleDraftSave();
  // Waits until no draft save is running (a checkout's first step).
  QCoro::Task<void> _settleDraftSaves();
  // Queues a write of the latest draft at once when it differs from the saved one (dispose).
  void _flushDraftNow();
  // Moves the records of a refresh or load into place; the lists they replace are released
  // off the window's thread.
  struct Loaded;
  QCoro::Task<std::shared_ptr<Loaded>> _buildLoaded(std::vector<Product> catalogue,
                                                    SalesResponse page, Json estimateRows);
  void _takeLoaded(Loaded& loaded);

  struct DraftRound;
  std::optional<Json> _savedDraft;  // the local draft as written (or known equal in effect)
  bool _draftSaving = false;
  std::shared_ptr<DraftRound> _nextDraftRound;
  std::shared_ptr<QPromise<void>> _draftIdle;
  std::unique_ptr<QTimer> _draftTimer;
  std::uint64_t _reportAsked = 0;
  std::optional<std::uint64_t> _loadedRevision;  // the engine's revision the lists show
  // Bumped whenever the lists are replaced by a load or refresh.
  std::uint64_t _listsReplaced = 0;
  // Local draft writes started so far: a checkout tells by it whether a save ran beside it.
  std::uint64_t _draftWritesStarted = 0;
  // This store's own sale, committed as revision `after` on top of `before`: the next
  // refresh reads only what that sale changed when nothing else was committed meanwhile.
  struct OwnSale {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    std::uint64_t listsReplaced = 0;
    bool unread = true;
    std::vector<QString> productIds;
  };
  std::optional<OwnSale> _ownSale;
  // The refresh after this store's own sale: the sold products and the open estimates only.
  // False when it cannot tell that the sale was the only change.
  QCoro::Task<bool> _refreshAfterOwnSale(int generation, OwnSale own);

  std::chrono::milliseconds _liveSyncInterval;
  std::chrono::milliseconds _draftSaveDelay;
  std::shared_ptr<const Clock> _clock;
  std::shared_ptr<PrintService> _printService;
  std::shared_ptr<QPromise<void>> _refreshPromise;
};

}  // namespace qb
