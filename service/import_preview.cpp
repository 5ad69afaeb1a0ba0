#include "service/import_preview.h"

#include <QCryptographicHash>
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>

#include "service/service_internal.h"

namespace qb::service {

namespace {

const char* const kReviewNote =
    "Already in inventory (possibly archived). Edit or restore the existing item.";
const char* const kPreviewMessage =
    "Select products to add. Existing products are unselected to prevent duplicates.";
const char* const kFieldKeys[] = {
    "name", "sku", "category", "selling_price", "cost_price", "stock_quantity", "stock_capacity"};

// Names shorter than this are only matched exactly or by word order: one letter changes
// "soap" into "soup".
constexpr qsizetype kMinSpelling = 5;

// The comparison forms of one name and SKU.
struct Keys {
  QString name;    // the uniqueness key
  QString sku;     // the uniqueness key
  QString words;   // the name's words sorted, so word order does not count
  QString digits;  // the name's digits in order: sizes and counts tell products apart
};

Keys keysOf(const QString& name, const QString& sku) {
  Keys keys{comparisonKey(name), comparisonKey(sku), {}, {}};
  QStringList words = keys.name.split(u' ', Qt::SkipEmptyParts);
  std::sort(words.begin(), words.end());
  keys.words = words.join(u' ');
  for (const QChar c : keys.name) {
    if (c.isDigit()) keys.digits.append(c);
  }
  return keys;
}

// True when `a` and `b` are at most one edit apart: one character added, left out or
// changed, or two neighbours swapped.
bool withinOneEdit(const QString& a, const QString& b) {
  const qsizetype la = a.size();
  const qsizetype lb = b.size();
  if (la == lb) {
    qsizetype i = 0;
    while (i < la && a[i] == b[i]) ++i;
    if (i == la) return true;
    if (QStringView(a).mid(i + 1) == QStringView(b).mid(i + 1)) return true;
    return i + 1 < la && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           QStringView(a).mid(i + 2) == QStringView(b).mid(i + 2);
  }
  if (la - lb != 1 && lb - la != 1) return false;
  const QString& longer = la > lb ? a : b;
  const QString& shorter = la > lb ? b : a;
  qsizetype i = 0;
  while (i < shorter.size() && longer[i] == shorter[i]) ++i;
  return QStringView(longer).mid(i + 1) == QStringView(shorter).mid(i);
}

bool similar(const Keys& a, const Keys& b) {
  if (a.words.isEmpty() || b.words.isEmpty()) return false;
  if (a.words == b.words) return true;
  return a.words.size() >= kMinSpelling && b.words.size() >= kMinSpelling && a.digits == b.digits &&
         withinOneEdit(a.words, b.words);
}

// Hash indexes of a set of names and SKUs (the catalogue, or the lines of an upload).
class Index {
 public:
  explicit Index(std::vector<Keys> keys) : _keys(std::move(keys)) {
    for (int i = 0; i < static_cast<int>(_keys.size()); ++i) {
      const Keys& k = _keys[static_cast<std::size_t>(i)];
      if (!k.name.isEmpty()) _names[k.name].push_back(i);
      if (!k.sku.isEmpty()) _skus[k.sku].push_back(i);
      for (const QString& variant : variants(k.words)) _spellings[variant].push_back(i);
    }
  }

  const Keys& keys(int i) const { return _keys[static_cast<std::size_t>(i)]; }

  // Entries with the same name or SKU as `k`, in order, at most `limit`, leaving out `self`.
  std::vector<int> exact(const Keys& k, int self, std::size_t limit) const {
    std::vector<int> found;
    for (const auto& [map, key] : {std::pair{&_names, &k.name}, std::pair{&_skus, &k.sku}}) {
      if (key->isEmpty()) continue;
      const auto it = map->find(*key);
      if (it == map->end()) continue;
      for (int i : *it) {
        if (i == self) continue;
        if (found.size() >= limit) break;
        found.push_back(i);
      }
    }
    sortUnique(found);
    return found;
  }

  // Entries whose names are similar to that of `k` but that are not exact matches.
  std::vector<int> possible(const Keys& k, int self, std::size_t limit) const {
    std::vector<int> candidates;
    for (const QString& variant : variants(k.words)) {
      const auto it = _spellings.find(variant);
      if (it == _spellings.end()) continue;
      for (int i : *it) {
        if (i != self) candidates.push_back(i);
      }
      // A name shared by a whole upload must not make every line compare with every other.
      if (candidates.size() > 8 * limit + 64) break;
    }
    sortUnique(candidates);
    std::vector<int> found;
    for (int i : candidates) {
      if (found.size() >= limit) break;
      const Keys& other = keys(i);
      const bool isExact =
          (!k.name.isEmpty() && other.name == k.name) || (!k.sku.isEmpty() && other.sku == k.sku);
      if (!isExact && similar(k, other)) found.push_back(i);
    }
    return found;
  }

 private:
  // The forms a name is filed under: its sorted words, and, when long enough for a spelling
  // to count, each form with one character left out. Two names one edit apart share one.
  static QStringList variants(const QString& words) {
    QStringList list;
    if (words.isEmpty()) return list;
    list << words;
    if (words.size() < kMinSpelling) return list;
    for (qsizetype i = 0; i < words.size(); ++i) {
      if (i > 0 && words[i] == words[i - 1]) continue;  // the same deletion again
      QString variant = words;
      list << variant.remove(i, 1);
    }
    return list;
  }

