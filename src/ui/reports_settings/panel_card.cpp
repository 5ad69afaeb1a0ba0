/*
 * Paints a rounded, thinly bordered card in the theme's surface colour, and builds labels with a
 * fixed size, weight and colour for use on such cards.
 */
#include "ui/reports_settings/panel_card.h"

#include <QLabel>
#include <QPainter>

#include "ui/common/theme.h"

namespace qb {

// Cards side by side share the row's height.
PanelCard::PanelCard(QWidget* parent) : QFrame(parent) {}

void PanelCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0xE4, 0xE9, 0xF0), 1));
  painter.setBrush(Theme::colors().surface);
  // The half-pixel inset keeps the 1 px border on pixel centres and inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

QLabel* makeLabel(const QString& text, int pixelSize, int weight, QColor color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text means a user-supplied string containing markup is shown as it is written.
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(pixelSize, static_cast<QFont::Weight>(weight)));
  QPalette palette = label->palette();
  // The colour is set through the palette's WindowText role, which QLabel uses for its text.
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

}  // namespace qb
