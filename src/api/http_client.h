#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qb {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
  QByteArray method;  // "GET", "POST", "PUT"
  QUrl url;
  HttpHeaders headers;  // sent in this order
  std::optional<QByteArray> body;
  // The whole exchange, body included, must finish within this; zero means no limit.
  std::chrono::milliseconds timeout{0};
  // An answer whose body is larger is abandoned as soon as that is known (from its
  // Content-Length or while it arrives), so a broken or hostile server cannot fill memory.
  qint64 maxResponseBytes = 8 * 1024 * 1024;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  QByteArray body;

  // The value of a header, compared case-insensitively; empty when absent.
  QByteArray header(const QByteArray& name) const;
};

// The exchange did not finish within the request's time limit; the request was aborted.
class HttpTimeout : public std::runtime_error {
 public:
  HttpTimeout() : std::runtime_error("The request timed out.") {}
};

// The answer's body was larger than the request allows; the request was aborted.
class HttpResponseTooLarge : public std::runtime_error {
 public:
  explicit HttpResponseTooLarge(int status)
      : std::runtime_error("The answer was too large."), _status(status) {}
  int status() const { return _status; }

 private:
  int _status;
};

// The connection failed (refused, reset, TLS failure, aborted).
class HttpTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The seam through which ApiClient reaches the network. Production uses the Qt network
// implementation; NoNetwork refuses everything for a local business.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
  virtual void close() = 0;
};

}  // namespace qb
