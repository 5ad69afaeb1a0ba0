/*
 * Draws a label centred in a pill with rounded ends. The widget and the list delegates share the
 * static paint and sizeFor, so both get the same shape and size. The widget's fixed size policy
 * holds it to its size hint, which follows the text.
 */
#include "ui/common/status_pill.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/common/theme.h"

namespace qb {
namespace {
constexpr int kPadX = 8;
constexpr int kPadY = 3;
}  // namespace

StatusPill::StatusPill(QString text, QColor color, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _color(color) {
  setObjectName(QStringLiteral("statusPill"));
  setFont(pillFont());
  setAccessibleName(_text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setText(QString text) {
  _text = std::move(text);
  setAccessibleName(_text);
  // The size hint depends on the text, so the layout is asked to measure again; setColor changes
  // no size and needs no such call.
  updateGeometry();
  update();
}

void StatusPill::setColor(QColor color) {
  _color = color;
  update();
}

QFont StatusPill::pillFont() { return Theme::font(9, QFont::ExtraBold); }

QSize StatusPill::sizeFor(const QString& text) {
  const QFontMetrics metrics(pillFont());
  // The text's advance plus 8 px on each side, and the font height plus 3 px above and below: a
  // label 40 px wide gives a pill 56 px wide.
  return {metrics.horizontalAdvance(text) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

QSize StatusPill::sizeHint() const { return sizeFor(_text); }

void StatusPill::paint(QPainter& painter, const QRect& box, const QString& text,
                       const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = color;
  fill.setAlphaF(0.09f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  const QRectF shape = QRectF(box);
  // A radius of half the height makes both ends full semicircles.
  painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
  painter.setPen(color);
  painter.setFont(pillFont());
  // Plain text: drawText never interprets markup.
  painter.drawText(box, Qt::AlignCenter, text);
  painter.restore();
}

void StatusPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, rect(), _text, _color);
}

}  // namespace qb
