/*
 * Turns the text lines of a read document into product rows. parseList walks the lines in order
 * and keeps the column order of the last heading line it met. Each other line goes to one of four
 * readers: cells matching the heading, a "3 x name @ price" line, loose words under a heading, or
 * a free line. All four fill a Builder, which records its guesses as review notes, and parseAmount
 * reads every number with currency marks and comma, dot, space or apostrophe separators. Kept rows
 * get length limits and defaults, and rowJson turns each into JSON.
 */
#include "service/reading/list_parser.h"

#include <QRegularExpression>
#include <array>
#include <cmath>

namespace qb::service::reading {

namespace {

// The columns a heading can name; ignored marks a known column, such as a line total or a serial
// number, whose values are dropped.
enum class Field { name, sku, category, selling, cost, quantity, capacity, ignored };

bool numericField(Field field) {
  return field == Field::selling || field == Field::cost || field == Field::quantity ||
         field == Field::capacity;
}

// Lower-case letters only, so "Unit Price (GH₵)" and "unitprice" meet.
QString headingKey(const QString& text) {
  QString key;
  for (const QChar c : text.toLower()) {
    if (c.isLetter() && c.unicode() < 128) key += c;
  }
  // A cedi mark written as letters is chopped off the end, so "unitpricegh" becomes "unitprice";
  // the size check leaves a key of three letters or fewer, such as a bare "ghs", as it is.
  for (const char* mark : {"ghs", "ghc", "gh"}) {
    if (key.size() > 3 && key.endsWith(QLatin1String(mark))) {
      key.chop(static_cast<int>(qstrlen(mark)));
      break;
    }
  }
  return key;
}

// The key must equal an alias exactly, so "Prices" (key "prices") names no column.
std::optional<Field> headingField(const QString& word) {
  struct Alias {
    const char* key;
    Field field;
  };
  static const std::array aliases = {
      Alias{"name", Field::name},
      Alias{"product", Field::name},
      Alias{"productname", Field::name},
      Alias{"item", Field::name},
      Alias{"itemname", Field::name},
      Alias{"items", Field::name},
      Alias{"description", Field::name},
      Alias{"particulars", Field::name},
      Alias{"sku", Field::sku},
      Alias{"code", Field::sku},
      Alias{"itemcode", Field::sku},
      Alias{"productcode", Field::sku},
      Alias{"barcode", Field::sku},
      Alias{"category", Field::category},
      Alias{"group", Field::category},
      Alias{"department", Field::category},
      Alias{"price", Field::selling},
      Alias{"sellingprice", Field::selling},
      Alias{"unitprice", Field::selling},
      Alias{"retailprice", Field::selling},
      Alias{"saleprice", Field::selling},
      Alias{"rate", Field::selling},
      Alias{"cost", Field::cost},
      Alias{"costprice", Field::cost},
      Alias{"unitcost", Field::cost},
      Alias{"buyingprice", Field::cost},
      Alias{"purchaseprice", Field::cost},
      Alias{"qty", Field::quantity},
      Alias{"quantity", Field::quantity},
      Alias{"stock", Field::quantity},
      Alias{"count", Field::quantity},
      Alias{"instock", Field::quantity},
      Alias{"onhand", Field::quantity},
      Alias{"stockquantity", Field::quantity},
      Alias{"capacity", Field::capacity},
      Alias{"stockcapacity", Field::capacity},
      Alias{"maxstock", Field::capacity},
      Alias{"amount", Field::ignored},
      Alias{"total", Field::ignored},
      Alias{"linetotal", Field::ignored},
      Alias{"no", Field::ignored},
      Alias{"sn", Field::ignored},
  };
  const QString key = headingKey(word);
  if (key.isEmpty()) return std::nullopt;
  for (const Alias& alias : aliases) {
    if (key == QLatin1String(alias.key)) return alias.field;
  }
  return std::nullopt;
}

QString normalised(QString line) {
  for (QChar& c : line) {
    // Non-breaking and thin spaces become plain spaces, so the blank splitting and the two-space
    // column gap below see them.
    if (c == QChar(0x00A0) || c == QChar(0x2009) || c == QChar(0x202F)) c = QLatin1Char(' ');
    // Control characters (a damaged text layer, a misread mark) are gaps, not text; a tab
    // stays a column break.
    if (c != QLatin1Char('\t') &&
        (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)) {
      c = QLatin1Char(' ');
    }
  }
  // A currency mark and its amount are one token: "GH₵ 12.00" reads as "GH₵12.00".
  static const QRegularExpression markGap(
      QStringLiteral("(GH\\s?\\x{20B5}|GH\\s?\\x{00A2}|GHS|GHC|\\x{20B5}|\\x{00A2})[ ]+(?=\\d)"),
      QRegularExpression::CaseInsensitiveOption);
  line.replace(markGap, QStringLiteral("\\1"));
  return line.trimmed();
}

QStringList cellsOf(const QString& line) {
  // A cell break is a tab or two or more spaces, so a line printed with single spaces yields a
  // single cell.
  static const QRegularExpression gap(QStringLiteral("\\t+|[ ]{2,}"));
  QStringList cells = line.split(gap, Qt::SkipEmptyParts);
  for (QString& cell : cells) cell = cell.trimmed();
  cells.removeAll(QString());
  return cells;
}

QStringList wordsOf(const QString& text) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  return text.split(space, Qt::SkipEmptyParts);
}

bool hasLetter(const QString& text) {
  for (const QChar c : text) {
    if (c.isLetter()) return true;
  }
  return false;
}

bool hasDigit(const QString& text) {
  for (const QChar c : text) {
    if (c.isDigit()) return true;
  }
  return false;
}

// The column order of a heading line, or nothing when the line is not one. Two-word
// headings ("Unit price", "Cost price") are tried before single words.
std::optional<std::vector<Field>> headingLine(const QString& line) {
  // Any digit rules out a heading, so a product line whose words happen to be aliases never resets
  // the columns.
  if (hasDigit(line)) return std::nullopt;
  const QStringList cells = cellsOf(line);
  std::vector<Field> fields;
  bool named = false;
  for (const QString& cell : cells) {
    const QStringList words = wordsOf(cell);
    qsizetype i = 0;
    while (i < words.size()) {
      std::optional<Field> field;
      // The pair is tried first: "Unit Price" gives "unitprice" (selling) instead of "unit", which
      // names nothing and would reject the line.
      if (i + 1 < words.size()) field = headingField(words[i] + words[i + 1]);
      if (field) {
        i += 2;
      } else {
        field = headingField(words[i]);
        // Every word must name a column; one unknown word, such as a shop name, means the line is
        // not a heading.
        if (!field) return std::nullopt;
        ++i;
      }
      named = named || *field == Field::name;
      fields.push_back(*field);
    }
  }
  // Example: "Name  Qty  Price" gives name, quantity, selling; "Qty  Price" has no name column and
  // is rejected.
  if (!named || fields.size() < 2) return std::nullopt;
  return fields;
}

bool skippedLine(const QString& line) {
  // Matches only at the start of the line and up to a word break, so "VAT 15%" is skipped while
  // "Taxi 5.00" is not.
  static const QRegularExpression totals(
      QStringLiteral("^(sub[- ]?total|grand total|totals?|balance|amount due|amount paid|"
                     "vat|nhil|getfund|tax|discount|change|paid|cash|tendered|due|"
                     "date|invoice|receipt|tel|phone|page|customer|address|e-?mail|bill to|"
                     "ship to|signature|thank)\\b"),
      QRegularExpression::CaseInsensitiveOption);
  return totals.match(line).hasMatch();
}

QString decimalText(double value) {
  // Whole values print without decimals and others with two: 12.0 gives "12", 2.5 gives "2.50";
  // the 1e15 bound keeps the cast to long long in range.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    return QString::number(static_cast<long long>(value));
  }
  return QString::number(value, 'f', 2);
}

