#include "service/request_body.h"

#include <string>

#include "models/json_reader.h"
#include "service/service_error.h"

namespace qb::service {

namespace {

const char* const kNotAnObject = "The request is not a valid JSON object.";
const char* const kTooLarge = "The request is too large.";

// Counts values and depth without building anything; nlohmann's SAX parser keeps its own
// state on the heap, so no input reaches the stack's depth here.
class BodyScan {
 public:
  explicit BodyScan(std::size_t maxValues) : _maxValues(maxValues) {}

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t) { return value(); }
  bool number_float(Json::number_float_t, const std::string&) { return value(); }
  bool string(std::string&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool key(std::string&) { return value(); }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    _invalid = true;
    return false;
  }

  bool tooMany() const { return _tooMany; }

 private:
  bool value() {
    if (++_values <= _maxValues) return true;
    _tooMany = true;
    return false;
  }
  bool open() {
    if (++_depth > kMaxJsonDepth) return false;
    return value();
  }
  bool close() {
    --_depth;
    return true;
  }

  std::size_t _maxValues;
  std::size_t _values = 0;
  int _depth = 0;
  bool _tooMany = false;
  bool _invalid = false;
};

}  // namespace

BodyLimits bodyLimitsFor(const std::string_view pattern) {
  constexpr std::size_t kiB = 1024;
  // Anyone can reach these without an account: an e-mail, a password and a few names.
  if (pattern == "/auth/sign-in" || pattern == "/businesses" || pattern == "/auth/logout" ||
      pattern.rfind("/invitations/", 0) == 0) {
    return {8 * kiB, 200};
  }
  // Uploaded files of up to 5 MB travel in Base64; a commit carries up to 10,000 rows.
  if (pattern.rfind("/imports/", 0) == 0) return {8 * 1024 * kiB, 300'000};
  // Every product id of a large catalogue.
  if (pattern.rfind("/products/", 0) == 0 && pattern.find('(') == std::string_view::npos) {
    return {256 * kiB, 40'000};
  }
  // A sale or estimate of a few hundred lines, a product, the versions of a sync pull.
  return {64 * kiB, 20'000};
}

Json readRequestBody(std::string_view text, std::size_t maxValues) {
  BodyScan scan(maxValues);
  const bool whole = Json::sax_parse(text.begin(), text.end(), &scan,
                                     nlohmann::detail::input_format_t::json, true);
  if (!whole)
    throw ServiceError(scan.tooMany() ? 413 : 400, scan.tooMany() ? kTooLarge : kNotAnObject);
  Json body;
  try {
    body = readUntrustedJson(text);
  } catch (const JsonReadError&) {
    throw ServiceError(400, kNotAnObject);
  }
  if (!body.is_object()) throw ServiceError(400, kNotAnObject);
  return body;
}

}  // namespace qb::service
