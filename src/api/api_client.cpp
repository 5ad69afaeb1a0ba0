/*
 * Talks to the online service for the client. Each public call builds a path and an optional JSON
 * body and hands them to _request, which passes the shared State and a copy of the timeouts to
 * _requestWith. That adds headers from _headersFor, sends POST and PUT once through _sendOnceWith
 * and GET with retries through _getWith, then turns the answer into a JSON object or an
 * ApiException through readAnswer. State holds the base address, HTTP client, session store,
 * closed flag and selected business. Coroutines keep their own shared_ptr to it, so a wait can
 * outlast the ApiClient, and previewImport adds upload retries and job polling on top.
 */
#include "api/api_client.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QRegularExpression>
#include <QStringDecoder>
#include <exception>

#include "api/errors.h"
#include "api/qt_http_client.h"
#include "api/service_host.h"
#include "models/coercion.h"
#include "models/json_reader.h"
#include "platform/off_thread.h"
#include "platform/secure_memory.h"

namespace qb {

// Shared by the client and every request in flight. select is the only place that changes
// selectedSlug.
struct ApiClient::State {
  QString baseUrl;
  std::shared_ptr<HttpClient> http;
  SessionStore session;
  // Set by close and read by the retry loops and import polling between waits. Nothing resets it.
  bool closed = false;
  QString selectedSlug = QStringLiteral("tally-harbor");

  QString origin() const { return urlOrigin(QUrl(baseUrl)); }

  // An empty selection and "primary" both mean the default business, which is sent as
  // "tally-harbor". authenticateRequest skips both names when it compares business headers with
  // the session.
  QString businessSlug() const {
    if (selectedSlug.isEmpty() || selectedSlug == QLatin1String("primary")) {
      return QStringLiteral("tally-harbor");
    }
    return selectedSlug;
  }

  // Slugs are normalised first, so "  My Shop " becomes "my-shop". The session store names the
  // default business's scope "primary", so tokens go under one scope whichever of the two
  // spellings was selected.
  void select(const QString& slug) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    selectedSlug = slug.trimmed().toLower().replace(blanks, QStringLiteral("-"));
    const auto business = businessSlug();
    session.selectScope(
        origin(), business == QLatin1String("tally-harbor") ? QStringLiteral("primary") : business);
  }
};

