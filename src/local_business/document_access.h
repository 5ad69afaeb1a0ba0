#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "models/json.h"

namespace qb {

class DocumentIndex;
class IdQuery;

// What a changing action took for writing, by position of the document's top-level members.
// The repository encodes, and after a failure decodes again from the stored texts, only
// what is marked here.
struct DocumentMarks {
  bool whole = false;         // the whole document, or its set of members
  std::vector<char> split;    // by member: a big list, marked element by element
  std::vector<char> members;  // by member: taken as a whole
  std::vector<std::vector<std::size_t>> elements;  // by member: elements of a big list
  std::vector<std::size_t> sizes;                  // by member: a big list's length before
};

// The business document as a changing action sees it. Everything can be read; every value
// handed out for writing is marked first, so nothing can change without the repository
// knowing. Keep references only as long as the list they point into does not grow.
class DocumentAccess {
 public:
  // `index`, when given, describes the document as it was before the action.
  DocumentAccess(Json& document, DocumentMarks& marks, const DocumentIndex* index = nullptr)
      : _document(document), _marks(marks), _index(index) {}

  const Json& read() const { return _document; }
  operator const Json&() const { return _document; }  // NOLINT: reading needs no ceremony

  // A top-level member, marked as a whole; a missing one is created (null).
  Json& member(const std::string& key);
  // One element of a list member; in the big lists only that element is marked.
  Json& element(const std::string& key, std::size_t index);
  // Appends to a list member (created when missing) and returns the new element.
  Json& append(const std::string& key, Json value);
  // The whole document, everything marked (restores, repairs, tests).
  Json& whole();

  // The position of the first entry of a list member whose id is `id`, or nothing; marks
  // nothing. Through the index when the list has one, else by walking the list.
  std::optional<std::size_t> find(const std::string& key, const IdQuery& id) const;

 private:
  // The member's position, or -1 when the document has no such member.
  std::ptrdiff_t position(const std::string& key) const;

  Json& _document;
  DocumentMarks& _marks;
  const DocumentIndex* _index;
};

}  // namespace qb
