#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "models/json.h"

namespace qb {

// The rows of an import under review and the rules the review applies to them: which rows
// are included, what is wrong with each, and which rows repeat an earlier one. Plain data,
// no widgets, so a large preview can be prepared on a worker thread and handed over.
//
// Issues are kept per row: what the row's own values say (texts and numbers) is computed
// when the row is set; duplicate findings and repeats, which depend on other rows, are
// derived when asked (duplicates) or in one hashed pass after each change (repeats).
class ImportReview {
 public:
  ImportReview();
  explicit ImportReview(std::vector<Json> rows);

  std::size_t size() const { return _rows->size(); }
  bool empty() const { return _rows->empty(); }
  const Json& row(std::size_t index) const { return (*_rows)[index]; }
  // Shared, so a copy for sending can be made off the window's thread while the review is
  // locked against changes.
  std::shared_ptr<const std::vector<Json>> rows() const { return _rows; }

  bool included(std::size_t index) const;
  int includedCount() const { return _included; }
  int excludedCount() const { return static_cast<int>(size()) - _included; }

  // Includes or excludes one row, keeping the action a row had before it was excluded.
  // The rows whose repeat flag changed as a consequence are reported through `changed`.
  struct Change {
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive; first > last when nothing changed
    bool any() const { return first <= last; }
  };
  Change setIncluded(std::size_t index, bool include);
  Change setAllIncluded(bool include);
  Change replaceRow(std::size_t index, Json row);

  // What keeps a row from being imported, in the order shown to the user. `candidate`
  // (default: the row itself) is checked in the row's place, as the edit dialog does.
  QStringList issues(std::size_t index) const;
  QStringList issuesOf(std::size_t index, const Json& candidate) const;
  bool hasIssues(std::size_t index) const;
  bool repeated(std::size_t index) const { return _cache[index].repeated; }

  struct IssueSummary {
    std::optional<std::size_t> first;  // the first row with issues
    int rows = 0;                      // rows with issues
  };
  IssueSummary issueSummary() const;

  // The rule of including and excluding, on one row.
  static void applyIncluded(Json& row, bool include);
  // Texts and numbers only, whatever the row's action.
  static QStringList ownIssues(const Json& row);
  // A key under which two rows count as the same product; empty values never match.
  static QString compareKey(const Json& value);
  // The row as it is sent for import: each number written as people and spreadsheets do
  // ("1,250.00", "GH₵ 5", "12,50") becomes the plain number the review read from it
  // ("1250", "5", "12.5"), so the engine and the service import what the review checked.
  static Json sendable(Json row);

  // The issue of a selling price that is no pesewa.
  static const QString kFreePrice;

  static const QString kRepeated;
  static const QString kPossibleDuplicate;

 private:
  struct RowCache {
    QStringList own;
    QString skuKey;
    QString nameKey;
    bool included = true;
    bool repeated = false;
  };

  void _cacheRow(std::size_t index);
  std::optional<QString> _duplicateIssue(const Json& candidate) const;
  bool _repeatsEarlier(std::size_t index, const QString& skuKey, const QString& nameKey) const;
  // Recomputes every repeat flag in one pass; returns the rows whose flag changed.
  Change _refreshRepeats();
  std::vector<Json>& _mutableRows();

  std::shared_ptr<std::vector<Json>> _rows;
  std::vector<RowCache> _cache;
  // The lowest included row index under each key.
  QHash<QString, std::size_t> _firstSku;
  QHash<QString, std::size_t> _firstName;
  int _included = 0;
};

// The texts a review card shows for a row.
QString importRowTitle(const Json& row);
// The row's name, or "item {n}" for a row without one (n counted from 1).
QString importRowName(const Json& row, std::size_t index);
QString importRowFigures(const Json& row);
QString importRowStatus(const Json& row);

}  // namespace qb
