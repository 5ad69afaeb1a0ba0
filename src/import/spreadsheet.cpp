#include "import/spreadsheet.h"

#include <csv.h>
#include <zip.h>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "api/errors.h"

namespace qb {

namespace {

constexpr zip_int64_t kMaxEntries = 1000;
constexpr zip_uint64_t kMaxUncompressedBytes = 41'943'040;  // 40 MiB
constexpr size_t kMaxRows = 10'001;                         // a heading row and 10,000 products
constexpr int kMaxColumn = 100;                             // CV

// Budgets that keep a small hostile file from growing into gigabytes: workbook parts nest a
// handful of levels deep; a cell holds at most 32,767 characters in the programs that write
// workbooks; and the whole table, with every shared string counted as often as cells use
// it, stays far below what the preview could turn into memory.
constexpr int kMaxDepth = 32;
constexpr qsizetype kMaxCellCharacters = 32 * 1024;
constexpr qsizetype kMaxTableCharacters = 16 * 1024 * 1024;
constexpr size_t kMaxSharedStrings = kMaxRows * kMaxColumn;  // one per cell at most

constexpr int kInvalidInput = 422;

[[noreturn]] void refuseSize() {
  throw ApiException(QStringLiteral("The spreadsheet expands beyond the safe size limit."),
                     kInvalidInput);
}

QString decodeUtf8(const QByteArray& bytes, const QString& what) {
  // Stateless, so a sequence cut off at the end is an error too.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError()) {
    throw SpreadsheetError(what + QStringLiteral(" is not valid UTF-8 text."));
  }
  return text;
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A read-only view of the ZIP package in memory. Opening reads only the central directory;
// entries are decompressed one by one when asked for, never beyond their declared size.
class Package {
 public:
  explicit Package(const QByteArray& bytes) {
    // libzip takes zero bytes for a new, empty archive; as an upload it is no archive at all.
    if (bytes.isEmpty()) {
      throw SpreadsheetError(
          QStringLiteral("The file is not a readable XLSX workbook: it is empty."));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
    if (source) {
      _archive.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
      if (!_archive) zip_source_free(source);
    }
    if (!_archive) {
      const QString reason = QString::fromUtf8(zip_error_strerror(&error));
      zip_error_fini(&error);
      throw SpreadsheetError(
          QStringLiteral("The file is not a readable XLSX workbook: %1.").arg(reason));
    }
    zip_error_fini(&error);
  }

  // Both limits come from the central directory alone, so a small file that would inflate
  // to a huge one is refused before a single entry is decompressed.
  void checkLimits() const {
    const zip_int64_t count = zip_get_num_entries(_archive.get(), 0);
    if (count < 0 || count > kMaxEntries) refuseSize();
    zip_uint64_t total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
      zip_stat_t stat;
      zip_stat_init(&stat);
      if (zip_stat_index(_archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
          !(stat.valid & ZIP_STAT_SIZE)) {
        refuseSize();
      }
      if (stat.size > kMaxUncompressedBytes - total) refuseSize();
      total += stat.size;
    }
  }

  std::optional<zip_uint64_t> find(const QString& name) const {
    const QByteArray encoded = name.toUtf8();
    const zip_int64_t index = zip_name_locate(_archive.get(), encoded.constData(), 0);
    if (index < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(index);
  }

  QByteArray read(zip_uint64_t index, const QString& name) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(_archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size > kMaxUncompressedBytes) {
      fail(name);
    }
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(_archive.get(), index, 0));
    if (!file) fail(name);

    // Read to the end: libzip checks the CRC only there. The one byte of room beyond the
    // declared size notices an entry whose data outgrows its directory.
    QByteArray data(static_cast<qsizetype>(stat.size) + 1, Qt::Uninitialized);
    zip_uint64_t filled = 0;
    while (filled < static_cast<zip_uint64_t>(data.size())) {
      const zip_int64_t got = zip_fread(file.get(), data.data() + filled,
                                        static_cast<zip_uint64_t>(data.size()) - filled);
      if (got < 0) failWith(name, zip_error_strerror(zip_file_get_error(file.get())));
      if (got == 0) break;
      filled += static_cast<zip_uint64_t>(got);
    }
    if (filled != stat.size) {
      throw SpreadsheetError(
          QStringLiteral("The spreadsheet entry %1 does not match its ZIP directory.").arg(name));
    }
    data.truncate(static_cast<qsizetype>(filled));
    return data;
  }

