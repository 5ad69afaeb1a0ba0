/*
 * Keeps one session token per origin and business in secure storage behind a small cache.
 * selectScope decides which storage key read, write and clear use and invalidates the cache; a
 * generation counter stops a storage call that finishes after a switch from touching the new
 * scope's cache. The last-used business per origin is stored under its own key, independent of the
 * scope.
 */
#include "api/session_store.h"

#include "api/service_host.h"

namespace qb {

QString urlOrigin(const QUrl& url) {
  const auto scheme = url.scheme().toLower();
  QString origin = scheme + QStringLiteral("://") + url.host();
  const int port = url.port();
  const int defaultPort = scheme == QLatin1String("https")  ? 443
                          : scheme == QLatin1String("http") ? 80
                                                            : -1;
  if (port != -1 && port != defaultPort) origin += QLatin1Char(':') + QString::number(port);
  return origin;
}

SessionStore::SessionStore(std::shared_ptr<SecureStorage> storage) : _storage(std::move(storage)) {}

QString SessionStore::scopeFor(const QString& origin, const QString& slug) {
  static const QString defaultOrigin = urlOrigin(QUrl(defaultBaseUrl()));
  // The default scope is empty, so its token stays under the bare tokenKey.
  if (origin == defaultOrigin && (slug.isEmpty() || slug == QLatin1String("primary"))) return {};
  return origin + QLatin1Char('|') + slug;
}

void SessionStore::selectScope(const QString& origin, const QString& slug) {
  auto scope = scopeFor(origin, slug);
  if (scope == _scope) return;
  _scope = std::move(scope);
  _cachedToken.reset();
  _loaded = false;
  ++_generation;
}

QString SessionStore::_key() const {
  return _scope.isEmpty() ? tokenKey : tokenKey + QLatin1Char(':') + _scope;
}

QCoro::Task<std::optional<QString>> SessionStore::read() {
  if (_loaded) {
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    auto cached = _cachedToken;
    co_return cached;
  }
  const auto generation = _generation;
  auto storage = _storage;
  auto key = _key();
  auto token = co_await storage->read(std::move(key));
  // Only a read still in the same scope fills the cache; the token is returned either way.
  if (generation == _generation) {
    _cachedToken = token;
    _loaded = true;
  }
  co_return token;
}

QCoro::Task<void> SessionStore::write(QString token) {
  // Cached before storage finishes, so reads during the write already see the new token.
  _cachedToken = token;
  _loaded = true;
  const auto generation = _generation;
  auto storage = _storage;
  auto key = _key();
  try {
    co_await storage->write(std::move(key), std::move(token));
  } catch (...) {
    // A token that could not be stored is not used either.
    if (generation == _generation) {
      _cachedToken.reset();
      _loaded = false;
    }
    throw;
  }
}

QCoro::Task<void> SessionStore::clear() {
  _cachedToken.reset();
  // Marks the cache loaded with no token, so later reads return none without asking storage.
  _loaded = true;
  auto storage = _storage;
  auto key = _key();
  co_await storage->remove(std::move(key));
}

QCoro::Task<std::optional<QString>> SessionStore::lastBusiness(
    std::shared_ptr<SecureStorage> storage, QString origin) {
  // lastBusinessKey already ends in a colon, so the origin is appended directly.
  auto key = lastBusinessKey + origin;
  co_return co_await storage->read(std::move(key));
}

QCoro::Task<void> SessionStore::rememberBusiness(std::shared_ptr<SecureStorage> storage,
                                                 QString origin, QString slug) {
  auto key = lastBusinessKey + origin;
  co_await storage->write(std::move(key), std::move(slug));
}

}  // namespace qb
