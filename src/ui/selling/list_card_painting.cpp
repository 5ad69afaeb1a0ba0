/*
 * Provides shared painting for card lists. PaintedCardListView sets up a QListView for painted,
 * non-editable card rows and forwards mouse moves to the delegate. paintButton draws buttons in
 * three styles: a filled pill, an outlined pill, or an icon-only circle. paintedButtonWidth sizes
 * pills with the same padding constants paintButton uses, and buttonAt hit-tests the stored button
 * rects.
 */
#include "ui/selling/list_card_painting.h"

#include <QMouseEvent>

#include <QFontMetrics>
#include <QPainter>

#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

PaintedCardListView::PaintedCardListView(QAbstractItemDelegate* delegate, QWidget* parent)
    : QListView(parent) {
  setItemDelegate(delegate);
  // With uniform sizes the view measures one row and applies that height to all rows, so a
  // subclass that changes row height must trigger a relayout itself.
  setUniformItemSizes(true);
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFrameShape(QFrame::NoFrame);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setStyleSheet(
      QStringLiteral("QListView { background: transparent; }"
                     "QListView::item:selected { background: transparent; }"));
}

// The base handler runs first to keep normal view behaviour. Moves over empty space are not
// forwarded, so the delegate sees no move once the pointer leaves every row.
void PaintedCardListView::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  // Giving the option the row's visual rect lets the delegate hit-test against the same geometry
  // it painted.
  option.rect = visualRect(index);
  itemDelegate()->editorEvent(event, model(), option, index);
}

namespace {
constexpr int kIcon = 18;
constexpr int kPadX = 12;
constexpr int kIconGap = 6;
}  // namespace

int paintedButtonWidth(const QFontMetrics& metrics, const QString& text) {
  // For example, text 40 px wide needs 12 + 18 + 6 + 40 + 12 = 88 px.
  return kPadX + kIcon + kIconGap + metrics.horizontalAdvance(text) + kPadX;
}

void paintButton(QPainter& painter, const PaintedButton& button, bool hovered) {
  const ThemeColors& colors = Theme::colors();
  // The half-pixel inset puts the 1 px antialiased outline on pixel centres, inside the button
  // rect.
  const QRectF box = QRectF(button.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor ink = colors.primary;
  if (button.style == PaintedButton::Filled) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(hovered ? colors.primary.darker(110) : colors.primary);
    // A corner radius of half the height gives fully rounded pill ends.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    ink = colors.onPrimary;
  } else if (button.style == PaintedButton::Outlined) {
    painter.setPen(QPen(colors.outline, 1));
    QColor fill = colors.primary;
    fill.setAlphaF(hovered ? 0.08f : 0.0f);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  } else {
    painter.setPen(Qt::NoPen);
    QColor fill = colors.onSurfaceVariant;
    fill.setAlphaF(hovered ? 0.12f : 0.0f);
    painter.setBrush(fill);
    painter.drawEllipse(box);
    ink = colors.onSurfaceVariant;
  }
  if (button.text.isEmpty()) {
    const QPointF c = box.center();
    Icons::paint(painter, QRectF(c.x() - kIcon / 2.0, c.y() - kIcon / 2.0, kIcon, kIcon),
                 button.icon, ink);
  } else {
    const QFontMetrics metrics(painter.font());
    const int content = kIcon + kIconGap + metrics.horizontalAdvance(button.text);
    // Centres the icon and text in the rect, but never closer than kPadX to the left edge. With a
    // width of 100 and content of 60, the offset is 20. With content of 90, the offset is 12
    // rather than 5.
    const int left = button.rect.x() + std::max(kPadX, (button.rect.width() - content) / 2);
    const qreal top = box.center().y() - kIcon / 2.0;
    Icons::paint(painter, QRectF(left, top, kIcon, kIcon), button.icon, ink);
    painter.setPen(ink);
    const QRect textRect(left + kIcon + kIconGap, button.rect.y(),
                         button.rect.right() - (left + kIcon + kIconGap), button.rect.height());
    // Text is elided so a label longer than the space left after the icon still fits.
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(button.text, Qt::ElideRight, textRect.width()));
  }
  painter.restore();
}

// Buttons are tested in vector order, so the first match wins. The returned pointer points into
// the vector and stays valid only while the vector is unchanged.
const PaintedButton* buttonAt(const std::vector<PaintedButton>& buttons, const QPoint& point) {
  for (const PaintedButton& button : buttons) {
    if (button.rect.contains(point)) return &button;
  }
  return nullptr;
}

}  // namespace qb
