#include "service/service.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <chrono>
#include <iostream>
#include <stdexcept>

#include "service/database.h"
#include "service/guarded_server.h"
#include "service/reading/reading_jobs.h"
#include "service/service_internal.h"

namespace qb::service {

namespace {

// Bodies above this are refused before they are read; imports carry files of up to 5 MB
// in Base64. Every route holds its body to its own, smaller limit as it reads it.
constexpr std::size_t kImportBodyLimit = 8 * 1024 * 1024;

const char* const kHomePage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Quillbase</title></head>
<body><h1>Quillbase</h1>
<p>This is a Quillbase online service. Open the Quillbase desktop application and choose
"Open online workspace" to use it.</p>
<section id="download-windows"><h2>Quillbase for Windows</h2>
<p>Ask the person who runs this service for the current installer.</p></section>
</body></html>
)";

std::unique_ptr<Database> openDatabase(const ServiceOptions& options) {
  if (!options.database.empty()) {
    return std::make_unique<Database>(Database::Backend::postgresql, options.database);
  }
  if (!QDir().mkpath(QString::fromStdString(options.dataDir))) {
    throw std::runtime_error("Cannot create the data folder " + options.dataDir);
  }
  return std::make_unique<Database>(Database::Backend::sqlite,
                                    options.dataDir + "/quillbase-service.sqlite");
}

}  // namespace

Service::Service(ServiceOptions options, std::shared_ptr<const Clock> clock)
    : _options(std::move(options)), _database(openDatabase(_options)) {
  _core.reset(
      new Core{*_database,
               std::move(clock),
               _options,
               !_options.certFile.empty(),
               std::make_unique<BoundedPool>(_options.passwordWorkers, _options.passwordQueue),
               std::make_unique<BoundedPool>(_options.documentWorkers, _options.documentQueue),
               {}});
  _server = makeGuardedServer(_options.certFile, _options.keyFile, _options.connections);
  httplib::Server& server = *_server;
  const int threads = _options.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // An answer's headers and body leave in separate writes; without this the body waits for
  // the client's delayed ACK, some 40 ms on every request.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(kImportBodyLimit);
  // A body reaches only the routes that take one, each reading it through its own limits;
  // anything else that carries one (a GET with a chunked body, a POST to an unknown path)
  // would otherwise be read whole, without any limit, before its answer.
  Core& core = *_core;
  server.set_pre_routing_handler([&core](const httplib::Request& request,
                                         httplib::Response& response) {
    const bool carriesBody =
        request.has_header("Transfer-Encoding") ||
        (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0");
    headersReceived();
    if (!carriesBody) return httplib::Server::HandlerResponse::Unhandled;
    if (request.method == "POST" || request.method == "PUT") {
      for (const std::regex& path : core.bodyPaths) {
        if (std::regex_match(request.path, path)) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
      }
    }
    response.status = 404;
    closeAfterAnswer();
    response.set_content(Json{{"error", "Not found."}}.dump(), "application/json; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  // Answers the server itself produces (unknown path, body too large) still carry a JSON
  // object, which is all the client can read.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    const char* message = response.status == 404   ? "Not found."
                          : response.status == 413 ? "The request is too large."
                                                   : "Request failed.";
    response.set_content(Json{{"error", message}}.dump(), "application/json; charset=utf-8");
  });

  registerAccountRoutes(server, *_core);
  registerCatalogueRoutes(server, *_core);
  registerSalesRoutes(server, *_core);
  registerSyncRoutes(server, *_core);
  registerBooksRoutes(server, *_core);
  registerImportRoutes(server, *_core);
  reading::ReadLimits limits;
  limits.jobTime = _options.readingTimeLimit;
  _readers = std::make_unique<reading::ReadingJobs>(*_database, _core->clock, _options.readers,
                                                    limits, _options.readingLease);
  registerImportJobRoutes(server, *_core, *_readers);

  const std::string dataDir = _options.dataDir;
  server.Get("/downloads/windows/latest.json", [dataDir](const httplib::Request&,
                                                         httplib::Response& response) {
    QFile file(QString::fromStdString(dataDir + "/downloads/windows/latest.json"));
    if (!file.open(QIODevice::ReadOnly)) {
      response.status = 404;
      response.set_content(Json{{"error", "No update is published."}}.dump(),
                           "application/json; charset=utf-8");
      return;
    }
    response.set_header("Cache-Control", "no-cache");
    response.set_content(file.readAll().toStdString(), "application/json; charset=utf-8");
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kHomePage, "text/html; charset=utf-8");
  });
}

Service::~Service() { stop(); }

void Service::start() {
  removeExpired();
  httplib::Server& server = *_server;
  if (_options.listenPort == 0) {
    _port = server.bind_to_any_port(_options.listenHost);
  } else {
    _port =
        server.bind_to_port(_options.listenHost, _options.listenPort) ? _options.listenPort : -1;
  }
  if (_port <= 0) {
    throw std::runtime_error("Cannot listen on " + _options.listenHost + ":" +
                             std::to_string(_options.listenPort));
  }
  widenListenQueue(server);
  _core->options.listenPort = _port;
  _thread = std::thread([&server] { server.listen_after_bind(); });
  // httplib's stop() does nothing until the listening loop runs: a stop right after start
  // would leave that thread in accept() for good, and stop() waiting for it.
  const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server.is_running() && std::chrono::steady_clock::now() < ready) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  _readers->start();
  _stopping = false;
  _cleaner = std::thread([this] {
    std::unique_lock<std::mutex> lock(_cleanerMutex);
    while (!_cleanerWake.wait_for(lock, std::chrono::hours(24), [this] { return _stopping; })) {
      try {
        removeExpired();
      } catch (const std::exception& error) {
        // A busy or unreachable database today is tried again tomorrow.
        std::cerr << "quillbase-service: removing expired sessions: " << loggable(error)
                  << std::endl;
      }
    }
  });
}

void Service::stop() {
  {
    std::lock_guard<std::mutex> lock(_cleanerMutex);
    _stopping = true;
  }
  _cleanerWake.notify_all();
  if (_cleaner.joinable()) _cleaner.join();
  if (_server) _server->stop();
  if (_thread.joinable()) _thread.join();
  if (_readers) _readers->stop();
}

void Service::removeExpired() {
  std::string now = zoneTime(_core->now());
  _database->write([&](soci::session& sql) {
    // Every process of a service runs this at start and daily; one at a time is enough, and
    // two deleting the same rows at once could deadlock.
    if (!_database->tryExclusive(sql, "remove expired")) return;
    std::string lastDay = zoneTime(_core->now().addDays(-_options.sessionLifetimeDays));
    sql << "DELETE FROM sessions WHERE expires_at <= :now OR created_at <= :last",
        soci::use(now, "now"), soci::use(lastDay, "last");
    sql << "DELETE FROM invitations WHERE used_at IS NOT NULL OR expires_at <= :now",
        soci::use(now, "now");
    std::string forgotten = zoneTime(_core->now().addSecs(-24 * 3600));
    sql << "DELETE FROM attempts WHERE last_at < :forgotten AND blocked_until < :now",
        soci::use(forgotten, "forgotten"), soci::use(now, "now");
  });
}

std::string Service::origin() const {
  std::string host = _options.listenHost;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return (_core->tls ? "https://" : "http://") + host + ":" + std::to_string(_port);
}

Database& Service::database() { return *_database; }

}  // namespace qb::service
