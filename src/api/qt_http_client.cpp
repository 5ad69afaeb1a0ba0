#include "api/qt_http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "platform/secure_memory.h"

namespace qb {
namespace {

// What Qt may hold of an answer before this client takes it.
constexpr qint64 kReadChunkBytes = 256 * 1024;

// Upload data that can be read only once. Qt's HTTP layer silently sends a request again
// when its connection closes before any answer; for a write that the service may already
// have carried out this would repeat it. A body that cannot rewind turns that re-send into
// an error (ContentReSendError), which the caller sees as an interrupted connection.
class OneShotBody final : public QIODevice {
 public:
  OneShotBody(QByteArray data, QObject* parent) : QIODevice(parent), _data(std::move(data)) {
    open(QIODevice::ReadOnly);
  }
  // A body can carry a password (sign-in, sign-up, a new member).
  ~OneShotBody() override { wipe(_data); }
  bool isSequential() const override { return true; }
  bool reset() override { return false; }
  qint64 bytesAvailable() const override {
    return _data.size() - _position + QIODevice::bytesAvailable();
  }
  bool atEnd() const override { return _position >= _data.size() && QIODevice::atEnd(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = std::min<qint64>(maxSize, _data.size() - _position);
    std::memcpy(data, _data.constData() + _position, static_cast<size_t>(count));
    _position += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray _data;
  qint64 _position = 0;
};

}  // namespace

QtHttpClient::QtHttpClient() : _manager(std::make_shared<QNetworkAccessManager>()) {}

QtHttpClient::~QtHttpClient() = default;

void QtHttpClient::close() { _closed = true; }

QCoro::Task<HttpResponse> QtHttpClient::send(HttpRequest request) {
  if (_closed) throw HttpTransportError("The HTTP client has been closed.");
  auto manager = _manager;

  QNetworkRequest networkRequest(request.url);
  bool credentials = false;
  for (const auto& [name, value] : request.headers) {
    networkRequest.setRawHeader(name, value);
    if (name.compare("Authorization", Qt::CaseInsensitive) == 0) credentials = true;
  }
  // Redirects keep the request's headers, so one carrying a session token follows them only
  // within its origin; any other follows them only to the same or a safer scheme.
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              credentials ? QNetworkRequest::SameOriginRedirectPolicy
                                          : QNetworkRequest::NoLessSafeRedirectPolicy);

  QNetworkReply* started = nullptr;
  if (request.method == "GET") {
    started = manager->get(networkRequest);
  } else {
    // Moved, not copied, so the body's bytes have one owner that wipes them.
    QByteArray data = request.body ? std::move(*request.body) : QByteArray();
    networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, data.size());
    networkRequest.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* body = new OneShotBody(std::move(data), nullptr);
    started = manager->sendCustomRequest(networkRequest, request.method, body);
    body->setParent(started);
  }
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      started, [](QNetworkReply* r) { r->deleteLater(); });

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

  // With a cap the body is taken as it arrives, and Qt holds at most one chunk of it: a
  // sender faster than this thread would otherwise fill memory with data not yet looked at.
  bool tooLarge = false;
  QByteArray body;
  const qint64 cap = request.maxResponseBytes;
  if (cap > 0) {
    reply->setReadBufferSize(std::min(cap + 1, kReadChunkBytes));
    auto declaredTooLarge = [&tooLarge, cap, r = reply.get()] {
      const auto declared = r->header(QNetworkRequest::ContentLengthHeader);
      if (tooLarge || !declared.isValid() || declared.toLongLong() <= cap) return;
      tooLarge = true;
      r->abort();
    };
    auto take = [&tooLarge, &body, cap, r = reply.get()] {
      if (tooLarge) return;
      body += r->read(cap + 1 - body.size());
      if (body.size() <= cap) return;
      tooLarge = true;
      body.clear();
      r->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), declaredTooLarge);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
  }

  QNetworkReply* pending = reply.get();
  co_await pending;
  limit.stop();

  const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (tooLarge) throw HttpResponseTooLarge(status.isValid() ? status.toInt() : 0);
  if (timedOut) throw HttpTimeout();
  const auto error = reply->error();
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
  if (cap > 0) {
    body += reply->read(cap + 1 - body.size());
    if (body.size() > cap) throw HttpResponseTooLarge(response.status);
    response.body = std::move(body);
  } else {
    response.body = reply->readAll();
  }
  co_return response;
}

}  // namespace qb
