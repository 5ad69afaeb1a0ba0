#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/http_client.h"
#include "api/session_store.h"
#include "models/app_user.h"
#include "models/end_of_day.h"
#include "models/json.h"
#include "models/product.h"
#include "models/report_summary.h"
#include "models/sale_record.h"

namespace qb {

struct BusinessChoice {
  QString slug;
  QString name;
};

// Exactly one of the two is filled: the signed-in user, or the businesses to choose from.
struct SignInResult {
  std::optional<AppUser> user;
  std::vector<BusinessChoice> choices;
};

// The optional parts of converting an estimate into a sale; absent ones are not sent.
struct ConvertEstimateOptions {
  std::optional<std::vector<CartLine>> lines;
  std::optional<double> discount;
  std::optional<QString> customer;
  std::optional<bool> creditSale;
  std::optional<QString> dueDate;
  // Sent first when given: the service answers a repeat of the same conversion with its
  // first sale.
  std::optional<QString> operationId;
};

// What the import screen passes when a file is read.
struct ImportPreviewRequest {
  QString fileName;
  QByteArray bytes;
  bool consent = false;  // photos and PDFs: the user agreed to send them for reading
  QString documentKind;
  std::function<void(QString)> progress;
  QString requestId;
  std::function<bool()> stillWanted;
};

// The client of the online service. Every operation is virtual: the local engine
// (LocalBusinessApi) answers the same operations from the business document.
class ApiClient {
 public:
  explicit ApiClient(std::optional<QString> baseUrl = std::nullopt,
                     std::shared_ptr<HttpClient> httpClient = nullptr,
                     std::shared_ptr<SecureStorage> secureStorage = nullptr);
  virtual ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  QString baseUrl() const;
  QString businessSlug() const;
  QString cacheScope() const;
  QCoro::Task<void> selectBusiness(QString slug);
  SessionStore& sessionStore();
  void close();
  bool isClosed() const;

  // Limits; tests shorten them.
  std::chrono::milliseconds readTimeout{15000};
  std::chrono::milliseconds retryStep{500};
  std::chrono::milliseconds writeTimeout{20000};
  std::chrono::milliseconds longTimeout{75000};
  std::chrono::milliseconds pollInterval{2000};
  std::chrono::milliseconds readingDeadline{300000};

  // Accounts.
  virtual QCoro::Task<SignInResult> signIn(QString email, QString password,
                                           std::optional<QString> businessSlug = std::nullopt);
  virtual QCoro::Task<Json> signup(Json body);
  virtual QCoro::Task<AppUser> me();
  virtual QCoro::Task<void> logout();

  // Catalogue.
  virtual QCoro::Task<std::vector<Product>> products();
  virtual QCoro::Task<void> createProduct(Json body);
  // `costPrice` is sent only when given and different from the product's.
  virtual QCoro::Task<void> updateProduct(Product product, int stockQuantity, QString category,
                                          QString name, double sellingPrice,
                                          std::optional<double> costPrice = std::nullopt);
  virtual QCoro::Task<int> resolvePendingStock(int stockQuantity);
  virtual QCoro::Task<int> setProductsArchived(std::vector<QString> productIds, bool archived);
  virtual QCoro::Task<std::vector<Product>> archivedProducts();
  virtual QCoro::Task<Product> productAvailability(QString productId);

  // Sales and estimates.
  virtual QCoro::Task<SalesResponse> sales();
  virtual QCoro::Task<SalesResponse> olderSales(int beforeId);
  virtual QCoro::Task<Json> sale(int saleId);
  // With an operation id (sent first) the service answers a repeat with the first sale, so a
  // retry after a lost answer cannot sell twice; the local engine has no lost answers.
  virtual QCoro::Task<Json> checkout(std::vector<CartLine> lines, QString customerName,
                                     Json payments, bool creditSale, std::optional<QString> dueDate,
                                     double orderDiscount,
                                     std::optional<QString> operationId = std::nullopt);
  virtual QCoro::Task<Json> returnSale(int saleId, Json lines);
  virtual QCoro::Task<Json> receiveCreditPayment(int saleId, Json payments);
  virtual QCoro::Task<Json> estimates();  // a JSON list of estimate rows
  virtual QCoro::Task<Json> createEstimate(std::vector<CartLine> lines, QString customerName,
                                           double orderDiscount);
  virtual QCoro::Task<Json> updateEstimate(int estimateId, QString customerName,
                                           std::vector<CartLine> lines, double orderDiscount);
  virtual QCoro::Task<Json> convertEstimate(int estimateId, Json payments,
                                            ConvertEstimateOptions options = {});