QString priceText(double value) { return QString::number(value, 'f', 2); }

// A count, possibly with a unit word attached ("12pcs", "12 pcs" arrives as two tokens).
std::optional<Amount> quantityOf(QString text) {
  static const QRegularExpression unit(
      QStringLiteral("(pcs|pc|pieces|units|unit|ctns|ctn|boxes|box|bags|bag|packs|pack)\\.?$"),
      QRegularExpression::CaseInsensitiveOption);
  // Only a unit word at the end comes off: "12pcs" and "12 ctn." read as 12; a currency mark makes
  // the text a price, so it is refused as a count.
  text.remove(unit);
  auto amount = parseAmount(text.trimmed());
  if (!amount || amount->currency) return std::nullopt;
  return amount;
}

// Standalone unit words that trailingNumbers drops after a number; this list lacks "unit", "box",
// "bag" and "pack", so in "Rice 5 box" the scan stops at "box" and finds no amount.
bool unitWord(const QString& word) {
  static const QRegularExpression unit(
      QStringLiteral("^(pcs|pc|pieces|units|ctns|ctn|boxes|bags|packs)\\.?$"),
      QRegularExpression::CaseInsensitiveOption);
  return unit.match(word).hasMatch();
}

bool codeLike(const QString& word) {
  // A code needs a digit and an upper-case letter, in groups of one to eight joined by "-", "_" or
  // "/": "AB-120" and "SKU_12/B" qualify, "ab-12" and "1kg" do not.
  static const QRegularExpression code(
      QStringLiteral("^(?=.*\\d)(?=.*[A-Za-z])[A-Z0-9]{1,8}([-_/][A-Z0-9]{1,8})+$"));
  return code.match(word).hasMatch();
}

