/*
 * Matches entry ids against an asked id and keeps, for each big list, a hash from integer id to
 * first position plus the positions of all other ids. prepare builds missing list indexes from a
 * document, committed extends or drops them using an action's DocumentMarks, and the static find
 * answers for a live list. Integer ids go through the hash; every other id is checked by walking
 * the irregular positions.
 */
#include "local_business/document_index.h"

#include <cstdint>
#include <limits>

#include "local_business/document_access.h"
#include "local_business/document_patch.h"
#include "models/coercion.h"

namespace qb {

IdQuery::IdQuery(const QString& id) : _id(id) {
  bool ok = false;
  const qint64 number = id.toLongLong(&ok);
  // Only a text that round-trips gets a number: "42" does, while "042" or "+42" keep no number and
  // are matched by text alone.
  if (ok && QString::number(number) == id) _number = number;
}

bool IdQuery::matches(const Json& entry) const {
  const Json& value = detail::member(entry, "id");
  // A negative asked number never equals an unsigned id.
  if (_number && value.is_number_unsigned()) {
    return *_number >= 0 && static_cast<std::uint64_t>(*_number) == value.get<std::uint64_t>();
  }
  if (_number && value.is_number_integer()) return *_number == value.get<std::int64_t>();
  // Ids that are not integers, or a query without a number, are compared by their text forms.
  return detail::textForm(value) == _id;
}

std::optional<qint64> regularId(const Json& entry) {
  const Json& value = detail::member(entry, "id");
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // An unsigned id above the qint64 maximum has no regular form and goes to the irregular
    // positions.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
      return std::nullopt;
    }
    return static_cast<qint64>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

void DocumentIndex::add(List& index, const Json& entry) {
  const std::size_t at = index.ids.size();
  std::optional<qint64> id = regularId(entry);
  if (id) {
    // try_emplace leaves an existing key alone, so a duplicate id keeps its first position.
    index.first.try_emplace(*id, at);
  } else {
    // Positions are pushed as the list grows, which keeps irregular in increasing order for find.
    index.irregular.push_back(at);
  }
  index.ids.push_back(id);
}

DocumentIndex::List DocumentIndex::build(const Json& list) {
  List index;
  index.first.reserve(list.size());
  index.ids.reserve(list.size());
  for (const Json& entry : list) add(index, entry);
  return index;
}

void DocumentIndex::prepare(const Json& document) {
  if (!document.is_object()) return;
  for (const auto& [key, value] : document.get_ref<const Json::object_t&>()) {
    // Lists already indexed are kept, so prepare only fills in what a commit or clear dropped.
    if (!value.is_array() || !isSplitMember(key) || _lists.count(key) > 0) continue;
    _lists.emplace(key, build(value));
  }
}

const DocumentIndex::List* DocumentIndex::list(const std::string& key) const {
  const auto found = _lists.find(key);
  return found == _lists.end() ? nullptr : &found->second;
}

void DocumentIndex::committed(const Json& document, const DocumentMarks& marks) {
  if (_lists.empty()) return;
  if (marks.whole || !document.is_object()) {
    clear();
    return;
  }
  const auto& members = document.get_ref<const Json::object_t&>();
  // Members at or beyond the marks' length were added by the action and are not visited.
  for (std::size_t i = 0; i < members.size() && i < marks.members.size(); ++i) {
    const auto found = _lists.find(members.data()[i].first);
    if (found == _lists.end()) continue;
    List& index = found->second;
    const Json& list = members.data()[i].second;
    // The same conditions DocumentAccess::find checks: a split list, not taken whole, with its old
    // length matching the index and not shrunk.
    bool holds = !marks.members[i] && marks.split[i] && list.is_array() &&
                 index.ids.size() == marks.sizes[i] && list.size() >= index.ids.size();
    // An entry taken for writing keeps its place; only a changed id (which the engine never
    // writes) makes the list's index be built again.
    for (std::size_t e : marks.elements[i]) {
      if (!holds) break;
      if (e < index.ids.size() && regularId(list[e]) != index.ids[e]) holds = false;
    }
    if (!holds) {
      _lists.erase(found);
      continue;
    }
    // Appended entries are indexed in order; a committed length of 100 and a live length of 103
    // adds positions 100, 101 and 102.
    for (std::size_t e = index.ids.size(); e < list.size(); ++e) add(index, list[e]);
  }
}

std::optional<std::size_t> DocumentIndex::find(const List& index, const Json& list,
                                               const IdQuery& id) {
  std::optional<std::size_t> best;
  if (id.number()) {
    const auto found = index.first.find(*id.number());
    if (found != index.first.end()) best = found->second;
  }
  // Kept in increasing order: the first match before `best` is the answer.
  for (std::size_t at : index.irregular) {
    // With best at 7 and irregular positions 3 and 9, position 3 is tested, then 9 lies past 7 and
    // 7 is returned.
    if (best && at > *best) break;
    if (at < list.size() && id.matches(list[at])) return at;
  }
  return best;
}

}  // namespace qb
