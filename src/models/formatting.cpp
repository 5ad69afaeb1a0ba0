/*
 * Turns amounts, dates and elapsed times into the fixed text the screens show. money rounds on the
 * decimal digits of the shortest text of the double, not on the binary value, so the result
 * follows the digits a user would read. displayDateTime builds on displayDate, and timeAgo uses
 * countOf for its day counts.
 */
#include "models/formatting.h"

#include <QLocale>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace qb {

QString money(double amount) {
  const QString symbol = QStringLiteral("GH₵");
  // NaN and the infinities have no digits to round, so they are passed to QString::number and
  // placed after the symbol.
  if (!std::isfinite(amount)) return symbol + QString::number(amount);

  // The shortest text that reads back as the same double: the amount as the user sees it.
  std::array<char, 400> buffer{};
  // The sign is set aside so that the rounding below only ever raises the magnitude, which is what
  // makes it half away from zero.
  const double magnitude = std::fabs(amount);
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                     std::chars_format::fixed);
  const std::string text(buffer.data(), written.ptr);
  const auto point = text.find('.');
  const std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  // Padding to three fraction digits makes fraction[2] always exist: 7.0 is written as "7", so its
  // fraction becomes "000". For 2.675 the text is "2.675", whole is "2", fraction is "675" and
  // cents is "267".
  fraction.resize(3, '0');

  // Hundredths as one decimal digit string, rounded up when the thousandths reach 5.
  std::string cents = whole + fraction.substr(0, 2);
  // The carry runs leftward over nines. For 9.995, cents is "999" and the thousandths digit is 5,
  // so the nines all become "000" and a leading 1 gives "1000", shown as GH₵10.00.
  if (fraction[2] >= '5') {
    auto digit = cents.rbegin();
    for (; digit != cents.rend() && *digit == '9'; ++digit) *digit = '0';
    if (digit == cents.rend()) {
      cents.insert(cents.begin(), '1');
    } else {
      ++*digit;
    }
  }
  // A negative amount that rounds to zero, such as -0.004, is shown without a minus sign.
  const bool zero = cents.find_first_not_of('0') == std::string::npos;
  // cents always has at least three digits because whole has at least one, so units is never
  // empty.
  const std::string units = cents.substr(0, cents.size() - 2);
  const std::string hundredths = cents.substr(cents.size() - 2);
  const QString sign = amount < 0 && !zero ? QStringLiteral("-") : QString();
  return symbol + sign + QString::fromStdString(units) + QLatin1Char('.') +
         QString::fromStdString(hundredths);
}

QString displayDate(QDate date) {
  return QLocale::c().toString(date, QStringLiteral("d MMM yyyy"));
}

QString displayDateTime(const QDateTime& time) {
  return displayDate(time.date()) + QLatin1Char(' ') +
         time.time().toString(QStringLiteral("HH:mm"));
}

QString countOf(qint64 count, const QString& one, const QString& many) {
  return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString timeAgo(const QDateTime& timestamp, const QDateTime& now) {
  const qint64 elapsed = timestamp.msecsTo(now);
  const qint64 minutes = elapsed / 60'000;  // integer division truncates toward zero
  if (minutes < 60) return QStringLiteral("%1 min ago").arg(minutes);
  const qint64 hours = elapsed / 3'600'000;
  // At exactly 24 hours, hours is 24, so the text switches to days.
  if (hours > 23) {
    return countOf(elapsed / 86'400'000, QStringLiteral("day"), QStringLiteral("days")) +
           QStringLiteral(" ago");
  }
  return QStringLiteral("%1 hr ago").arg(hours);
}

}  // namespace qb
