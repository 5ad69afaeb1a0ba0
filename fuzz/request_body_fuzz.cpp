// Feeds arbitrary bytes to the service's request body reader, as the sign-in (a few hundred
// values) and an import (hundreds of thousands) would read them. A body it accepts must be
// an object no deeper than the limit, equal to what the JSON library's own parser makes of
// the same text, and must dump without trouble; a refusal must be a 400 or a 413. Anything
// else (a crash, a stack overflow, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "models/json_reader.h"
#include "service/request_body.h"
#include "service/service_error.h"

namespace {

using qb::Json;

int depthOf(const Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const Json& member : value) deepest = std::max(deepest, depthOf(member));
  return deepest + 1;
}

void readAs(std::string_view text, std::size_t maxValues) {
  Json body;
  try {
    body = qb::service::readRequestBody(text, maxValues);
  } catch (const qb::service::ServiceError& error) {
    if (error.status() != 400 && error.status() != 413) std::abort();
    return;
  }
  if (!body.is_object() || depthOf(body) > qb::kMaxJsonDepth) std::abort();
  const Json plain = Json::parse(text.begin(), text.end(), nullptr, false);
  if (plain.is_discarded() || plain != body) std::abort();
  (void)body.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readAs(text, qb::service::bodyLimitsFor("/auth/sign-in").values);
  readAs(text, qb::service::bodyLimitsFor("/imports/commit").values);
  return 0;
}
