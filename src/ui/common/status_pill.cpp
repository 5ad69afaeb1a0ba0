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
  setFont(Theme::font(9, QFont::ExtraBold));
  setAccessibleName(_text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setText(QString text) {
  _text = std::move(text);
  setAccessibleName(_text);
  updateGeometry();
  update();
}

void StatusPill::setColor(QColor color) {
  _color = color;
  update();
}

QSize StatusPill::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(_text) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

void StatusPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = _color;
  fill.setAlphaF(0.09f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  const QRectF box = QRectF(rect());
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  painter.setPen(_color);
  // Plain text: drawText never interprets markup.
  painter.drawText(rect(), Qt::AlignCenter, _text);
}

}  // namespace qb
