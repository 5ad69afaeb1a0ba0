/*
 * Draws a fixed prefix and suffix inside a line edit. updateMargins reserves their widths as text
 * margins so typed text never overlaps them. paintEvent draws them at the two ends of the contents
 * rect, over the base painting.
 */
#include "ui/inventory/affix_field.h"

#include <QEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

#include "ui/common/theme.h"

namespace qb {

AffixField::AffixField(QString prefix, QString suffix, QWidget* parent)
    : QLineEdit(parent), _prefix(std::move(prefix)), _suffix(std::move(suffix)) {
  updateMargins();
}

// Each call installs a new validator owned by the field and sets a matching input-method hint for
// on-screen keyboards.
void AffixField::acceptOnlyDigits(bool decimal) {
  const QString pattern = decimal ? QStringLiteral("[0-9.]*") : QStringLiteral("[0-9]*");
  setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
  setInputMethodHints(decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
}

void AffixField::updateMargins() {
  const QFontMetrics metrics = fontMetrics();
  const int before = _prefix.isEmpty() ? 0 : metrics.horizontalAdvance(_prefix);
  // The suffix gets 8 extra pixels so typed text stops short of it; the prefix gets only its own
  // width.
  const int after = _suffix.isEmpty() ? 0 : metrics.horizontalAdvance(_suffix) + 8;
  setTextMargins(before, 0, after, 0);
}

void AffixField::changeEvent(QEvent* event) {
  // The margins depend on font metrics, so they are recomputed whenever the font or style changes.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    updateMargins();
  }
  QLineEdit::changeEvent(event);
}

void AffixField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QStyleOptionFrame option;
  initStyleOption(&option);
  // The text margins reserved the affixes' places inside this rect.
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  QPainter painter(this);
  painter.setPen(isEnabled() ? Theme::colors().onSurfaceVariant
                             : palette().color(QPalette::Disabled, QPalette::Text));
  if (!_prefix.isEmpty()) painter.drawText(contents, Qt::AlignLeft | Qt::AlignVCenter, _prefix);
  if (!_suffix.isEmpty()) painter.drawText(contents, Qt::AlignRight | Qt::AlignVCenter, _suffix);
}

}  // namespace qb
