/*
 * Paints a fixed-height dashboard card by hand, in one pass and without child widgets: a bordered
 * rounded surface, a tinted icon square, a faint menu glyph and three text lines stacked below the
 * icon. The texts are held in fields. setFigures replaces the value and subtitle, refreshes the
 * accessible name and schedules a repaint, but only when something changed. Positions come from
 * the font metrics on each paint, so a theme font change is picked up on the next repaint.
 */
#include "ui/reports_settings/metric_card.h"

#include <QPainter>

#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

namespace {
constexpr int kPad = 16;
constexpr int kIconBox = 36;
const QColor kGreen(0x16, 0xA3, 0x4A);
const QColor kOrange(0xEA, 0x58, 0x0C);
}  // namespace

MetricCard::MetricCard(QString title, QString value, QString subtitle, QString iconName,
                       QColor color, bool warning, QWidget* parent)
    : QFrame(parent),
      _title(std::move(title)),
      _value(std::move(value)),
      _subtitle(std::move(subtitle)),
      _icon(std::move(iconName)),
      _color(color),
      _warning(warning) {
  // The fixed height and the Fixed vertical policy keep every card in a row at kHeight, whatever
  // its text.
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Screen readers get "title: value" as the name and the subtitle as the description from the
  // start.
  updateAccessibleName();
}

void MetricCard::setFigures(QString value, QString subtitle) {
  // Identical figures return early, so a store notification that changes nothing causes no
  // repaint.
  if (value == _value && subtitle == _subtitle) return;
  _value = std::move(value);
  _subtitle = std::move(subtitle);
  updateAccessibleName();
  update();
}

void MetricCard::updateAccessibleName() {
  setAccessibleName(_title + QStringLiteral(": ") + _value);
  setAccessibleDescription(_subtitle);
}

void MetricCard::paintEvent(QPaintEvent*) {
  const ThemeColors& colors = Theme::colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px border on pixel centres, so it is drawn sharp and is not
  // clipped at the widget edge.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(QColor(0xE3, 0xE8, 0xEF), 1));
  painter.setBrush(colors.surface);
  painter.drawRoundedRect(card, 16, 16);

  // Icon square tinted with the colour at 10 %.
  const QRectF iconBox(kPad, kPad, kIconBox, kIconBox);
  QColor tint = _color;
  tint.setAlphaF(0.10f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tint);
  painter.drawRoundedRect(iconBox, 10, 10);
  // The 8 px inset inside the 36 px square leaves a 20 px glyph.
  Icons::paint(painter, iconBox.adjusted(8, 8, -8, -8), _icon, _color);

  // Decoration only.
  QColor faint = colors.onSurfaceVariant;
  faint.setAlphaF(0.35f);
  // A 20 px glyph whose right edge sits kPad from the card's right edge, level with the icon
  // square.
  Icons::paint(painter, QRectF(width() - kPad - 20, kPad, 20, 20), QStringLiteral("more_horiz"),
               faint);

  const int textWidth = width() - 2 * kPad;
  // Text starts below the icon square: 16 + 36 + 10 = 62 px from the top.
  int y = kPad + kIconBox + 10;
  painter.setFont(Theme::font(12));
  painter.setPen(colors.onSurfaceVariant);
  QFontMetrics small(painter.font());
  painter.drawText(QRect(kPad, y, textWidth, small.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   small.elidedText(_title, Qt::ElideRight, textWidth));
  y += small.height() + 2;

  painter.setFont(Theme::font(22, QFont::ExtraBold));
  painter.setPen(colors.onSurface);
  QFontMetrics large(painter.font());
  painter.drawText(QRect(kPad, y, textWidth, large.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   large.elidedText(_value, Qt::ElideRight, textWidth));
  y += large.height() + 4;

  const QColor trend = _warning ? kOrange : kGreen;
  painter.setFont(Theme::font(12, QFont::DemiBold));
  // The 14 px trend icon is centred vertically in a line as tall as the title line.
  Icons::paint(painter, QRectF(kPad, y + (small.height() - 14) / 2.0, 14, 14),
               _warning ? QStringLiteral("error_outline") : QStringLiteral("trending_up"), trend);
  painter.setPen(trend);
  // The subtitle is shifted 18 px to the right, 14 px for the icon and a 4 px gap, and is elided
  // to the width that remains.
  painter.drawText(QRect(kPad + 18, y, textWidth - 18, small.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   small.elidedText(_subtitle, Qt::ElideRight, textWidth - 18));
}

}  // namespace qb
