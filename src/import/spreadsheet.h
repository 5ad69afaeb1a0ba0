#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <vector>

namespace qb {

// One row of a product list: the cell texts from column A onwards, exactly as stored. A row
// ends at its rightmost cell, so a missing cell and an empty one read the same.
using SpreadsheetRow = std::vector<QString>;
using SpreadsheetTable = std::vector<SpreadsheetRow>;

// The file itself could not be read: not a ZIP archive, a damaged entry, XML that does not
// parse (or that declares a document type), bytes that are not UTF-8, or a CSV reader
// failure. The import screen shows it as it shows any failure.
class SpreadsheetError : public std::runtime_error {
 public:
  explicit SpreadsheetError(const QString& message);
};

// The first worksheet of an XLSX workbook as a table, rows in document order. Texts of
// shared and inline strings have their _xHHHH_ escapes undone.
// Refusals the user can act on are ApiExceptions with status 422: "The spreadsheet expands
// beyond the safe size limit." (more than 1000 entries or more than 40 MiB uncompressed, both
// judged from the ZIP directory before anything is decompressed), "Import up to 10,000
// rows." (checked while reading) and "No worksheet found. Save the file as a standard XLSX
// workbook.". Anything else wrong with the file is a SpreadsheetError.
SpreadsheetTable readWorkbook(const QByteArray& bytes);
// The same, also giving for each row of the table the row number the spreadsheet program
// shows for it (programs leave empty rows out of the file).
SpreadsheetTable readWorkbook(const QByteArray& bytes, std::vector<qint64>* rowNumbers);

// A CSV file as a table: double-quoted fields as in RFC 4180 (line breaks, separators and
// doubled quotes inside), stray quotes tolerated, every value kept as text. The separator is
// a comma, or a semicolon or tab when the first line holds no comma but one of those. The
// text is UTF-8 when it is valid UTF-8 (a byte-order mark stays in the first cell), UTF-16
// when it starts with a UTF-16 byte-order mark, and Windows-1252 otherwise. CR LF reads as
// LF, and a lone CR ends a record in a file without any LF. Every line end ends a row, so an
// empty line is an empty row; a final line break adds none. UTF-16 text that breaks off or
// holds a broken surrogate pair raises a SpreadsheetError.
SpreadsheetTable readCsv(const QByteArray& bytes);

}  // namespace qb
