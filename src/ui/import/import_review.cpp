/*
 * Keeps the rows of an import under review behind a shared pointer, with a per-row cache of the
 * row's own issues, its included flag and its SKU and name keys. Every change goes through
 * _mutableRows, which copies the rows while another holder still shares them. The cache and
 * included count are then updated, and _refreshRepeats rebuilds the first-index hashes in row
 * order and reports which rows changed their repeat flag. Duplicate findings are worked out on
 * demand from each row's duplicate_matches against current inclusion. The free functions give the
 * texts of a review card.
 */
#include "ui/import/import_review.h"

#include <cmath>

#include "models/coercion.h"
#include "models/formatting.h"
#include "rules/typed_number.h"

namespace qb {

namespace {

// Upper bound for every number field; a larger value gets the same "valid non-negative number"
// issue as an unreadable one.
constexpr double kMaxNumber = 100'000'000;

// The limit is counted in code points by codePoints, not in UTF-16 units.
struct TextField {
  const char* key;
  const char* label;
  qsizetype limit;
};

// The kind picks which of the later checks in numberIssue apply to the field.
struct NumberField {
  const char* key;
  const char* label;
  enum Kind { Price, Decimal, Whole, PositiveWhole } kind;
};

// The order of these tables is the order issues are listed in: the three texts first, then the
// four numbers.
constexpr TextField kTextFields[] = {
    {"name", "Product name", 190},
    {"sku", "SKU", 80},
    {"category", "Category", 100},
};

constexpr NumberField kNumberFields[] = {
    {"selling_price", "Selling price", NumberField::Price},
    {"cost_price", "Cost price", NumberField::Decimal},
    {"stock_quantity", "Quantity", NumberField::Whole},
    {"stock_capacity", "Capacity", NumberField::PositiveWhole},
};

// The value as the user would read it; a missing value or null is empty.
QString trimmedText(const Json& row, const char* key) {
  const Json& value = detail::member(row, key);
  if (!detail::present(value)) return {};
  return detail::textForm(value).trimmed();
}

QString action(const Json& row) { return trimmedText(row, "action"); }

// A row counts as excluded exactly when its trimmed action is "skip"; every other action, empty
// included, counts as included.
bool isSkip(const Json& row) { return action(row) == QLatin1String("skip"); }

// A surrogate pair counts once, because only its high half is counted: "a😀" is 3 UTF-16 units but
// 2 code points.
qsizetype codePoints(const QString& text) {
  qsizetype count = 0;
  for (const QChar c : text) {
    if (!c.isLowSurrogate()) ++count;
  }
  return count;
}

// Checks run in order and the first failing one is returned. Empty text means required;
// unreadable, negative or over-limit text is invalid. A price that rounds to zero hundredths is
// free: 0.004 gives llround(0.4) = 0 and fails, while 0.005 gives llround(0.5) = 1 and passes.
std::optional<QString> numberIssue(const QString& text, const NumberField& field) {
  const QString label = QString::fromLatin1(field.label);
  if (text.isEmpty()) return label + QStringLiteral(" required");
  const std::optional<double> read = rules::readTypedNumber(text);
  // The -1 only keeps value defined; the !read test already rejects unreadable text.
  const double value = read.value_or(-1);
  if (!read || value < 0 || value > kMaxNumber) {
    return label + QStringLiteral(" must be a valid non-negative number");
  }
  if (field.kind == NumberField::Price && std::llround(value * 100) < 1) {
    return ImportReview::kFreePrice;
  }
  const bool whole = std::floor(value) == value;
  if (field.kind == NumberField::Whole && !whole) {
    return label + QStringLiteral(" must be a whole number");
  }
  // Capacity rejects both 0 and 2.5, while Whole accepts 0.
  if (field.kind == NumberField::PositiveWhole && (!whole || value < 1)) {
    return label + QStringLiteral(" must be a positive whole number");
  }
  return std::nullopt;
}

}  // namespace

const QString ImportReview::kRepeated =
    QStringLiteral("Repeated in this upload — select only one copy");
const QString ImportReview::kFreePrice = QStringLiteral("Selling price must be above GH₵0.00");
const QString ImportReview::kPossibleDuplicate =
    QStringLiteral("Possible duplicate — review, update or uncheck this item");

// No rows and an empty cache, so size() is 0 and every loop below is skipped.
ImportReview::ImportReview() : _rows(std::make_shared<std::vector<Json>>()) {}

// The cache and included count are filled for every row before the first repeat pass, because
// _refreshRepeats reads the included flags and keys from the cache.
ImportReview::ImportReview(std::vector<Json> rows)
    : _rows(std::make_shared<std::vector<Json>>(std::move(rows))) {
  _cache.resize(_rows->size());
  for (std::size_t i = 0; i < _rows->size(); ++i) {
    _cacheRow(i);
    if (_cache[i].included) ++_included;
  }
  _refreshRepeats();
}

// No bounds check: index must be below size().
bool ImportReview::included(std::size_t index) const { return _cache[index].included; }

// Copy-on-write. Rows must only be changed through this, or a copy handed out by rows() would see
// the change.
std::vector<Json>& ImportReview::_mutableRows() {
  // A copy for sending may still be reading the shared rows on a worker thread.
  if (_rows.use_count() > 1) _rows = std::make_shared<std::vector<Json>>(*_rows);
  return *_rows;
}

// Excluding keeps the current action in _previous_action and sets "skip". Including a skipped row
// restores that action, or "create" when none was kept. A row already in the wanted state is left
// alone, so a kept action is never overwritten by "skip".
void ImportReview::applyIncluded(Json& row, bool include) {
  const bool skip = isSkip(row);
  if (include && skip) {
    const Json& previous = detail::member(row, "_previous_action");
    const QString restored =
        detail::present(previous) ? detail::textForm(previous) : QStringLiteral("create");
    if (row.contains("_previous_action")) row.erase("_previous_action");
    row["action"] = restored.toStdString();
  } else if (!include && !skip) {
    row["_previous_action"] = detail::member(row, "action");
    row["action"] = "skip";
  }
}

ImportReview::Change ImportReview::setIncluded(std::size_t index, bool include) {
  // {1, 0} is the empty change, since first > last.
  if (included(index) == include) return {1, 0};
  applyIncluded(_mutableRows()[index], include);
  _cache[index].included = include;
  _included += include ? 1 : -1;
  Change change = _refreshRepeats();
  // With no repeat flag changed, only the toggled row is reported; otherwise the range is widened
  // to cover it. For example, toggling row 2 and thereby unflagging row 5 reports {2, 5}.
  if (!change.any()) return {index, index};
  change.first = std::min(change.first, index);
  change.last = std::max(change.last, index);
  return change;
}

ImportReview::Change ImportReview::setAllIncluded(bool include) {
  // Returning early here also keeps rows.size() - 1 from wrapping around on an empty review.
  if (empty()) return {1, 0};
  std::vector<Json>& rows = _mutableRows();
  for (Json& row : rows) applyIncluded(row, include);
  for (RowCache& cache : _cache) cache.included = include;
  _included = include ? static_cast<int>(rows.size()) : 0;
  _refreshRepeats();
  // The whole range is reported, so the repeat changes returned by _refreshRepeats add nothing.
  return {0, rows.size() - 1};
}

ImportReview::Change ImportReview::replaceRow(std::size_t index, Json row) {
  const bool wasIncluded = included(index);
  _mutableRows()[index] = std::move(row);
  _cacheRow(index);
  // The count moves by the difference in inclusion: an included row replaced by one whose action
  // is "skip" gives 0 - 1 = -1.
  _included += (included(index) ? 1 : 0) - (wasIncluded ? 1 : 0);
  Change change = _refreshRepeats();
  if (!change.any()) return {index, index};
  change.first = std::min(change.first, index);
  change.last = std::max(change.last, index);
  return change;
}

// "  ABC " and "abc" give the same key. A missing or null value gives an empty key, which
// _repeatsEarlier never matches.
QString ImportReview::compareKey(const Json& value) {
  if (!detail::present(value)) return {};
  return detail::textForm(value).trimmed().toCaseFolded();
}

void ImportReview::_cacheRow(std::size_t index) {
  const Json& row = (*_rows)[index];
  RowCache& cache = _cache[index];
  cache.own = ownIssues(row);
  cache.included = !isSkip(row);
  cache.skuKey = compareKey(detail::member(row, "sku"));
  cache.nameKey = compareKey(detail::member(row, "name"));
}

// The hashes are cleared and rebuilt on each call, so one pass costs time linear in the rows.
// Excluded rows are neither flagged nor registered. If rows 0, 1 and 2 share a SKU and row 0 is
// excluded, row 1 becomes the first copy and only row 2 is repeated.
ImportReview::Change ImportReview::_refreshRepeats() {
  _firstSku.clear();
  _firstName.clear();
  _firstSku.reserve(static_cast<qsizetype>(size()));
  _firstName.reserve(static_cast<qsizetype>(size()));
  Change change{1, 0};
  for (std::size_t i = 0; i < size(); ++i) {
    RowCache& cache = _cache[i];
    bool repeated = false;
    if (included(i)) {
      repeated = _repeatsEarlier(i, cache.skuKey, cache.nameKey);
      // Rows are visited in order, so the first row under a key stays.
      if (!cache.skuKey.isEmpty() && !_firstSku.contains(cache.skuKey)) {
        _firstSku.insert(cache.skuKey, i);
      }
      if (!cache.nameKey.isEmpty() && !_firstName.contains(cache.nameKey)) {
        _firstName.insert(cache.nameKey, i);
      }
    }
    // Only rows whose flag flipped widen the reported range.
    if (repeated != cache.repeated) {
      cache.repeated = repeated;
      if (!change.any()) change.first = i;
      change.last = i;
    }
  }
  return change;
}

// A row repeats when its SKU or its name is first held by a lower index. The strict < keeps a
// row's own entry from counting. issuesOf uses the hashes from the last refresh, so a candidate is
// checked against the stored rows.
bool ImportReview::_repeatsEarlier(std::size_t index, const QString& skuKey,
                                   const QString& nameKey) const {
  auto earlier = [index](const QHash<QString, std::size_t>& first, const QString& key) {
    if (key.isEmpty()) return false;
    const auto found = first.constFind(key);
    return found != first.constEnd() && *found < index;
  };
  return earlier(_firstSku, skuKey) || earlier(_firstName, nameKey);
}

// Each text field yields at most one issue: required or too long.
QStringList ImportReview::ownIssues(const Json& row) {
  QStringList issues;
  for (const TextField& field : kTextFields) {
    const QString text = trimmedText(row, field.key);
    const QString label = QString::fromLatin1(field.label);
    if (text.isEmpty()) {
      issues << label + QStringLiteral(" required");
    } else if (codePoints(text) > field.limit) {
      issues << label + QStringLiteral(" is too long");
    }
  }
  for (const NumberField& field : kNumberFields) {
    if (auto issue = numberIssue(trimmedText(row, field.key), field)) issues << *issue;
  }
  return issues;
}

// Only string values are rewritten; numeric values, and strings readTypedNumber cannot read, are
// left as they are. With 'g' and 15 digits, 1250.0 becomes "1250" and 12.5 becomes "12.5".
Json ImportReview::sendable(Json row) {
  for (const NumberField& field : kNumberFields) {
    const Json& value = detail::member(row, field.key);
    if (!value.is_string()) continue;
    if (const std::optional<double> read = rules::readTypedNumber(trimmedText(row, field.key))) {
      row[field.key] = QString::number(*read, 'g', 15).toStdString();
    }
  }
  return row;
}

// A match naming a row of this upload (counted from 1) is dropped when that row is excluded. A
// match without a row is dropped when the candidate updates a product with the match's SKU. An
// exact remaining match always gives the issue; other matches are cleared once duplicate_ack
// equals duplicate_token.
std::optional<QString> ImportReview::_duplicateIssue(const Json& candidate) const {
  const Json& matches = detail::member(candidate, "duplicate_matches");
  if (!matches.is_array() || matches.empty()) return std::nullopt;
  const bool updating = action(candidate) == QLatin1String("update");
  const QString sku = compareKey(detail::member(candidate, "sku"));
  bool remaining = false;
  bool exact = false;
  for (const Json& match : matches) {
    const Json& rowNumber = detail::member(match, "row");
    if (detail::present(rowNumber)) {
      // A row number outside 1..size() is not dropped and counts as remaining.
      const qint64 number = detail::toInt(rowNumber);
      if (number >= 1 && static_cast<std::size_t>(number) <= size() &&
          !included(static_cast<std::size_t>(number - 1))) {
        continue;
      }
    } else if (updating && !sku.isEmpty() && compareKey(detail::member(match, "sku")) == sku) {
      continue;
    }
    remaining = true;
    if (detail::member(match, "exact") == Json(true)) exact = true;
  }
  const Json& token = detail::member(candidate, "duplicate_token");
  const bool confirmed =
      detail::present(token) && detail::member(candidate, "duplicate_ack") == token;
  if (exact || (remaining && !confirmed)) return kPossibleDuplicate;
  return std::nullopt;
}

// A skipped row has no issues; otherwise the order is own issues, then duplicate, then repeat.
QStringList ImportReview::issues(std::size_t index) const {
  const Json& candidate = row(index);
  if (isSkip(candidate)) return {};
  QStringList result = _cache[index].own;
  if (auto duplicate = _duplicateIssue(candidate)) result << *duplicate;
  if (_cache[index].repeated) result << kRepeated;
  return result;
}

// The own issues are computed from the candidate rather than taken from the cache, so edits that
// are not yet saved are judged.
QStringList ImportReview::issuesOf(std::size_t index, const Json& candidate) const {
  if (isSkip(candidate)) return {};
  QStringList result = ownIssues(candidate);
  if (auto duplicate = _duplicateIssue(candidate)) result << *duplicate;
  if (_repeatsEarlier(index, compareKey(detail::member(candidate, "sku")),
                      compareKey(detail::member(candidate, "name")))) {
    result << kRepeated;
  }
  return result;
}

// The cached checks run first, so the scan of duplicate matches only runs when they find nothing.
bool ImportReview::hasIssues(std::size_t index) const {
  if (!included(index)) return false;
  const RowCache& cache = _cache[index];
  return !cache.own.isEmpty() || cache.repeated || _duplicateIssue(row(index)).has_value();
}

ImportReview::IssueSummary ImportReview::issueSummary() const {
  IssueSummary summary;
  for (std::size_t i = 0; i < size(); ++i) {
    if (!hasIssues(i)) continue;
    if (!summary.first) summary.first = i;
    ++summary.rows;
  }
  return summary;
}

QString importRowTitle(const Json& row) {
  const QString name = trimmedText(row, "name");
  return name.isEmpty() ? QStringLiteral("Product name required") : name;
}

QString importRowName(const Json& row, std::size_t index) {
  const QString name = trimmedText(row, "name");
  return name.isEmpty() ? QStringLiteral("item %1").arg(index + 1) : name;
}

QString importRowFigures(const Json& row) {
  auto shown = [&row](const char* key) {
    const QString text = trimmedText(row, key);
    return text.isEmpty() ? QStringLiteral("required") : text;
  };
  // A readable price is written as every amount is; anything else as it was given, so the
  // card shows what its issue is about.
  QString price = shown("selling_price");
  // money() is used only when the text reads as a number, so "abc" is shown as given.
  if (const std::optional<double> read = rules::readTypedNumber(price)) price = money(*read);
  return QStringLiteral("Price: %1 · Quantity: %2").arg(price, shown("stock_quantity"));
}

// Any action other than "skip" or "update", an empty one included, shows as a new product; a row
// without a SKU starts with " · ".
QString importRowStatus(const Json& row) {
  const QString current = action(row);
  QString status;
  if (current == QLatin1String("skip")) {
    status = QStringLiteral("Not selected");
  } else if (current == QLatin1String("update")) {
    status = QStringLiteral("Update existing product");
  } else {
    status = QStringLiteral("Add new product");
  }
  return trimmedText(row, "sku") + QStringLiteral(" · ") + status;
}

}  // namespace qb
