// The purchase screen over a year-old shop (5,000 products, 20,000 sales), offscreen: building
// the page, the page's handling of one store notification after a unit was added to the cart,
// and one keystroke in the catalogue search. Each must stay well inside one 16 ms frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "bench/year_old_shop.h"
#include "support/await.h"
#include "ui/selling/purchase_page.h"

namespace {

qb::bench::YearOldShop& shop() { return qb::bench::sharedShop(); }

std::unique_ptr<qb::PurchasePage> openPage() {
  auto page = std::make_unique<qb::PurchasePage>(shop().store.get());
  page->resize(1280, 800);
  page->show();
  QCoreApplication::processEvents();
  return page;
}

// Waits for the store's background draft save so it does not land in the next measurement.
void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_BuildPurchasePage(benchmark::State& state) {
  shop();
  for (auto _ : state) {
    auto page = openPage();
    benchmark::DoNotOptimize(page.get());
    state.PauseTiming();
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(shop().store->products.size()) + " products");
}
BENCHMARK(BM_BuildPurchasePage)->Unit(benchmark::kMillisecond)->UseRealTime();

// One unit added through the store, whose notification the page handles (models, order panel,
// repaint of what changed). The unit is taken back between runs, outside the measurement.
void BM_AddToCartNotification(benchmark::State& state) {
  qb::StockStore& store = *shop().store;
  auto page = openPage();
  const qb::Product product = store.products.at(store.products.size() / 2);
  for (auto _ : state) {
    auto adding = store.addToCartChecked(product);
    qb::test::await(std::move(adding));
    QCoreApplication::processEvents();
    state.PauseTiming();
    store.clearCart();
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddToCartNotification)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page's share alone: the changed() signal after a unit was added, and the repaint.
void BM_PageHandlesNotification(benchmark::State& state) {
  qb::StockStore& store = *shop().store;
  auto page = openPage();
  const qb::Product product = store.products.at(store.products.size() / 2);
  store.addToCart(product);
  settle();
  for (auto _ : state) {
    emit store.changed();
    QCoreApplication::processEvents();
  }
  store.clearCart();
  settle();
}
BENCHMARK(BM_PageHandlesNotification)->Unit(benchmark::kMillisecond)->UseRealTime();

// One keystroke in the search field (alternately typing a digit and taking it back), with
// the filtering of 5,000 names, the change of the listed products and the grid's new layout.
void BM_SearchKeystroke(benchmark::State& state) {
  auto page = openPage();
  QLineEdit* search = page->searchField();
  QTest::keyClicks(search, QStringLiteral("number 1"));  // 1,111 of the products
  QCoreApplication::processEvents();
  bool typed = false;
  for (auto _ : state) {
    if (typed) {
      QTest::keyClick(search, Qt::Key_Backspace);
    } else {
      QTest::keyClick(search, Qt::Key_2);  // "number 12": 111 products
    }
    typed = !typed;
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
