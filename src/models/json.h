#pragma once

#include <nlohmann/json.hpp>

namespace qb {

// Documents, request bodies and rows keep their keys in insertion order.
using Json = nlohmann::ordered_json;

}  // namespace qb
