#pragma once

#include "api/http_client.h"

namespace qb {

// The HTTP client of the local engine: nothing leaves the PC. Every request fails with the
// ApiException "This feature needs an online workspace. Local records have not been sent."
// (status 400).
class NoNetwork final : public HttpClient {
 public:
  QCoro::Task<HttpResponse> send(HttpRequest request) override;
  void close() override {}
};

}  // namespace qb
