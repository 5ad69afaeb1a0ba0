#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "platform/clock.h"

namespace qb::service {
class Service;
}

namespace qb::test {

// The real online service in this process, on a free loopback port over an SQLite file in a
// folder of its own, for tests that drive the product's client or screens against it.
// Password hashing is as cheap as the library allows; receipts are drawn on the window's
// thread as the program does. stop() and start() again keep the port and the data, as a
// service that went away and came back.
class RunningService {
 public:
  explicit RunningService(std::shared_ptr<const Clock> clock = systemClock());
  ~RunningService();
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  void start();
  void stop();
  bool running() const { return _service != nullptr; }

  int port() const { return _port; }
  // "http://127.0.0.1:{port}"
  QString origin() const;
  // origin() + "/api": the base URL of a client of this service.
  QString apiBase() const;
  QString dataDir() const { return _dir.path(); }

 private:
  QTemporaryDir _dir;
  std::shared_ptr<const Clock> _clock;
  std::unique_ptr<service::Service> _service;
  int _port = 0;
};

}  // namespace qb::test
