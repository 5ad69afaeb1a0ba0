#pragma once

#include <QString>
#include <stdexcept>

namespace qb::rules {

// A rule refused the input: the message to show unchanged and the HTTP-style status the
// refusal carries (409 for conflicts such as stock or price, 422 for invalid input, 404 for
// a record that does not exist). The local engine turns it into an ApiException; the
// service answers it as {"error": message} with that status.
class RuleError : public std::runtime_error {
 public:
  RuleError(QString message, int status);

  const QString& message() const { return _message; }
  int status() const { return _status; }

 private:
  QString _message;
  int _status;
};

}  // namespace qb::rules
