// The import screen with a 10,000-row preview over a year-old shop (5,000 products, 20,000
// sales): reading a CSV of that size into the review, showing the review, excluding one row
// (which runs the repeat check over the whole list) and the check before a commit.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "bench/year_old_shop.h"
#include "ui/common/file_picker.h"
#include "ui/import/import_page.h"
#include "ui/import/import_review.h"
#include "ui/import/import_review_list.h"

namespace {

using qb::Json;

constexpr int kRows = 10'000;

// A product list as a shop exports it: 10,000 products, every 500th a repeat of an earlier
// SKU in other letter case.
QByteArray productCsv() {
  QByteArray text = "Product name,SKU,Category,Selling price,Cost price,Quantity,Capacity\n";
  for (int i = 0; i < kRows; ++i) {
    const int code = i % 500 == 499 ? i - 250 : i;
    text += "Imported product " + QByteArray::number(i) + (i % 500 == 499 ? "b" : "") + ",imp-" +
            QByteArray::number(code) + ",Accessories," + QByteArray::number(10 + i % 90) + ".50," +
            QByteArray::number(5 + i % 40) + "," + QByteArray::number(i % 70) + ",200\n";
  }
  return text;
}

std::vector<Json> previewRows() {
  std::vector<Json> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    rows.push_back(Json{{"name", "Imported product " + std::to_string(i)},
                        {"sku", "IMP-" + std::to_string(i % 500 == 499 ? i - 250 : i)},
                        {"category", "Accessories"},
                        {"selling_price", "12.50"},
                        {"cost_price", "8"},
                        {"stock_quantity", std::to_string(i % 70)},
                        {"stock_capacity", "200"},
                        {"action", "create"}});
  }
  return rows;
}

// One shop and one screen for every benchmark: building the shop takes seconds.
struct Screen {
  qb::bench::YearOldShop shop;
  qb::ScriptedFilePicker picker;
  QTemporaryDir files;
  std::unique_ptr<qb::ImportPage> page;

  Screen() {
    qb::ImportPageOptions options;
    options.picker = &picker;
    page = std::make_unique<qb::ImportPage>(shop.store.get(), options);
    page->resize(1280, 800);
    page->show();
    QCoreApplication::processEvents();
  }

  static Screen& get() {
    static Screen screen;
    return screen;
  }

  void waitIdle() {
    while (page->busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
  }

  // Reads the CSV through the picker and the local engine, as a user would.
  void readCsv() {
    const QString path = files.filePath(QStringLiteral("products.csv"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(productCsv());
    file.close();
    picker.answerOpen(path);
    auto choosing = page->choose(false);
    waitIdle();
  }
};

// Choosing the file to a painted review; most of it runs off the window's thread.
void BM_ReadTenThousandRowCsvIntoTheReview(benchmark::State& state) {
  Screen& screen = Screen::get();
  for (auto _ : state) {
    screen.readCsv();
    screen.page->repaint();
  }
  state.counters["rows"] = double(screen.page->model()->review().size());
}
BENCHMARK(BM_ReadTenThousandRowCsvIntoTheReview)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's thread part of showing a prepared preview: the model reset and the paint.
void BM_ShowTenThousandRowReview(benchmark::State& state) {
  Screen& screen = Screen::get();
  const std::vector<Json> rows = previewRows();
  for (auto _ : state) {
    state.PauseTiming();
    qb::ImportReview prepared(rows);
    state.ResumeTiming();
    screen.page->model()->setReview(std::move(prepared));
    screen.page->repaint();
  }
}
BENCHMARK(BM_ShowTenThousandRowReview)->Unit(benchmark::kMillisecond)->UseRealTime();

// Excluding one row and including it again: the repeat check over all rows, the changed
// cards repainted, a new import id.
void BM_ExcludeOneRowOfTenThousand(benchmark::State& state) {
  Screen& screen = Screen::get();
  screen.page->model()->setReview(qb::ImportReview(previewRows()));
  screen.page->repaint();
  bool include = false;
  for (auto _ : state) {
    screen.page->selectItem(0, include);
    screen.page->reviewList()->viewport()->repaint();
    include = !include;
  }
}
BENCHMARK(BM_ExcludeOneRowOfTenThousand)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The repeat check alone: one hashed pass over 10,000 rows.
void BM_RepeatCheckOfTenThousandRows(benchmark::State& state) {
  qb::ImportReview review(previewRows());
  bool include = false;
  for (auto _ : state) {
    review.setIncluded(kRows - 1, include);
    include = !include;
  }
  state.counters["repeated"] = double(review.issueSummary().rows);
}
BENCHMARK(BM_RepeatCheckOfTenThousandRows)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the import button checks before anything is sent.
void BM_CommitCheckOfTenThousandRows(benchmark::State& state) {
  qb::ImportReview review(previewRows());
  for (auto _ : state) benchmark::DoNotOptimize(review.issueSummary());
}
BENCHMARK(BM_CommitCheckOfTenThousandRows)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Preparing a preview's issues and keys (done off the window's thread).
void BM_PrepareTenThousandRowReview(benchmark::State& state) {
  const std::vector<Json> rows = previewRows();
  for (auto _ : state) benchmark::DoNotOptimize(qb::ImportReview(rows));
}
BENCHMARK(BM_PrepareTenThousandRowReview)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
