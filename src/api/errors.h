#pragma once

#include <QString>
#include <stdexcept>

namespace qb {

// A refusal the user can act on: a message to show unchanged and an HTTP-style status
// (0 when no answer arrived or nothing was sent).
class ApiException : public std::runtime_error {
 public:
  ApiException(QString message, int status);

  const QString& message() const { return _message; }
  int status() const { return _status; }

 private:
  QString _message;
  int _status;
};

// An action that is not allowed in the current state. Shown by its text form,
// "Bad state: " followed by the message.
class StateError : public std::runtime_error {
 public:
  explicit StateError(QString message);

  const QString& message() const { return _message; }
  QString toString() const { return QStringLiteral("Bad state: ") + _message; }

 private:
  QString _message;
};

// The text a screen shows for any failure: an ApiException's message unchanged, a state
// error's text form, otherwise the exception's own text.
QString errorText(const std::exception& error);

}  // namespace qb