struct Builder {
  ListRow row;
  QStringList notes;

  void note(const QString& text) {
    // Each note is kept once, in the order first raised.
    if (!notes.contains(text)) notes << text;
  }
  void noteReading(const QString& written, const Amount& amount, const QString& shown) {
    // A reading is noted when a comma was a decimal mark ("12,5" shown as 12.50) or grouped
    // thousands in a number without decimals ("1,250" shown as 1250.00 for a price).
    if (amount.decimalComma || (written.contains(QLatin1Char(',')) && !amount.decimals)) {
      note(QStringLiteral("Read %1 as %2.").arg(written, shown));
    }
  }
  void setPrice(QString& target, const QString& written, const Amount& amount) {
    target = priceText(amount.value);
    noteReading(written, amount, target);
  }
  void setQuantity(QString& target, const QString& written, const Amount& amount) {
    target = decimalText(amount.value);
    noteReading(written, amount, target);
  }
  void set(Field field, const QString& written) {
    const QString text = written.trimmed();
    switch (field) {
      case Field::name:
        row.name = text;
        return;
      case Field::sku:
        row.sku = text;
        return;
      case Field::category:
        row.category = text;
        return;
      // An ignored column's value is dropped without a note.
      case Field::ignored:
        return;
      default:
        break;
    }
    // Quantity and capacity go through quantityOf, so unit words are stripped and currency amounts
    // refused; prices accept currency marks.
    const auto amount = (field == Field::quantity || field == Field::capacity) ? quantityOf(text)
                                                                               : parseAmount(text);
    if (!amount) {
      // An empty cell leaves its field empty without a note; parseList fills or notes empty fields
      // later.
      if (!text.isEmpty()) note(QStringLiteral("Could not read \"%1\"; enter it.").arg(text));
      return;
    }
    if (field == Field::selling) setPrice(row.sellingPrice, text, *amount);
    if (field == Field::cost) setPrice(row.costPrice, text, *amount);
    if (field == Field::quantity) setQuantity(row.stockQuantity, text, *amount);
    if (field == Field::capacity) setQuantity(row.stockCapacity, text, *amount);
  }
};

struct Numbers {
  QStringList written;
  std::vector<Amount> amounts;
};

// Splits words into the text in front and the amounts at the end ("Sugar 1kg 12 15.00").
Numbers trailingNumbers(QStringList& words) {
  Numbers numbers;
  // At most four amounts are taken and at least one word always stays, so "12 15.00" keeps "12" as
  // text and 15.00 as the one amount.
  while (words.size() > 1 && numbers.amounts.size() < 4) {
    const QString word = words.last();
    // A unit word after a number is dropped and the scan goes on: "Rice 5 bags" ends with the
    // amount 5 and the word "Rice".
    if (unitWord(word) && words.size() > 2 && parseAmount(words[words.size() - 2])) {
      words.removeLast();
      continue;
    }
    // For "Sugar 1kg 12 15.00" the scan takes 15.00 and 12, then stops at "1kg", which is neither
    // an amount nor a count.
    auto amount = parseAmount(word);
    if (!amount) amount = quantityOf(word);
    if (!amount) break;
    numbers.written.prepend(word);
    numbers.amounts.insert(numbers.amounts.begin(), *amount);
    words.removeLast();
  }
  return numbers;
}

