// Peak memory and time of the product-list readers on files built to exhaust them, beside
// an honest 10,000-product list. Each file's peak resident size is measured in a child
// process of its own (peak_MiB), so it is not the largest seen so far by this one; the
// child starts with this process's pages (baseline_MiB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "api/errors.h"
#include "import/spreadsheet.h"
#include "support/hostile_import_files.h"
#include "support/zip_archive.h"

namespace {

// Forks a child that runs work and then sends its ru_maxrss, in kilobytes, up a pipe. The parent
// returns that in MiB, or -1 when the pipe fails or the read comes up short.
double peakMiB(const std::function<void()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    try {
      // A throwing reader must still report its peak, so every exception is dropped here.
      work();
    } catch (...) {
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long kilobytes = usage.ru_maxrss;
    const ssize_t written = write(channel[1], &kilobytes, sizeof kilobytes);
    // _exit leaves without running atexit handlers or flushing the stdio buffers copied from the
    // parent.
    _exit(written == sizeof kilobytes ? 0 : 1);
  }
  // Closing the parent's write end lets read return end of file when no child writes.
  close(channel[1]);
  long kilobytes = 0;
  const ssize_t got = read(channel[0], &kilobytes, sizeof kilobytes);
  close(channel[0]);
  waitpid(child, nullptr, 0);
  return got == sizeof kilobytes ? static_cast<double>(kilobytes) / 1024.0 : -1;
}

// Reads the file as the preview would and says whether it was refused.
bool refused(bool workbook, const QByteArray& bytes) {
  try {
    const qb::SpreadsheetTable table = workbook ? qb::readWorkbook(bytes) : qb::readCsv(bytes);
    // For example, 10,001 table rows pass and 10,002 are refused.
    return table.size() > 10'001;  // the preview's own refusal
  } catch (const qb::ApiException&) {
    return true;
  } catch (const qb::SpreadsheetError&) {
    // Both error types count as refusals. Any other exception propagates.
    return true;
  }
}

// file_KiB is the input size; "refused" reflects the last timed iteration.
void measure(benchmark::State& state, bool workbook, const QByteArray& bytes) {
  bool wasRefused = false;
  for (auto _ : state) wasRefused = refused(workbook, bytes);
  state.counters["file_KiB"] = static_cast<double>(bytes.size()) / 1024.0;
  state.counters["refused"] = wasRefused ? 1 : 0;
  state.counters["baseline_MiB"] = peakMiB([] {});
  state.counters["peak_MiB"] = peakMiB([&] { refused(workbook, bytes); });
}

QByteArray productList(bool workbook) {
  // Header line plus 10,000 product lines of seven fields.
  QByteArray csv = "SKU,Name,Category,Selling price,Cost price,Stock,Capacity\n";
  QByteArray rows = "<row><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c></row>";
  for (int i = 1; i <= 10'000; ++i) {
    const QByteArray n = QByteArray::number(i);
    csv += "P-" + n + ",Product " + n + ",Paint,12.50,8,7,100\n";
    rows += "<row><c r=\"A1\" t=\"inlineStr\"><is><t>P-" + n +
            "</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Product " + n +
            "</t></is></c><c r=\"C1\"><v>12.5</v></c><c r=\"D1\"><v>7</v></c></row>";
  }
  if (!workbook) return csv;
  // The zip holds one worksheet entry as its only file, with an inline-string header row and then
  // 10,000 rows.
  return qb::test::zipArchive(
      {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}});
}

void BM_ProductListWorkbook(benchmark::State& state) { measure(state, true, productList(true)); }
void BM_ProductListCsv(benchmark::State& state) { measure(state, false, productList(false)); }
void BM_NestedSharedStrings(benchmark::State& state) {
  measure(state, true, qb::test::nestedSharedStringsWorkbook(2'000, 30'000));
}
void BM_NestedRowsAndCells(benchmark::State& state) {
  measure(state, true, qb::test::nestedRowsWorkbook(5'000));
}
void BM_HugeSharedStringFannedOut(benchmark::State& state) {
  // 30 * 1024 * 1024 is 31,457,280. The two fan-out cases differ only in the first and third
  // arguments: 30 MiB and 1 here, against 32,768 and 7 below.
  measure(state, true, qb::test::sharedStringFanOutWorkbook(30 * 1024 * 1024, 10'000, 1));
}
void BM_CellSizedSharedStringFannedOut(benchmark::State& state) {
  measure(state, true, qb::test::sharedStringFanOutWorkbook(32 * 1024, 10'000, 7));
}
void BM_CsvOfLineFeeds(benchmark::State& state) {
  // 5 * 1024 * 1024 is 5,242,880, the same length used for the comma case.
  measure(state, false, qb::test::csvOfFiller('\n', 5 * 1024 * 1024));
}
void BM_CsvOfCommas(benchmark::State& state) {
  measure(state, false, qb::test::csvOfFiller(',', 5 * 1024 * 1024));
}

}  // namespace

// No iteration count is set, so the library chooses it. measure still forks its two children once,
// after the timed runs.
BENCHMARK(BM_ProductListWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProductListCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedSharedStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedRowsAndCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeSharedStringFannedOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellSizedSharedStringFannedOut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvOfLineFeeds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvOfCommas)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
