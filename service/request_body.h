#pragma once

#include <cstddef>
#include <string_view>

#include "models/json.h"

namespace qb::service {

// How much of a request body a route accepts: bytes on the wire (chunked or not) and values
// once parsed. A parsed value costs some 50 to 100 bytes, so the value count, not the byte
// count, bounds the memory a body of many tiny values ("[[],[],…]") takes.
struct BodyLimits {
  std::size_t bytes = 64 * 1024;
  std::size_t values = 20'000;
};

// The limits of the route registered under `pattern` (the path after "/api"): small for the
// routes anyone may call without an account, large only for the imports that carry files.
BodyLimits bodyLimitsFor(const std::string_view pattern);

// Parses a request body into a JSON object: nested no deeper than the desktop program's
// readers allow and holding at most `maxValues` values, checked in a first pass that builds
// nothing, then read in linear time. Throws ServiceError: 400 for anything but such an
// object, 413 for too many values.
Json readRequestBody(std::string_view text, std::size_t maxValues);

}  // namespace qb::service
