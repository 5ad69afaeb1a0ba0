/*
 * Builds the two application exception types and turns any caught exception into the text a screen
 * shows, testing the specific types before falling back to what().
 */
#include "api/errors.h"

namespace qb {

ApiException::ApiException(QString message, int status)
    : std::runtime_error(message.toStdString()), _message(std::move(message)), _status(status) {}

// The runtime_error text carries the same prefix as toString, so what() and the shown text agree.
StateError::StateError(QString message)
    : std::runtime_error(("Bad state: " + message).toStdString()), _message(std::move(message)) {}

QString errorText(const std::exception& error) {
  if (const auto* api = dynamic_cast<const ApiException*>(&error)) return api->message();
  if (const auto* state = dynamic_cast<const StateError*>(&error)) return state->toString();
  return QString::fromStdString(error.what());
}

}  // namespace qb
