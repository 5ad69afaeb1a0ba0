/*
 * Paints a fixed-size square image clipped to a rounded square, with a solid fill when the image
 * fails to load. The scaled copy is cached in _cover and rebuilt only when the device pixel ratio
 * changes.
 */
#include "ui/common/brand_mark.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/common/resources.h"

namespace qb {

BrandMark::BrandMark(int size, const QString& assetPath, QWidget* parent)
    : QWidget(parent), _size(size), _asset(assetPath) {
  setObjectName(QStringLiteral("brandMark"));
  setAccessibleName(QStringLiteral("Quillbase logo"));
  setFixedSize(size, size);
  _picture.load(assetResource(assetPath));
}

void BrandMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(0, 0, _size, _size);
  QPainterPath rounded;
  rounded.addRoundedRect(box, _size * 0.22, _size * 0.22);
  painter.setClipPath(rounded);
  if (_picture.isNull()) {
    // No picture loaded: the rounded square is filled with a solid colour instead.
    painter.fillPath(rounded, QColor(0x19, 0xB4, 0x7A));
    return;
  }
  // Cover: scale until both sides fill the square, then crop the middle.
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels so the image stays sharp; for example, size 48 at ratio 2 gives a 96×96
  // target.
  const QSize target(qRound(_size * ratio), qRound(_size * ratio));
  if (_cover.isNull() || _coverRatio != ratio) {
    _cover = _picture.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    _coverRatio = ratio;
  }
  const QPixmap& cover = _cover;
  // Centre crop: a 200×96 cover for a 96×96 target starts at x = (200 - 96) / 2 = 52.
  const QRect source((cover.width() - target.width()) / 2, (cover.height() - target.height()) / 2,
                     target.width(), target.height());
  painter.drawPixmap(box, cover, QRectF(source));
}

}  // namespace qb
