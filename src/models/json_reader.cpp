#include "models/json_reader.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace qb {
namespace {

using Object = Json::object_t;
using Members = Object::Container;

// A DOM builder for nlohmann's SAX interface with a depth limit and an index of keys for
// every open object, so adding a member never scans the others.
class LimitedBuilder {
 public:
  LimitedBuilder(Json& root, int maxDepth, const std::atomic<bool>* cancelled)
      : _root(root), _maxDepth(maxDepth), _cancelled(cancelled) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(std::string& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return put(Json(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    Open& object = _open.back();
    auto& members = static_cast<Members&>(object.value->get_ref<Object&>());
    const auto [found, added] = object.keys.try_emplace(name, members.size());
    if (added) members.emplace_back(std::move(name), nullptr);
    _slot = &members[found->second].second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    _failure = error.what();
    return false;
  }

  const std::string& failure() const { return _failure; }

 private:
  struct Open {
    Json* value;
    std::unordered_map<std::string, std::size_t> keys;
  };

  // Where the next value goes: the pending member of an object, the end of an array, or
  // the root.
  Json* target() {
    if (_open.empty()) return &_root;
    Json* container = _open.back().value;
    if (container->is_array()) {
      container->get_ref<Json::array_t&>().emplace_back();
      return &container->get_ref<Json::array_t&>().back();
    }
    return _slot;
  }

  bool put(Json value) {
    if (stopped()) return false;
    *target() = std::move(value);
    return true;
  }

  bool stopped() {
    if (!_cancelled || !_cancelled->load(std::memory_order_relaxed)) return false;
    _failure = "cancelled";
    return true;
  }

  bool open(Json empty) {
    if (stopped()) return false;
    if (static_cast<int>(_open.size()) >= _maxDepth) {
      _failure = "nested deeper than " + std::to_string(_maxDepth) + " levels";
      return false;
    }
    Json* slot = target();
    *slot = std::move(empty);
    _open.push_back(Open{slot, {}});
    return true;
  }

  bool close() {
    _open.pop_back();
    return true;
  }

  Json& _root;
  int _maxDepth;
  const std::atomic<bool>* _cancelled;
  std::vector<Open> _open;
  Json* _slot = nullptr;
  std::string _failure;
};

// Adds up what the built value would hold: the value itself, the heap parts of lists, maps
// and strings, and the key of each member. Nothing is kept.
class SizeEstimator {
 public:
  SizeEstimator(std::size_t limit, const std::atomic<bool>* cancelled)
      : _limit(limit), _cancelled(cancelled) {}

  bool null() { return add(kValue); }
  bool boolean(bool) { return add(kValue); }
  bool number_integer(Json::number_integer_t) { return add(kValue); }
  bool number_unsigned(Json::number_unsigned_t) { return add(kValue); }
  bool number_float(Json::number_float_t, const std::string&) { return add(kValue); }
  bool string(std::string& value) { return add(kValue + kHeapString + textBytes(value)); }
  bool binary(Json::binary_t& value) { return add(kValue + kHeapString + value.size()); }
  bool start_object(std::size_t) { return add(kValue + kContainer); }
  bool start_array(std::size_t) { return add(kValue + kContainer); }
  bool end_object() { return true; }
  bool end_array() { return true; }
  // A member's key sits beside its value in the map's entry.
  bool key(std::string& name) { return add(sizeof(std::string) + textBytes(name)); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::size_t total() const { return _total; }

 private:
  static constexpr std::size_t kValue = sizeof(Json);
  // A list or map is a separate allocation holding its vector, with the allocator's own cost.
  static constexpr std::size_t kContainer = 24 + 16;
  static constexpr std::size_t kHeapString = sizeof(std::string) + 16;

  // Texts longer than the short-string buffer take an allocation of their own.
  static std::size_t textBytes(const std::string& text) {
    return text.size() > 15 ? text.size() + 1 + 16 : 0;
  }

  bool add(std::size_t bytes) {
    _total += bytes;
    if (_total > _limit) return false;
    if (_cancelled && ++_events % 65536 == 0 && _cancelled->load(std::memory_order_relaxed)) {
      return false;
    }
    return true;
  }

  std::size_t _limit;
  const std::atomic<bool>* _cancelled;
  std::size_t _total = 0;
  std::size_t _events = 0;
};

}  // namespace

std::size_t estimateDecodedJsonBytes(std::string_view text, std::size_t limit,
                                     const std::atomic<bool>* cancelled) {
  SizeEstimator estimator(limit, cancelled);
  Json::sax_parse(text.begin(), text.end(), &estimator, nlohmann::detail::input_format_t::json,
                  true);
  return estimator.total();
}

Json readUntrustedJson(std::string_view text, int maxDepth, const std::atomic<bool>* cancelled) {
  Json result;
  LimitedBuilder builder(result, maxDepth, cancelled);
  const bool complete = Json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::detail::input_format_t::json, true);
  if (!complete) {
    throw JsonReadError(builder.failure().empty() ? std::string("invalid JSON")
                                                  : builder.failure());
  }
  return result;
}

}  // namespace qb
