// The inventory page over a year-old shop (5,000 products, 20,000 sales): building it
// offscreen, one store notification, and one keystroke in its search field. Each of these
// runs on the window's thread and must stay within a frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "bench/year_old_shop.h"
#include "ui/inventory/alerts_page.h"
#include "ui/inventory/inventory_page.h"

namespace {

qb::bench::YearOldShop& shop() { return qb::bench::sharedShop(); }

// Lays out and paints what a user would see.
void show(QWidget& widget) {
  widget.resize(1280, 800);
  widget.show();
  QCoreApplication::processEvents();
  (void)widget.grab();
}

void BuildInventoryPage(benchmark::State& state) {
  qb::StockStore* store = shop().store.get();
  for (auto _ : state) {
    auto page = std::make_unique<qb::InventoryPage>(store);
    show(*page);
    benchmark::DoNotOptimize(page->listedProducts().size());
  }
}
BENCHMARK(BuildInventoryPage)->Unit(benchmark::kMillisecond);

void InventoryPageNotification(benchmark::State& state) {
  qb::StockStore* store = shop().store.get();
  qb::InventoryPage page(store);
  show(page);
  for (auto _ : state) {
    store->notifyListeners();
    (void)page.grab();
  }
}
BENCHMARK(InventoryPageNotification)->Unit(benchmark::kMillisecond);

void InventoryPageSearchKeystroke(benchmark::State& state) {
  qb::StockStore* store = shop().store.get();
  qb::InventoryPage page(store);
  show(page);
  auto* search = page.findChild<QLineEdit*>(QStringLiteral("inventorySearch"));
  search->setFocus();
  bool typed = false;
  for (auto _ : state) {
    // Alternately narrows the list to the products with a 7 in name or SKU and widens it
    // back to all of them.
    if (typed) {
      QTest::keyClick(search, Qt::Key_Backspace);
    } else {
      QTest::keyClick(search, Qt::Key_7);
    }
    typed = !typed;
    (void)page.grab();
  }
  search->clear();
}
BENCHMARK(InventoryPageSearchKeystroke)->Unit(benchmark::kMillisecond);

void BuildAlertsPage(benchmark::State& state) {
  qb::StockStore* store = shop().store.get();
  for (auto _ : state) {
    auto page = std::make_unique<qb::AlertsPage>(store);
    show(*page);
  }
}
BENCHMARK(BuildAlertsPage)->Unit(benchmark::kMillisecond);

}  // namespace
