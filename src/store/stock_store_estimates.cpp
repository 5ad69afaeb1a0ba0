// Estimates: created from the cart (directly or as a queued draft), edited, converted, printed.
#include <QPointer>
#include <algorithm>
#include <utility>

#include "documents/invoice_pdf.h"
#include "store/stock_store.h"
#include "store/stock_store_internal.h"

namespace qb {

using namespace store_detail;

QCoro::Task<std::optional<Estimate>> StockStore::createEstimateLive(QString customer) {
  // Refuses with 409 while a sale or estimate is saving. An empty cart returns nullopt before the
  // flag is raised.
  if (savingSale || savingEstimate) throw ApiException(saleInProgress(), 409);
  if (cart.empty()) co_return std::nullopt;
  QPointer<StockStore> self(this);
  // Units asked for meanwhile wait for the emptied cart instead of being emptied with it.
  _setSaving(savingEstimate, true);
  std::optional<Estimate> made;
  std::exception_ptr failure;
  try {
    made = co_await _createEstimateSteps(std::move(customer));
  } catch (...) {
    failure = std::current_exception();
  }
  // The flag is lowered whether or not the steps failed, unless the store is gone.
  if (self) _setSaving(savingEstimate, false);
  if (failure) std::rethrow_exception(failure);
  co_return made;
}

// Without an offline store the estimate is created on the service directly; otherwise it is queued
// as a pending draft and a local estimate is returned.
QCoro::Task<std::optional<Estimate>> StockStore::_createEstimateSteps(QString customer) {
  QPointer<StockStore> self(this);

  if (!offline) {
    // Sends copies so the cart stays intact until the service has answered.
    std::vector<CartLine> lines = cart;
    QString name = customerOrWalkIn(customer);
    const double discount = orderDiscount;
    Json answer = co_await client->createEstimate(std::move(lines), std::move(name), discount);
    if (!self) co_return std::nullopt;
    // The engine emptied the saved draft: the next save must not take it as unchanged.
    _savedDraft.reset();
    // The typed customer stays for the purchase screen.
    cart.clear();
    orderDiscount = 0;
    Json rows = co_await client->estimates();
    if (!self) co_return std::nullopt;
    _readEstimateRows(rows);
    notifyListeners();
    // The answer's id is read as text and parsed as a decimal integer. If it does not parse, or no
    // refreshed estimate has that backendId, nullopt comes back even though the estimate was
    // created.
    const auto id = detail::parseDecimalInteger(detail::textForm(detail::member(answer, "id")));
    if (!id) co_return std::nullopt;
    auto listed = std::find_if(estimates.begin(), estimates.end(), [&](const Estimate& e) {
      return e.backendId && *e.backendId == *id;
    });
    if (listed == estimates.end()) co_return std::nullopt;
    // A copy: QCoro 0.8 moves from an lvalue co_returned into a Task of another type.
    Estimate found = *listed;
    co_return found;
  }

  // Queuing needs a valid lease and an unlocked store.
  if (!offline->leaseValid() || locked) {
    throw ApiException(QStringLiteral("Sign in online before saving more drafts."), 401);
  }

  // One id serves as the queue entry id and the payload's operation_id; its first 8 characters
  // form the local number, as in LOCAL- followed by those 8.
  const QString id = operationId();
  Json snapshots = Json::array();
  Json apiLines = Json::array();
  for (const CartLine& line : cart) {
    snapshots.push_back(lineSnapshot(line));
    apiLines.push_back(line.toApiJson());
  }
  const QString name = customerOrWalkIn(customer);
  Json payload = Json::object();
  payload["operation_id"] = utf8(id);
  payload["customer_name"] = utf8(name);
  payload["order_discount_percent"] = orderDiscount;
  payload["lines"] = std::move(apiLines);
  Json entry = Json::object();
  entry["id"] = utf8(id);
  entry["state"] = "pending";
  entry["created_at"] = utf8(isoUtc(_now()));
  entry["lines"] = snapshots;
  entry["payload"] = std::move(payload);
  pendingDrafts.push_back(std::move(entry));

  // Rebuilt from the snapshots, so the local estimate and the undo hold exactly the lines that
  // were queued.
  const std::vector<CartLine> restored = restoreLines(snapshots);
  // The total is taken from the cart here, before the cart is cleared below.
  Estimate local{.number = QStringLiteral("LOCAL-") + id.left(8),
                 .customerName = name,
                 .createdAt = _now().toLocalTime(),
                 .lines = restored,
                 .total = cartTotal(),
                 .orderDiscount = orderDiscount};
  const double keptDiscount = orderDiscount;

  cart.clear();
  orderDiscount = 0;
  customerName.clear();

  // Captures locals by reference, so it is only valid while this coroutine frame lives. It removes
  // the queued entry and puts back the cart, discount and typed customer.
  auto undo = [&] {
    if (Json* queued = _findEntry(pendingDrafts, Json{{"id", utf8(id)}})) {
      pendingDrafts.erase(pendingDrafts.begin() + (queued - pendingDrafts.data()));
    }
    cart = restored;
    orderDiscount = keptDiscount;
    customerName = customer;
  };
  // When this reports false, the local estimate is still returned, but listeners are not notified
  // and no background refresh starts.
  if (!co_await _persistDraftOrUndo(std::move(undo))) co_return local;

  notifyListeners();
  // Uploads the draft when the service can be reached.
  _refreshInBackground();
  co_return local;
}

void StockStore::beginEstimateEdit(const Estimate& estimate) {
  editingEstimate = estimate;
  customerName = estimate.customerName;
  cart.clear();
  for (const CartLine& line : estimate.lines) {
    // Only product, quantity and discount are copied into the new cart lines.
    cart.push_back(CartLine{line.product, line.quantity, line.discountPercent});
  }
  orderDiscount = estimate.orderDiscount;
  // Moves to page 1 and marks it visited.
  visitedPages.insert(1);
  pageIndex = 1;
  notifyListeners();
}

QCoro::Task<void> StockStore::updateEstimateLive(Estimate estimate, QString customer,
                                                 std::vector<CartLine> lines, double discount) {
  _requireOnline();
  // An estimate without a backendId is ignored, and this happens before the saving check.
  if (!estimate.backendId) co_return;
  if (savingSale || savingEstimate) throw ApiException(saleInProgress(), 409);
  QPointer<StockStore> self(this);
  _setSaving(savingEstimate, true);
  std::exception_ptr failure;
  try {
    QString name = customerOrWalkIn(customer);
    co_await client->updateEstimate(*estimate.backendId, std::move(name), std::move(lines),
                                    discount);
    // The cart and edit state are cleared only after a successful update on a store that still
    // exists.
    if (self) {
      cart.clear();
      orderDiscount = 0;
      editingEstimate.reset();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // When the store is gone, any error is passed on without touching its members.
  if (!self) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  _setSaving(savingEstimate, false);
  if (failure) std::rethrow_exception(failure);
  // The estimate list is reloaded only after success.
  Json rows = co_await client->estimates();
  if (!self) co_return;
  _readEstimateRows(rows);
  notifyListeners();
}

QCoro::Task<bool> StockStore::convertEstimateLive(Estimate estimate, Json payments) {
  _requireOnline();
  if (!estimate.backendId) co_return false;
  if (savingSale || savingEstimate) throw ApiException(saleInProgress(), 409);
  QPointer<StockStore> self(this);
  // Keyed by backend id, as in convert:17 for id 17. Outside the local engine the key carries an
  // operation id that is settled with the outcome.
  const QString key = QStringLiteral("convert:%1").arg(*estimate.backendId);
  ConvertEstimateOptions asListed;  // the estimate's own lines, customer and discount
  if (!_isLocalEngine()) asListed.operationId = _saleOperation(key);
  _setSaving(savingSale, true);
  std::exception_ptr failure;
  try {
    co_await client->convertEstimate(*estimate.backendId, std::move(payments), std::move(asListed));
  } catch (...) {
    // The error is passed through explainLostSaleAnswer before it is kept.
    failure = explainLostSaleAnswer(std::current_exception(), QStringLiteral("Convert"));
  }
  if (!self) {
    if (failure) std::rethrow_exception(failure);
    // Returns true when the store is gone but the conversion succeeded.
    co_return true;
  }
  if (!_isLocalEngine()) _settleSaleOperation(key, failure);
  _setSaving(savingSale, false);
  if (failure) std::rethrow_exception(failure);
  co_await load();
  co_return true;
}

QCoro::Task<bool> StockStore::printEstimate(Estimate estimate) {
  // An estimate only queued on this PC has no sheet yet.
  if (!estimate.backendId || !estimate.pdfUrl || !_printService) co_return false;
  QPointer<StockStore> self(this);
  // Drawn from the estimate's stored entry, as the receipt is.
  Json rows = co_await client->estimates();
  if (!self) co_return false;
  const Json* entry = nullptr;
  if (rows.is_array()) {
    for (const Json& row : rows) {
      // Ids are compared as text, so backend id 17 matches a row id that reads as 17. If several
      // rows match, the last one is used.
      if (detail::textForm(detail::member(row, "id")) == QString::number(*estimate.backendId)) {
        entry = &row;
      }
    }
  }
  // An estimate missing from the fresh list fails with 404 instead of printing stale data.
  if (!entry) throw ApiException(QStringLiteral("Record not found."), 404);
  std::shared_ptr<QTextDocument> document = invoiceDocument(*entry, companyName(), false);
  QString title = estimate.number;
  co_return co_await printDocument(std::move(document), std::move(title));
}

}  // namespace qb
