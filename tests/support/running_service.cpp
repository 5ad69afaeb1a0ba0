/*
 * Runs the service in-process over a temporary data folder for tests. It can be stopped and
 * started again, and the restart keeps the same folder and the same port. Calling start or stop
 * twice in a row does nothing the second time.
 */
#include "support/running_service.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <stdexcept>

#include "service/service.h"
#include "service/service_options.h"

namespace qb::test {

RunningService::RunningService(std::shared_ptr<const Clock> clock) : _clock(std::move(clock)) {
  if (!_dir.isValid()) throw std::runtime_error("no temporary folder for the service");
  start();
}

RunningService::~RunningService() { stop(); }

void RunningService::start() {
  if (_service) return;
  service::ServiceOptions options;
  options.dataDir = _dir.path().toStdString();
  options.listenPort = _port;  // 0 the first time: a free port, kept afterwards
  options.threads = 8;
  options.passwordOpsLimit = 1;
  options.passwordMemLimit = 8192;
  auto service = std::make_unique<service::Service>(options, _clock);
  service->start();
  // The port picked on the first start is stored, so a restart listens at the same origin and
  // clients created earlier still reach it.
  _port = service->port();
  _service = std::move(service);
}

void RunningService::stop() {
  if (!_service) return;
  _service->stop();
  _service.reset();
}

// The origin is built from the stored port, so it stays the same after stop() and a restart.
QString RunningService::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

QString RunningService::apiBase() const { return origin() + QStringLiteral("/api"); }

}  // namespace qb::test
