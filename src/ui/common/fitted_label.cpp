#include "ui/common/fitted_label.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qb {

FittedLabel::FittedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

QFont FittedLabel::fittedFont() const {
  QFont font = this->font();
  const int available = contentsRect().width();
  const int needed = QFontMetrics(font).horizontalAdvance(text());
  if (needed <= available || available <= 0) return font;
  // Pixel sizes keep the scale exact; a font given in points is converted first.
  const double pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  int size = static_cast<int>(std::floor(pixels * available / needed));
  size = std::max(size, minimumPixelSize);
  font.setPixelSize(size);
  // Rounding of the glyph advances can leave it a pixel too wide: step down until it fits.
  while (size > minimumPixelSize && QFontMetrics(font).horizontalAdvance(text()) > available) {
    font.setPixelSize(--size);
  }
  return font;
}

// Only the height is a hard minimum; the width gives way and the font shrinks instead.
QSize FittedLabel::minimumSizeHint() const {
  const QSize natural = QLabel::minimumSizeHint();
  QFont smallest = font();
  smallest.setPixelSize(minimumPixelSize);
  const int width = QFontMetrics(smallest).horizontalAdvance(text()) + contentsMargins().left() +
                    contentsMargins().right();
  return {std::min(natural.width(), width), natural.height()};
}

void FittedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(fittedFont());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
}

}  // namespace qb
