// Benchmarks run inside a Qt application object (a widget one, on the offscreen platform
// unless told otherwise) so coroutines, worker threads and screens behave as in the product.
#include <benchmark/benchmark.h>
#include <QApplication>

#include "year_old_shop.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qb::bench::closeSharedShop();
  return 0;
}
