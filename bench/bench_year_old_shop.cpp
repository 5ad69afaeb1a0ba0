// What a year-old shop (5,000 products, 20,000 sales) costs per action, each figure next to
// the floor: one durable write of the whole business text, measured in the same run. The
// ratios are reported as counters (x_floor); medians over the repetitions are the figures.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/year_old_shop.h"
#include "support/await.h"

namespace {

using qb::Json;
using qb::test::await;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 12;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Lets queued events (finished worker jobs, timers) run for `ms` milliseconds.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

qb::bench::YearOldShop& shop() { return qb::bench::sharedShop(); }

// The business text of the shop, as the file holds it.
std::string businessText() {
  SQLite::Database db(
      (qEnvironmentVariable("LOCALAPPDATA") + "/Corvalent/Quillbase/local-business/business.sqlite")
          .toStdString(),
      SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT data FROM business WHERE id = 1").getString();
}

// One durable write of the whole text: WAL, synchronous=FULL, and a text whose length
// changes every time, so SQLite rewrites every page of it.
double floorMs() {
  static double measured = [] {
    shop();
    const std::string base = businessText();
    QTemporaryDir dir;
    SQLite::Database db(dir.filePath("plain.sqlite").toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    {
      SQLite::Statement journal(db, "PRAGMA journal_mode=WAL");
      journal.executeStep();
    }
    db.exec("PRAGMA synchronous=FULL");
    db.exec("CREATE TABLE business (id INTEGER PRIMARY KEY, data TEXT NOT NULL)");
    db.exec("INSERT INTO business (id, data) VALUES (1, '')");
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
      const std::string text = base + std::string(static_cast<std::size_t>(i % 2 + 1), ' ');
      const auto start = Clock::now();
      SQLite::Statement update(db, "UPDATE business SET data = ? WHERE id = 1");
      update.bindNoCopy(1, text);
      update.exec();
      runs.push_back(msSince(start));
    }
    return median(runs);
  }();
  return measured;
}

// Reports the median of `runs` (ms) and its ratio to the floor.
void report(benchmark::State& state, const std::vector<double>& runs) {
  state.counters["median_ms"] = median(runs);
  state.counters["x_floor"] = median(runs) / floorMs();
}

qb::CartLine oneLine(int product) {
  const qb::Product& listed = shop().store->products.at(static_cast<std::size_t>(product));
  return qb::CartLine{listed, 1, 0};
}

// Every product of the shop sells at 12.50.
Json cashPayment() { return Json::array({Json{{"payment_method", "cash"}, {"amount", 12.5}}}); }

// One cash sale of one unit of the `product`th product, through the engine.
void engineSale(int product) {
  std::vector<qb::CartLine> lines{oneLine(product)};
  await(shop().engine->checkout(std::move(lines), "Walk-in customer", cashPayment(), false,
                                std::nullopt, 0));
}

void BM_Floor(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(floorMs() / 1000);
  state.counters["median_ms"] = floorMs();
}
BENCHMARK(BM_Floor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The median of BM_Checkout, which runs first: the store's checkouts are also given as a
// ratio to one checkout through the engine (x_checkout).
double checkoutMs = 0;

// One sale through the engine, the upkeep (checkpoint) of the previous one done meanwhile.
void BM_Checkout(benchmark::State& state) {
  auto& s = shop();
  std::vector<double> runs;
  int product = 0;
  for (auto _ : state) {
    await(s.repository->settle());
    const auto start = Clock::now();
    engineSale(product++ % 4000);
    runs.push_back(msSince(start));
    state.SetIterationTime(runs.back() / 1000);
  }
  report(state, runs);
  checkoutMs = median(runs);
}
BENCHMARK(BM_Checkout)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

// The first sale of a UTC day also keeps the day's recovery snapshot.
void BM_FirstCheckoutOfTheDay(benchmark::State& state) {
  auto& s = shop();
  std::vector<double> runs;
  int product = 0;
  for (auto _ : state) {
    s.clock->advance(24 * 60 * 60);
    await(s.repository->settle());
    const auto start = Clock::now();
    engineSale(product++ % 4000);
    runs.push_back(msSince(start));
    state.SetIterationTime(runs.back() / 1000);
  }
  report(state, runs);
}
BENCHMARK(BM_FirstCheckoutOfTheDay)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

// A cart tap's draft save: the draft changed, so it is one write.
void BM_CartTapDraftSave(benchmark::State& state) {
  auto& s = shop();
  std::vector<double> runs;
  int product = 0;
  for (auto _ : state) {
    await(s.repository->settle());
    s.store->addToCart(s.store->products.at(static_cast<std::size_t>(product++ % 4000)));
    const auto start = Clock::now();
    await(s.store->persistDraft());
    runs.push_back(msSince(start));
    state.SetIterationTime(runs.back() / 1000);
  }
  s.store->clearCart();
  await(s.store->persistDraft());
  report(state, runs);
}
BENCHMARK(BM_CartTapDraftSave)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

// A draft save where nothing changed, through the store and through the engine alone.
void BM_DraftSaveUnchanged(benchmark::State& state) {
  auto& s = shop();
  await(s.store->persistDraft());
  const Json draft = s.store->draftDocument();
  std::vector<double> store;
  std::vector<double> engine;
  for (auto _ : state) {
    auto start = Clock::now();
    await(s.store->persistDraft());
    store.push_back(msSince(start));
    start = Clock::now();
    await(s.engine->localWriteDraft(draft));
    engine.push_back(msSince(start));
    state.SetIterationTime(store.back() / 1000);
  }
  state.counters["store_ms"] = median(store);
  state.counters["engine_ms"] = median(engine);
}
BENCHMARK(BM_DraftSaveUnchanged)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

// A burst on the window's thread, then quiet until every save it started has ended: the
// writes it cost (revisions) and the time to quiet.
template <typename Burst>
void burst(benchmark::State& state, Burst action) {
  auto& s = shop();
  std::vector<double> runs;
  std::vector<double> writes;
  for (auto _ : state) {
    await(s.repository->settle());
    const std::uint64_t before = s.repository->revision();
    const auto start = Clock::now();
    action(s);
    spin(700);  // longer than the delay of a draft save
    await(s.repository->settle());
    runs.push_back(msSince(start) - 700);
    writes.push_back(static_cast<double>(s.repository->revision() - before));
    state.SetIterationTime(std::max(runs.back(), 0.0) / 1000);
  }
  state.counters["writes"] = median(writes);
  report(state, runs);
}

void BM_NineSearchKeystrokes(benchmark::State& state) {
  burst(state, [](qb::bench::YearOldShop& s) {
    const QString word = QStringLiteral("Product 1");
    for (int i = 1; i <= word.size(); ++i) {
      s.store->setQuery(word.left(i));
      spin(30);
    }
    s.store->setQuery(QString());
  });
}
BENCHMARK(BM_NineSearchKeystrokes)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

void BM_FiveQuickCartTaps(benchmark::State& state) {
  int round = 0;
  burst(state, [&round](qb::bench::YearOldShop& s) {
    for (int i = 0; i < 5; ++i) {
      s.store->addToCart(s.store->products.at(static_cast<std::size_t>(round * 5 + i)));
      spin(60);
    }
    ++round;
  });
  shop().store->clearCart();
  await(shop().store->persistDraft());
}
BENCHMARK(BM_FiveQuickCartTaps)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void reportAgainstCheckout(benchmark::State& state, const std::vector<double>& runs) {
  report(state, runs);
  if (checkoutMs > 0) state.counters["x_checkout"] = median(runs) / checkoutMs;
}

// The store's checkout: the sale, the draft it empties, and the refresh that follows. With
// taps 40 ms apart, timed from the last tap, which the checkout follows at once (the pace of
// the taps before it is the cashier's, not a cost).
double checkoutLiveOnce(qb::bench::YearOldShop& s, int product, int taps) {
  const auto tap = [&](int i) {
    s.store->addToCart(s.store->products.at(static_cast<std::size_t>(product + i)));
  };
  for (int i = 0; i + 1 < taps; ++i) {
    tap(i);
    spin(40);
  }
  const auto start = Clock::now();
  tap(std::max(taps, 1) - 1);
  QCoreApplication::processEvents();  // what the tap queued runs before the checkout press
  Json payments = Json::array({Json{{"payment_method", "cash"}, {"amount", s.store->cartTotal()}}});
  await(s.store->checkoutLive(QString(), false, std::nullopt, std::move(payments)));
  return msSince(start);
}

void BM_CheckoutLive(benchmark::State& state) {
  auto& s = shop();
  std::vector<double> runs;
  int product = 100;
  for (auto _ : state) {
    await(s.repository->settle());
    runs.push_back(checkoutLiveOnce(s, product, 0));
    product += 7;
    state.SetIterationTime(runs.back() / 1000);
  }
  reportAgainstCheckout(state, runs);
}
BENCHMARK(BM_CheckoutLive)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

// Five quick taps, then the checkout, from the last tap to the finished sale. Each round is
// paired with the store's checkout of a single tap, so x_one_tap compares runs made under
// the same load (an engine checkout in between would make the till reload everything).
void BM_FiveTapsThenCheckout(benchmark::State& state) {
  auto& s = shop();
  std::vector<double> runs;
  std::vector<double> oneTap;
  int product = 200;
  for (auto _ : state) {
    await(s.repository->settle());
    oneTap.push_back(checkoutLiveOnce(s, product, 1));
    await(s.repository->settle());
    runs.push_back(checkoutLiveOnce(s, product + 1, 5));
    product += 11;
    state.SetIterationTime(runs.back() / 1000);
  }
  reportAgainstCheckout(state, runs);
  state.counters["one_tap_ms"] = median(oneTap);
  state.counters["x_one_tap"] = median(runs) / median(oneTap);
}
BENCHMARK(BM_FiveTapsThenCheckout)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

// A sale right after the till reloaded everything (another operation committed, e.g. a
// return): the memory the reload freed has been handed back to the system by then.
void BM_CheckoutAfterAFullRefresh(benchmark::State& state) {
  auto& s = shop();
  std::vector<double> runs;
  int product = 400;
  for (auto _ : state) {
    engineSale(product + 2000);
    await(s.store->refresh());
    QThreadPool::globalInstance()->waitForDone();  // the replaced lists are freed
    await(s.repository->settle());
    runs.push_back(checkoutLiveOnce(s, product, 1));
    product += 3;
    state.SetIterationTime(runs.back() / 1000);
  }
  reportAgainstCheckout(state, runs);
}
BENCHMARK(BM_CheckoutAfterAFullRefresh)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

// The 20-second refresh when nothing was committed since the last one.
void BM_RefreshNothingNew(benchmark::State& state) {
  auto& s = shop();
  await(s.store->refresh());
  std::vector<double> runs;
  for (auto _ : state) {
    const auto start = Clock::now();
    await(s.store->refresh());
    runs.push_back(msSince(start));
    state.SetIterationTime(runs.back() / 1000);
  }
  state.counters["median_ms"] = median(runs);
}
BENCHMARK(BM_RefreshNothingNew)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

// A refresh that loads a new sale, with a 1-ms timer on the window's thread: the largest
// lateness of that timer is the longest stall the window saw.
void BM_RefreshWithNewSalesStall(benchmark::State& state) {
  auto& s = shop();
  std::vector<double> stalls;
  std::vector<double> runs;
  int product = 300;
  for (auto _ : state) {
    engineSale(product++);
    await(s.repository->settle());
    double worst = 0;
    QElapsedTimer since;
    since.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      worst = std::max(worst, static_cast<double>(since.nsecsElapsed()) / 1e6 - 1);
      since.restart();
    });
    tick.start();
    const auto start = Clock::now();
    await(s.store->refresh());
    runs.push_back(msSince(start));
    spin(50);  // the release of the replaced lists
    tick.stop();
    stalls.push_back(worst);
    state.SetIterationTime(runs.back() / 1000);
  }
  state.counters["refresh_ms"] = median(runs);
  state.counters["stall_median_ms"] = median(stalls);
  state.counters["stall_max_ms"] = *std::max_element(stalls.begin(), stalls.end());
}
BENCHMARK(BM_RefreshWithNewSalesStall)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// Run on its own (--benchmark_filter=Memory) so no other benchmark's memory counts.
void BM_MemoryAfterSignInAndRefreshes(benchmark::State& state) {
  for (auto _ : state) {
    auto& s = shop();
    await(s.repository->settle());
    spin(200);
    state.counters["after_sign_in_mb"] = residentMb();
    for (int i = 0; i < 40; ++i) {
      engineSale(i);
      await(s.store->refresh());
    }
    await(s.repository->settle());
    spin(200);
    state.counters["after_40_refreshes_mb"] = residentMb();
  }
}
BENCHMARK(BM_MemoryAfterSignInAndRefreshes)->Iterations(1)->Unit(benchmark::kMillisecond);

// What one change costs as the history grows: a business of 5,000 products and 1,000,
// 20,000 or 100,000 sales (the engine alone, signed in), and per change the median of kRuns
// through the engine, each after the upkeep of the previous one. Beside them the floor of a
// change: one small row updated and synced through SQLite (WAL, synchronous=FULL), in the
// same run. Returns and credit payments land on sales spread over the whole history.
double onePageFloorMs() {
  static const double measured = [] {
    QTemporaryDir dir;
    SQLite::Database db(dir.filePath("page.sqlite").toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    {
      SQLite::Statement journal(db, "PRAGMA journal_mode=WAL");
      journal.executeStep();
    }
    db.exec("PRAGMA synchronous=FULL");
    db.exec("CREATE TABLE business (id INTEGER PRIMARY KEY, data TEXT NOT NULL)");
    db.exec("INSERT INTO business (id, data) VALUES (1, '')");
    std::vector<double> runs;
    for (int i = 0; i < 3 * kRuns; ++i) {
      const std::string text(100, static_cast<char>('a' + i % 26));
      const auto start = Clock::now();
      SQLite::Statement update(db, "UPDATE business SET data = ? WHERE id = 1");
      update.bindNoCopy(1, text);
      update.exec();
      runs.push_back(msSince(start));
    }
    return median(runs);
  }();
  return measured;
}

class SignedInEngine : public qb::LocalBusinessApi {
 public:
  using LocalBusinessApi::LocalBusinessApi;
  void signInAs(qint64 userId) { _userId = userId; }
};

void BM_ChangeAtHistory(benchmark::State& state) {
  constexpr int kProducts = 5000;
  const int sales = static_cast<int>(state.range(0));
  qb::test::TempAppData appData;
  auto clock =
      std::make_shared<qb::TestClock>(QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC));
  auto repository = await(qb::SqliteBusinessRepository::open(clock));
  {
    Json form = {{"name", "Corner Hardware"},
                 {"admin_name", "Ama Owner"},
                 {"email", "owner@shop.example"},
                 {"phone", "020 000 0000"},
                 {"password", qb::bench::YearOldShop::kPassword}};
    await(qb::LocalBusinessApi::create(repository.get(), std::move(form)));
    Json productList = qb::bench::yearOldShopProducts(kProducts);
    Json saleList = qb::bench::yearOldShopSales(sales, kProducts);
    // Every few sales one on credit, so payments find open balances all through history.
    for (std::size_t i = 1; i < saleList.size(); i += 50) {
      Json& sale = saleList[i];
      sale["status"] = "credit";
      sale["amount_paid"] = 0.0;
      sale["balance_due"] = 75.0;
      sale["payments"] = Json::array();
    }
    auto fill = [&productList, &saleList, sales](Json& document) {
      document["products"] = std::move(productList);
      document["sales"] = std::move(saleList);
      document["next_id"] = kProducts + sales + 1;
    };
    await(repository->transaction(std::move(fill)));
  }
  SignedInEngine engine(repository.get(), clock);
  engine.signInAs(1);
  const std::vector<qb::Product> products = await(engine.products());
  // The day's recovery snapshot is kept by the first change of the day, not measured here.
  await(engine.localWriteDraft(Json{{"cart", Json::array()}}));

  auto measure = [&](auto change) {
    std::vector<double> runs;
    for (int k = 0; k < kRuns; ++k) {
      await(repository->settle());
      const auto start = Clock::now();
      change(k);
      runs.push_back(msSince(start));
    }
    return median(runs);
  };
  // The number of the k-th of kRuns sales spread over the history.
  auto spread = [sales](int k) { return 1 + k * (sales - 60) / kRuns; };
  double checkout = 0, returned = 0, credit = 0, draft = 0;
  for (auto _ : state) {
    checkout = measure([&](int k) {
      std::vector<qb::CartLine> lines{
          qb::CartLine{products.at(static_cast<std::size_t>(k * 37 % kProducts)), 1, 0}};
      await(engine.checkout(std::move(lines), "Walk-in customer", cashPayment(), false,
                            std::nullopt, 0));
    });
    returned = measure([&](int k) {
      const int index = spread(k);
      const int product = (index * 7) % kProducts + 1;
      await(engine.returnSale(kProducts + index,
                              Json::array({Json{{"product_id", product}, {"quantity", 1}}})));
    });
    credit = measure([&](int k) {
      // Credit sales have ids kProducts + 2 + 50 m.
      const int id = kProducts + 2 + spread(k) / 50 * 50;
      await(engine.receiveCreditPayment(
          id, Json::array({Json{{"payment_method", "cash"}, {"amount", 10}}})));
    });
    draft = measure([&](int k) {
      Json cart = Json::array();
      for (int line = 0; line <= k % 5; ++line) {
        cart.push_back(Json{{"product_id", k + line + 1}, {"quantity", line + 1}});
      }
      await(engine.localWriteDraft(Json{{"cart", std::move(cart)}, {"customer", "Ama"}}));
    });
    state.SetIterationTime(checkout / 1000);
  }
  const double floor = onePageFloorMs();
  state.counters["floor_ms"] = floor;
  state.counters["checkout_ms"] = checkout;
  state.counters["return_ms"] = returned;
  state.counters["credit_payment_ms"] = credit;
  state.counters["draft_save_ms"] = draft;
  state.counters["checkout_x_floor"] = checkout / floor;
  state.counters["return_x_floor"] = returned / floor;
  state.counters["credit_payment_x_floor"] = credit / floor;
  state.counters["draft_save_x_floor"] = draft / floor;
  await(repository->close());
}
BENCHMARK(BM_ChangeAtHistory)
    ->ArgName("sales")
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Opening a closed year-old business up to the sign-in form: the repository opens and
// reads the business's name, as the desktop entry does before showing the form. The form
// is usable then; decoded_ms is when the document is decoded behind it (the entry starts
// that at once), the earliest a sign-in does not wait.
void BM_StartToSignInForm(benchmark::State& state) {
  auto& s = shop();
  await(s.repository->settle());
  std::vector<double> runs;
  std::vector<double> decoded;
  for (auto _ : state) {
    state.PauseTiming();
    // Only the first round has a store and an engine: the later ones reopen the file alone.
    if (s.store) s.store->dispose();
    s.store.reset();
    s.engine.reset();
    await(s.repository->close());
    s.repository.reset();
    state.ResumeTiming();
    const auto start = Clock::now();
    s.repository = await(qb::SqliteBusinessRepository::open(s.clock));
    const std::optional<std::string> name = await(s.repository->businessName());
    runs.push_back(msSince(start));
    await(s.repository->load());
    decoded.push_back(msSince(start));
    state.SetIterationTime(runs.back() / 1000);
    if (!name || name->empty()) state.SkipWithError("the business has no name");
  }
  state.counters["median_ms"] = median(runs);
  state.counters["decoded_ms"] = median(decoded);
}
BENCHMARK(BM_StartToSignInForm)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
