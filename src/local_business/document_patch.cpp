/*
 * Keeps a stored JSON document as text in which each top-level member, each element of a split
 * list, each list's closing bracket and the final brace sit in a slot followed by spare spaces, so
 * that edits can be written in place. `build` lays out the encoded parts with fresh room and
 * records every slot. `scan` recovers the slots of an existing stored text, and `matches` checks
 * them against the encoded parts. `exchangeEdits` swaps edit texts into the parts, or back out for
 * undo. `plan` then turns the edits into byte writes and slot runs, giving nothing when they do
 * not fit, and `take` applies a plan's runs to the layout.
 */
#include "local_business/document_patch.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qb {

namespace {

// Below this a patch is always worth writing in place; above it, and above an eighth of the
// text, writing the whole text again (with fresh room everywhere) is as cheap.
constexpr std::uint64_t kMinPatchLimit = 256 * 1024;

// The kind of a piece decides how much room `preferredRoom` leaves after it.
enum class Kind { Member, Open, Element, Close, End };

// Up to three views written one after another; they point into `parts` or string literals, so the
// parts must outlive the piece.
struct Piece {
  std::string_view a, b, c;
  Kind kind;
  std::uint64_t size() const { return a.size() + b.size() + c.size(); }
  void appendTo(std::string& out) const {
    out.append(a);
    out.append(b);
    out.append(c);
  }
};

// A split member takes its open slot, one slot per element and its close slot: a list of 3
// elements takes 5 slots. Any other member takes 1.
std::size_t slotCount(const DocumentPart& part) {
  return part.split ? part.elements.size() + 2 : 1;
}

// The text of slot `k` of `member`; the member after the last is the closing brace.
Piece piece(const std::vector<DocumentPart>& parts, std::size_t member, std::size_t k) {
  // `k` is ignored here: the index one past the members stands for the document's closing brace.
  if (member == parts.size()) return {"}", {}, {}, Kind::End};
  const DocumentPart& part = parts[member];
  // The first member carries the document's "{" as its separator, so the opening brace lives in
  // slot 0 and needs no slot of its own.
  const std::string_view separator = member == 0 ? "{" : ",";
  if (!part.split) return {separator, part.head, part.text, Kind::Member};
  if (k == 0) return {separator, part.head, "[", Kind::Open};
  if (k <= part.elements.size()) {
    // The "[" sits in the open slot, so the first element has no leading comma. For elements x and
    // y the slots are `"k":[`, `x`, `,y`, `]`.
    return {k == 1 ? "" : ",", part.elements[k - 1], {}, Kind::Element};
  }
  return {"]", {}, {}, Kind::Close};
}

// Room left after a piece. Elements grow a little (a return, a payment): an eighth. Members
// such as the draft or the next id grow and shrink: a quarter, at least a longer number.
// A list's end keeps room for new elements (set by `build` from the list's size).
std::uint64_t preferredRoom(Kind kind, std::uint64_t used) {
  switch (kind) {
    case Kind::Member:
      // A 400-byte member gets 100 bytes of room; a 40-byte one gets the floor of 32.
      return std::max<std::uint64_t>(32, used / 4);
    case Kind::Open:
      return 0;
    case Kind::Element:
      // A 200-byte element gets 8 + 25 = 33 bytes.
      return 8 + used / 8;
    case Kind::Close:
      // `build` sets its own room for a list's end and for the closing brace; `plan` uses these
      // values when it lays those pieces out again.
      return 4096;
    case Kind::End:
      return 16 * 1024;
  }
  return 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// The position after the string that starts at `at`, or npos.
std::size_t stringEnd(std::string_view text, std::size_t at) {
  // Starts past the opening quote at `at`.
  std::size_t from = at + 1;
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, '"', text.size() - from);
    if (!found) return std::string_view::npos;
    const auto quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::size_t slashes = 0;
    while (quote - slashes > at + 1 && text[quote - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
  return std::string_view::npos;
}

// The position after the value that starts at `at`, or npos.
std::size_t valueEnd(std::string_view text, std::size_t at) {
  // A value that would start at or past the end is reported as npos.
  if (at >= text.size()) return std::string_view::npos;
  const char first = text[at];
  if (first == '"') return stringEnd(text, at);
  if (first == '{' || first == '[') {
    // Strings are skipped whole, so brackets inside them do not change the depth.
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        i = stringEnd(text, i);
        if (i == std::string_view::npos) return i;
        // Steps back one because the loop's `++i` moves past the string's end again.
        --i;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }
  // A number, true, false or null runs up to white space, a comma or a closing bracket. An empty
  // run, such as a value position holding ',', gives npos.
  std::size_t i = at;
  while (i < text.size() && !isSpace(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']') {
    ++i;
  }
  return i == at ? std::string_view::npos : i;
}

}  // namespace

// Compares keys without their quotes; `scan` strips the quotes before calling.
bool isSplitMember(std::string_view key) {
  return key == "sales" || key == "products" || key == "estimates" || key == "stock_adjustments";
}

// Forward, a list is first grown to the edit's size so that every swapped index exists, and its
// cut tail is moved into `removed`. Undo first puts `removed` back, so the same indices exist
// again, then swaps back and cuts to `before`. A whole edit swaps the entire part in both
// directions.
void exchangeEdits(std::vector<DocumentPart>& parts, std::vector<DocumentEdit>& edits, bool undo) {
  for (DocumentEdit& edit : edits) {
    DocumentPart& part = parts[edit.member];
    if (edit.whole) {
      std::swap(part, *edit.whole);
      continue;
    }
    auto& elements = part.elements;
    if (!undo) {
      // For 5 elements grown to 7, the list gains slots 5 and 6, and the swap fills them; the edit
      // then holds the empty strings they had.
      if (elements.size() < edit.size) elements.resize(edit.size);
      for (auto& [e, text] : edit.elements) std::swap(elements[e], text);
      // For 7 elements cut to 5, elements 5 and 6 move into `removed`.
      if (elements.size() > edit.size) {
        edit.removed.assign(std::make_move_iterator(elements.begin() + edit.size),
                            std::make_move_iterator(elements.end()));
        elements.resize(edit.size);
      }
      continue;
    }
    for (std::string& text : edit.removed) elements.push_back(std::move(text));
    edit.removed.clear();
    for (auto& [e, text] : edit.elements) std::swap(elements[e], text);
    // Drops any elements the forward pass appended, which now hold the empty strings swapped back.
    elements.resize(edit.before);
  }
}

std::string DocumentLayout::build(const std::vector<DocumentPart>& parts, DocumentLayout& layout) {
  // Estimates the compact length: 2 for the braces, then per member its head, separator and text
  // plus 2 for brackets, and per element its text and a comma. It only sizes the reserve.
  std::uint64_t compact = 2;
  for (const DocumentPart& part : parts) {
    compact += part.head.size() + 1 + part.text.size() + 2;
    for (const std::string& element : part.elements) compact += element.size() + 1;
  }
  std::string text;
  text.reserve(compact + compact / 4 + 64 * 1024);
  layout._slots.clear();
  layout._first.clear();
  layout._keys.clear();
  // The text built here is exactly `render` of these parts.
  layout._exact = true;
  // Records the slot as offset, text length and text plus room, then pads the room with spaces.
  auto put = [&](const Piece& p, std::uint64_t room) {
    layout._slots.push_back({text.size(), p.size(), p.size() + room});
    p.appendTo(text);
    text.append(room, ' ');
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // `_first[i]` is the index of member i's first slot.
    layout._first.push_back(layout._slots.size());
    const DocumentPart& part = parts[i];
    if (!part.split) {
      const Piece p = piece(parts, i, 0);
      put(p, preferredRoom(p.kind, p.size()));
      continue;
    }
    std::uint64_t listBytes = 0;
    // Every slot of the list except its "]", which gets the list-sized room below.
    for (std::size_t k = 0; k < slotCount(part) - 1; ++k) {
      const Piece p = piece(parts, i, k);
      listBytes += p.size();
      put(p, preferredRoom(p.kind, p.size()));
    }
    // Room for a sixteenth more of the list: the whole text is written again only after
    // that much growth.
    put(piece(parts, i, slotCount(part) - 1), std::max<std::uint64_t>(4096, listBytes / 16));
  }
  // The closing brace counts as one more member, so `count` works for every real member.
  layout._first.push_back(layout._slots.size());
  // At least 16 KiB, or a sixty-fourth of the text so far: a 4 MiB text gets 64 KiB.
  put(piece(parts, parts.size(), 0), std::max<std::uint64_t>(16 * 1024, text.size() / 64));
  return text;
}

// Collects the start offset of every slot. Each slot ends where the next one starts, and its
// trailing white space counts as room.
std::optional<DocumentLayout> DocumentLayout::scan(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  DocumentLayout layout;
  std::vector<std::uint64_t> starts;
  std::size_t open = skipSpace(text, 0);
  if (open >= text.size() || text[open] != '{') return std::nullopt;
  std::size_t key = skipSpace(text, open + 1);
  if (key >= text.size() || text[key] == '}') return std::nullopt;
  // The first slot starts at "{", as in `piece`, where the first member's separator is the opening
  // brace.
  std::size_t memberStart = open;
  while (true) {
    layout._first.push_back(starts.size());
    // A member's slot starts at its separator, not at its key.
    starts.push_back(memberStart);
    if (key >= text.size() || text[key] != '"') return std::nullopt;
    const std::size_t keyEnd = stringEnd(text, key);
    if (keyEnd == npos) return std::nullopt;
    const std::string_view name = text.substr(key, keyEnd - key);
    // Keys keep their quotes, so `matches` can compare key plus ':' against the encoded head byte
    // for byte.
    layout._keys.emplace_back(name);
    const std::size_t colon = skipSpace(text, keyEnd);
    if (colon >= text.size() || text[colon] != ':') return std::nullopt;
    const std::size_t value = skipSpace(text, colon + 1);
    std::size_t after = npos;
    // A split key whose value is not a list gets a single slot. `matches` then refuses it, because
    // the parts have at least 2 slots for it.
    if (isSplitMember(name.substr(1, name.size() - 2)) && value < text.size() &&
        text[value] == '[') {
      std::size_t at = skipSpace(text, value + 1);
      bool firstElement = true;
      while (at < text.size() && text[at] != ']') {
        // Later elements start at their comma, matching the leading comma `piece` gives them.
        starts.push_back(at);
        // For every element after the first, `at` is on the comma, so the value starts past it.
        const std::size_t end = valueEnd(text, firstElement ? at : skipSpace(text, at + 1));
        if (end == npos) return std::nullopt;
        at = skipSpace(text, end);
        // After an element only ',' or ']' may follow.
        if (at >= text.size() || (text[at] != ',' && text[at] != ']')) return std::nullopt;
        firstElement = false;
      }
      if (at >= text.size()) return std::nullopt;
      starts.push_back(at);
      after = at + 1;
    } else {
      after = valueEnd(text, value);
      if (after == npos) return std::nullopt;
    }
    const std::size_t next = skipSpace(text, after);
    // The next member's slot starts at its comma.
    if (next < text.size() && text[next] == ',') {
      memberStart = next;
      key = skipSpace(text, next + 1);
      continue;
    }
    if (next >= text.size() || text[next] != '}') return std::nullopt;
    // Only white space may follow the closing brace.
    if (skipSpace(text, next + 1) != text.size()) return std::nullopt;
    layout._first.push_back(starts.size());
    starts.push_back(next);
    break;
  }
  layout._slots.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // The last slot, the closing brace, reaches the end of the text.
    const std::uint64_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    std::uint64_t used = end;
    while (used > starts[i] && isSpace(text[used - 1])) --used;
    layout._slots.push_back({starts[i], used - starts[i], end - starts[i]});
  }
  return layout;
}

std::size_t DocumentLayout::count(std::size_t member) const {
  // Valid for any real member, since `_first` has one more entry than there are members.
  return _first[member + 1] - _first[member];
}

bool DocumentLayout::matches(const std::vector<DocumentPart>& parts) const {
  // A layout made for a different number of members does not match.
  if (_first.size() != parts.size() + 1) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (count(i) != slotCount(parts[i])) return false;
    // `_keys` is empty after `build` or `take`, so keys are compared only for a scanned layout.
    if (!_keys.empty() && _keys[i] + ':' != parts[i].head) return false;
  }
  return true;
}

std::uint64_t DocumentLayout::size() const {
  // Slots are contiguous, so the last slot's end is the length of the text.
  return _slots.empty() ? 0 : _slots.back().offset + _slots.back().capacity;
}

// Starts from all spaces and writes each piece at its slot's offset; room stays as spaces.
std::string DocumentLayout::render(const std::vector<DocumentPart>& parts) const {
  std::string text(size(), ' ');
  // The step with `member == parts.size()` writes the closing brace into the last slot.
  for (std::size_t member = 0; member <= parts.size() && member < _first.size(); ++member) {
    const std::size_t last = member < parts.size() ? _first[member + 1] : _slots.size();
    for (std::size_t s = _first[member]; s < last; ++s) {
      std::string bytes;
      piece(parts, member, s - _first[member]).appendTo(bytes);
      // Overwrites exactly the piece's bytes, so nothing after them moves.
      text.replace(_slots[s].offset, bytes.size(), bytes);
    }
  }
  return text;
}

// Only the runs are replaced: a change at 100,000 sales does not copy every slot.
void DocumentLayout::take(Patch&& patch) {
  // Runs are in old slot indices and in increasing order. Applying the last run first means its
  // inserts and erases never shift the indices of earlier runs.
  for (auto run = patch.runs.rbegin(); run != patch.runs.rend(); ++run) {
    const auto from = _slots.begin() + static_cast<std::ptrdiff_t>(run->from);
    const std::size_t old = run->to - run->from;
    const std::size_t common = std::min(old, run->places.size());
    std::copy(run->places.begin(), run->places.begin() + static_cast<std::ptrdiff_t>(common), from);
    if (run->places.size() > old) {
      _slots.insert(from + static_cast<std::ptrdiff_t>(old),
                    run->places.begin() + static_cast<std::ptrdiff_t>(old), run->places.end());
    } else if (run->places.size() < old) {
      _slots.erase(from + static_cast<std::ptrdiff_t>(common),
                   from + static_cast<std::ptrdiff_t>(old));
    }
  }
  // The plan's `first` already holds the new slot indices of every member.
  _first = std::move(patch.first);
  // The keys are not carried into the patched layout, so later calls to `matches` compare only
  // counts.
  _keys.clear();
}

std::optional<DocumentLayout::Patch> DocumentLayout::plan(
    const std::vector<DocumentPart>& parts, const std::vector<DocumentEdit>& edits) const {
  const std::size_t members = parts.size();
  if (_first.size() != members + 1) return std::nullopt;
  Patch patch;
  // The new first-slot index of each member comes from the parts as they are now, after the edits.
  patch.first.resize(members + 1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < members; ++i) {
    patch.first[i] = total;
    total += slotCount(parts[i]);
  }
  patch.first[members] = total;

  // Runs of old slots [oa, ob) that become the new slots [na, nb).
  struct Group {
    std::size_t oa, ob, na, nb;
  };
  std::vector<Group> groups;
  for (const DocumentEdit& edit : edits) {
    const std::size_t i = edit.member;
    if (i >= members) return std::nullopt;
    const std::size_t oldFirst = _first[i];
    const std::size_t oldCount = count(i);
    const std::size_t newFirst = patch.first[i];
    // A whole replacement, an unsplit member, or a member that had fewer than two old slots (so
    // was not a list before) replaces all of that member's slots.
    if (edit.whole || !parts[i].split || oldCount < 2) {
      groups.push_back({oldFirst, oldFirst + oldCount, newFirst, newFirst + slotCount(parts[i])});
      continue;
    }
    const std::size_t oldSize = oldCount - 2;
    const std::size_t newSize = parts[i].elements.size();
    // A list that got shorter gives nothing, so the caller builds the text again.
    if (newSize < oldSize) return std::nullopt;
    for (const auto& [e, text] : edit.elements) {
      // Changed elements past the old length are covered by the growth group below.
      if (e < oldSize)
        groups.push_back({oldFirst + 1 + e, oldFirst + 2 + e, newFirst + 1 + e, newFirst + 2 + e});
    }
    // New elements go in the room before the list's "]".
    if (newSize > oldSize) {
      // The old "]" slot becomes the new elements plus "]". From 3 to 5 elements, old slot
      // oldFirst+4 becomes new slots newFirst+4 to newFirst+6: elements 3 and 4, then "]".
      groups.push_back({oldFirst + 1 + oldSize, oldFirst + 2 + oldSize, newFirst + 1 + oldSize,
                        newFirst + 2 + newSize});
    }
  }
  // Sorted by old start so that runs advance through the text.
  std::sort(groups.begin(), groups.end(),
            [](const Group& x, const Group& y) { return x.oa < y.oa; });

  // Finds the member that owns new slot `n` by upper_bound over the new first indices. `n ==
  // total` falls on the last entry and gives the closing brace.
  auto pieceAt = [&](std::size_t n) {
    const auto member = static_cast<std::size_t>(
        std::upper_bound(patch.first.begin(), patch.first.end(), n) - patch.first.begin() - 1);
    return piece(parts, member, n - patch.first[member]);
  };
  auto endOf = [&](std::size_t k) { return _slots[k].offset + _slots[k].capacity; };
  // A 256 KiB floor, or an eighth of the text: an 8 MiB text allows 1 MiB.
  const std::uint64_t limit = std::max<std::uint64_t>(kMinPatchLimit, size() / 8);

  // The old slot index up to which runs have been taken. A group starting before it overlaps an
  // earlier run, for instance two edits of one element or a slot already borrowed, and gives
  // nothing.
  std::size_t copied = 0;
  // The slot count after every run, checked at the end against the parts.
  std::size_t slotsAfter = _slots.size();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Group run = groups[g];
    if (run.oa < copied) return std::nullopt;
    std::uint64_t need = 0;
    for (std::size_t n = run.na; n < run.nb; ++n) need += pieceAt(n).size();
    // Room is the span from the run's first old slot to the end of its last, spaces included.
    std::uint64_t room = endOf(run.ob - 1) - _slots[run.oa].offset;
    // Not enough room: take in the next slots (moving them) until there is.
    while (room < need) {
      // Stops when the text would exceed the limit or there is no following slot to borrow.
      if (need > limit || run.ob >= _slots.size()) return std::nullopt;
      // An adjacent group is merged into this run, with its need and its room.
      if (g + 1 < groups.size() && groups[g + 1].oa == run.ob) {
        const Group& next = groups[++g];
        for (std::size_t n = next.na; n < next.nb; ++n) need += pieceAt(n).size();
        room += endOf(next.ob - 1) - _slots[next.oa].offset;
        run.ob = next.ob;
        run.nb = next.nb;
      } else {
        // The slot after the run is borrowed: old slot `ob` and new slot `nb` hold the same piece,
        // so its text moves along with the run.
        need += pieceAt(run.nb).size();
        room += _slots[run.ob].capacity;
        ++run.ob;
        ++run.nb;
      }
    }
    Run replaced;
    replaced.from = run.oa;
    replaced.to = run.ob;
    replaced.places.reserve(run.nb - run.na);
    const std::uint64_t from = _slots[run.oa].offset;
    std::uint64_t at = from;
    // Each piece gets its preferred room as far as the spare lasts, and the last piece takes the
    // rest, so the run ends exactly where the old one did. With room 100 and need 60, the first of
    // two pieces gets at most 40 and the last gets whatever remains.
    std::uint64_t spare = room - need;
    for (std::size_t n = run.na; n < run.nb; ++n) {
      const Piece p = pieceAt(n);
      const std::uint64_t extra =
          n + 1 == run.nb ? spare : std::min(preferredRoom(p.kind, p.size()), spare);
      spare -= extra;
      replaced.places.push_back({at, p.size(), p.size() + extra});
      at += p.size() + extra;
    }
    slotsAfter = slotsAfter - (run.ob - run.oa) + replaced.places.size();
    // Written: from the run's start to the end of the last text, old or new; beyond both,
    // the bytes are white space already.
    const Slot& lastOld = _slots[run.ob - 1];
    const Slot& lastNew = replaced.places.back();
    // Past the end of both the old and the new last text the bytes are spaces either way, so the
    // write stops there.
    const std::uint64_t to = std::max(lastOld.offset + lastOld.used, lastNew.offset + lastNew.used);
    if (to - from > limit) return std::nullopt;
    Write write;
    write.offset = from;
    write.bytes.reserve(to - from);
    for (std::size_t s = 0; s < replaced.places.size(); ++s) {
      const Slot& slot = replaced.places[s];
      // Slots starting at or after `to` are all spaces already.
      if (slot.offset >= to) break;
      pieceAt(run.na + s).appendTo(write.bytes);
      // The padding is cut at `to`, so the last piece written adds no spaces past it.
      const std::uint64_t padEnd = std::min(slot.offset + slot.capacity, to);
      write.bytes.append(padEnd - (slot.offset + slot.used), ' ');
    }
    patch.writes.push_back(std::move(write));
    patch.runs.push_back(std::move(replaced));
    copied = run.ob;
  }
  // The runs must leave one slot per new piece plus the closing brace; any other count gives
  // nothing, so the caller rebuilds.
  if (slotsAfter != total + 1) return std::nullopt;
  return patch;
}

}  // namespace qb
