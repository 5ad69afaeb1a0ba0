#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/api_client.h"
#include "api/errors.h"
#include "local_business/repository.h"
#include "models/json.h"
#include "models/stock_movement.h"
#include "platform/clock.h"

namespace qb {

// The role an engine operation needs. Declared outside LocalBusinessApi because its default
// member initializers are used in default arguments inside that class, which Clang allows
// only once the struct is complete.
struct LocalAccess {
  bool admin = false;
  bool manage = false;
};

// The local business engine: answers the service client's operations from the business
// document, so the store and every screen work unchanged on a PC without network.
//
// Every operation runs as one repository transaction on the repository's worker thread and
// hands out deep copies only. Operations it does not answer reach NoNetwork and fail with
// "This feature needs an online workspace. Local records have not been sent."
//
// The operations live in one file per area: local_accounts.cpp (business, users, settings,
// draft), local_catalogue.cpp, local_orders.cpp, local_sales_follow_up.cpp,
// local_reports.cpp, local_documents.cpp (invoice and estimate PDF) and local_import.cpp.
class LocalBusinessApi : public ApiClient {
 public:
  // The placeholder address: the reserved ".invalid" domain can never resolve.
  static constexpr const char* kPlaceholderBaseUrl = "https://local-business.invalid/api";

  LocalBusinessApi(SqliteBusinessRepository* repository,
                   std::shared_ptr<const Clock> clock = systemClock());
  ~LocalBusinessApi() override;

  // Creates the business with its administrator from the creation form ("name",
  // "admin_name", "email", "phone", "password").
  static QCoro::Task<void> create(SqliteBusinessRepository* repository, Json form);

  // Password records: {"salt": 32 hex digits, "hash": PBKDF2-HMAC-SHA256, 600,000
  // iterations, Base64url without padding}. Hashing runs off the calling thread.
  static QCoro::Task<Json> passwordRecord(QString password);
  static QString passwordHash(const QString& password, const QString& salt);
  static bool checkPassword(const QString& password, const Json& record);

  // Signs in. Whoever was signed in before is signed out first, so a failed attempt
  // leaves nobody signed in.
  QCoro::Task<AppUser> login(QString email, QString password);
  QCoro::Task<void> logout() override;
  QCoro::Task<AppUser> me() override;
  // A copy of the whole committed document, password records included, for an
  // administrator: the role is checked in the same job that reads it.
  QCoro::Task<Json> state();
  std::optional<qint64> signedInUserId() const { return _userId; }
  SqliteBusinessRepository* repository() const { return _repository; }

  // Puts another document in place of the stored one (a restore): `replace` runs in one
  // transaction after checking, in the same job, that the user signed in at the moment of
  // the call is an administrator of the stored business. The engine is signed out at once,
  // since the records that sign-in belonged to are about to go; when the job fails, that
  // user is signed in again unless somebody signed in or out meanwhile.
  QCoro::Task<void> replaceDocument(std::function<void(Json&)> replace);

  QCoro::Task<Json> users() override;
  QCoro::Task<void> createUser(Json body) override;
  QCoro::Task<Json> settings() override;
  QCoro::Task<Json> updateSettings(Json settings) override;
  QCoro::Task<Json> localReadDraft() override;
  QCoro::Task<void> localWriteDraft(Json draft) override;
  std::optional<std::uint64_t> localRevision() const override { return _repository->revision(); }

  // Catalogue.
  QCoro::Task<std::vector<Product>> products() override;
  QCoro::Task<std::vector<Product>> archivedProducts() override;
  QCoro::Task<Product> productAvailability(QString productId) override;
  QCoro::Task<void> createProduct(Json body) override;
  QCoro::Task<void> updateProduct(Product product, int stockQuantity, QString category,
                                  QString name, double sellingPrice,
                                  std::optional<double> costPrice = std::nullopt) override;
  QCoro::Task<int> setProductsArchived(std::vector<QString> productIds, bool archived) override;
  QCoro::Task<int> resolvePendingStock(int stockQuantity) override;

  // Stock history (local_stock_history.cpp). Every change of the product's quantity, newest
  // first: sales, returns and conversions read from the sales the document already holds, the
  // other changes from its recorded adjustments ("stock_adjustments", compact rows
  // [time, user id, product id, kind, change, reference]). A document from before adjustments
  // were recorded simply has none.
  QCoro::Task<StockHistoryPage> stockHistory(QString productId, int offset = 0, int limit = 50);
  // Sets the counted quantity of each product (id, count) in one transaction, ending a pending
  // count; each difference is recorded as a "count". Answers how many quantities changed.
  QCoro::Task<int> countStock(std::vector<std::pair<QString, int>> counts);

