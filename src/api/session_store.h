#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/secure_storage.h"

namespace qb {

// "scheme://host[:port]" of a URL, the port only when it is not the scheme's default.
QString urlOrigin(const QUrl& url);

// The session token of the online service for one origin and business at a time, kept in
// secure storage; the token read or written last is cached until the scope changes.
class SessionStore {
 public:
  explicit SessionStore(std::shared_ptr<SecureStorage> storage);

  static inline const QString tokenKey = QStringLiteral("tally_harbor_session_token");
  static inline const QString lastBusinessKey = QStringLiteral("quillbase_last_business:");

  // "" for the default business of the default service origin, else "{origin}|{slug}".
  static QString scopeFor(const QString& origin, const QString& slug);

  // Switches to another origin and business; touches no storage.
  void selectScope(const QString& origin, const QString& slug);
  const QString& scope() const { return _scope; }

  QCoro::Task<std::optional<QString>> read();
  QCoro::Task<void> write(QString token);
  QCoro::Task<void> clear();

  // The business last used on an origin; independent of any scope.
  static QCoro::Task<std::optional<QString>> lastBusiness(std::shared_ptr<SecureStorage> storage,
                                                          QString origin);
  static QCoro::Task<void> rememberBusiness(std::shared_ptr<SecureStorage> storage, QString origin,
                                            QString slug);

  const std::shared_ptr<SecureStorage>& storage() const { return _storage; }

 private:
  QString _key() const;

  std::shared_ptr<SecureStorage> _storage;
  QString _scope;
  std::optional<QString> _cachedToken;
  bool _loaded = false;
  // Moves with every scope change so that a read finishing after a switch does not fill
  // the new scope's cache with the old scope's token.
  std::uint64_t _generation = 0;
};

}  // namespace qb
