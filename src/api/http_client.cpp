/*
 * Looks up a response header by a linear scan that returns the first case-insensitive match.
 */
#include "api/http_client.h"

namespace qb {

QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

}  // namespace qb
