#pragma once

#include <QByteArray>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "service/service_options.h"

namespace httplib {
class Server;
}

namespace qb::service {

class Database;
struct Core;
namespace reading {
class ReadingJobs;
}

// The online service: the HTTP(S) server with every route, over its database. `start`
// listens on a thread of its own; requests run on the server's pool.
class Service {
 public:
  explicit Service(ServiceOptions options, std::shared_ptr<const Clock> clock = systemClock());
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Removes expired sessions and invitations, then binds the listening socket (port 0 picks
  // a free one), starts serving and starts reading queued jobs; the removal runs again every
  // day. Throws when the address cannot be bound.
  void start();
  // Stops listening, waits for the server's threads and stops the readers (a job being read
  // is read again after the next start).
  void stop();
  // Deletes sessions past their expiry and invitations that were used or have expired:
  // neither can be used again, and their hashes need not be kept.
  void removeExpired();
  int port() const { return _port; }
  std::string origin() const;
  Database& database();

 private:
  ServiceOptions _options;
  std::unique_ptr<Database> _database;
  std::unique_ptr<Core> _core;
  // Reads uploaded photos and PDF documents; started and stopped with the server.
  std::unique_ptr<reading::ReadingJobs> _readers;
  std::unique_ptr<httplib::Server> _server;
  std::thread _thread;
  std::thread _cleaner;
  std::mutex _cleanerMutex;
  std::condition_variable _cleanerWake;
  bool _stopping = false;
  int _port = 0;
};

}  // namespace qb::service
