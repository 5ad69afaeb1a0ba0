// Peak memory and time of opening backup files built to exhaust the decoder, beside an honest
// backup of a shop with 20,000 sales. Each file's peak resident size is measured in a child
// process of its own (peak_MiB); the child starts with this process's pages (baseline_MiB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "api/errors.h"
#include "local_business/business_backup.h"

namespace {

using qb::BusinessBackup;
using qb::Json;

// busyShop and BM_EmptyLists encode with this password and refused decodes with it, so those files
// are opened with their own password.
const QString kPassword = QStringLiteral("benchmark backup password");

// Runs work in a forked child so its peak resident size is that child's alone. The parent returns
// it through a pipe, in MiB, or -1 if the pipe cannot be made or no full value arrives.
double peakMiB(const std::function<void()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    // Exceptions are swallowed so the child still reports its peak, even for a decode that throws
    // a type refused does not catch.
    try {
      work();
    } catch (...) {
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Read as kilobytes, the unit Linux reports. For example, 204,800 becomes 200 MiB in the
    // parent.
    const long kilobytes = usage.ru_maxrss;
    const ssize_t written = write(channel[1], &kilobytes, sizeof kilobytes);
    // _exit skips atexit handlers and stdio flushing, so the child does not write out buffers it
    // copied from the parent.
    _exit(written == sizeof kilobytes ? 0 : 1);
  }
  // The parent closes its own write end, so read sees end of file if the child dies before
  // writing. The same happens if fork failed.
  close(channel[1]);
  long kilobytes = 0;
  const ssize_t got = read(channel[0], &kilobytes, sizeof kilobytes);
  close(channel[0]);
  waitpid(child, nullptr, 0);
  return got == sizeof kilobytes ? static_cast<double>(kilobytes) / 1024.0 : -1;
}

// Only ApiException counts as a refusal. Any other exception leaves this function and, in the
// timed loop, the benchmark.
bool refused(const QByteArray& file) {
  try {
    BusinessBackup::decodeNow(file, kPassword);
    return false;
  } catch (const qb::ApiException&) {
    return true;
  }
}

// Times only the decode. The counters come afterwards, from two forked children: one doing
// nothing, to show the inherited pages, and one decoding once. "refused" keeps the last
// iteration's answer.
void measure(benchmark::State& state, const QByteArray& file) {
  bool wasRefused = false;
  for (auto _ : state) wasRefused = refused(file);
  state.counters["file_MiB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
  state.counters["refused"] = wasRefused ? 1 : 0;
  state.counters["baseline_MiB"] = peakMiB([] {});
  state.counters["peak_MiB"] = peakMiB([&] { refused(file); });
}

// The smallest business document the benchmarks build on: one user, empty lists, and next_id 2,
// because busyShop numbers its sales from 2.
Json business() {
  Json admin = {{"id", 1},
                {"name", "Ama"},
                {"email", "ama@example.com"},
                {"role", "administrator"},
                {"password", {{"salt", "s"}, {"hash", "h"}}}};
  return Json{{"schema", 1},
              {"id", "0a1b2c3d4e5f60718293a4b5c6d7e8f9"},
              {"name", "Corner Hardware"},
              {"users", Json::array({admin})},
              {"products", Json::array()},
              {"sales", Json::array()},
              {"estimates", Json::array()},
              {"imports", Json::object()},
              {"draft", Json::object()},
              {"settings", {{"company_name", "Corner Hardware"}}},
              {"next_id", 2}};
}

QByteArray busyShop() {
  Json document = business();
  Json& sales = document["sales"];
  // Ids 2 to 20,001 give 20,000 sales, and next_id 20,002 is one past the last of them.
  for (int id = 2; id < 20'002; ++id) {
    sales.push_back(
        Json{{"id", id},
             {"invoice_number", "LOCAL-" + std::to_string(id)},
             {"customer_name", "Walk-in customer"},
             {"created_at", "2024-03-01T09:15:42.123"},
             {"total", 45.5},
             {"items", Json::array({Json{{"product_id", 12},
                                         {"product_name", "Glass pane"},
                                         {"quantity", 2},
                                         {"unit_price", 12.5},
                                         {"line_total", 25.0}},
                                    Json{{"product_id", 13},
                                         {"product_name", "Putty"},
                                         {"quantity", 1},
                                         {"unit_price", 20.5},
                                         {"line_total", 20.5}}})},
             {"payments", Json::array({Json{{"payment_method", "cash"}, {"amount", 45.5}}})}});
  }
  document["next_id"] = 20'002;
  return BusinessBackup::encodeNow(document, kPassword);
}

void BM_BusyShop(benchmark::State& state) { measure(state, busyShop()); }

void BM_SaltThatNeverEnds(benchmark::State& state) {
  QByteArray file = R"({"format":"QuillbaseBackup1","salt":")";
  // Pads with 'A' until the file is exactly kMaxFileBytes long. The salt's string is never closed.
  file.append(QByteArray(BusinessBackup::kMaxFileBytes - file.size(), 'A'));
  measure(state, file);
}

void BM_EmptyLists(benchmark::State& state) {
  Json document = business();
  document["draft"]["cart"] = Json::array();
  // resize on the underlying array fills all 24,000,000 slots with empty arrays in one step. As
  // JSON text that is about 72 million characters ("[]," each) before encodeNow.
  document["draft"]["cart"].get_ref<Json::array_t&>().resize(24'000'000, Json::array());
  measure(state, BusinessBackup::encodeNow(document, kPassword));
}

}  // namespace

// One iteration each: every decode is run once timed, then twice more in measure's forked
// children.
BENCHMARK(BM_BusyShop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SaltThatNeverEnds)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EmptyLists)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
