#pragma once

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "models/json.h"

namespace qb {

// JSON that comes from outside the program (service answers, sync answers, offline
// documents, backup contents) could not be read: not JSON, or nested deeper than allowed.
class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nesting that no answer or document of ours comes near; deeper input would overflow the
// stack in the recursive copy and dump of the result.
constexpr int kMaxJsonDepth = 64;

// Parses `text` into the ordered Json the product uses, refusing nesting deeper than
// `maxDepth`. Members are appended in linear time, so an object with a huge number of keys
// costs what its size costs (the ordered object's own insert would scan every earlier key).
// A repeated key keeps its first position and its last value, as the library's parser does.
// When `cancelled` is given and becomes true, reading stops with a JsonReadError.
Json readUntrustedJson(std::string_view text, int maxDepth = kMaxJsonDepth,
                       const std::atomic<bool>* cancelled = nullptr);

// What reading `text` with readUntrustedJson would take in memory, estimated from its events
// without building anything (values, lists and maps, keys, long strings), so a caller can
// refuse text whose decoded form is far larger than itself, such as millions of "[]", before
// building it. Stops once the estimate passes `limit` and then returns a value above it; text
// that is not JSON is estimated as far as it reads.
std::size_t estimateDecodedJsonBytes(std::string_view text, std::size_t limit,
                                     const std::atomic<bool>* cancelled = nullptr);

}  // namespace qb
