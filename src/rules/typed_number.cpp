#include "rules/typed_number.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace qb::rules {
namespace {

// Longest first, so "GH₵" is not taken for a "₵" after "GH".
const QStringList& currencySigns() {
  static const QStringList signs = {QStringLiteral("GH₵"), QStringLiteral("GH¢"),
                                    QStringLiteral("GHS"), QStringLiteral("GHC"),
                                    QStringLiteral("₵"),   QStringLiteral("¢")};
  return signs;
}

bool dropSign(QString& text, bool& negative) {
  if (text.startsWith(u'-') || text.startsWith(u'+') || text.startsWith(u'\u2212')) {
    negative = text.front() != u'+';
    text = text.mid(1).trimmed();
    return true;
  }
  return false;
}

void dropCurrency(QString& text, bool atStart) {
  for (const QString& sign : currencySigns()) {
    if (atStart && text.startsWith(sign, Qt::CaseInsensitive)) {
      text = text.mid(sign.size()).trimmed();
      return;
    }
    if (!atStart && text.endsWith(sign, Qt::CaseInsensitive)) {
      text.chop(sign.size());
      text = text.trimmed();
      return;
    }
  }
}

const QRegularExpression& exponentForm() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral("([0-9]+\\.?[0-9]*|\\.[0-9]+)[eE][+-]?[0-9]+")));
  return pattern;
}

// Groups of digits split at thousands separators: the first of one to three digits and not
// led by a zero, every other of exactly three.
bool thousandsGroups(const QStringList& groups) {
  if (groups.size() == 1) return true;
  if (groups.front().size() > 3 || groups.front().startsWith(u'0')) return false;
  for (qsizetype i = 1; i < groups.size(); ++i) {
    if (groups[i].size() != 3) return false;
  }
  return true;
}

// The digits and separators of `body` as plain "digits[.digits]", or empty when they do not
// read one way only.
QString plainDecimal(const QString& body) {
  QStringList groups{QString()};
  QString marks;  // the separator before each group after the first: '.', ',' or ' '
  for (const QChar c : body) {
    if (c >= u'0' && c <= u'9') {
      groups.back().append(c);
    } else if (c == u'.' || c == u',' || c.isSpace()) {
      if (groups.back().isEmpty()) return {};  // leading or doubled separator
      marks.append(c.isSpace() ? QChar(u' ') : c);
      groups.append(QString());
    } else {
      return {};
    }
  }
  if (groups.back().isEmpty()) return {};
  if (marks.isEmpty()) return groups.front();

  // The decimal mark, if any, is the last separator: a "." that is the only "."; a "," that is
  // the only "," and is followed by one or two digits; or either, when the other kind is used
  // before it.
  const QChar last = marks.back();
  const bool mixed = marks.contains(u'.') && marks.contains(u',');
  bool decimal = false;
  if (last == u'.') {
    decimal = marks.count(u'.') == 1;
  } else if (last == u',') {
    decimal = marks.count(u',') == 1 && (mixed || groups.back().size() <= 2);
  }
  QStringList whole = groups;
  QString fraction;
  QString grouping = marks;
  if (decimal) {
    fraction = whole.takeLast();
    grouping.chop(1);
  }
  // The thousands separator is one kind throughout, never the decimal mark's.
  for (const QChar mark : grouping) {
    if (mark != grouping.front() || (decimal && mark == last)) return {};
  }
  if (!thousandsGroups(whole)) return {};
  const QString digits = whole.join(QString());
  return fraction.isEmpty() ? digits : digits + u'.' + fraction;
}

}  // namespace

std::optional<double> readTypedNumber(const QString& text) {
  QString body = text.trimmed();
  bool negative = false;
  const bool signFirst = dropSign(body, negative);
  dropCurrency(body, true);
  if (!signFirst) dropSign(body, negative);
  dropCurrency(body, false);
  if (body.isEmpty()) return std::nullopt;

  QString plain;
  if (exponentForm().match(body).hasMatch()) {
    plain = body;
  } else if (body.startsWith(u'.') && body.size() > 1) {
    // ".5": a decimal point with no whole part.
    plain = plainDecimal(body.mid(1));
    if (plain.contains(u'.') || plain.isEmpty()) return std::nullopt;
    plain.prepend(QStringLiteral("0."));
  } else if (body.endsWith(u'.')) {
    // "5.": a decimal point typed before the decimals.
    plain = plainDecimal(body.chopped(1));
    if (plain.contains(u'.')) return std::nullopt;
  } else {
    plain = plainDecimal(body);
  }
  if (plain.isEmpty()) return std::nullopt;
  bool ok = false;
  const double value = QLocale::c().toDouble(plain, &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::optional<qint64> readTypedWholeNumber(const QString& text) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  const std::optional<double> value = readTypedNumber(text);
  if (!value || std::floor(*value) != *value || std::abs(*value) > kExact) return std::nullopt;
  return static_cast<qint64>(*value);
}

}  // namespace qb::rules