bool wholeCount(const Amount& amount) {
  return !amount.currency && !amount.decimals && amount.value == std::floor(amount.value);
}

bool priceLike(const Amount& amount) { return amount.currency || amount.decimals; }

// Numbers after a name, without headings to say which is which.
void assignNumbers(Builder& b, const Numbers& n, ListKind kind) {
  const auto& a = n.amounts;
  if (a.empty()) return;
  // One number: a prices list makes it the selling price, a stock list the quantity, and an
  // automatic list decides by its look, so "15.00" or "GH₵15" is a price and "15" a quantity.
  if (a.size() == 1) {
    const bool asPrice =
        kind == ListKind::prices || (kind == ListKind::automatic && priceLike(a[0]));
    if (asPrice) {
      b.setPrice(b.row.sellingPrice, n.written[0], a[0]);
    } else {
      b.setQuantity(b.row.stockQuantity, n.written[0], a[0]);
    }
    if (kind == ListKind::automatic) {
      b.note(asPrice ? QStringLiteral("The single number was read as the selling price.")
                     : QStringLiteral("The single number was read as the quantity."));
    }
    return;
  }
  if (a.size() == 2) {
    // Two numbers: a whole count first reads as quantity then price ("12 15.00"); a whole count
    // second as price then quantity; two price-like amounts ("8.00 12.00") as cost then selling.
    if (wholeCount(a[0])) {
      b.setQuantity(b.row.stockQuantity, n.written[0], a[0]);
      b.setPrice(b.row.sellingPrice, n.written[1], a[1]);
    } else if (wholeCount(a[1])) {
      b.setPrice(b.row.sellingPrice, n.written[0], a[0]);
      b.setQuantity(b.row.stockQuantity, n.written[1], a[1]);
      b.note(QStringLiteral("The price was read before the quantity; check them."));
    } else {
      b.setPrice(b.row.costPrice, n.written[0], a[0]);
      b.setPrice(b.row.sellingPrice, n.written[1], a[1]);
      b.note(QStringLiteral("The two amounts were read as cost and selling price; check them."));
    }
    return;
  }
  // Three or more: an invoice line (quantity, unit price, line total) or a stock line
  // (quantity, cost, selling price). Numbers beyond the last three are left out.
  const std::size_t first = a.size() - 3;
  const Amount& q = a[first];
  const Amount& p = a[first + 1];
  const Amount& t = a[first + 2];
  if (first > 0) b.note(QStringLiteral("Some numbers on this line were left out; check it."));
  b.setQuantity(b.row.stockQuantity, n.written[first], q);
  // Example: 3, 25.00, 75.00 gives 3 × 25 = 75, an invoice line, so quantity 3 and selling price
  // 25.00 with the total dropped; 10, 8.00, 12.00 gives 80, not 12, so cost 8.00 and selling
  // 12.00.
  if (std::fabs(q.value * p.value - t.value) <= 0.011) {
    b.setPrice(b.row.sellingPrice, n.written[first + 1], p);
  } else {
    b.setPrice(b.row.costPrice, n.written[first + 1], p);
    b.setPrice(b.row.sellingPrice, n.written[first + 2], t);
    b.note(QStringLiteral("Read as quantity, cost price and selling price; check them."));
  }
}

// "3 x Milo 400g @ 25.00", "3 × Milo", "3x Milo @ GH₵25 = 75.00".
bool timesLine(Builder& b, const QString& line) {
  static const QRegularExpression times(QStringLiteral(
      "^(\\d+)\\s*[xX\\x{00D7}*]\\s*(.*?[^\\s@])\\s*(?:@\\s*(\\S+))?\\s*(?:=\\s*\\S+)?$"));
  // The groups are the count, the name (lazy, ending on a character that is neither blank nor "@")
  // and the price after "@"; an "= total" is matched and dropped, so "3x Milo @ GH₵25 = 75.00"
  // gives quantity 3, name "Milo" and selling 25.00.
  const auto match = times.match(line);
  if (!match.hasMatch()) return false;
  QString name = match.captured(2).trimmed();
  if (!hasLetter(name)) return false;
  const auto quantity = parseAmount(match.captured(1));
  if (!quantity) return false;
  b.setQuantity(b.row.stockQuantity, match.captured(1), *quantity);
  QString priceWritten = match.captured(3);
  if (priceWritten.isEmpty()) {
    // "2 x Sugar 12.00": the price follows the name without "@".
    QStringList words = wordsOf(name);
    Numbers tail = trailingNumbers(words);
    // Only a single price-like trailing amount leaves the name: "2 x Sugar 12" keeps "Sugar 12" as
    // the name and sets no price.
    if (tail.amounts.size() == 1 && priceLike(tail.amounts[0])) {
      priceWritten = tail.written[0];
      name = words.join(QLatin1Char(' '));
    }
  }
  if (!priceWritten.isEmpty()) {
    const auto price = parseAmount(priceWritten);
    // An unreadable price after "@" rejects the times form, and parseList goes on to the other
    // readers.
    if (!price) return false;
    b.setPrice(b.row.sellingPrice, priceWritten, *price);
  }
  b.row.name = name;
  return true;
}