 private:
  [[noreturn]] void fail(const QString& name) const {
    failWith(name, zip_error_strerror(zip_get_error(_archive.get())));
  }
  [[noreturn]] static void failWith(const QString& name, const char* reason) {
    throw SpreadsheetError(QStringLiteral("The spreadsheet entry %1 could not be read: %2.")
                               .arg(name, QString::fromUtf8(reason)));
  }

  std::unique_ptr<zip_t, ArchiveCloser> _archive;
};

// The elements the readers look at; every other name is Other.
enum class Tag : std::uint8_t { Other, Sst, Si, T, SheetData, Row, C, V };

Tag tagOf(QStringView name) {
  if (name == u"t") return Tag::T;
  if (name == u"c") return Tag::C;
  if (name == u"v") return Tag::V;
  if (name == u"row") return Tag::Row;
  if (name == u"si") return Tag::Si;
  if (name == u"sst") return Tag::Sst;
  if (name == u"sheetData") return Tag::SheetData;
  return Tag::Other;
}

// Streams one XML entry to a handler: start(reader, tag, parent tag, depth), text(chars),
// end(tag, depth). Names are matched as written, prefix included, so namespace processing
// stays off. Workbook parts never carry a document type declaration; one is refused
// outright, so no entity is expanded and nothing outside the package is ever looked at.
// Nesting deeper than any workbook part does is refused as an oversized spreadsheet.
template <typename Handler>
void parseXml(QByteArray bytes, const QString& name, Handler& handler) {
  // An entry may be tens of megabytes: each copy is let go as soon as the next is made.
  QString text = decodeUtf8(bytes, QStringLiteral("The spreadsheet entry ") + name);
  bytes = QByteArray();
  QXmlStreamReader reader(text);
  text = QString();
  reader.setNamespaceProcessing(false);
  std::array<Tag, kMaxDepth + 1> open{};  // open[0] stands for the document itself
  int depth = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        throw SpreadsheetError(
            QStringLiteral("The spreadsheet entry %1 declares a document type, which a workbook "
                           "must not contain.")
                .arg(name));
      case QXmlStreamReader::StartElement: {
        if (depth == kMaxDepth) refuseSize();
        const Tag tag = tagOf(reader.qualifiedName());
        ++depth;
        open[depth] = tag;
        handler.start(reader, tag, open[depth - 1], depth);
        break;
      }
      case QXmlStreamReader::Characters:
        handler.text(reader.text());
        break;
      case QXmlStreamReader::EndElement:
        handler.end(open[depth], depth);
        --depth;
        break;
      default:
        break;
    }
  }
  if (reader.hasError()) {
    throw SpreadsheetError(
        QStringLiteral("The spreadsheet entry %1 is not valid XML (line %2, column %3): %4")
            .arg(name)
            .arg(reader.lineNumber())
            .arg(reader.columnNumber())
            .arg(reader.errorString()));
  }
}

int hexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  return -1;
}

// Spreadsheet programs write characters that XML cannot carry, such as the carriage return
// of a line break inside a cell, as _xHHHH_ (UTF-16 code unit in hex); _x005F_ stands for an
// underscore that would otherwise start such an escape.
QString unescapedText(const QString& text) {
  if (!text.contains(QLatin1String("_x"))) return text;
  QString result;
  result.reserve(text.size());
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    if (text[i] == u'_' && i + 6 < size && text[i + 1] == u'x' && text[i + 6] == u'_') {
      int code = 0;
      for (qsizetype k = i + 2; k < i + 6 && code >= 0; ++k) {
        const int digit = hexDigit(text[k]);
        code = digit < 0 ? -1 : code * 16 + digit;
      }
      if (code >= 0) {
        result.append(QChar(static_cast<char16_t>(code)));
        i += 6;
        continue;
      }
    }
    result.append(text[i]);
  }
  return result;
}

// Adds `chars` to a cell's or shared string's text, refusing a text longer than any cell.
void appendCapped(QString& text, QStringView chars) {
  if (text.size() + chars.size() > kMaxCellCharacters) refuseSize();
  text.append(chars);
}

// Every "si" of the table ("sst"), each the joined texts of all "t" elements inside it.
class SharedStringsHandler {
 public:
  std::vector<QString> strings;

  void start(const QXmlStreamReader&, Tag tag, Tag parent, int depth) {
    if (tag == Tag::Si && parent == Tag::Sst) {
      if (strings.size() == kMaxSharedStrings) refuseSize();
      strings.emplace_back();
      _itemDepth = depth;
    } else if (tag == Tag::T && _itemDepth > 0) {
      ++_openTexts;
    }
  }
  void text(QStringView chars) {
    if (_openTexts > 0) appendCapped(strings.back(), chars);
  }
  void end(Tag tag, int depth) {
    if (tag == Tag::T && _openTexts > 0) --_openTexts;
    if (depth == _itemDepth) {
      strings.back() = unescapedText(strings.back());
      _itemDepth = 0;
    }
  }

