#pragma once

#include <stdexcept>
#include <string>

namespace qb::service {

// A refusal with its HTTP status; the message reaches the user unchanged.
class ServiceError : public std::runtime_error {
 public:
  ServiceError(int status, const std::string& message)
      : std::runtime_error(message), _status(status) {}
  int status() const { return _status; }

 private:
  int _status;
};

// A refusal the client may repeat after `retryAfter` seconds (busy, or too many attempts);
// the answer carries it in a Retry-After header.
class RetryLaterError : public ServiceError {
 public:
  RetryLaterError(int status, const std::string& message, int retryAfter)
      : ServiceError(status, message), _retryAfter(retryAfter) {}
  int retryAfter() const { return _retryAfter; }

 private:
  int _retryAfter;
};

}  // namespace qb::service