void freeLine(Builder& b, const QString& line, ListKind kind) {
  QStringList words = wordsOf(line);
  Numbers tail = trailingNumbers(words);
  // "12 Sugar 1kg 15.00": a count in front of the name.
  if (words.size() > 1 && hasLetter(words[1])) {
    const auto lead = parseAmount(words[0]);
    // Example "12 Sugar 1kg 15.00": the tail is 15.00 alone and "12" is a whole count before a
    // word with a letter, so quantity 12, selling 15.00 whatever its look, and name "Sugar 1kg";
    // the tail is emptied so assignNumbers adds nothing.
    if (lead && wholeCount(*lead) && (tail.amounts.size() == 1)) {
      b.setQuantity(b.row.stockQuantity, words[0], *lead);
      b.setPrice(b.row.sellingPrice, tail.written[0], tail.amounts[0]);
      words.removeFirst();
      tail = {};
    }
  }
  // A code-like first word, else last word, becomes the SKU only when another word is left for the
  // name: "AB-12 Milo 5.00" gives SKU "AB-12" and name "Milo".
  if (!words.isEmpty() && codeLike(words.first()) && words.size() > 1) {
    b.row.sku = words.takeFirst();
  } else if (!words.isEmpty() && codeLike(words.last()) && words.size() > 1) {
    b.row.sku = words.takeLast();
  }
  b.row.name = words.join(QLatin1Char(' '));
  assignNumbers(b, tail, kind);
}

// A line under a heading whose cells did not line up with the heading's columns: the text
// goes to the name (and a code-like word to the SKU), the numbers to the numeric columns in
// order when their count matches, otherwise as on a list without headings.
void looseColumnsLine(Builder& b, const QString& line, const std::vector<Field>& columns,
                      ListKind kind) {
  QStringList words = wordsOf(line);
  Numbers tail = trailingNumbers(words);
  std::vector<Field> numeric;
  for (const Field field : columns) {
    // Numeric columns in heading order, plus ignored columns after the first numeric one, so "Item
    // Qty  Price  Amount" expects three trailing amounts and drops the last; an ignored column
    // before them, such as "No", is not counted.
    if (numericField(field) || (field == Field::ignored && !numeric.empty())) {
      numeric.push_back(field);
    }
  }
  const bool hasSku = std::find(columns.begin(), columns.end(), Field::sku) != columns.end();
  // Only a heading with an SKU column lets a word become the SKU, the first code-like word
  // anywhere in the text.
  if (hasSku) {
    for (qsizetype i = 0; i < words.size(); ++i) {
      if (codeLike(words[i])) {
        b.row.sku = words.takeAt(i);
        break;
      }
    }
  }
  b.row.name = words.join(QLatin1Char(' '));
  // Each amount goes through set by its written text, so it is parsed again under its column's
  // rules.
  if (tail.amounts.size() == numeric.size()) {
    for (std::size_t i = 0; i < numeric.size(); ++i) {
      b.set(numeric[i], tail.written[static_cast<qsizetype>(i)]);
    }
  } else {
    assignNumbers(b, tail, kind);
  }
}

QString cleanName(QString name) {
  // Dot leaders, colons and dashes at the end ("Sugar ....." becomes "Sugar") and bullets at the
  // start are removed; parseList applies this to every reader's name.
  static const QRegularExpression leaders(QStringLiteral("[\\s.:_\\-\\x{2026}]+$"));
  static const QRegularExpression bullets(QStringLiteral("^[\\-\\x{2022}*\\x{00B7}]+\\s*"));
  name.remove(leaders);
  name.remove(bullets);
  return name.trimmed();
}

}  // namespace

