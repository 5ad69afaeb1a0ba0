#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb {

// One top-level member of the committed document with its encoded text: whole, or, for
// the big lists, one text per element.
struct DocumentPart {
  std::string head;  // the encoded key and its colon
  bool split = false;
  std::string text;
  std::vector<std::string> elements;
};

// What one action changed in one member: its new whole text, or, for a big list, the new
// length and the new texts of the elements that differ. Once exchanged into the parts
// (exchangeEdits) it holds the texts it replaced, so a second exchange undoes the first.
struct DocumentEdit {
  std::size_t member = 0;
  std::optional<DocumentPart> whole;
  std::size_t before = 0;  // a big list's length before the change
  std::size_t size = 0;    // and after it
  std::vector<std::pair<std::size_t, std::string>> elements;
  std::vector<std::string> removed;  // elements cut from the end while exchanged
};

// The members kept element by element: a change to one sale or product re-encodes and
// rewrites only that element.
bool isSplitMember(std::string_view key);

// Swaps the edits' texts with those of `parts`; calling it again with the same edits puts
// every text back.
void exchangeEdits(std::vector<DocumentPart>& parts, std::vector<DocumentEdit>& edits, bool undo);

// Where each piece of the document sits in the stored text. The stored text is the
// document's compact JSON with white space after its pieces (JSON allows it between any two
// tokens): after each member, after each element of a big list, at the end of each big list
// and after the closing brace. A change then rewrites its pieces in place when they fit in
// their room, borrows the room of the pieces that follow when they do not (moving those few
// pieces), and appends to a big list inside the room at its end, so a commit writes a few
// pages whatever the age of the shop. Every reader of the row reads it unchanged.
//
// Pieces ("slots"), in text order: for a member, its separator ("{" or ","), key and value;
// for a big list, its separator, key and "[", then one slot per element (with its leading
// comma), then "]"; last, the document's "}".
class DocumentLayout {
 public:
  struct Slot {
    std::uint64_t offset = 0;
    std::uint64_t used = 0;      // bytes of text; the rest of the capacity is white space
    std::uint64_t capacity = 0;  // up to the next slot
  };
  struct Write {
    std::uint64_t offset = 0;
    std::string bytes;
  };
  // The slots [from, to) of the layout become `places`; every other slot stays where it is.
  struct Run {
    std::size_t from = 0;
    std::size_t to = 0;
    std::vector<Slot> places;
  };
  struct Patch {
    std::vector<Write> writes;  // in increasing offset order, not overlapping
    std::vector<Run> runs;      // in increasing order, not overlapping
    std::vector<std::size_t> first;
  };

  // Lays out `parts` with fresh room after every piece and returns the whole stored text.
  static std::string build(const std::vector<DocumentPart>& parts, DocumentLayout& layout);

  // Finds the pieces of a stored text (valid JSON), or nothing when it is not an object with
  // at least one member. Whether it splits the way the decoded parts do is checked by
  // `matches` once they are encoded.
  static std::optional<DocumentLayout> scan(std::string_view text);
  bool matches(const std::vector<DocumentPart>& parts) const;

  // The writes that turn the stored text into that of `parts` (already holding the edits'
  // new texts), or nothing when they do not fit in the room nearby: the caller then writes
  // the whole text again with `build`.
  std::optional<Patch> plan(const std::vector<DocumentPart>& parts,
                            const std::vector<DocumentEdit>& edits) const;
  void take(Patch&& patch);

  // Length of the stored text.
  std::uint64_t size() const;
  // The stored text this layout holds for `parts` (tests and debug checks).
  std::string render(const std::vector<DocumentPart>& parts) const;

  const std::vector<Slot>& places() const { return _slots; }
  // Whether the text is exactly `render` of the parts: true for a text laid out by `build`
  // and patched since; a scanned text may hold other encodings of the same values (another
  // program's spacing or escapes) in the pieces no change has rewritten yet.
  bool exact() const { return _exact; }

 private:
  std::size_t count(std::size_t member) const;

  std::vector<Slot> _slots;
  // By member: the index of its first slot. The last slot is the closing brace.
  std::vector<std::size_t> _first;
  // Scanned keys, kept until `matches` compares them with the parts.
  std::vector<std::string> _keys;
  bool _exact = false;
};

}  // namespace qb
