// The sales page of a year-old shop (5,000 products, 20,000 sales): building it, one store
// notification with nothing changed in the sales, one with one sale's viewed flag changed,
// and the summary figures alone. The window thread must stay well under one frame (16 ms)
// per notification.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QWidget>

#include "bench/year_old_shop.h"
#include "ui/reports_settings/sales_summary_cards.h"
#include "ui/selling/recent_sales_card.h"
#include "ui/selling/sales_page.h"

namespace {

qb::bench::YearOldShop& shop() { return qb::bench::sharedShop(); }

void BM_BuildSalesPage(benchmark::State& state) {
  auto& s = shop();
  for (auto _ : state) {
    QWidget window;
    window.resize(1280, 800);
    auto* page = new qb::SalesPage(s.store.get(), s.clock, &window);
    page->resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(page);
  }
  state.SetLabel(std::to_string(s.store->sales.size()) + " sales loaded");
}
BENCHMARK(BM_BuildSalesPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Adding a unit to the cart notifies; the page updates its models and figures in place.
void BM_NotificationAfterAddingToCart(benchmark::State& state) {
  auto& s = shop();
  QWidget window;
  window.resize(1280, 800);
  auto* page = new qb::SalesPage(s.store.get(), s.clock, &window);
  page->resize(1280, 800);
  window.show();
  QCoreApplication::processEvents();
  const qb::Product product = s.store->products.front();
  for (auto _ : state) {
    s.store->addToCart(product);  // notifies
    QCoreApplication::processEvents();
    state.PauseTiming();
    s.store->cart.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NotificationAfterAddingToCart)->Unit(benchmark::kMillisecond)->UseRealTime();

// One sale's invoice flips between viewed and not: one row changes and animates.
void BM_NotificationWithOneSaleChanged(benchmark::State& state) {
  auto& s = shop();
  QWidget window;
  window.resize(1280, 800);
  auto* page = new qb::SalesPage(s.store.get(), s.clock, &window);
  page->resize(1280, 800);
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    s.store->sales.front().invoiceViewed = !s.store->sales.front().invoiceViewed;
    s.store->notifyListeners();
    QCoreApplication::processEvents();
  }
  benchmark::DoNotOptimize(page);
}
BENCHMARK(BM_NotificationWithOneSaleChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SummaryFigures(benchmark::State& state) {
  auto& s = shop();
  const QDate today = s.clock->nowUtc().toLocalTime().date();
  for (auto _ : state) {
    benchmark::DoNotOptimize(qb::SalesSummaryCards::compute(*s.store, today));
  }
}
BENCHMARK(BM_SummaryFigures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
