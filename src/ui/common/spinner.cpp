/*
 * Turns a 270° arc by repainting on every step of a looping 0–360 animation. showEvent starts the
 * animation and hideEvent stops it, so it runs only while the widget is shown.
 */
#include "ui/common/spinner.h"

#include <QPainter>

#include "ui/common/theme.h"

namespace qb {

Spinner::Spinner(QWidget* parent, int size, QColor color) : QWidget(parent), _color(color) {
  setObjectName(QStringLiteral("spinner"));
  setAccessibleName(QStringLiteral("Working"));
  setFixedSize(size, size);
  _turn.setStartValue(0);
  _turn.setEndValue(360);
  _turn.setDuration(1000);
  // A loop count of -1 repeats until stop() is called, at one turn per second.
  _turn.setLoopCount(-1);
  connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _turn.start();
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _turn.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = _color.isValid() ? _color : Theme::colors().primary;
  // The stroke is an eighth of the width but at least 2 px (2.5 px for the default 20 px); the
  // arc's rect is inset by it so the round caps stay inside the widget.
  const qreal pen = std::max(2.0, width() / 8.0);
  painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
  const qreal inset = pen;
  painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                  -_turn.currentValue().toInt() * 16, 270 * 16);
}

}  // namespace qb