  static void sortUnique(std::vector<int>& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }

  std::vector<Keys> _keys;
  QHash<QString, std::vector<int>> _names;
  QHash<QString, std::vector<int>> _skus;
  QHash<QString, std::vector<int>> _spellings;
};

QString memberText(const Json& row, const char* key) {
  return row.is_object() ? textOfMember(row, key) : QString();
}

}  // namespace

std::vector<CatalogueEntry> catalogueOf(soci::session& sql, long long businessId) {
  std::vector<CatalogueEntry> catalogue;
  CatalogueEntry entry;
  std::string body;
  soci::statement st = (sql.prepare << "SELECT id, version, body FROM products"
                                       " WHERE business_id = :b ORDER BY id",
                        soci::into(entry.id), soci::into(entry.version), soci::into(body),
                        soci::use(businessId, "b"));
  st.execute();
  while (st.fetch()) {
    const Json product = Json::parse(body);
    entry.name = product.value("name", std::string());
    entry.sku = product.value("sku", std::string());
    catalogue.push_back(entry);
  }
  return catalogue;
}

std::vector<DuplicateFinding> duplicateFindings(const Json& rows,
                                                const std::vector<CatalogueEntry>& catalogue) {
  std::vector<Keys> productKeys;
  productKeys.reserve(catalogue.size());
  for (const CatalogueEntry& product : catalogue) {
    productKeys.push_back(
        keysOf(QString::fromStdString(product.name), QString::fromStdString(product.sku)));
  }
  std::vector<Keys> rowKeys;
  const std::size_t count = rows.is_array() ? rows.size() : 0;
  rowKeys.reserve(count);
  for (std::size_t r = 0; r < count; ++r) {
    rowKeys.push_back(keysOf(memberText(rows[r], "name"), memberText(rows[r], "sku")));
  }
  const Index products(std::move(productKeys));
  const Index lines(rowKeys);

  std::vector<DuplicateFinding> findings(count);
  for (std::size_t r = 0; r < count; ++r) {
    const Keys& k = rowKeys[r];
    const int self = static_cast<int>(r);
    DuplicateFinding& finding = findings[r];
    QCryptographicHash token(QCryptographicHash::Sha256);
    token.addData((k.name + u'\x1f' + k.sku + u'\x1f').toUtf8());

    auto addProduct = [&](int i, bool exact) {
      const CatalogueEntry& product = catalogue[static_cast<std::size_t>(i)];
      finding.matches.push_back(
          Json{{"name", product.name}, {"sku", product.sku}, {"exact", exact}});
      token.addData(QByteArray("p") + QByteArray::number(product.id) + ':' +
                    QByteArray::number(product.version) + (exact ? ":e;" : ":p;"));
      if (exact) finding.exactProduct = true;
    };
    auto addLine = [&](int i, bool exact) {
      const Json& other = rows[static_cast<std::size_t>(i)];
      finding.matches.push_back(Json{{"name", memberText(other, "name").toStdString()},
                                     {"sku", memberText(other, "sku").toStdString()},
                                     {"row", i + 1},
                                     {"exact", exact}});
      token.addData(QByteArray("r") + QByteArray::number(i + 1) + (exact ? ":e;" : ":p;"));
    };
    auto room = [&] { return kMaxMatches - finding.matches.size(); };

    for (int i : products.exact(k, -1, room())) addProduct(i, true);
    for (int i : lines.exact(k, self, room())) addLine(i, true);
    for (int i : products.possible(k, -1, room())) addProduct(i, false);
    for (int i : lines.possible(k, self, room())) addLine(i, false);
    if (!finding.matches.empty()) {
      finding.token = QString::fromLatin1(token.result().toHex()).toStdString();
    }
  }
  return findings;
}

Json previewResult(const std::vector<CatalogueEntry>& catalogue, Json rows) {
  if (!rows.is_array()) rows = Json::array();
  const std::vector<DuplicateFinding> findings = duplicateFindings(rows, catalogue);
  Json result = Json::array();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Json& source = rows[r];
    const DuplicateFinding& finding = findings[r];
    Json row = Json::object();
    for (const char* key : kFieldKeys) row[key] = memberText(source, key).toStdString();
    // Whatever else the reader said about the line stays with it.
    if (source.is_object()) {
      for (const auto& [key, value] : source.items()) {
        if (!row.contains(key) && key != "action" && key != "review_note" &&
            key.rfind("duplicate_", 0) != 0) {
          row[key] = value;
        }
      }
    }
    row["action"] = finding.exactProduct ? "skip" : "create";
    QString note = memberText(source, "review_note").trimmed();
    if (finding.exactProduct) {
      note = note.isEmpty() ? QString::fromUtf8(kReviewNote)
                            : note + u' ' + QString::fromUtf8(kReviewNote);
    }
    if (!note.isEmpty()) row["review_note"] = note.toStdString();
    if (!finding.matches.empty()) {
      row["duplicate_matches"] = finding.matches;
      row["duplicate_token"] = finding.token;
    }
    result.push_back(std::move(row));
  }
  return Json{{"rows", std::move(result)}, {"message", kPreviewMessage}};
}

Json previewResult(soci::session& sql, long long businessId, Json rows) {
  return previewResult(catalogueOf(sql, businessId), std::move(rows));
}

}  // namespace qb::service