 private:
  int _itemDepth = 0;  // of the open "si", 0 when none is open
  int _openTexts = 0;
};

// The first "sheet" of the workbook and its relationship id.
class WorkbookHandler {
 public:
  bool found = false;
  std::optional<QString> relationshipId;

  void start(const QXmlStreamReader& reader, Tag, Tag, int) {
    if (found || reader.qualifiedName() != u"sheet") return;
    found = true;
    const auto attributes = reader.attributes();
    if (attributes.hasAttribute(QLatin1String("r:id"))) {
      relationshipId = attributes.value(QLatin1String("r:id")).toString();
    }
  }
  void text(QStringView) {}
  void end(Tag, int) {}
};

// The target of the first "Relationship" whose "Id" is the given one.
class RelationshipsHandler {
 public:
  explicit RelationshipsHandler(QString id) : _id(std::move(id)) {}

  bool found = false;
  std::optional<QString> target;

  void start(const QXmlStreamReader& reader, Tag, Tag, int) {
    if (found || reader.qualifiedName() != u"Relationship") return;
    const auto attributes = reader.attributes();
    if (!attributes.hasAttribute(QLatin1String("Id")) ||
        attributes.value(QLatin1String("Id")) != _id) {
      return;
    }
    found = true;
    if (attributes.hasAttribute(QLatin1String("Target"))) {
      target = attributes.value(QLatin1String("Target")).toString();
    }
  }
  void text(QStringView) {}
  void end(Tag, int) {}

 private:
  QString _id;
};

// The column number of a cell reference such as AB12 (A = 1, CV = 100), from its upper-case
// letters only; anything past the last readable column reads as one past it.
int columnOf(QStringView reference) {
  int column = 0;
  for (const QChar c : reference) {
    if (c < u'A' || c > u'Z') continue;
    column = column * 26 + (c.unicode() - u'A' + 1);
    if (column > kMaxColumn) return kMaxColumn + 1;
  }
  return column;
}

std::optional<size_t> sharedIndex(const QString& value) {
  const QString digits = value.trimmed();
  if (digits.isEmpty()) return std::nullopt;
  size_t index = 0;
  for (const QChar c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    index = index * 10 + (c.unicode() - u'0');
    if (index > (size_t{1} << 40)) return std::nullopt;  // beyond any table
  }
  return index;
}

// The rows of "sheetData" in document order, and the "c" elements directly inside each.
// Only one row and one cell are open at a time, so every text is collected once.
class WorksheetHandler {
 public:
  explicit WorksheetHandler(const std::vector<QString>& sharedStrings)
      : _sharedStrings(sharedStrings) {}

  SpreadsheetTable table;
  std::vector<qint64> rowNumbers;

  void start(const QXmlStreamReader& reader, Tag tag, Tag parent, int depth) {
    if (tag == Tag::Row && parent == Tag::SheetData) {
      if (table.size() >= kMaxRows) {
        throw ApiException(QStringLiteral("Import up to 10,000 rows."), kInvalidInput);
      }
      _rowDepth = depth;
      table.emplace_back();
      rowNumbers.push_back(rowNumberOf(reader));
    } else if (tag == Tag::C && _rowDepth > 0 && depth == _rowDepth + 1) {
      const auto attributes = reader.attributes();
      const int column = columnOf(attributes.value(QLatin1String("r")));
      if (column >= 1 && column <= kMaxColumn) {
        _cell = OpenCell{};
        _cell.depth = depth;
        _cell.column = column;
        _cell.type = attributes.value(QLatin1String("t")).toString();
      }
    } else if (_cell.depth > 0) {
      if (tag == Tag::V && !_cell.valueDone && _cell.valueDepth < 0 && depth == _cell.depth + 1) {
        _cell.valueDepth = depth;
      }
      if (tag == Tag::T) ++_cell.openTexts;
    }
  }

  void text(QStringView chars) {
    if (_cell.depth == 0) return;
    if (_cell.valueDepth >= 0) appendCapped(_cell.value, chars);
    if (_cell.openTexts > 0) appendCapped(_cell.inlineText, chars);
  }

  void end(Tag tag, int depth) {
    if (_cell.depth > 0) {
      if (_cell.valueDepth == depth) {
        _cell.valueDepth = -1;
        _cell.valueDone = true;
      }
      if (tag == Tag::T && _cell.openTexts > 0) --_cell.openTexts;
      if (_cell.depth == depth) {
        place(_cell);
        _cell = OpenCell{};
      }
    }
    if (_rowDepth == depth) _rowDepth = 0;
  }

