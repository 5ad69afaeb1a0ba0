// Feeds arbitrary bytes to the product-list readers. The first byte picks what the rest is:
// a whole XLSX file, the worksheet or the shared strings of an otherwise sound workbook
// (so the XML handling is reached without the fuzzer having to build ZIP archives), or a
// CSV file. Only the readers' own refusals are expected; anything else is a finding.
#include <zip.h>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "api/errors.h"
#include "import/spreadsheet.h"

namespace {

QByteArray packageWith(const char* name, const QByteArray& content) {
  static const QByteArray sharedStrings =
      "<sst><si><t>Name</t></si><si><r><t>Blue</t></r><r><t> Paint</t></r></si></sst>";
  static const QByteArray sheet =
      "<worksheet><sheetData><row><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
  const QByteArray& shared = qstrcmp(name, "xl/sharedStrings.xml") == 0 ? content : sharedStrings;
  const QByteArray& worksheet = qstrcmp(name, "xl/worksheets/sheet1.xml") == 0 ? content : sheet;

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (!archive) std::abort();
  zip_file_add(archive, "xl/sharedStrings.xml",
               zip_source_buffer(archive, shared.constData(), shared.size(), 0), 0);
  zip_file_add(archive, "xl/worksheets/sheet1.xml",
               zip_source_buffer(archive, worksheet.constData(), worksheet.size(), 0), 0);
  if (zip_close(archive) != 0) std::abort();

  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_source_stat(target, &stat);
  QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
  zip_source_open(target);
  zip_source_read(target, bytes.data(), stat.size);
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  try {
    switch (data[0] % 4) {
      case 0:
        qb::readWorkbook(input);
        break;
      case 1:
        qb::readWorkbook(packageWith("xl/worksheets/sheet1.xml", input));
        break;
      case 2:
        qb::readWorkbook(packageWith("xl/sharedStrings.xml", input));
        break;
      default:
        qb::readCsv(input);
        break;
    }
  } catch (const qb::ApiException&) {
  } catch (const qb::SpreadsheetError&) {
  }
  return 0;
}
