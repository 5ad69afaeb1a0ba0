#include "api/qt_http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace qb {

QtHttpClient::QtHttpClient() : _manager(std::make_shared<QNetworkAccessManager>()) {
  // Redirects are followed only to the same scheme or a safer one (never HTTPS to HTTP).
  _manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QtHttpClient::~QtHttpClient() = default;

void QtHttpClient::close() { _closed = true; }

QCoro::Task<HttpResponse> QtHttpClient::send(HttpRequest request) {
  if (_closed) throw HttpTransportError("The HTTP client has been closed.");
  auto manager = _manager;

  QNetworkRequest networkRequest(request.url);
  for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);

  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      manager->sendCustomRequest(networkRequest, request.method,
                                 request.body.value_or(QByteArray())),
      [](QNetworkReply* r) { r->deleteLater(); });

  bool timedOut = false;
  QTimer limit;
  if (request.timeout.count() > 0) {
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
      timedOut = true;
      r->abort();
    });
    limit.start(request.timeout);
  }

  QNetworkReply* pending = reply.get();
  co_await pending;
  limit.stop();

  if (timedOut) throw HttpTimeout();
  const auto error = reply->error();
  const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Content (2xx codes) and server (4xx codes) errors are HTTP answers with an error
  // status; network, proxy and protocol errors, or no status at all, mean no full answer.
  const bool answered =
      error == QNetworkReply::NoError ||
      (error >= QNetworkReply::ContentAccessDenied &&
       error < QNetworkReply::ProtocolUnknownError) ||
      (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
  if (!status.isValid() || !answered) throw HttpTransportError(reply->errorString().toStdString());

  HttpResponse response;
  response.status = status.toInt();
  for (const auto& pair : reply->rawHeaderPairs())
    response.headers.append({pair.first, pair.second});
  response.body = reply->readAll();
  co_return response;
}

}  // namespace qb
