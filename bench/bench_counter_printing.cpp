// Printing at the counter over a year-old shop: what the receipt costs the till's window
// thread once a sale is completed, against what the whole print job takes with a printer that
// needs 300 ms to take its data (a serial receipt printer takes about that for a receipt).
// The till must get its thread back at once; the job runs elsewhere.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>
#include <atomic>
#include <memory>

#include "bench/year_old_shop.h"
#include "documents/counter_printer.h"
#include "documents/roll_receipt.h"
#include "platform/counter_hardware.h"
#include "support/await.h"
#include "ui/selling/print_after_sale.h"

namespace {

qb::bench::YearOldShop& shop() { return qb::bench::sharedShop(); }

class SlowPrinter final : public qb::RawPrintSink {
 public:
  void send(const qb::RawTarget& /*target*/, const QByteArray& /*bytes*/,
            const QString& /*jobName*/) override {
    QThread::msleep(300);
    ++taken;
  }
  std::atomic<int> taken{0};
};

qb::ReceiptPrinterSettings rollPrinter() {
  qb::ReceiptPrinterSettings settings;
  settings.printer = QStringLiteral("Counter");
  settings.paper = qb::ReceiptPrinterSettings::Paper::Roll80;
  settings.way = qb::ReceiptPrinterSettings::Way::EscPos;
  settings.printAfterSale = true;
  settings.openDrawer = true;
  return settings;
}

void waitFor(const std::atomic<int>& taken, int count) {
  while (taken.load() < count) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The till's share: starting the print after a sale, until the window thread is free again.
void BM_PrintAfterSaleWindowThread(benchmark::State& state) {
  qb::StockStore& store = *shop().store;
  auto printer = std::make_shared<SlowPrinter>();
  const qb::CounterHardware saved = qb::counterHardware();
  qb::counterHardware() = qb::CounterHardware{printer, {}};
  const qb::SaleRecord sale = store.sales.front();
  int started = 0;
  for (auto _ : state) {
    qb::printAfterSale(nullptr, &store, sale, rollPrinter());
    state.PauseTiming();
    waitFor(printer->taken, ++started);
    state.ResumeTiming();
  }
  qb::counterHardware() = saved;
}
BENCHMARK(BM_PrintAfterSaleWindowThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole job, from the sale to the printer having taken the receipt, for comparison.
void BM_PrintAfterSaleWholeJob(benchmark::State& state) {
  qb::StockStore& store = *shop().store;
  auto printer = std::make_shared<SlowPrinter>();
  const qb::CounterHardware saved = qb::counterHardware();
  qb::counterHardware() = qb::CounterHardware{printer, {}};
  const qb::SaleRecord sale = store.sales.front();
  int started = 0;
  for (auto _ : state) {
    qb::printAfterSale(nullptr, &store, sale, rollPrinter());
    waitFor(printer->taken, ++started);
  }
  qb::counterHardware() = saved;
}
BENCHMARK(BM_PrintAfterSaleWholeJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