namespace {

// The passwords of a request body, overwritten once the body has been written out.
void wipePasswords(Json& body) {
  // Only top-level string members whose key contains "password" are wiped, such as "password" or
  // "current_password". Nested objects and arrays are left as they are.
  if (!body.is_object()) return;
  for (auto& [key, value] : body.items()) {
    if (key.find("password") != std::string::npos && value.is_string()) {
      wipe(value.get_ref<std::string&>());
    }
  }
}

const QByteArray kGet = "GET";
const QByteArray kPost = "POST";
const QByteArray kPut = "PUT";
// Used for any answer that cannot be read or lacks the members an operation needs.
const QString kInvalidResponse = QStringLiteral("The server returned an invalid response.");
// Far above any receipt or estimate; a larger answer is not a document we asked for.
constexpr qint64 kMaxInvoicePdfBytes = 20 * 1024 * 1024;
const QString kReadTimedOut =
    QStringLiteral("The server took too long to respond. Check your connection and try again.");
const QString kReadInterrupted =
    QStringLiteral("Connection interrupted. Check your internet connection and try again.");
// Used when a write timed out. The request may already have reached the service, so unlike a GET
// it is not sent again.
const QString kWriteUnconfirmed = QStringLiteral(
    "No server confirmation was received. Queued drafts will retry safely; check sales "
    "history before retrying other actions.");
const QString kReadingTimedOut = QStringLiteral(
    "The connection took too long. Retry reading to recover your uploaded file. Nothing was "
    "imported.");
const QString kCommitUnconfirmed = QStringLiteral(
    "The server has not confirmed this import yet. Retry without changing these rows; the "
    "same import will not be added twice.");
const QString kReadingContinues = QStringLiteral("Reading continues on the server.");

// Uploads of a file get the longer upload time limit in _sendOnceWith. The polling path
// "/imports/jobs/<id>" ends with neither suffix.
bool isImportUpload(const QString& path) {
  return path.endsWith(QLatin1String("/imports/jobs")) ||
         path.endsWith(QLatin1String("/imports/preview"));
}

// An answer that is a JSON object but lacks what the operation reads from it.
[[noreturn]] void badShape() { throw ApiException(kInvalidResponse, 200); }

// Anything that is not an object here, or not an array in listAt, becomes the invalid-response
// error. It carries status 200 because the request itself succeeded.
Json objectAt(const Json& answer, const char* key) {
  const auto& value = detail::member(answer, key);
  if (!value.is_object()) badShape();
  return value;
}

Json listAt(const Json& answer, const char* key) {
  const auto& value = detail::member(answer, key);
  if (!value.is_array()) badShape();
  return value;
}

// Each entry goes through Record::fromJson. An error it throws passes through unchanged, so one
// bad entry fails the whole list.
template <typename Record>
std::vector<Record> recordsAt(const Json& answer, const char* key) {
  std::vector<Record> records;
  for (const auto& entry : listAt(answer, key)) records.push_back(Record::fromJson(entry));
  return records;
}

std::string utf8(const QString& text) { return text.toStdString(); }

// Each cart line in its API form, in cart order.
Json apiLines(const std::vector<CartLine>& lines) {
  Json list = Json::array();
  for (const auto& line : lines) list.push_back(line.toApiJson());
  return list;
}

// The charset parameter of a Content-Type value, empty when there is none.
QByteArray declaredCharset(const QByteArray& contentType) {
  // The first part is the media type and is skipped. The first parameter named charset, in any
  // case, wins, with surrounding quotes removed: `application/json; Charset="utf-8"` gives utf-8.
  const auto parts = contentType.split(';');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const auto parameter = parts[i].trimmed();
    const auto equals = parameter.indexOf('=');
    if (equals < 0) continue;
    if (parameter.left(equals).trimmed().toLower() != "charset") continue;
    auto value = parameter.mid(equals + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
      value = value.mid(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

// The body as text in the declared charset; Latin-1 when none is declared or it is unknown.
std::optional<QString> decodeBody(const HttpResponse& response) {
  const auto charset = declaredCharset(response.header("Content-Type"));
  if (!charset.isEmpty()) {
    // A charset Qt knows decides the decoding, and bytes that do not fit it make the answer
    // unreadable. Latin-1 maps every byte, so the fallback never fails.
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) {
      QString text = decoder.decode(response.body);
      if (decoder.hasError()) return std::nullopt;
      return text;
    }
  }
  return QString::fromLatin1(response.body);
}

// _request's reading of an answer: the JSON object, or the error the answer stands for.
Json readAnswer(const HttpResponse& response) {
  // An empty body counts as an empty object. A bodiless success reads as {}, and a bodiless error
  // falls to "Request failed."
  Json object = Json::object();
  const auto text = decodeBody(response);
  if (!text) throw ApiException(kInvalidResponse, response.status);
  // The body is parsed before the status is checked. An error status with an unreadable body
  // therefore also reports the invalid response, with that status.
  if (!text->isEmpty()) {
    try {
      object = readUntrustedJson(text->toStdString());
    } catch (const JsonReadError&) {
      throw ApiException(kInvalidResponse, response.status);
    }
    if (!object.is_object()) throw ApiException(kInvalidResponse, response.status);
  }
  if (response.status >= 200 && response.status <= 299) return object;
  // Only a text is shown: anything else could be a whole document poured into a notice.
  const auto& error = detail::member(object, "error");
  throw ApiException(
      error.is_string() ? detail::textForm(error) : QStringLiteral("Request failed."),
      response.status);
}

// Answers larger than this are decoded and parsed on the thread pool, so a large sync
// answer never holds up the window.
constexpr qsizetype kReadOnCallingThreadUpTo = 256 * 1024;

// The response is moved into the lambda, so the thread-pool work owns its bytes while this
// coroutine waits. Small answers skip that step.
QCoro::Task<Json> readAnswerAsync(HttpResponse response) {
  if (response.body.size() <= kReadOnCallingThreadUpTo) co_return readAnswer(response);
  auto read = [response = std::move(response)] { return readAnswer(response); };
  co_return co_await offThread(std::move(read));
}

}  // namespace

// Any dependency may be left out. The default base address, a QtHttpClient and the system's secure
// storage are then used.
ApiClient::ApiClient(std::optional<QString> baseUrl, std::shared_ptr<HttpClient> httpClient,
                     std::shared_ptr<SecureStorage> secureStorage)
    : _state(std::make_shared<State>(State{
          baseUrl.value_or(defaultBaseUrl()),
          httpClient ? std::move(httpClient) : std::make_shared<QtHttpClient>(),
          SessionStore(secureStorage ? std::move(secureStorage) : systemSecureStorage()),
      })) {
  // Starts on the default business, so the session store's scope is "primary" before any token is
  // read.
  _state->select(QStringLiteral("primary"));
}

ApiClient::~ApiClient() = default;

QString ApiClient::baseUrl() const { return _state->baseUrl; }

QString ApiClient::businessSlug() const { return _state->businessSlug(); }

// Cached data is kept apart per service and business. The default business uses the bare origin;
// any other adds "/" and its slug, as in origin plus "/my-shop".
QString ApiClient::cacheScope() const {
  const auto business = _state->businessSlug();
  const auto origin = _state->origin();
  if (business == QLatin1String("tally-harbor")) return origin;
  return origin + QLatin1Char('/') + business;
}

// Takes effect at once. Later requests send the new business headers and read the token filed
// under its scope.
QCoro::Task<void> ApiClient::selectBusiness(QString slug) {
  _state->select(slug);
  co_return;
}

SessionStore& ApiClient::sessionStore() { return _state->session; }

// The shared state is marked closed before the HTTP client closes. Retry loops and import polling
// that wake after this then stop instead of sending again.
void ApiClient::close() {
  _state->closed = true;
  _state->http->close();
}

bool ApiClient::isClosed() const { return _state->closed; }

// A copy of the current timeouts, taken when a call starts. The *With functions work from the
// State and these values, not from the client, after a wait.
ApiClient::Limits ApiClient::_limits() const {
  return {readTimeout, retryStep, writeTimeout, longTimeout};
}

// These thin members only pass the State and limits on to their *With counterparts.
QCoro::Task<HttpHeaders> ApiClient::_headers(bool json, bool scoped) {
  co_return co_await _headersFor(_state, json, scoped);
}

QCoro::Task<Json> ApiClient::_request(QByteArray method, QString path, std::optional<Json> data,
                                      bool scoped) {
  co_return co_await _requestWith(_state, _limits(), std::move(method), std::move(path),
                                  std::move(data), scoped);
}

QCoro::Task<HttpResponse> ApiClient::_get(QUrl url, HttpHeaders headers) {
  co_return co_await _getWith(_state, _limits(), std::move(url), std::move(headers));
}

QCoro::Task<HttpResponse> ApiClient::_sendOnce(QByteArray method, QUrl url, HttpHeaders headers,
                                               std::optional<QByteArray> body) {
  co_return co_await _sendOnceWith(_state, _limits(), std::move(method), std::move(url),
                                   std::move(headers), std::move(body));
}

// Unscoped requests, such as sign-in, carry neither business headers nor a token. X-Business-Slug
// always names a business ("tally-harbor" for the default). X-Business-Id carries the selection as
// stored, such as "primary". Content-Type is added only when a body follows.
QCoro::Task<HttpHeaders> ApiClient::_headersFor(std::shared_ptr<State> state, bool json,
                                                bool scoped) {
  std::optional<QString> token;
  if (scoped) token = co_await state->session.read();
  HttpHeaders headers;
  headers.emplaceBack("Accept", "application/json");
  headers.emplaceBack("X-Tally-Harbor", "1");
  if (scoped) headers.emplaceBack("X-Business-Slug", state->businessSlug().toUtf8());
  headers.emplaceBack("X-Client-Platform", "android");
  if (scoped && !state->selectedSlug.isEmpty()) {
    headers.emplaceBack("X-Business-Id", state->selectedSlug.toUtf8());
  }
  if (json) headers.emplaceBack("Content-Type", "application/json");
  // An empty stored token sends no Authorization header at all.
  if (scoped && token && !token->isEmpty()) {
    headers.emplaceBack("Authorization", "Bearer " + token->toUtf8());
  }
  co_return headers;
}

QCoro::Task<Json> ApiClient::_requestWith(std::shared_ptr<State> state, Limits limits,
                                          QByteArray method, QString path, std::optional<Json> data,
                                          bool scoped) {
  // The path is appended as given, query string included, so callers percent-encode ids
  // themselves.
  const QUrl url(state->baseUrl + path);
  auto headers = co_await _headersFor(state, data.has_value(), scoped);
  std::optional<QByteArray> body;
  if (data) {
    std::string text = data->dump();
    body = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    // Sign-in, sign-up and new members carry a password: the copies made here are wiped; the
    // request's own bytes are wiped once sent.
    wipe(text);
    wipePasswords(*data);
    // The JSON is sent as UTF-8, and the header now says so.
    for (auto& [name, value] : headers) {
      if (name == "Content-Type") value += "; charset=utf-8";
    }
  }
  HttpResponse response;
  // Only POST and PUT carry a body. Any other method goes out as a GET with retries.
  if (method == "POST" || method == "PUT") {
    response = co_await _sendOnceWith(state, limits, std::move(method), url, std::move(headers),
                                      std::move(body));
  } else {
    response = co_await _getWith(state, limits, url, std::move(headers));
  }
  co_return co_await readAnswerAsync(std::move(response));
}

QCoro::Task<HttpResponse> ApiClient::_getWith(std::shared_ptr<State> state, Limits limits, QUrl url,
                                              HttpHeaders headers) {
  const auto path = url.path();
  // At most three attempts. A 502, 503 or 504, a timeout or a broken connection is tried again,
  // unless this is the third attempt or the client was closed. On the third, the 5xx answer is
  // returned and readAnswer turns it into the service's error.
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt == 3;
    // The headers are copied into each attempt's request, so the same ones serve a retry.
    HttpRequest request{"GET", url, headers, std::nullopt, limits.read};
    auto http = state->http;
    bool timedOut = false;
    bool interrupted = false;
    try {
      auto response = co_await http->send(std::move(request));
      const bool transient =
          response.status == 502 || response.status == 503 || response.status == 504;
      if (!transient || last || state->closed) co_return response;
      qDebug().noquote()
          << QStringLiteral("GET %1: HTTP %2; retrying").arg(path).arg(response.status);
    } catch (const HttpTimeout&) {
      timedOut = true;
    } catch (const HttpTransportError&) {
      interrupted = true;
    } catch (const HttpResponseTooLarge& tooLarge) {
      // An oversized answer is not retried, since it would be as large again.
      throw ApiException(kInvalidResponse, tooLarge.status());
    }
    if (timedOut) {
      if (last || state->closed) throw ApiException(kReadTimedOut, 0);
      qDebug().noquote() << QStringLiteral("GET %1: timed out; retrying").arg(path);
    } else if (interrupted) {
      if (last || state->closed) throw ApiException(kReadInterrupted, 0);
      qDebug().noquote() << QStringLiteral("GET %1: connection interrupted; retrying").arg(path);
    }
    // The pause grows with each attempt. With a retryStep of one second, it waits one second after
    // the first failure and two after the second.
    const auto pause = limits.retryStep * attempt;
    co_await QCoro::sleepFor(pause);
  }
}

QCoro::Task<HttpResponse> ApiClient::_sendOnceWith(std::shared_ptr<State> state, Limits limits,
                                                   QByteArray method, QUrl url, HttpHeaders headers,
                                                   std::optional<QByteArray> body) {
  const auto path = url.path();
  // Sent only once, because a write whose answer was lost may already have taken effect. File
  // uploads get the upload limit; other writes get the write limit.
  const auto limit = isImportUpload(path) ? limits.upload : limits.write;
  auto http = state->http;
  HttpRequest request{std::move(method), std::move(url), std::move(headers), std::move(body),
                      limit};
  try {
    // A transport error is not caught here and reaches the caller as HttpTransportError.
    // previewImport's transient check treats that as passing.
    co_return co_await http->send(std::move(request));
  } catch (const HttpTimeout&) {
    // Raised below: the message depends on what was being sent.
  } catch (const HttpResponseTooLarge& tooLarge) {
    throw ApiException(kInvalidResponse, tooLarge.status());
  }
  // A timed-out upload is reported with status 0. previewImport counts that as transient and
  // responds by looking the job up.
  if (isImportUpload(path)) throw ApiException(kReadingTimedOut, 0);
  if (path.endsWith(QLatin1String("/imports/commit"))) throw ApiException(kCommitUnconfirmed, 0);
  throw ApiException(kWriteUnconfirmed, 0);
}

// Accounts.

QCoro::Task<SignInResult> ApiClient::signIn(QString email, QString password,
                                            std::optional<QString> businessSlug) {
  // The select and token write after the wait use this pointer, so they reach the same State even
  // if the client is gone.
  auto state = _state;
  Json body = Json::object();
  body["email"] = utf8(email.trimmed());
  body["password"] = utf8(password);
  if (businessSlug) body["business_slug"] = utf8(*businessSlug);
  auto path = QStringLiteral("/auth/sign-in");
  std::optional<Json> data(std::move(body));
  // Sent unscoped, so neither business headers nor an old token go with a sign-in.
  auto answer = co_await _request(kPost, std::move(path), std::move(data), false);

  SignInResult result;
  const auto& user = detail::member(answer, "user");
  // An answer without a user lists the account's businesses. The caller shows the choices and
  // signs in again with one of their slugs. An empty list means the account has no business to
  // open.
  if (!detail::present(user)) {
    const auto& businesses = detail::member(answer, "businesses");
    if (detail::present(businesses)) {
      if (!businesses.is_array()) badShape();
      for (const auto& entry : businesses) {
        result.choices.push_back({detail::textForm(detail::member(entry, "slug")),
                                  detail::textForm(detail::member(entry, "name"))});
      }
    }
    if (result.choices.empty()) {
      throw ApiException(QStringLiteral("No business is available for this account."), 403);
    }
    co_return result;
  }
  if (!user.is_object()) badShape();
  auto signedIn = AppUser::fromJson(user);
  if (signedIn.businessSlug.isEmpty()) {
    throw ApiException(QStringLiteral("The server did not identify your business."), 500);
  }
  // The scope moves to the business first, so the token is filed under it.
  state->select(signedIn.businessSlug);
  const auto& token = detail::member(answer, "session_token");
  // An absent or empty token leaves the stored session as it was.
  if (detail::present(token)) {
    auto text = detail::textForm(token);
    if (!text.isEmpty()) co_await state->session.write(std::move(text));
  }
  result.user = std::move(signedIn);
  co_return result;
}

QCoro::Task<Json> ApiClient::signup(Json body) {
  auto state = _state;
  auto path = QStringLiteral("/businesses");
  // The e-mail and password are read before the body moves into the request, whose copy has its
  // passwords wiped. They are needed for the sign-in that may follow.
  const QString email = detail::textForm(detail::member(body, "email"));
  const QString password = detail::textForm(detail::member(body, "password"));
  std::optional<Json> data(std::move(body));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  if (detail::present(detail::member(answer, "user"))) {
    const auto& slug = detail::member(answer, "slug");
    // An answer without a slug selects the default business.
    state->select(detail::present(slug) ? detail::textForm(slug) : QString());
    const auto& token = detail::member(answer, "session_token");
    if (detail::present(token)) {
      auto text = detail::textForm(token);
      co_await state->session.write(std::move(text));
    }
  } else if (detail::present(detail::member(answer, "slug"))) {
    // The service answers a sign-up without a session, whether or not the e-mail had an
    // account; signing in to the new address with the same password completes it. When that
    // password does not open the account, the answer's message says to sign in.
    std::optional<QString> slug = detail::textForm(detail::member(answer, "slug"));
    std::optional<AppUser> user;
    try {
      auto signingIn = signIn(email, password, slug);
      SignInResult result = co_await std::move(signingIn);
      user = result.user;
    } catch (const ApiException& error) {
      // A wrong password (401) returns the answer without a user, and its message asks the person
      // to sign in. Any other failure is passed on.
      if (error.status() != 401) throw;
    }
    if (user) answer["user"] = user->toJson();
  }
  co_return answer;
}

QCoro::Task<AppUser> ApiClient::me() {
  auto path = QStringLiteral("/auth/me");
  auto answer = co_await _request(kGet, std::move(path));
  co_return AppUser::fromJson(objectAt(answer, "user"));
}

QCoro::Task<void> ApiClient::logout() {
  auto state = _state;
  std::exception_ptr failure;
  try {
    auto path = QStringLiteral("/auth/logout");
    co_await _request(kPost, std::move(path));
  } catch (...) {
    failure = std::current_exception();
  }
  // Signed out on this PC whatever the service answered.
  co_await state->session.clear();
  if (failure) std::rethrow_exception(failure);
}

// Catalogue.

QCoro::Task<std::vector<Product>> ApiClient::products() {
  auto path = QStringLiteral("/products");
  auto answer = co_await _request(kGet, std::move(path));
  co_return recordsAt<Product>(answer, "products");
}

QCoro::Task<void> ApiClient::createProduct(Json body) {
  auto path = QStringLiteral("/products");
  std::optional<Json> data(std::move(body));
  co_await _request(kPost, std::move(path), std::move(data));
}

QCoro::Task<void> ApiClient::updateProduct(Product product, int stockQuantity, QString category,
                                           QString name, double sellingPrice,
                                           std::optional<double> costPrice) {
  Json body = Json::object();
  // Only changed fields are sent, and no request at all when nothing changed. A costPrice of
  // nullopt leaves the cost untouched. Setting the stock also clears count_pending.
  if (name != product.name) body["name"] = utf8(name);
  if (sellingPrice != product.sellingPrice) body["selling_price"] = sellingPrice;
  if (costPrice && *costPrice != product.costPrice) body["cost_price"] = *costPrice;
  if (stockQuantity != product.stockQuantity) {
    body["stock_quantity"] = stockQuantity;
    body["count_pending"] = false;
  }
  if (category != product.category) body["category"] = utf8(category);
  if (body.empty()) co_return;
  // Encoded like every other id in a path, so an id holding "/", "?" or "#" cannot reach
  // another endpoint.
  auto path =
      QStringLiteral("/products/") + QString::fromLatin1(QUrl::toPercentEncoding(product.id));
  std::optional<Json> data(std::move(body));
  co_await _request(kPut, std::move(path), std::move(data));
}

QCoro::Task<int> ApiClient::resolvePendingStock(int stockQuantity) {
  Json body = Json::object();
  body["stock_quantity"] = stockQuantity;
  auto path = QStringLiteral("/products/resolve-pending");
  std::optional<Json> data(std::move(body));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  co_return detail::toInt32(detail::member(answer, "updated"));
}

QCoro::Task<int> ApiClient::setProductsArchived(std::vector<QString> productIds, bool archived) {
  Json ids = Json::array();
  for (const auto& id : productIds) {
    // Every id is checked before anything is sent. One id that is not a whole decimal number
    // throws invalid_argument, and then no product changes. Valid ids go as JSON numbers.
    const auto number = detail::parseDecimalInteger(id);
    if (!number) throw std::invalid_argument("Product ids of an online workspace are numbers.");
    ids.push_back(*number);
  }
  Json body = Json::object();
  body["ids"] = std::move(ids);
  body["archived"] = archived;
  auto path = QStringLiteral("/products/archive-state");
  std::optional<Json> data(std::move(body));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  const auto& changed = detail::member(answer, "changed");
  // A count that is not a number is treated as an invalid answer, not as zero.
  if (!changed.is_number()) badShape();
  co_return detail::toInt32(changed);
}

QCoro::Task<std::vector<Product>> ApiClient::archivedProducts() {
  auto path = QStringLiteral("/products/archived");
  auto answer = co_await _request(kGet, std::move(path));
  co_return recordsAt<Product>(answer, "products");
}

QCoro::Task<Product> ApiClient::productAvailability(QString productId) {
  auto path = QStringLiteral("/products/") +
              QString::fromLatin1(QUrl::toPercentEncoding(productId)) +
              QStringLiteral("/availability");
  auto answer = co_await _request(kGet, std::move(path));
  co_return Product::fromJson(objectAt(answer, "product"));
}

// Sales and estimates.

namespace {
// Only invalid_argument from SalesResponse::fromJson becomes the invalid-response error. Other
// exceptions pass unchanged.
SalesResponse readSales(const Json& answer) {
  try {
    return SalesResponse::fromJson(answer);
  } catch (const std::invalid_argument&) {
    badShape();
  }
}
}  // namespace

QCoro::Task<SalesResponse> ApiClient::sales() {
  auto path = QStringLiteral("/sales");
  auto answer = co_await _request(kGet, std::move(path));
  co_return readSales(answer);
}

QCoro::Task<SalesResponse> ApiClient::olderSales(int beforeId) {
  // One page of up to 50 sales before the given sale id.
  auto path = QStringLiteral("/sales?before=%1&limit=50").arg(beforeId);
  auto answer = co_await _request(kGet, std::move(path));
  co_return readSales(answer);
}

QCoro::Task<Json> ApiClient::sale(int saleId) {
  auto path = QStringLiteral("/sales/%1").arg(saleId);
  auto answer = co_await _request(kGet, std::move(path));
  co_return objectAt(answer, "sale");
}

QCoro::Task<Json> ApiClient::checkout(std::vector<CartLine> lines, QString customerName,
                                      Json payments, bool creditSale,
                                      std::optional<QString> dueDate, double orderDiscount,
                                      std::optional<QString> operationId) {
  Json body = Json::object();
  // The operation id is sent only when given.
  if (operationId) body["operation_id"] = utf8(*operationId);
  body["customer_name"] = utf8(customerName);
  body["order_discount_percent"] = orderDiscount;
  body["lines"] = apiLines(lines);
  body["payments"] = std::move(payments);
  body["credit_sale"] = creditSale;
  if (dueDate) body["due_date"] = utf8(*dueDate);
  auto path = QStringLiteral("/sales/checkout");
  std::optional<Json> data(std::move(body));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  co_return objectAt(answer, "sale");
}

QCoro::Task<Json> ApiClient::returnSale(int saleId, Json lines) {
  Json body = Json::object();
  body["lines"] = std::move(lines);
  auto path = QStringLiteral("/sales/%1/returns").arg(saleId);
  std::optional<Json> data(std::move(body));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  co_return objectAt(answer, "return");
}

QCoro::Task<Json> ApiClient::receiveCreditPayment(int saleId, Json payments) {
  Json body = Json::object();
  body["payments"] = std::move(payments);
  auto path = QStringLiteral("/sales/%1/payments").arg(saleId);
  std::optional<Json> data(std::move(body));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  co_return objectAt(answer, "payment");
}

QCoro::Task<Json> ApiClient::estimates() {
  auto path = QStringLiteral("/estimates");
  auto answer = co_await _request(kGet, std::move(path));
  co_return listAt(answer, "estimates");
}

QCoro::Task<Json> ApiClient::createEstimate(std::vector<CartLine> lines, QString customerName,
                                            double orderDiscount) {
  Json body = Json::object();
  body["customer_name"] = utf8(customerName);
  body["order_discount_percent"] = orderDiscount;
  body["lines"] = apiLines(lines);
  auto path = QStringLiteral("/estimates");
  std::optional<Json> data(std::move(body));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  co_return objectAt(answer, "estimate");
}

QCoro::Task<Json> ApiClient::updateEstimate(int estimateId, QString customerName,
                                            std::vector<CartLine> lines, double orderDiscount) {
  Json body = Json::object();
  body["customer_name"] = utf8(customerName);
  body["order_discount_percent"] = orderDiscount;
  body["lines"] = apiLines(lines);
  auto path = QStringLiteral("/estimates/%1").arg(estimateId);
  std::optional<Json> data(std::move(body));
  auto answer = co_await _request(kPut, std::move(path), std::move(data));
  co_return objectAt(answer, "estimate");
}

QCoro::Task<Json> ApiClient::convertEstimate(int estimateId, Json payments,
                                             ConvertEstimateOptions options) {
  Json body = Json::object();
  // Only the options that are set are sent. Payments are always sent.
  if (options.operationId) body["operation_id"] = utf8(*options.operationId);
  if (options.customer) body["customer_name"] = utf8(*options.customer);
  if (options.discount) body["order_discount_percent"] = *options.discount;
  if (options.lines) body["lines"] = apiLines(*options.lines);
  body["payments"] = std::move(payments);
  if (options.creditSale) body["credit_sale"] = *options.creditSale;
  if (options.dueDate) body["due_date"] = utf8(*options.dueDate);
  auto path = QStringLiteral("/estimates/%1/convert").arg(estimateId);
  std::optional<Json> data(std::move(body));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  co_return objectAt(answer, "sale");
}

// Reports, settings and team.

QCoro::Task<ReportSummary> ApiClient::report(QString period) {
  auto path = QStringLiteral("/reports/summary?period=") + period;
  auto answer = co_await _request(kGet, std::move(path));
  try {
    co_return ReportSummary::fromJson(answer);
  } catch (const std::invalid_argument&) {
    badShape();
  }
}

QCoro::Task<EndOfDay> ApiClient::endOfDay(QDateTime start, QDateTime end) {
  // Both ends are sent in UTC ISO form, and percent encoding keeps their colons inside one query
  // value.
  auto stamp = [](const QDateTime& time) {
    return QString::fromLatin1(QUrl::toPercentEncoding(time.toUTC().toString(Qt::ISODate)));
  };
  auto path = QStringLiteral("/reports/end-of-day?start=") + stamp(start) +
              QStringLiteral("&end=") + stamp(end);
  auto answer = co_await _request(kGet, std::move(path));
  if (!answer.is_object()) badShape();
  co_return EndOfDay::fromJson(answer);
}

QCoro::Task<Json> ApiClient::creditLedger(QDate today, int offset, int limit) {
  auto path = QStringLiteral("/reports/credit-ledger?today=%1&offset=%2&limit=%3")
                  .arg(today.toString(Qt::ISODate))
                  .arg(offset)
                  .arg(limit);
  auto answer = co_await _request(kGet, std::move(path));
  // Once customers is confirmed to be an array, the whole answer is returned, not just the list.
  if (!answer.is_object() || !detail::member(answer, "customers").is_array()) badShape();
  co_return answer;
}

QCoro::Task<Json> ApiClient::settings() {
  auto path = QStringLiteral("/settings");
  auto answer = co_await _request(kGet, std::move(path));
  co_return objectAt(answer, "settings");
}

QCoro::Task<Json> ApiClient::updateSettings(Json settings) {
  auto path = QStringLiteral("/settings");
  std::optional<Json> data(std::move(settings));
  auto answer = co_await _request(kPut, std::move(path), std::move(data));
  co_return objectAt(answer, "settings");
}

QCoro::Task<Json> ApiClient::users() {
  auto path = QStringLiteral("/users");
  auto answer = co_await _request(kGet, std::move(path));
  co_return listAt(answer, "users");
}

QCoro::Task<void> ApiClient::createUser(Json body) {
  auto path = QStringLiteral("/users");
  std::optional<Json> data(std::move(body));
  co_await _request(kPost, std::move(path), std::move(data));
}

QCoro::Task<Json> ApiClient::invite(Json body) {
  auto path = QStringLiteral("/invitations");
  std::optional<Json> data(std::move(body));
  co_return co_await _request(kPost, std::move(path), std::move(data));
}

// Offline workspace.

QCoro::Task<Json> ApiClient::syncPull(Json versions) {
  Json body = Json::object();
  body["versions"] = std::move(versions);
  auto path = QStringLiteral("/sync/pull");
  std::optional<Json> data(std::move(body));
  co_return co_await _request(kPost, std::move(path), std::move(data));
}

// Offline drafts go to the same endpoint as new estimates, and the created estimate is returned.
QCoro::Task<Json> ApiClient::uploadDraft(Json payload) {
  auto path = QStringLiteral("/estimates");
  std::optional<Json> data(std::move(payload));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  co_return objectAt(answer, "estimate");
}

QCoro::Task<Json> ApiClient::uploadProvisionalSale(Json payload) {
  auto path = QStringLiteral("/sales/provisional");
  std::optional<Json> data(std::move(payload));
  auto answer = co_await _request(kPost, std::move(path), std::move(data));
  co_return objectAt(answer, "sale");
}

QCoro::Task<Json> ApiClient::localReadDraft() { co_return Json::object(); }

QCoro::Task<void> ApiClient::localWriteDraft(Json) { co_return; }

// Documents and devices.

QCoro::Task<QByteArray> ApiClient::invoicePdf(QString address) {
  auto state = _state;
  const QUrl base(state->baseUrl);
  // A relative address is resolved against the base address. One that starts with "http" is taken
  // as given and must then pass the origin check.
  const QUrl url =
      address.startsWith(QLatin1String("http")) ? QUrl(address) : base.resolved(QUrl(address));
  // Receipts come from the service itself: an address elsewhere, whatever its scheme, would
  // let a sale's record make this PC fetch from any host, so it is not requested at all.
  const bool sameOrigin = url.isValid() && urlOrigin(url) == urlOrigin(base);
  if (!sameOrigin) throw ApiException(QStringLiteral("Could not download the invoice PDF."), 0);
  // Scoped headers carry the session token, so the request may only go to the service's own host.
  auto headers = co_await _headers(false, true);
  auto http = state->http;
  // One attempt only, with the read timeout and a cap on the body size. The body is returned as
  // raw bytes, not parsed as JSON.
  HttpRequest request{"GET",        url,         std::move(headers),
                      std::nullopt, readTimeout, kMaxInvoicePdfBytes};
  HttpResponse response;
  try {
    response = co_await http->send(std::move(request));
  } catch (const std::runtime_error&) {
    // Timed out, interrupted or larger than any receipt: no document to print.
    throw ApiException(QStringLiteral("Could not download the invoice PDF."), 0);
  }
  if (response.status < 200 || response.status > 299) {
    throw ApiException(QStringLiteral("Could not download the invoice PDF."), response.status);
  }
  co_return response.body;
}

QCoro::Task<void> ApiClient::markInvoiceViewed(int saleId) {
  auto path = QStringLiteral("/sales/%1/viewed").arg(saleId);
  // An empty JSON object is sent so the POST still carries a JSON body.
  std::optional<Json> data(Json::object());
  co_await _request(kPost, std::move(path), std::move(data));
}

QCoro::Task<void> ApiClient::registerDeviceToken(QString token) {
  Json body = Json::object();
  body["token"] = utf8(token);
  body["platform"] = "android";
  auto path = QStringLiteral("/devices/register");
  std::optional<Json> data(std::move(body));
  co_await _request(kPost, std::move(path), std::move(data));
}

QCoro::Task<void> ApiClient::unregisterDeviceToken(QString token) {
  Json body = Json::object();
  body["token"] = utf8(token);
  auto path = QStringLiteral("/devices/unregister");
  std::optional<Json> data(std::move(body));
  co_await _request(kPost, std::move(path), std::move(data));
}

// Imports.

namespace {

// A failure that may pass on its own: no answer at all, or a status that says "try later".
bool transient(const std::exception_ptr& failure) {
  // Transport errors and timeouts count as transient. So do ApiExceptions with status 0 (no
  // answer, such as a timed-out upload or read), 408, 500, 502, 503 or 504. Anything else is a
  // real refusal.
  try {
    std::rethrow_exception(failure);
  } catch (const HttpTransportError&) {
    return true;
  } catch (const HttpTimeout&) {
    return true;
  } catch (const ApiException& error) {
    const int status = error.status();
    return status == 0 || status == 408 || status == 500 || status == 502 || status == 503 ||
           status == 504;
  } catch (...) {
    return false;
  }
}

// Returns -1 for anything that is not an ApiException, so it never equals 404.
int statusOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    return error.status();
  } catch (...) {
    return -1;
  }
}

}  // namespace

