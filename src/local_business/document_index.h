#pragma once

#include <QString>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/json.h"

namespace qb {

struct DocumentMarks;

// An id as the engine's look-ups ask for it: an entry matches when the text form of its "id"
// is the asked text. Integer ids (all the engine writes) are compared as numbers, so a long
// list is searched without making a text of each id.
class IdQuery {
 public:
  explicit IdQuery(const QString& id);

  bool matches(const Json& entry) const;
  // The asked id as a number, when the text is an integer's own text form.
  std::optional<qint64> number() const { return _number; }

 private:
  QString _id;
  std::optional<qint64> _number;
};

// The entry's id as a number when it is an integer that fits (what the index keys on);
// nothing for any other id, which the index keeps aside and compares one by one.
std::optional<qint64> regularId(const Json& entry);

// Where each id sits in the big lists of the committed document (sales, products,
// estimates), so finding one sale costs the same at 100,000 sales as at ten.
//
// It always describes the document as last committed: an action that fails is undone back to
// exactly that, so only a commit (`committed`) moves it. Lists taken as a whole, a whole
// document, reopening or a restore drop it; `prepare` builds again what is missing.
class DocumentIndex {
 public:
  struct List {
    std::unordered_map<qint64, std::size_t> first;  // the first position of each integer id
    std::vector<std::size_t> irregular;             // positions of every other id
    std::vector<std::optional<qint64>> ids;         // by position
  };

  // Builds the index of each big list of `document` that has none.
  void prepare(const Json& document);
  void clear() { _lists.clear(); }

  // After a commit of the action that `marks` followed: the elements it appended are added,
  // those it took are checked again, and a list taken whole is dropped.
  void committed(const Json& document, const DocumentMarks& marks);

  // The index of a big list, or none when it is not built.
  const List* list(const std::string& key) const;

  // The committed position of the first entry matching `id` in `list` (the live list,
  // whose entries below `size` are as committed).
  static std::optional<std::size_t> find(const List& index, const Json& list, const IdQuery& id);

 private:
  static List build(const Json& list);
  static void add(List& index, const Json& entry);

  std::map<std::string, List, std::less<>> _lists;
};

}  // namespace qb
