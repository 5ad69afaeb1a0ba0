#pragma once

#include <string>
#include <string_view>

#include "models/json.h"

namespace qb {

// Decodes a business document's JSON text into the same Json that Json::parse gives
// (integers stay integers, reals stay reals, the same key order), several times faster,
// so a year-old shop opens quickly. Throws Json::parse_error for text that is not JSON.
Json parseDocumentText(const std::string& text);

}  // namespace qb
