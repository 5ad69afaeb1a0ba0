// The reports page, the settings page and the credit ledger on a year-old shop (5,000
// products, 20,000 sales): building them offscreen, one store notification, and the work
// that leaves the window's thread (the report and the end-of-day figures in the engine, the
// ledger's grouping on the thread pool).
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QSignalSpy>

#include "bench/year_old_shop.h"
#include "support/await.h"
#include "ui/reports_settings/credit_ledger_view.h"
#include "ui/reports_settings/reports_page.h"
#include "ui/reports_settings/settings_page.h"

namespace {

using qb::bench::YearOldShop;

YearOldShop& shop() {
  return qb::bench::sharedShop([](YearOldShop& made) {
    // Every tenth sale still owed, due at different days, so the ledger has work to do.
    int n = 0;
    for (qb::SaleRecord& sale : made.store->sales) {
      if (++n % 10 != 0) continue;
      sale.balanceDue = sale.total / 2;
      sale.customerName = QStringLiteral("Customer %1").arg(n % 700);
      sale.dueDate = sale.createdAt.date().addDays(30);
    }
    made.store->report = qb::test::await(made.engine->report(QStringLiteral("year")));
  });
}

void settle() { QCoreApplication::processEvents(); }

bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 100000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

// Constructing the page and laying it out once, on the window's thread (the report load it
// starts runs in the engine afterwards).
void BM_BuildReportsPage(benchmark::State& state) {
  YearOldShop& s = shop();
  for (auto _ : state) {
    qb::ReportsPage page(s.store.get());
    page.resize(1280, 800);
    page.show();
    page.grab();
    state.PauseTiming();
    page.hide();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildReportsPage)->Unit(benchmark::kMillisecond);

// One store notification with the reports page shown: the figures are refreshed in place.
void BM_ReportsPageNotification(benchmark::State& state) {
  YearOldShop& s = shop();
  qb::ReportsPage page(s.store.get());
  page.resize(1280, 800);
  page.show();
  settle();
  for (auto _ : state) {
    emit s.store->changed();
  }
}
BENCHMARK(BM_ReportsPageNotification)->Unit(benchmark::kMicrosecond);

// The weekly and monthly report computed by the engine (off the window's thread), wall time.
void BM_EngineReport(benchmark::State& state) {
  YearOldShop& s = shop();
  const QString period = state.range(0) == 0 ? QStringLiteral("weekly") : QStringLiteral("year");
  for (auto _ : state) {
    benchmark::DoNotOptimize(qb::test::await(s.engine->report(period)));
  }
}
BENCHMARK(BM_EngineReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The closing figures of one day, computed by the engine over every sale, wall time.
void BM_EngineEndOfDay(benchmark::State& state) {
  YearOldShop& s = shop();
  const QDate today = s.store->localToday();
  for (auto _ : state) {
    benchmark::DoNotOptimize(qb::test::await(s.store->endOfDay(today)));
  }
}
BENCHMARK(BM_EngineEndOfDay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildSettingsPage(benchmark::State& state) {
  YearOldShop& s = shop();
  for (auto _ : state) {
    qb::SettingsPage page(s.store.get());
    page.resize(1280, 800);
    page.show();
    page.grab();
  }
}
BENCHMARK(BM_BuildSettingsPage)->Unit(benchmark::kMillisecond);

// Building the ledger view: the window's thread only picks the open sales; the grouping
// runs on the pool. Measured until the ledger is on screen (wall), and the part on the
// window's thread (construction and one notification) on its own.
void BM_BuildCreditLedgerUntilShown(benchmark::State& state) {
  YearOldShop& s = shop();
  for (auto _ : state) {
    qb::CreditLedgerView view(s.store.get());
    view.resize(900, 700);
    view.show();
    // The grouping may finish before the constructor returns; the ledger itself tells.
    if (!spinUntil([&] { return !view.ledger().entries.empty(); })) {
      state.SkipWithError("ledger not shown");
    }
    view.grab();
    state.counters["customers"] = static_cast<double>(view.ledger().entries.size());
  }
}
BENCHMARK(BM_BuildCreditLedgerUntilShown)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CreditLedgerNotificationOnWindowThread(benchmark::State& state) {
  YearOldShop& s = shop();
  qb::CreditLedgerView view(s.store.get());
  view.show();
  for (auto _ : state) {
    emit s.store->changed();  // picks the open sales and hands the grouping to the pool
    state.PauseTiming();
    QSignalSpy changed(&view, &qb::CreditLedgerView::ledgerChanged);
    spinUntil([&] { return changed.count() > 0; });
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreditLedgerNotificationOnWindowThread)->Unit(benchmark::kMillisecond);

}  // namespace
