#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <iostream>

#if defined(__linux__)
#include <unistd.h>

#include <cstdlib>
#endif

#include "service/service.h"
#include "service/service_options.h"

namespace {

// Set by SIGINT/SIGTERM (all a signal handler may safely do); a timer ends the event loop.
volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
#if defined(__linux__)
  // Character recognition would start several OpenMP threads per reading while the reader
  // pool already keeps the cores busy. OpenMP reads its limit when the program loads, so the
  // program starts itself again with the limit set (and runs on without it if it cannot).
  if (std::getenv("OMP_THREAD_LIMIT") == nullptr) {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
  }
#endif
  const qb::service::ParsedCommandLine parsed = qb::service::parseCommandLine(argc, argv);
  if (!parsed.options) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exitCode;
  }
  // Receipts are drawn with Qt's text layout, which needs a GUI application; the service has
  // no window, so it runs on the offscreen platform.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    qb::service::Service service(*parsed.options);
    service.start();
    const bool tls = !parsed.options->certFile.empty();
    std::cout << "Quillbase service listening on " << service.origin() << "\n"
              << (tls ? "HTTPS with the given certificate.\n"
                      : "Plain HTTP on a loopback address only: reachable from this computer.\n")
              << (parsed.options->database.empty() ? "Data: SQLite in " + parsed.options->dataDir
                                                   : std::string("Data: PostgreSQL"))
              << std::endl;
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, [] {
      if (stopRequested) QCoreApplication::quit();
    });
    stopCheck.start(200);
    const int code = app.exec();
    service.stop();
    return code;
  } catch (const std::exception& error) {
    std::cerr << "quillbase-service: " << error.what() << std::endl;
    return 1;
  }
}
