/*
 * Hands out references into the business document for one changing action, recording each write
 * target in the shared DocumentMarks before returning it. Every lookup goes through position,
 * which only finds members that existed when the marks were sized; anything else falls back to
 * whole(). Big split lists get marks per element, other members are marked as a whole, and find
 * reads without marking, using the DocumentIndex only while the marks show the committed entries
 * unchanged.
 */
#include "local_business/document_access.h"

#include "local_business/document_index.h"
#include "models/coercion.h"

namespace qb {

std::ptrdiff_t DocumentAccess::position(const std::string& key) const {
  if (_marks.whole || !_document.is_object()) return -1;
  const auto& members = _document.get_ref<const Json::object_t&>();
  // Stopping at the marks' length means a member added during this action counts as missing, so
  // writes to it go through whole().
  for (std::size_t i = 0; i < members.size() && i < _marks.members.size(); ++i) {
    if (members.data()[i].first == key) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

Json& DocumentAccess::member(const std::string& key) {
  const std::ptrdiff_t at = position(key);
  // A missing member is created by operator[], which changes the set of members, so the whole
  // document is marked.
  if (at < 0) return whole()[key];
  _marks.members[static_cast<std::size_t>(at)] = 1;
  return _document.get_ref<Json::object_t&>().data()[static_cast<std::size_t>(at)].second;
}

Json& DocumentAccess::element(const std::string& key, std::size_t index) {
  const std::ptrdiff_t at = position(key);
  if (at < 0) return whole()[key].at(index);
  const auto slot = static_cast<std::size_t>(at);
  Json& list = _document.get_ref<Json::object_t&>().data()[slot].second;
  // Lists that are not split, already taken whole, or no longer arrays are marked as one member
  // instead of element by element.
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
    // A split array needs no mark here, because the new element lies past the old length kept in
    // sizes.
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

std::optional<std::size_t> DocumentAccess::find(const std::string& key, const IdQuery& id) const {
  const Json& list = detail::member(_document, key.c_str());
  if (!list.is_array()) return std::nullopt;
  const std::ptrdiff_t at = position(key);
  // The index is only looked up for a member found by position, so the -1 cast below is never used
  // for a lookup.
  const DocumentIndex::List* index = _index && at >= 0 ? _index->list(key) : nullptr;
  const auto slot = static_cast<std::size_t>(at);
  // The index holds for the entries as committed: not for a list taken whole, nor when an
  // entry taken for writing has had its id changed meanwhile.
  bool indexed = index && _marks.split[slot] && !_marks.members[slot] &&
                 index->ids.size() == _marks.sizes[slot] && list.size() >= index->ids.size();
  if (indexed) {
    // For example, if element 5 was taken and its id went from 12 to 13, the index would still map
    // 12 to 5, so the walk is used instead.
    for (std::size_t e : _marks.elements[slot]) {
      if (e < index->ids.size() && regularId(list[e]) != index->ids[e]) {
        indexed = false;
        break;
      }
    }
  }
  std::size_t from = 0;
  if (indexed) {
    if (std::optional<std::size_t> found = DocumentIndex::find(*index, list, id)) return found;
    // Only the entries appended by this action are left to look at.
    from = index->ids.size();
  }
  // With a committed length of 100 and a live length of 103, only positions 100 to 102 are walked
  // here; without the index the walk starts at 0.
  for (std::size_t e = from; e < list.size(); ++e) {
    if (id.matches(list[e])) return e;
  }
  return std::nullopt;
}

}  // namespace qb
