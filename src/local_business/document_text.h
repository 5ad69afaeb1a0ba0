#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/json.h"

namespace qb {

// Decodes a business document's JSON text into the same Json that Json::parse gives
// (integers stay integers, reals stay reals, the same key order), several times faster,
// so a year-old shop opens quickly. Throws JsonReadError for text that is not JSON or is
// nested deeper than kMaxJsonDepth.
Json parseDocumentText(const std::string& text);

// The top-level "name" of a document read from the beginning of its text, without decoding
// the rest: a year-old shop shows its sign-in form before its document is decoded. The text
// may end anywhere. Gives "" when the name is not a string, and nothing when the text ends
// (or stops being JSON) before the name is reached, or the document is not an object.
std::optional<std::string> nameFromTextStart(std::string_view start);

}  // namespace qb
