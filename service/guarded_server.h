#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "service/service_options.h"

namespace qb::service {

// Open connections per client address.
class ConnectionGate {
 public:
  // `unlimited`: an address that may hold any number (the load balancer's), or empty.
  explicit ConnectionGate(int perAddress, std::string unlimited = {})
      : _perAddress(perAddress), _unlimited(std::move(unlimited)) {}
  // False when `address` already holds its share; otherwise counts one until leave().
  bool enter(const std::string& address);
  void leave(const std::string& address);

 private:
  int _perAddress;
  std::string _unlimited;
  std::mutex _mutex;
  std::map<std::string, int> _open;
};

// httplib listens with a queue of 5 connections: in a burst (a shop's tills reconnecting,
// or many slow clients) the next connection is dropped and waits a second for the client's
// retry. Call after binding.
void widenListenQueue(httplib::Server& server);

// Called from the pre-routing handler, on the request's own thread: the headers are in, and
// the body gets its own time from now on.
void headersReceived();
// Called when a request is answered without reading its body: the connection closes after
// the answer instead of reading what is left as the next request.
void closeAfterAnswer();

// httplib's server with the connection handling of ConnectionLimits; TLS when a certificate
// and key are given (TLS 1.2 or later with forward-secret suites only).
std::unique_ptr<httplib::Server> makeGuardedServer(const std::string& certFile,
                                                   const std::string& keyFile,
                                                   ConnectionLimits limits);

}  // namespace qb::service