  // Orders.
  QCoro::Task<Json> checkout(std::vector<CartLine> lines, QString customerName, Json payments,
                             bool creditSale, std::optional<QString> dueDate, double orderDiscount,
                             std::optional<QString> operationId = std::nullopt) override;
  QCoro::Task<Json> createEstimate(std::vector<CartLine> lines, QString customerName,
                                   double orderDiscount) override;
  QCoro::Task<Json> updateEstimate(int estimateId, QString customerName,
                                   std::vector<CartLine> lines, double orderDiscount) override;
  QCoro::Task<Json> convertEstimate(int estimateId, Json payments,
                                    ConvertEstimateOptions options = {}) override;

  // Sales follow-up.
  QCoro::Task<SalesResponse> sales() override;
  QCoro::Task<SalesResponse> olderSales(int beforeId) override;
  QCoro::Task<Json> sale(int saleId) override;
  QCoro::Task<Json> estimates() override;
  QCoro::Task<Json> returnSale(int saleId, Json lines) override;
  QCoro::Task<Json> receiveCreditPayment(int saleId, Json payments) override;

  // Reports and documents.
  QCoro::Task<ReportSummary> report(QString period) override;
  QCoro::Task<EndOfDay> endOfDay(QDateTime start, QDateTime end) override;
  QCoro::Task<QByteArray> invoicePdf(QString address) override;
  QCoro::Task<void> markInvoiceViewed(int saleId) override;

  // Product lists read on this PC.
  QCoro::Task<Json> previewImport(ImportPreviewRequest request) override;
  QCoro::Task<Json> commitImport(QString importId, Json rows) override;

  // Shared internals of the operations (public static where they need no engine state so
  // the other engine files and the tests can use them).
  // Inside a change the document is reached through DocumentAccess, which marks what is
  // handed out for writing: _rows marks the whole list, _find one entry, _append adds one.
  static qint64 _id(Json& document);
  static qint64 _id(DocumentAccess& document);
  static std::int64_t _money(const Json& value);
  static double _number(const Json& value);
  static QString _name(const Json& value);
  static Json& _rows(Json& document, const char* key);
  static Json& _rows(DocumentAccess& document, const char* key);
  static const Json& _rows(const Json& document, const char* key);
  static Json& _find(Json& document, const char* key, const QString& id);
  static Json& _find(DocumentAccess& document, const char* key, const QString& id);
  static const Json& _find(const Json& document, const char* key, const QString& id);
  static void _append(DocumentAccess& document, const char* key, Json entry);

  // Validates a product map and builds the stored product entry (creation, editing and
  // imports all pass through it). `id` is the entry's own id when editing.
  Json _product(DocumentAccess& document, const Json& map,
                std::optional<qint64> id = std::nullopt) const;

  // Records, in the caller's transaction, a change of a product's stock that no sale or return
  // tells ("edit", "count", "import", "restore"), made now by `user`.
  void _recordAdjustment(DocumentAccess& document, const Json& user, const Json& productId,
                         const char* kind, qint64 change, const Json& reference = nullptr) const;

  // Prices lines against the stored catalogue and builds a sale or estimate entry.
  Json _order(DocumentAccess& document, const std::vector<CartLine>& lines,
              const QString& customerName, bool isSale, double orderDiscount) const;
  // The paid amount of a payments list, in minor units.
  static std::int64_t _payments(const Json& payments);
  Json _checkout(DocumentAccess& document, const std::vector<CartLine>& lines,
                 const QString& customerName, const Json& payments, bool creditSale,
                 const std::optional<QString>& dueDate, double orderDiscount) const;

 protected:
  using Access = LocalAccess;

  // Runs `action(document, user)` in one repository transaction after checking that a
  // user is signed in and has the role asked for. `user` is that user's entry.
  template <typename Action>
  auto work(Action action, Access access = {})
      -> QCoro::Task<std::invoke_result_t<Action&, DocumentAccess&, const Json&>> {
    const std::optional<qint64> userId = _userId;
    auto checked = [action = std::move(action), userId, access](DocumentAccess& document) mutable {
      const Json user = _signedInUser(document.read(), userId, access);
      return action(document, user);
    };
    co_return co_await _repository->transaction(std::move(checked));
  }

  // Like work, for operations that only read the document.
  template <typename Action>
  auto workRead(Action action, Access access = {})
      -> QCoro::Task<std::invoke_result_t<Action&, const Json&, const Json&>> {
    const std::optional<qint64> userId = _userId;
    auto checked = [action = std::move(action), userId, access](const Json& document) mutable {
      const Json user = _signedInUser(document, userId, access);
      return action(document, user);
    };
    co_return co_await _repository->view(std::move(checked));
  }

  static Json _signedInUser(const Json& document, std::optional<qint64> userId, Access access);

  // A member's text form, empty when it is absent or null.
  static QString _text(const Json& object, const char* key);
  // Length in code points, which is what the product's character limits count.
  static qsizetype _length(const QString& text);

  SqliteBusinessRepository* _repository;
  std::shared_ptr<const Clock> _clock;
  std::optional<qint64> _userId;

 private:
  // Counts sign-ins and sign-outs, so a late result can tell whether one happened meanwhile.
  std::uint64_t _signIns = 0;
  // Cleared by the destructor: a job's completion may resume after the engine is gone.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace qb