// Any other kind, an empty one included, reads as a stock list.
ListKind listKindOf(const QString& documentKind) {
  if (documentKind == QLatin1String("prices")) return ListKind::prices;
  if (documentKind == QLatin1String("auto")) return ListKind::automatic;
  return ListKind::stock;
}

// Currency marks before or after the number set currency; the separators decide between decimal
// and thousands marks, and text whose digit groups fit neither reading gives nothing.
std::optional<Amount> parseAmount(const QString& text) {
  static const QRegularExpression prefix(
      QStringLiteral("^(GH\\s?\\x{20B5}|GH\\s?\\x{00A2}|GHS|GHC|\\x{20B5}|\\x{00A2})\\s*"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression suffix(
      QStringLiteral("\\s*(GH\\s?\\x{20B5}|GHS|GHC|\\x{20B5}|\\x{00A2}|cedis?|/=|/-)$"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression shape(QStringLiteral("^\\d[\\d,.' ]*$"));
  Amount amount;
  QString t = text.trimmed();
  // Long text is refused before any pattern matching.
  if (t.size() > 40) return std::nullopt;
  const qsizetype before = t.size();
  t.remove(prefix);
  t.remove(suffix);
  // A removed mark shortens the text, so "GH₵12" and "12 cedis" are currency while "12" is not.
  amount.currency = t.size() != before;
  t = t.trimmed();
  // Only digits with comma, dot, apostrophe or space between them may remain, starting and ending
  // with a digit: "12.", "12kg" and ".5" give nothing.
  if (t.isEmpty() || !shape.match(t).hasMatch() || !t.back().isDigit()) return std::nullopt;

  // Groups of digits and the separators between them.
  QStringList groups;
  QString separators;
  QString current;
  for (const QChar c : t) {
    if (c.isDigit()) {
      current += c;
    } else {
      if (current.isEmpty()) return std::nullopt;  // two separators in a row
      groups << current;
      current.clear();
      separators += c;
    }
  }
  groups << current;
  if (separators.isEmpty()) {
    amount.value = t.toDouble();
    return amount;
  }
  const QChar last = separators.back();
  const bool lastMarks = last == QLatin1Char(',') || last == QLatin1Char('.');
  const bool lastRepeated = separators.count(last) > 1;
  bool decimal = false;
  // A comma or dot used once as the last separator can be decimal; a repeated one ("1,250,000"),
  // or a space or apostrophe last, always groups thousands.
  if (lastMarks && !lastRepeated) {
    if (separators.size() > 1) {
      decimal = true;  // "1,250.00", "1.250,00", "1 250,00"
    } else if (last == QLatin1Char('.')) {
      // A lone dot is always decimal, so "1.250" reads as 1.25.
      decimal = true;
    } else {
      // A lone comma: "1,250" groups thousands; "12,5" and "12,50" are decimal commas.
      decimal = groups.back().size() != 3;
    }
  }
  const qsizetype thousandsGroups = decimal ? groups.size() - 1 : groups.size();
  const QString thousandSeparators = decimal ? separators.left(separators.size() - 1) : separators;
  for (const QChar s : thousandSeparators) {
    // Thousands marks must all be alike: "1,250 000" gives nothing.
    if (s != thousandSeparators.front()) return std::nullopt;  // mixed thousands marks
  }
  if (thousandsGroups > 1) {
    // With grouping, the first group has one to three digits and each later one exactly three:
    // "1.250,00" gives 1250 with a decimal comma, while "12,34,567" gives nothing.
    if (groups.front().size() > 3) return std::nullopt;
    for (qsizetype i = 1; i < thousandsGroups; ++i) {
      if (groups[i].size() != 3) return std::nullopt;
    }
  }
  QString digits;
  for (qsizetype i = 0; i < thousandsGroups; ++i) digits += groups[i];
  if (decimal) {
    digits += QLatin1Char('.') + groups.back();
    amount.decimals = true;
    amount.decimalComma = last == QLatin1Char(',');
  }
  bool ok = false;
  amount.value = digits.toDouble(&ok);
  if (!ok || !std::isfinite(amount.value)) return std::nullopt;
  return amount;
}

std::vector<ListRow> parseList(const QStringList& lines, ListKind kind) {
  std::vector<ListRow> rows;
  std::optional<std::vector<Field>> columns;
  // Numbering such as "1. " or "12) " comes off only before a non-digit, so "2. 500 Rice" keeps
  // its leading "2.".
  static const QRegularExpression numbering(QStringLiteral("^\\d{1,3}[.)]\\s+(?=\\D)"));
  static const QRegularExpression bullets(QStringLiteral("^[\\-\\x{2022}*\\x{00B7}]+\\s*"));
  for (const QString& raw : lines) {
    QString line = normalised(raw);
    line.remove(bullets);
    line.remove(numbering);
    if (line.isEmpty() || !hasLetter(line)) continue;
    // A heading replaces the columns for every later line until the next heading, and is not
    // itself a row.
    if (auto heading = headingLine(line)) {
      columns = std::move(heading);
      continue;
    }
    // A line without a digit holds no count or price.
    if (!hasDigit(line) || skippedLine(line)) continue;

    Builder b;
    const QStringList cells = cellsOf(line);
    // Cells fill the heading's columns in order only when their count matches exactly; otherwise
    // the times form is tried, then loose columns under a heading or a free line without one.
    if (columns && static_cast<std::size_t>(cells.size()) == columns->size()) {
      for (std::size_t i = 0; i < columns->size(); ++i) {
        b.set((*columns)[i], cells[static_cast<qsizetype>(i)]);
      }
    } else if (!timesLine(b, line)) {
      if (columns) {
        looseColumnsLine(b, line, *columns, kind);
      } else {
        freeLine(b, line, kind);
      }
    }
    b.row.name = cleanName(b.row.name);
    // A product line gives at least one count or price; marks read from a smudge do not.
    if (!hasLetter(b.row.name) || (b.row.sellingPrice.isEmpty() && b.row.costPrice.isEmpty() &&
                                   b.row.stockQuantity.isEmpty())) {
      continue;
    }
    if (b.row.name.size() > 190) {
      b.row.name.truncate(190);
      if (!hasLetter(b.row.name)) continue;
    }
    // An SKU over 80 characters is cleared, not cut, while a long name or category is cut.
    if (b.row.sku.size() > 80) b.row.sku.clear();
    if (b.row.category.size() > 100) b.row.category.truncate(100);
    if (b.row.category.isEmpty()) b.row.category = QStringLiteral("General");
    if (b.row.costPrice.isEmpty()) b.row.costPrice = QStringLiteral("0");
    // On a stock list a missing quantity stays empty, so the note below asks for it; other kinds
    // default it to 0.
    if (b.row.stockQuantity.isEmpty() && kind != ListKind::stock) {
      b.row.stockQuantity = QStringLiteral("0");
    }
    if (b.row.stockCapacity.isEmpty()) {
      // Room for at least what is in stock.
      bool ok = false;
      const double quantity = b.row.stockQuantity.toDouble(&ok);
      // Examples: quantity 250.5 gives capacity "251"; 40, an empty quantity or one above 1e8
      // gives "100".
      b.row.stockCapacity =
          ok && quantity > 100 && quantity <= 1e8 ? decimalText(std::ceil(quantity)) : "100";
    }
    if (b.row.sellingPrice.isEmpty()) b.note(QStringLiteral("No selling price on the list."));
    if (b.row.stockQuantity.isEmpty()) b.note(QStringLiteral("No quantity on the list."));
    // Notes are joined by single spaces in the order raised.
    b.row.reviewNote = b.notes.join(QLatin1Char(' '));
    rows.push_back(b.row);
  }
  return rows;
}

Json rowJson(const ListRow& row) {
  Json json = {{"name", row.name.toStdString()},
               {"sku", row.sku.toStdString()},
               {"category", row.category.toStdString()},
               {"selling_price", row.sellingPrice.toStdString()},
               {"cost_price", row.costPrice.toStdString()},
               {"stock_quantity", row.stockQuantity.toStdString()},
               {"stock_capacity", row.stockCapacity.toStdString()}};
  // The seven fields are always present as texts; review_note appears only when some note was
  // raised.
  if (!row.reviewNote.isEmpty()) json["review_note"] = row.reviewNote.toStdString();
  return json;
}

}  // namespace qb::service::reading
