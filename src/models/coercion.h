#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

#include "models/json.h"

// The coercions shared by the record readers: they never reject a value, they take what
// they find and fall back to a default. toInt and toDouble are the readers' `_int` and
// `_double`.
//
// Throughout the readers an absent member and a JSON null are the same thing.
namespace qb::detail {

// The member `key` of `object`, or null when it is missing or `object` is not an object.
const Json& member(const Json& object, const char* key);

// True when `value` is neither missing nor null.
bool present(const Json& value);

// The value as text: a string is itself, null is "null", anything else is its JSON text
// (12, 2.5, 10.0, true).
QString textForm(const Json& value);

// A number's integer part (truncated toward zero, saturated at the 64-bit range); anything
// else is its text form read as a decimal integer, 0 when that fails ("12.5", "abc", true).
qint64 toInt(const Json& value);

// A number as a real; anything else is its text form read as a real ("3.5", "1e3"), 0 when
// that fails or is not finite.
double toDouble(const Json& value);

// Decimal digits with an optional sign and surrounding white space; nothing for any other
// text, including one that does not fit in 64 bits.
std::optional<qint64> parseDecimalInteger(const QString& text);

// An ISO 8601 date with an optional time ("2024-03-01", "2024-03-01T10:00:00.123Z",
// "2024-03-01 10:00+02:00", "20240301T1000Z"). A time with "Z" or an offset gives a UTC
// timestamp, one without a zone a local one, a bare date local midnight. Nothing when the
// text is not of that form or names a day or time that does not exist. The zone can only
// follow a time, so a date followed by "Z" is not accepted. A moment whose UTC year is
// outside 1 to 9999 (which ISO 8601 text cannot hold) is refused as well.
std::optional<QDateTime> parseIso8601(const QString& text);

// The calendar day as written in an ISO 8601 date or timestamp.
std::optional<QDate> parseIsoDate(const QString& text);

// Sources write "created_at" in UTC without a zone designator: the text form with "Z"
// appended, read as UTC and shown in local time. The current time when that does not
// parse, so a value that already carries a zone reads as now.
QDateTime readUtcStamp(const Json& value);

// `_int` saturated to int, for the records' integer fields.
int toInt32(const Json& value);

// Set when `_int` of the value is 1 or the value is JSON true.
bool toFlag(const Json& value);

}  // namespace qb::detail
