/*
 * Checks a configured service address and picks the service host once per process: the environment
 * value when acceptable, otherwise the built-in setting. acceptedServiceHost reduces text to
 * scheme and host or refuses it. serviceHost keeps its choice in a function-local static, so later
 * changes to the environment are not seen.
 */
#include "api/service_host.h"

#include <QDebug>
#include <QHostAddress>
#include <QUrl>

namespace qb {

std::optional<QString> acceptedServiceHost(const QString& text) {
  QString trimmed = text.trimmed();
  while (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() ||
      url.hasFragment() || !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  const QString scheme = url.scheme().toLower();
  if (scheme == u"http") {
    const QString host = url.host().toLower();
    const QHostAddress address(host);
    // A textual loopback IP counts; any other host name gives a null address and is refused.
    const bool loopback = host == u"localhost" || (!address.isNull() && address.isLoopback());
    if (!loopback) return std::nullopt;
  } else if (scheme != u"https") {
    return std::nullopt;
  }
  return url.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
}

QString serviceHost() {
  static const QString host = [] {
    const QString configured = qEnvironmentVariable("QUILLBASE_SERVICE_HOST");
    if (configured.trimmed().isEmpty()) return QStringLiteral(QB_SERVICE_HOST);
    if (const auto accepted = acceptedServiceHost(configured)) return *accepted;
    qDebug() << "QUILLBASE_SERVICE_HOST is not an HTTPS address or a plain HTTP address of this "
                "computer; using the built-in service host";
    return QStringLiteral(QB_SERVICE_HOST);
  }();
  return host;
}

QString defaultBaseUrl() { return serviceHost() + QStringLiteral("/api"); }

}  // namespace qb
