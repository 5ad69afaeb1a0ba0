/*
 * Refuses every request with a status-400 refusal before anything is sent.
 */
#include "api/no_network.h"

#include "api/errors.h"

namespace qb {

QCoro::Task<HttpResponse> NoNetwork::send(HttpRequest) {
  throw ApiException(
      QStringLiteral("This feature needs an online workspace. Local records have not been sent."),
      400);
  // Never reached; its presence makes send a coroutine.
  co_return HttpResponse{};
}

}  // namespace qb
