#include "local_business/document_text.h"

#include <simdjson.h>

#include <cstdint>

#include "models/json_reader.h"

namespace qb {

namespace {

// Json::parse keeps a non-negative integer as an unsigned number and a negative one as a
// signed number; the same choice here keeps every comparison and encoding identical.
Json convert(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::ARRAY: {
      Json list = Json::array();
      auto& values = list.get_ref<Json::array_t&>();
      simdjson::dom::array array = element.get_array().value_unsafe();
      values.reserve(array.size());
      for (simdjson::dom::element value : array) values.push_back(convert(value));
      return list;
    }
    case element_type::OBJECT: {
      Json object = Json::object();
      // Named first: iterating the result of value_unsafe() on a temporary would walk a
      // view of an object already destroyed (it crashes optimised builds).
      simdjson::dom::object members = element.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair member : members) {
        // operator[] keeps the first position and the last value of a repeated key, as
        // Json::parse does.
        object[std::string(member.key)] = convert(member.value);
      }
      return object;
    }
    case element_type::INT64: {
      const std::int64_t value = element.get_int64().value_unsafe();
      if (value >= 0) return Json(static_cast<std::uint64_t>(value));
      return Json(value);
    }
    case element_type::UINT64:
      return Json(element.get_uint64().value_unsafe());
    case element_type::DOUBLE:
      return Json(element.get_double().value_unsafe());
    case element_type::STRING:
      return Json(std::string(element.get_string().value_unsafe()));
    case element_type::BOOL:
      return Json(element.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
      break;
  }
  return Json();
}

// Follows the reader's events only as far as the top-level "name" and stops there.
class NameFinder {
 public:
  std::optional<std::string> name;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t) { return value(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool string(Json::string_t& text) {
    if (_depth == 1 && _atName) {
      name = std::move(text);
      return false;
    }
    return value();
  }
  bool start_object(std::size_t) {
    if (nameIsNotText()) return false;
    ++_depth;
    return true;
  }
  bool end_object() {
    // The whole document was read and has no name.
    if (--_depth == 0) name = std::string();
    return true;
  }
  bool start_array(std::size_t) {
    // A document that is a list has no name.
    if (_depth == 0 || nameIsNotText()) return false;
    ++_depth;
    return true;
  }
  bool end_array() {
    --_depth;
    return true;
  }
  bool key(Json::string_t& key) {
    if (_depth == 1) _atName = key == "name";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // A scalar: inside the document it is read past; a document that is a scalar has no name.
  bool value() { return !nameIsNotText() && _depth > 0; }

  // Any value but a string under the name key: the name is known and is not text.
  bool nameIsNotText() {
    if (_depth != 1 || !_atName) return false;
    name = std::string();
    return true;
  }

  int _depth = 0;
  bool _atName = false;
};

}  // namespace

std::optional<std::string> nameFromTextStart(std::string_view start) {
  NameFinder finder;
  Json::sax_parse(start.begin(), start.end(), &finder);
  return std::move(finder.name);
}

Json parseDocumentText(const std::string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  // Both readers stop at the same depth: a file nested deeper would overflow the stack of
  // the recursive conversion, copies and encodings that follow.
  const bool ready = parser.allocate(text.size(), kMaxJsonDepth) == simdjson::SUCCESS;
  // Anything the fast reader refuses (numbers out of its range, unusual text, too deep) goes
  // through the general reader, which also gives the error.
  if (!ready || parser.parse(simdjson::padded_string(text)).get(root) != simdjson::SUCCESS) {
    return readUntrustedJson(text);
  }
  return convert(root);
}

}  // namespace qb