  // Reports, settings and team.
  virtual QCoro::Task<ReportSummary> report(QString period);
  // The day's closing figures for the UTC window [start, end) (a local calendar day).
  virtual QCoro::Task<EndOfDay> endOfDay(QDateTime start, QDateTime end);
  // One page of the credit ledger: every customer who owes over all of the business's
  // sales, overdue judged against `today`, `limit` customers from `offset`, with the totals.
  virtual QCoro::Task<Json> creditLedger(QDate today, int offset, int limit);
  virtual QCoro::Task<Json> settings();
  virtual QCoro::Task<Json> updateSettings(Json settings);
  virtual QCoro::Task<Json> users();  // a JSON list of user maps
  virtual QCoro::Task<void> createUser(Json body);
  virtual QCoro::Task<Json> invite(Json body);

  // Offline workspace.
  virtual QCoro::Task<Json> syncPull(Json versions);
  virtual QCoro::Task<Json> uploadDraft(Json payload);
  virtual QCoro::Task<Json> uploadProvisionalSale(Json payload);
  virtual QCoro::Task<Json> localReadDraft();
  virtual QCoro::Task<void> localWriteDraft(Json draft);
  // A number that changes whenever the business's records change, for a client that can
  // tell without a request (the local engine); none otherwise.
  virtual std::optional<std::uint64_t> localRevision() const { return std::nullopt; }

  // Documents and devices.
  virtual QCoro::Task<QByteArray> invoicePdf(QString address);
  // Records that the sale's receipt was printed (it no longer counts as unread).
  virtual QCoro::Task<void> markInvoiceViewed(int saleId);
  virtual QCoro::Task<void> registerDeviceToken(QString token);
  virtual QCoro::Task<void> unregisterDeviceToken(QString token);

  // Imports.
  virtual QCoro::Task<Json> previewImport(ImportPreviewRequest request);
  virtual QCoro::Task<Json> commitImport(QString importId, Json rows);

 protected:
  QCoro::Task<HttpHeaders> _headers(bool json = false, bool scoped = true);
  QCoro::Task<Json> _request(QByteArray method, QString path,
                             std::optional<Json> data = std::nullopt, bool scoped = true);
  QCoro::Task<HttpResponse> _get(QUrl url, HttpHeaders headers);
  QCoro::Task<HttpResponse> _sendOnce(QByteArray method, QUrl url, HttpHeaders headers,
                                      std::optional<QByteArray> body);

 private:
  struct State;
  struct Limits {
    std::chrono::milliseconds read;
    std::chrono::milliseconds retryStep;
    std::chrono::milliseconds write;
    std::chrono::milliseconds upload;
  };
  Limits _limits() const;

  // The request layer proper. It works on the shared state only, so a request still in
  // flight when the client is destroyed finishes without touching the client.
  static QCoro::Task<HttpHeaders> _headersFor(std::shared_ptr<State> state, bool json, bool scoped);
  static QCoro::Task<Json> _requestWith(std::shared_ptr<State> state, Limits limits,
                                        QByteArray method, QString path, std::optional<Json> data,
                                        bool scoped);
  static QCoro::Task<HttpResponse> _getWith(std::shared_ptr<State> state, Limits limits, QUrl url,
                                            HttpHeaders headers);
  static QCoro::Task<HttpResponse> _sendOnceWith(std::shared_ptr<State> state, Limits limits,
                                                 QByteArray method, QUrl url, HttpHeaders headers,
                                                 std::optional<QByteArray> body);

  // Shared with the requests in flight, which may finish after the client is gone.
  std::shared_ptr<State> _state;
};

}  // namespace qb