 private:
  struct OpenCell {
    int depth = 0;  // 0 when no cell is open
    int column = 0;
    QString type;
    int valueDepth = -1;
    bool valueDone = false;
    QString value;
    int openTexts = 0;
    QString inlineText;
  };

  // The number the spreadsheet program shows for the row: its "r", or one past the row
  // before when it has none.
  qint64 rowNumberOf(const QXmlStreamReader& reader) const {
    bool ok = false;
    const qint64 number = reader.attributes().value(QLatin1String("r")).toLongLong(&ok);
    if (ok && number > 0) return number;
    return rowNumbers.empty() ? 1 : rowNumbers.back() + 1;
  }

  void place(OpenCell& cell) {
    QString content;
    if (cell.type == u"s") {
      const auto index = sharedIndex(cell.value);
      if (index && *index < _sharedStrings.size()) content = _sharedStrings[*index];
    } else if (cell.type == u"inlineStr") {
      content = unescapedText(cell.inlineText);
    } else {
      content = std::move(cell.value);
    }
    // A shared string counts once for every cell that shows it: that is what the rows hold
    // once they are taken apart.
    _characters += content.size();
    if (_characters > kMaxTableCharacters) refuseSize();
    SpreadsheetRow& row = table.back();
    if (row.size() < static_cast<size_t>(cell.column)) row.resize(cell.column);
    row[cell.column - 1] = std::move(content);
  }

  const std::vector<QString>& _sharedStrings;
  int _rowDepth = 0;  // of the open row, 0 when none is open
  OpenCell _cell;
  qsizetype _characters = 0;
};

QString worksheetPath(const Package& package) {
  const QString fallback = QStringLiteral("worksheets/sheet1.xml");

  const QString workbookName = QStringLiteral("xl/workbook.xml");
  const auto workbookIndex = package.find(workbookName);
  if (!workbookIndex) return fallback;
  WorkbookHandler workbook;
  parseXml(package.read(*workbookIndex, workbookName), workbookName, workbook);

  const QString relsName = QStringLiteral("xl/_rels/workbook.xml.rels");
  const auto relsIndex = package.find(relsName);
  if (!relsIndex) return fallback;
  // Parsed even without a sheet to look for: a broken part is reported, not skipped.
  RelationshipsHandler relationships(workbook.relationshipId.value_or(QString()));
  parseXml(package.read(*relsIndex, relsName), relsName, relationships);

  if (!workbook.relationshipId || !relationships.target || relationships.target->isEmpty()) {
    return fallback;
  }
  return *relationships.target;
}

QString resolve(const QString& target) {
  if (target.startsWith(u'/')) return target.mid(1);
  return QStringLiteral("xl/") + target;
}

}  // namespace

SpreadsheetError::SpreadsheetError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

SpreadsheetTable readWorkbook(const QByteArray& bytes) { return readWorkbook(bytes, nullptr); }

SpreadsheetTable readWorkbook(const QByteArray& bytes, std::vector<qint64>* rowNumbers) {
  const Package package(bytes);
  package.checkLimits();

  SharedStringsHandler shared;
  const QString sharedName = QStringLiteral("xl/sharedStrings.xml");
  if (const auto index = package.find(sharedName)) {
    parseXml(package.read(*index, sharedName), sharedName, shared);
  }

  const QString sheetName = resolve(worksheetPath(package));
  const auto sheetIndex = package.find(sheetName);
  if (!sheetIndex) {
    throw ApiException(
        QStringLiteral("No worksheet found. Save the file as a standard XLSX workbook."),
        kInvalidInput);
  }
  WorksheetHandler sheet(shared.strings);
  parseXml(package.read(*sheetIndex, sheetName), sheetName, sheet);
  if (rowNumbers) *rowNumbers = std::move(sheet.rowNumbers);
  return std::move(sheet.table);
}

namespace {

// Reading stops one record past the most an import takes, so the caller still sees that
// the file is too long; fields right of the hundredth are passed over, as in workbooks.
struct CsvCollector {
  SpreadsheetTable table;
  SpreadsheetRow row;
  bool full = false;
  // QString::fromUtf8 would drop a byte-order mark at the start of the first cell.
  QStringDecoder decoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom};
};

