/*
 * Keeps the message as the what() text and unchanged as a QString.
 */
#include "rules/rule_error.h"

namespace qb::rules {

RuleError::RuleError(QString message, int status)
    : std::runtime_error(message.toStdString()), _message(std::move(message)), _status(status) {}

}  // namespace qb::rules
