#include "local_business/document_access.h"

namespace qb {

std::ptrdiff_t DocumentAccess::position(const std::string& key) const {
  if (_marks.whole || !_document.is_object()) return -1;
  const auto& members = _document.get_ref<const Json::object_t&>();
  for (std::size_t i = 0; i < members.size() && i < _marks.members.size(); ++i) {
    if (members.data()[i].first == key) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

Json& DocumentAccess::member(const std::string& key) {
  const std::ptrdiff_t at = position(key);
  if (at < 0) return whole()[key];
  _marks.members[static_cast<std::size_t>(at)] = 1;
  return _document.get_ref<Json::object_t&>().data()[static_cast<std::size_t>(at)].second;
}

Json& DocumentAccess::element(const std::string& key, std::size_t index) {
  const std::ptrdiff_t at = position(key);
  if (at < 0) return whole()[key].at(index);
  const auto slot = static_cast<std::size_t>(at);
  Json& list = _document.get_ref<Json::object_t&>().data()[slot].second;
  if (!_marks.split[slot] || _marks.members[slot] || !list.is_array()) {
    _marks.members[slot] = 1;
    return list.at(index);
  }
  // Elements beyond the old length are new and encoded anyway.
  if (index < _marks.sizes[slot]) _marks.elements[slot].push_back(index);
  return list.at(index);
}

Json& DocumentAccess::append(const std::string& key, Json value) {
  const std::ptrdiff_t at = position(key);
  Json* list = nullptr;
  if (at < 0) {
    list = &whole()[key];
  } else {
    const auto slot = static_cast<std::size_t>(at);
    list = &_document.get_ref<Json::object_t&>().data()[slot].second;
    if (!_marks.split[slot] || !list->is_array()) _marks.members[slot] = 1;
  }
  if (list->is_null()) *list = Json::array();
  list->push_back(std::move(value));
  return list->back();
}

Json& DocumentAccess::whole() {
  _marks.whole = true;
  return _document;
}

}  // namespace qb
