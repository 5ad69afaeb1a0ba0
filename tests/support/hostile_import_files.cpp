/*
 * Builds small in-memory uploads that strain an import reader: workbooks whose XML is deeply
 * nested or heavily repeated, and a CSV of one heading plus filler bytes. Each builder writes the
 * sheet and shared-strings XML as raw byte strings and passes them to workbook, which packs them
 * with zipArchive.
 */
#include "support/hostile_import_files.h"

#include "support/zip_archive.h"

namespace qb::test {

namespace {

// Only the sheet and, when the text is non-empty, the shared strings are packed; no other workbook
// parts are added.
QByteArray workbook(const QByteArray& sheet, const QByteArray& sharedStrings) {
  std::vector<ZipEntry> entries = {{"xl/worksheets/sheet1.xml", sheet}};
  if (!sharedStrings.isEmpty()) entries.push_back({"xl/sharedStrings.xml", sharedStrings});
  return zipArchive(entries);
}

}  // namespace

QByteArray nestedSharedStringsWorkbook(int depth, int length) {
  // With depth 3 and length 2 this gives <sst><si><si><si><t>aa</t></si></si></si></sst>.
  const QByteArray strings = "<sst>" + QByteArray("<si>").repeated(depth) + "<t>" +
                             QByteArray(length, 'a') + "</t>" +
                             QByteArray("</si>").repeated(depth) + "</sst>";
  QByteArray rows;
  // Twenty identical rows, each with a cell A1 that points at shared string 0.
  for (int i = 0; i < 20; ++i) rows += "<row><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
  return workbook("<worksheet><sheetData>" + rows + "</sheetData></worksheet>", strings);
}

QByteArray nestedRowsWorkbook(int depth) {
  // All opening tags come before all closing tags, so each level nests inside the previous text;
  // depth 2 gives row, c, is, t, x, row, c, is, t, x, and then the closings.
  const QByteArray sheet = "<worksheet><sheetData>" +
                           QByteArray("<row><c r=\"A1\" t=\"inlineStr\"><is><t>x").repeated(depth) +
                           QByteArray("</t></is></c></row>").repeated(depth) +
                           "</sheetData></worksheet>";
  return workbook(sheet, {});
}

QByteArray sharedStringFanOutWorkbook(int length, int rows, int columns) {
  const QByteArray strings = "<sst><si><t>" + QByteArray(length, 'a') + "</t></si></sst>";
  QByteArray row = "<row>";
  for (int c = 0; c < columns; ++c) {
    // Column letters wrap after Z, so with 27 columns the last cell is B1 again; every row uses
    // row number 1.
    row += "<c r=\"" + QByteArray(1, static_cast<char>('A' + c % 26)) + "1\" t=\"s\"><v>0</v></c>";
  }
  row += "</row>";
  return workbook("<worksheet><sheetData>" + row.repeated(rows) + "</sheetData></worksheet>",
                  strings);
}

QByteArray csvOfFiller(char filler, int size) { return "Name,Price\n" + QByteArray(size, filler); }

}  // namespace qb::test