void csvField(void* data, size_t length, void* context) {
  auto* collector = static_cast<CsvCollector*>(context);
  if (collector->full || collector->row.size() == static_cast<size_t>(kMaxColumn)) return;
  collector->row.push_back(collector->decoder(
      QByteArrayView(static_cast<const char*>(data), static_cast<qsizetype>(length))));
}

void csvRecordEnd(int, void* context) {
  auto* collector = static_cast<CsvCollector*>(context);
  if (collector->full) return;
  collector->table.push_back(std::move(collector->row));
  collector->row = {};
  collector->full = collector->table.size() > kMaxRows;
}

// Blanks around values are part of the text; only a line feed ends a record (CR LF and lone
// CR line ends have been turned into line feeds by then).
int noSpace(unsigned char) { return 0; }
int lineFeedOnly(unsigned char c) { return c == CSV_LF ? 1 : 0; }

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; the five bytes it leaves undefined
// read as the control characters of the same number, as Windows itself reads them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromWindows1252(const QByteArray& bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    text[i] = QChar(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80]
                                                : static_cast<char16_t>(byte));
  }
  return text;
}

// The CSV file as UTF-8 bytes. Spreadsheet programs save CSV as UTF-8, as "Unicode text"
// (UTF-16 with a byte-order mark) or in the PC's ANSI code page, which for the shops this
// serves is Windows-1252; any byte sequence is valid Windows-1252, so it is the last resort.
QByteArray csvAsUtf8(const QByteArray& bytes) {
  {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8(bytes);
    if (!utf8.hasError()) return bytes;
  }
  const bool littleEndian = bytes.startsWith("\xFF\xFE");
  if (littleEndian || bytes.startsWith("\xFE\xFF")) {
    QStringDecoder utf16(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                         QStringConverter::Flag::Stateless);
    const QString text = utf16(bytes.mid(2));
    if (utf16.hasError() || bytes.size() % 2 != 0 || !QStringView(text).isValidUtf16()) {
      throw SpreadsheetError(QStringLiteral("The CSV file is not valid UTF-16 text."));
    }
    return text.toUtf8();
  }
  return fromWindows1252(bytes).toUtf8();
}

// The first line's separator: a comma, unless the line has none but has semicolons or tabs
// (the export of a spreadsheet program set up for decimal commas, or "tab delimited").
unsigned char separatorOf(const QByteArray& text) {
  const qsizetype end = text.indexOf('\n');
  const QByteArray firstLine = text.left(end < 0 ? text.size() : end);
  if (firstLine.contains(',')) return CSV_COMMA;
  const qsizetype semicolons = firstLine.count(';');
  const qsizetype tabs = firstLine.count('\t');
  if (semicolons == 0 && tabs == 0) return CSV_COMMA;
  return semicolons >= tabs ? ';' : CSV_TAB;
}

}  // namespace

SpreadsheetTable readCsv(const QByteArray& bytes) {
  QByteArray text = csvAsUtf8(bytes);
  text.replace("\r\n", "\n");
  // Line ends of old Mac programs: a carriage return alone, and never a line feed.
  if (!text.contains('\n')) text.replace('\r', '\n');

  struct csv_parser parser;
  // Tolerant (not strict) quoting; every line feed reported, so an empty line is a row.
  if (csv_init(&parser, CSV_REPALL_NL) != 0) {
    throw SpreadsheetError(QStringLiteral("The CSV reader could not start."));
  }
  std::unique_ptr<csv_parser, void (*)(csv_parser*)> guard(&parser, csv_free);
  csv_set_delim(&parser, separatorOf(text));
  csv_set_quote(&parser, CSV_QUOTE);
  csv_set_space_func(&parser, noSpace);
  csv_set_term_func(&parser, lineFeedOnly);
  // The default grows a long field's buffer 128 bytes at a time.
  csv_set_blk_size(&parser, 64 * 1024);

  CsvCollector collector;
  const auto fail = [&parser] {
    throw SpreadsheetError(QStringLiteral("The CSV file could not be read: %1.")
                               .arg(QString::fromUtf8(csv_strerror(csv_error(&parser)))));
  };
  // Fed in pieces, so that a file of many records stops soon after the last one kept.
  constexpr size_t kPiece = 64 * 1024;
  const auto length = static_cast<size_t>(text.size());
  for (size_t at = 0; at < length && !collector.full; at += kPiece) {
    const size_t piece = std::min(kPiece, length - at);
    if (csv_parse(&parser, text.constData() + at, piece, csvField, csvRecordEnd, &collector) !=
        piece) {
      fail();
    }
  }
  if (!collector.full && csv_fini(&parser, csvField, csvRecordEnd, &collector) != 0) fail();
  return std::move(collector.table);
}

}  // namespace qb
