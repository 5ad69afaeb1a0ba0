/*
 * A QLineEdit for money. Input is filtered by a validator, the fixed prefix is painted by hand
 * into a left text margin, and the value is read with rules::readTypedNumber. The margin is sized
 * from the current font, so it is recomputed on font and style changes and typed text never
 * overlaps the prefix.
 */
#include "ui/common/amount_field.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>
#include <cmath>

#include "rules/typed_number.h"
#include "ui/common/theme.h"

namespace qb {
namespace {

// Keeps digits, "." and "," and blanks after the first digit, which is how people write
// amounts ("12,50", "1 250.00"); drops everything else and keeps the cursor where it was
// relative to the kept text, so pasting "GH₵ 12.50" leaves "12.50".
class DigitsAndSeparators : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int& pos) const override {
    QString kept;
    kept.reserve(input.size());
    int newPos = pos;
    for (int i = 0; i < input.size(); ++i) {
      const QChar c = input.at(i);
      // A blank counts only once something has been kept, so leading blanks are dropped; any kept
      // whitespace becomes a plain space.
      const bool mark = c == '.' || c == ',' || (c.isSpace() && !kept.isEmpty());
      if ((c >= '0' && c <= '9') || mark) {
        kept.append(c.isSpace() ? QChar(' ') : c);
      } else if (i < pos) {
        // Each dropped character before the cursor moves it left by one. Pasting "GH₵ 12.50" with
        // the cursor at 9 drops 4 characters, leaving "12.50" with the cursor at 5.
        --newPos;
      }
    }
    input = kept;
    pos = newPos;
    // Always Acceptable, since the text now holds only allowed characters; whether it reads as a
    // number is left to parseAmount.
    return Acceptable;
  }
};

}  // namespace

AmountField::AmountField(QWidget* parent) : QLineEdit(parent) {
  setObjectName(QStringLiteral("amountField"));
  setPlaceholderText(QStringLiteral("0.00"));
  setValidator(new DigitsAndSeparators(this));
  setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  updatePrefixSpace();
}

double AmountField::parseAmount(const QString& text) {
  // Anything readTypedNumber cannot read gives 0.0, the same as a typed zero.
  return rules::readTypedNumber(text).value_or(0.0);
}

double AmountField::value() const { return parseAmount(text()); }

void AmountField::updatePrefixSpace() {
  const int width = fontMetrics().horizontalAdvance(QString::fromUtf8(kPrefix));
  // The left margin equals the prefix's width in this font, which pushes the typed text past the
  // painted prefix.
  setTextMargins(width, 0, 0, 0);
}

void AmountField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    updatePrefixSpace();
  }
  QLineEdit::changeEvent(event);
}

void AmountField::paintEvent(QPaintEvent* event) {
  // The prefix is drawn after the base class, left-aligned in the contents rect, inside the room
  // the margin leaves.
  QLineEdit::paintEvent(event);
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  QPainter painter(this);
  // When disabled, the palette's disabled text colour greys the prefix along with the text.
  painter.setPen(isEnabled() ? Theme::colors().onSurfaceVariant
                             : palette().color(QPalette::Disabled, QPalette::Text));
  painter.drawText(contents, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(kPrefix));
}

}  // namespace qb
