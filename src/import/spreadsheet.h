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

// The first worksheet of an XLSX workbook as a table, rows in document order.
// Refusals the user can act on are ApiExceptions with status 422: "The spreadsheet expands
// beyond the safe size limit." (more than 1000 entries or more than 40 MiB uncompressed, both
// judged from the ZIP directory before anything is decompressed), "Import up to 10,000
// rows." (checked while reading) and "No worksheet found. Save the file as a standard XLSX
// workbook.". Anything else wrong with the file is a SpreadsheetError.
SpreadsheetTable readWorkbook(const QByteArray& bytes);

// A UTF-8 CSV file as a table: comma separated, double-quoted fields as in RFC 4180 (line
// breaks, commas and doubled quotes inside), CR LF read as LF, stray quotes tolerated,
// every value kept as text. Every line feed ends a row, so an empty line is an empty row; a
// final line break adds none. A byte-order mark stays in the first cell. Bytes that are not
// UTF-8 raise a SpreadsheetError.
SpreadsheetTable readCsv(const QByteArray& bytes);

}  // namespace qb