QCoro::Task<Json> ApiClient::previewImport(ImportPreviewRequest request) {
  // The reading may outlive the client: only the shared state is used after a wait.
  auto state = _state;
  // The limits, poll interval and deadline are copied before the first wait for the same reason.
  const auto limits = _limits();
  const auto interval = pollInterval;
  const auto deadlineAfter = readingDeadline;

  Json body = Json::object();
  body["filename"] = utf8(request.fileName);
  body["content"] = request.bytes.toBase64().toStdString();
  body["consent"] = request.consent;
  body["document_kind"] = utf8(request.documentKind);
  // Without consent, the file goes to the one-shot preview endpoint, with no request id, no job
  // and no polling.
  if (!request.consent) {
    auto path = QStringLiteral("/imports/preview");
    std::optional<Json> data(std::move(body));
    co_return co_await _requestWith(state, limits, kPost, std::move(path), std::move(data), true);
  }
  // The request id names the job, so after a lost answer the upload can be looked up under it.
  body["request_id"] = utf8(request.requestId);

  QString lastReport;
  auto report = [&request, &lastReport](const QString& text) {
    // The same text is not set again on every poll.
    if (text == lastReport) return;
    lastReport = text;
    if (request.progress) request.progress(text);
  };
  // Throws the "reading continues" notice with status 0 when the client closes or the caller no
  // longer wants the result.
  auto checkActive = [&request, state] {
    if (state->closed || (request.stillWanted && !request.stillWanted())) {
      throw ApiException(kReadingContinues, 0);
    }
  };
  const auto jobPath = QStringLiteral("/imports/jobs/") +
                       QString::fromLatin1(QUrl::toPercentEncoding(request.requestId));

  std::optional<Json> status;
  // Up to three uploads. After a transient failure the job is looked up. An answer means the
  // upload got through, and polling starts from it. A 404 or another transient failure counts as
  // the upload not having arrived, so it is repeated after one poll interval. A third failed
  // lookup ends with the reconnect message.
  for (int attempt = 0; attempt < 3 && !status; ++attempt) {
    checkActive();
    std::exception_ptr failure;
    try {
      // A fresh copy goes each time, because the request takes its body by move and a repeat needs
      // it whole.
      auto upload = body;
      auto path = QStringLiteral("/imports/jobs");
      std::optional<Json> data(std::move(upload));
      status = co_await _requestWith(state, limits, kPost, std::move(path), std::move(data), true);
      break;
    } catch (...) {
      failure = std::current_exception();
    }
    // A refusal, such as a 4xx other than 408, is thrown at once without a lookup.
    if (!transient(failure)) std::rethrow_exception(failure);
    checkActive();
    report(QStringLiteral("Connection interrupted. Checking your saved upload…"));
    std::exception_ptr lookupFailure;
    try {
      auto path = jobPath;
      status = co_await _requestWith(state, limits, kGet, std::move(path), std::nullopt, true);
      break;
    } catch (...) {
      lookupFailure = std::current_exception();
    }
    if (statusOf(lookupFailure) != 404 && !transient(lookupFailure)) {
      std::rethrow_exception(lookupFailure);
    }
    if (attempt == 2) {
      throw ApiException(QStringLiteral("Could not reconnect. Retry reading to recover this file. "
                                        "Nothing was imported."),
                         0);
    }
    co_await QCoro::sleepFor(interval);
  }

  // The deadline counts from the first status, not from the upload. It is checked before each look
  // at the status.
  const auto deadline = std::chrono::steady_clock::now() + deadlineAfter;
  int failures = 0;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw ApiException(QStringLiteral("Reading is taking longer than expected. Retry this "
                                        "file to check its saved progress."),
                         0);
    }
    checkActive();
    // status always has a value here, because the upload loop leaves only after setting it and
    // throws otherwise.
    const auto current = detail::textForm(detail::member(*status, "status"));
    if (current == QLatin1String("complete")) {
      co_return objectAt(*status, "result");
    }
    if (current == QLatin1String("failed")) {
      const auto& error = detail::member(*status, "error");
      auto message = detail::present(error) ? detail::textForm(error) : QString();
      if (message.isEmpty()) message = QStringLiteral("Could not finish reading this file.");
      throw ApiException(message, 422);
    }
    // Progress text is shown only while polls succeed, so the reconnecting notice stays on screen
    // until a poll gets through again.
    if (current == QLatin1String("queued")) {
      if (failures == 0) report(QStringLiteral("Your file is uploaded. Preparing to read it…"));
    } else if (current == QLatin1String("processing")) {
      if (failures == 0) {
        report(
            QStringLiteral("Reading your image or document… Larger lists can take a few minutes."));
      }
    } else {
      throw ApiException(
          QStringLiteral("The server returned an unknown upload status. Retry this file."), 0);
    }
    co_await QCoro::sleepFor(interval);
    checkActive();
    std::exception_ptr failure;
    try {
      auto path = jobPath;
      // A successful poll resets the failure count. Three failed polls in a row end the reading.
      status = co_await _requestWith(state, limits, kGet, std::move(path), std::nullopt, true);
      failures = 0;
      continue;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!transient(failure)) std::rethrow_exception(failure);
    if (++failures >= 3) {
      throw ApiException(QStringLiteral("Could not reconnect. Retry reading to check your saved "
                                        "progress. Nothing was imported."),
                         0);
    }
    report(QStringLiteral("Connection interrupted. Reconnecting to your upload…"));
  }
}

// Sent once, like every POST. If the answer is lost, the person gets the commit-unconfirmed
// message, which asks them to retry with the same rows.
QCoro::Task<Json> ApiClient::commitImport(QString importId, Json rows) {
  Json body = Json::object();
  body["import_id"] = utf8(importId);
  body["rows"] = std::move(rows);
  body["duplicate_review_supported"] = true;
  auto path = QStringLiteral("/imports/commit");
  std::optional<Json> data(std::move(body));
  co_return co_await _request(kPost, std::move(path), std::move(data));
}

}  // namespace qb
