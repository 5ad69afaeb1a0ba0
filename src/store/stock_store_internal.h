#pragma once

// Helpers shared by the store's source files; not part of its interface.

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <exception>
#include <optional>

#include "api/errors.h"
#include "api/http_client.h"
#include "models/coercion.h"
#include "models/json.h"

namespace qb::store_detail {

inline constexpr double kMoneyTolerance = 0.009;

inline QString saleInProgress() { return QStringLiteral("A sale is already being saved."); }

// A sale whose connection ended before the service answered may have been recorded. Its
// request carries an operation id, so the cashier can safely do it again, and is told so
// instead of the network library's own words ("Unknown error").
inline std::exception_ptr explainLostSaleAnswer(std::exception_ptr failure, const QString& again) {
  if (!failure) return failure;
  try {
    std::rethrow_exception(failure);
  } catch (const HttpTransportError&) {
    return std::make_exception_ptr(ApiException(
        QStringLiteral("The connection ended before the service confirmed this sale. %1 again: "
                       "a sale it already recorded is not made twice.")
            .arg(again),
        0));
  } catch (...) {
    return failure;
  }
}

inline double clampPercent(double percent) {
  if (!(percent >= 0)) return 0;  // also not-a-number
  return std::min(percent, 100.0);
}

// The customer as sent: trimmed, or "Walk-in customer" when empty.
inline QString customerOrWalkIn(const QString& customer) {
  const QString trimmed = customer.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("Walk-in customer") : trimmed;
}

// UTC, ISO 8601 with milliseconds and "Z".
inline QString isoUtc(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// A member's text form, or `fallback` when it is absent or null.
inline QString textOr(const Json& object, const char* key, QString fallback = {}) {
  const Json& value = detail::member(object, key);
  return detail::present(value) ? detail::textForm(value) : fallback;
}

inline std::string utf8(const QString& text) { return text.toStdString(); }

// The ApiException inside `failure`, if it is one.
inline std::optional<ApiException> apiFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    return error;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace qb::store_detail
