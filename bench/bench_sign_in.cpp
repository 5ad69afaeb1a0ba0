// Signing in to a year-old shop through the desktop entry, as a cashier does it: the entry
// opens the closed file and shows its form, the cashier types (the document decodes behind
// the form meanwhile), presses Enter, and the shell appears. Measured from Enter to the shell
// shown, with the memory of the process after sign-in (resident, and the peak since the
// entry opened), for 20,000 and 100,000 sales. Run each size in its own process for the
// memory figures: --benchmark_filter='BM_SignIn/sales:20000'.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/year_old_shop.h"
#include "platform/memory_release.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/desktop_entry.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// VmRSS or VmHWM of this process, in MB.
double statusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024;
  }
  return 0;
}

// Starts the peak (VmHWM) again from the present resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs the event loop until `done` holds (checked every millisecond).
template <typename Done>
void spinUntil(Done done) {
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  tick.start();
  if (!done()) loop.exec();
}

void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_SignIn(benchmark::State& state) {
  const int sales = static_cast<int>(state.range(0));
  auto shop = std::make_unique<qb::bench::YearOldShop>(5000, sales);
  // The file alone stays: the entry opens it as the program does after a start.
  shop->store->dispose();
  shop->store.reset();
  shop->engine.reset();
  qb::test::await(shop->repository->close());
  shop->repository.reset();

  std::vector<double> runs;
  double resident = 0;
  double peak = 0;
  double loaded = 0;
  for (auto _ : state) {
    qb::releaseFreedMemory();
    resetPeak();
    const double before = statusMb("VmRSS");
    qb::DesktopEntry::Options options;
    options.clock = shop->clock;
    options.printService = shop->printer;
    auto entry = std::make_unique<qb::DesktopEntry>(options);
    entry->resize(1280, 800);
    entry->show();
    auto* email = entry->findChild<QLineEdit*>(QStringLiteral("field_email"));
    auto* password = entry->findChild<QLineEdit*>(QStringLiteral("field_password"));
    spinUntil([&] { return !entry->busy() && email->isEnabled() && email->isVisible(); });
    // The cashier types for a few seconds; the document decodes meanwhile.
    email->setText(QStringLiteral("owner@shop.example"));
    password->setText(QString::fromUtf8(qb::bench::YearOldShop::kPassword));
    qb::test::await(entry->repository()->settle());
    spin(100);

    const auto start = Clock::now();
    QTest::keyClick(password, Qt::Key_Return);
    spinUntil([&] { return entry->shell() && entry->shell()->isVisible(); });
    runs.push_back(msSince(start));
    state.SetIterationTime(runs.back() / 1000);
    // Then everything the pages show has arrived.
    spinUntil([&] { return !entry->busy() && entry->store() && !entry->store()->sales.empty(); });
    loaded = msSince(start);
    qb::test::await(entry->repository()->settle());
    spin(300);
    resident = statusMb("VmRSS") - before;
    peak = statusMb("VmHWM") - before;
    state.counters["process_rss_mb"] = statusMb("VmRSS");
    state.counters["process_peak_mb"] = statusMb("VmHWM");

    qb::test::await(entry->logout());
    entry->close();
    entry.reset();
    spin(200);
  }
  state.counters["to_shell_ms"] = median(runs);
  state.counters["loaded_ms"] = loaded;
  state.counters["rss_added_mb"] = resident;
  state.counters["peak_added_mb"] = peak;
}
BENCHMARK(BM_SignIn)
    ->ArgName("sales")
    ->Arg(20000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
