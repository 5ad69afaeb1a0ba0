/*
 * Lenient readers for JSON members: member yields a shared null for missing keys or non-objects,
 * so lookups chain without checks, and each converter falls back to a default instead of throwing.
 * Text is first matched against anchored regular expressions, so partial numbers such as "12abc"
 * fail before Qt parses them. splitIso8601 checks the date, time and zone of a timestamp, and
 * parseIso8601 builds a UTC or local QDateTime from its parts.
 */
#include "models/coercion.h"

#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <limits>

namespace qb::detail {

const Json& member(const Json& object, const char* key) {
  // A function-local static, so the returned reference stays valid after the call.
  static const Json absent;
  if (!object.is_object()) return absent;
  const auto found = object.find(key);
  return found == object.end() ? absent : *found;
}

bool present(const Json& value) { return !value.is_null(); }

QString textForm(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  // Replacing broken UTF-8 keeps this total: a reader must not throw on what it is given.
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<qint64> parseDecimalInteger(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  const QString trimmed = text.trimmed();
  // The anchored pattern rejects points, exponents and inner spaces; toLongLong then rejects what
  // overflows 64 bits, such as "9223372036854775808".
  if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 number = trimmed.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return number;
}

qint64 toInt(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<qint64>();
  // Unsigned values above qint64's maximum saturate: 2^64-1 becomes 2^63-1.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    return number > max ? std::numeric_limits<qint64>::max() : static_cast<qint64>(number);
  }
  if (value.is_number_float()) {
    // Truncation comes before the range checks: -2.9 becomes -2.
    const double number = std::trunc(value.get<double>());
    if (std::isnan(number)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (number >= limit) return std::numeric_limits<qint64>::max();
    // -2^63 itself passes, being exactly qint64's minimum.
    if (number < -limit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
  }
  // Strings and booleans go through their text: "42" gives 42, true's text "true" fails the
  // pattern and gives 0.
  return parseDecimalInteger(textForm(value)).value_or(0);
}

double toDouble(const Json& value) {
  if (value.is_number()) return value.get<double>();
  static const QRegularExpression real(
      QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  const QString trimmed = textForm(value).trimmed();
  if (!real.match(trimmed).hasMatch()) return 0;
  bool ok = false;
  const double number = trimmed.toDouble(&ok);
  // Overflowing text such as "1e999" gives 0 rather than infinity.
  return ok && std::isfinite(number) ? number : 0;
}

int toInt32(const Json& value) {
  const qint64 number = toInt(value);
  if (number > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (number < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(number);
}

bool toFlag(const Json& value) {
  // 1, 1.9 (truncated to 1) and "1" set the flag; 2, 0.5 and false do not.
  return (value.is_boolean() && value.get<bool>()) || toInt(value) == 1;
}

namespace {

struct IsoParts {
  QDate date;
  std::optional<QTime> time;
  // Seconds east of UTC; nothing when the text names no zone.
  std::optional<int> offset;
};

std::optional<IsoParts> splitIso8601(const QString& text) {
  // Date, optional time (separators optional, any number of fraction digits), and a zone
  // that may only follow a time.
  static const QRegularExpression iso(
      QStringLiteral("^([0-9]{4})-?([0-9]{2})-?([0-9]{2})"
                     "(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                     "( ?[zZ]| ?([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
  const auto match = iso.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&match](int group) {
    const QString part = match.captured(group);
    return part.isEmpty() ? 0 : part.toInt();
  };

  IsoParts parts;
  parts.date = QDate(number(1), number(2), number(3));
  if (!parts.date.isValid()) return std::nullopt;
  // A bare date returns with neither time nor offset, which parseIso8601 turns into local
  // midnight.
  if (match.captured(4).isEmpty()) return parts;

  // Fraction digits are padded or cut to three: ".5" gives 500 ms, ".123456" gives 123 ms.
  const int millis = match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
  // Missing minutes or seconds count as 0; QTime rejects an hour of 24 or a minute of 60.
  const QTime time(number(4), number(5), number(6), millis);
  if (!time.isValid()) return std::nullopt;
  parts.time = time;

  if (!match.captured(8).isEmpty()) {
    // A zone with no sign is the "Z" form, an offset of zero.
    if (match.captured(9).isEmpty()) {
      parts.offset = 0;
    } else {
      const int hours = number(10);
      const int minutes = number(11);
      if (hours > 23 || minutes > 59) return std::nullopt;
      // "+02:30" gives 9000 seconds, "-05" gives -18000.
      const int magnitude = hours * 3600 + minutes * 60;
      parts.offset = match.captured(9) == QLatin1String("-") ? -magnitude : magnitude;
    }
  }
  return parts;
}

}  // namespace

std::optional<QDateTime> parseIso8601(const QString& text) {
  const auto parts = splitIso8601(text);
  if (!parts) return std::nullopt;
  const QTime time = parts->time.value_or(QTime(0, 0));
  const QDateTime stamp = parts->offset
                              ? QDateTime(parts->date, time, Qt::UTC).addSecs(-*parts->offset)
                              : QDateTime(parts->date, time, Qt::LocalTime);
  if (!stamp.isValid()) return std::nullopt;
  // A zone can carry a stamp past year 9999 or before year 1 in UTC, where it has no ISO 8601
  // text: stored again it would be written as "" and lost (a lease would silently end).
  const int utcYear = stamp.toUTC().date().year();
  if (utcYear < 1 || utcYear > 9999) return std::nullopt;
  return stamp;
}

std::optional<QDate> parseIsoDate(const QString& text) {
  const auto parts = splitIso8601(text);
  if (!parts) return std::nullopt;
  return parts->date;
}

QDateTime readUtcStamp(const Json& value) {
  // "2024-03-01 10:00:00" is read as 10:00 UTC and then shown in local time.
  const auto stamp = parseIso8601(textForm(value) + QLatin1Char('Z'));
  return stamp ? stamp->toLocalTime() : QDateTime::currentDateTime();
}

}  // namespace qb::detail
