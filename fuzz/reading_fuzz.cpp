// Feeds arbitrary text to the line parser of photo and PDF readings, as the character
// recognition or a PDF's text layer could hand it over. The first byte picks the list kind;
// the rest is the text, split into lines. Every row must keep the parser's promises: a name
// with a letter, texts within the review's limits, numbers that read back as finite
// non-negative numbers, and a JSON form that serialises. Anything else is a finding.
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "service/reading/list_parser.h"

namespace {

using namespace qb::service::reading;

void require(bool condition) {
  if (!condition) std::abort();
}

void requireNumberOrEmpty(const QString& text) {
  if (text.isEmpty()) return;
  bool ok = false;
  const double value = text.toDouble(&ok);
  require(ok && std::isfinite(value) && value >= 0);
}

bool hasLetter(const QString& text) {
  for (const QChar c : text) {
    if (c.isLetter()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  const ListKind kind = data[0] % 3 == 0   ? ListKind::stock
                        : data[0] % 3 == 1 ? ListKind::prices
                                           : ListKind::automatic;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    if (const auto amount = parseAmount(line)) {
      require(std::isfinite(amount->value) && amount->value >= 0);
    }
  }
  for (const ListRow& row : parseList(lines, kind)) {
    require(hasLetter(row.name));
    require(row.name.size() <= 190 && row.sku.size() <= 80 && row.category.size() <= 100);
    require(!row.category.isEmpty() && !row.stockCapacity.isEmpty());
    requireNumberOrEmpty(row.sellingPrice);
    requireNumberOrEmpty(row.costPrice);
    requireNumberOrEmpty(row.stockQuantity);
    requireNumberOrEmpty(row.stockCapacity);
    require(!rowJson(row).dump().empty());
  }
  return 0;
}
