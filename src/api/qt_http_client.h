#pragma once

#include <memory>

#include "api/http_client.h"

class QNetworkAccessManager;

namespace qb {

// The default HTTP client, on QNetworkAccessManager. Each request is aborted when its time
// limit runs out (HttpTimeout); connection failures raise HttpTransportError. Several
// requests may be in flight at once. After close, requests in flight finish and new ones
// are refused.
class QtHttpClient final : public HttpClient {
 public:
  QtHttpClient();
  ~QtHttpClient() override;

  QCoro::Task<HttpResponse> send(HttpRequest request) override;
  void close() override;

 private:
  // Shared with the requests in flight so that they outlive the client.
  std::shared_ptr<QNetworkAccessManager> _manager;
  bool _closed = false;
};

}  // namespace qb
