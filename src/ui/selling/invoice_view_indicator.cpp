/*
 * Draws a small "New"/"Viewed" tag. The sizing and painting helpers are static so a list delegate
 * can paint the identical tag without creating a widget. The widget only stores the state and an
 * animation progress. setViewed animates a change, and paintEvent hands the current progress to
 * paintTag.
 */
#include "ui/selling/invoice_view_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

#include "ui/common/icons.h"
#include "ui/common/theme.h"
#include "ui/selling/list_card_painting.h"

namespace qb {

namespace {
// Horizontal padding, square mark size and tag height, all in pixels.
constexpr int kPadX = 6;
constexpr int kMark = 10;
constexpr int kHeight = 18;

QString label(bool viewed) { return viewed ? QStringLiteral("Viewed") : QStringLiteral("New"); }
QFont tagFont() { return Theme::font(10, QFont::Bold); }
}  // namespace

InvoiceViewIndicator::InvoiceViewIndicator(bool viewed, QWidget* parent)
    : QWidget(parent), _viewed(viewed) {
  setObjectName(QStringLiteral("invoiceViewIndicator"));
  setAccessibleName(label(viewed));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Returns early when the state is unchanged, so repeated calls do not replay the animation.
// updateGeometry is needed because the tag's width depends on its label.
void InvoiceViewIndicator::setViewed(bool viewed) {
  if (viewed == _viewed) return;
  _viewed = viewed;
  setAccessibleName(label(viewed));
  updateGeometry();
  // The animation is created on the first change and reused afterwards.
  if (!_animation) {
    _animation = new QVariantAnimation(this);
    _animation->setDuration(kDurationMs);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      _progress = value.toReal();
      update();
    });
  }
  // Stopping and resetting progress to 0 restarts the fade from the beginning even when a previous
  // change is still mid-animation.
  _animation->stop();
  _progress = 0;
  _animation->start();
}

// Width is 6 + 10 + 4 + the label's advance + 6, which is 26 px plus the text width. The height is
// fixed at 18.
QSize InvoiceViewIndicator::tagSize(bool viewed) {
  const QFontMetrics metrics(tagFont());
  return {kPadX + kMark + 4 + metrics.horizontalAdvance(label(viewed)) + kPadX, kHeight};
}

void InvoiceViewIndicator::paintTag(QPainter& painter, int left, int centerY, bool viewed,
                                    qreal progress) {
  const QSize size = tagSize(viewed);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Multiplies by the painter's existing opacity so the fade composes with any opacity already set
  // by the caller.
  painter.setOpacity(painter.opacity() * progress);
  const QPointF center(left + size.width() / 2.0, centerY);
  // Scale runs from 0.8 at progress 0 to 1.0 at progress 1 (0.9 at 0.5). The translate, scale,
  // translate sequence makes it grow around the tag's centre rather than its top-left corner.
  const qreal scale = 0.8 + 0.2 * progress;
  painter.translate(center);
  painter.scale(scale, scale);
  painter.translate(-center);
  const QRectF box(left, centerY - size.height() / 2.0, size.width(), size.height());
  const QColor ink = viewed ? SalesLook::grey() : SalesLook::green();
  painter.setPen(Qt::NoPen);
  painter.setBrush(viewed ? QColor(0xF1, 0xF3, 0xF5) : QColor(0xDC, 0xF5, 0xE6));
  painter.drawRoundedRect(box, 6, 6);
  const QRectF mark(box.x() + kPadX, centerY - kMark / 2.0, kMark, kMark);
  if (viewed) {
    Icons::paint(painter, mark, QStringLiteral("check"), ink);
  } else {
    painter.setBrush(ink);
    // The "New" dot is inset 2 px on each side, so it is 6 px across inside the 10 px mark area.
    painter.drawEllipse(mark.adjusted(2, 2, -2, -2));
  }
  painter.setFont(tagFont());
  painter.setPen(ink);
  // Text starts 4 px right of the mark and runs to the box's right edge, left-aligned and
  // vertically centred.
  painter.drawText(QRectF(mark.right() + 4, box.y(), box.right() - mark.right() - 4, box.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, label(viewed));
  painter.restore();
}

void InvoiceViewIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintTag(painter, 0, height() / 2, _viewed, _progress);
}

}  // namespace qb
