/*
 * Draws a product's category picture in a rounded square tile over its tint at 8 % opacity, or the
 * product's icon when the picture cannot be loaded. The widget resolves and loads the picture only
 * when its product or root changes, while paintTile lets delegates draw the same tile from the
 * compiled-in assets. Both go through paintPicture, and QPixmapCache, keyed by path, shares the
 * loaded and the scaled pixmaps, so tiles of one category load and scale a picture once.
 */
#include "ui/common/product_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include "ui/common/icons.h"
#include "ui/common/resources.h"

namespace qb {

ProductIcon::ProductIcon(Product product, int size, QWidget* parent)
    : QWidget(parent), _product(std::move(product)), _size(size) {
  initUiResources();
  setObjectName(QStringLiteral("productIcon"));
  setFixedSize(size, size);
  _root = QStringLiteral(":/");
  loadPicture();
}

void ProductIcon::setProduct(Product product) {
  _product = std::move(product);
  loadPicture();
  update();
}

void ProductIcon::setAssetRoot(QString root) {
  _root = std::move(root);
  // Adds the separator the asset path needs: "/data" becomes "/data/", and the lookup becomes
  // "/data/assets/images/…".
  if (!_root.endsWith('/')) _root += '/';
  loadPicture();
  update();
}

QString ProductIcon::assetFor(const QString& category) {
  static const std::pair<const char*, const char*> kPictures[] = {
      {"Window Materials", "assets/images/window-materials.png"},
      {"Showcase Materials", "assets/images/showcase-materials.png"},
      {"Door Materials", "assets/images/door-materials.png"},
      {"Eco Materials", "assets/images/eco-materials.png"},
  };
  for (const auto& [name, asset] : kPictures) {
    // An exact, case-sensitive match on the category name; any other name, the empty one included,
    // falls through to the accessories picture.
    if (category == QLatin1String(name)) return QLatin1String(asset);
  }
  return QStringLiteral("assets/images/accessories.png");
}

QPixmap ProductIcon::picture(const QString& path) {
  QPixmap found;
  // Failed loads are not cached, so a missing file is tried again on every call.
  if (!QPixmapCache::find(path, &found)) {
    found.load(path);
    if (!found.isNull()) QPixmapCache::insert(path, found);
  }
  return found;
}

void ProductIcon::loadPicture() {
  setAccessibleName(_product.name);
  _asset = assetFor(_product.category);
  _picture = picture(_root + _asset);
}

void ProductIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintPicture(painter, QRectF(0, 0, _size, _size), _product, _picture, _root + _asset,
               devicePixelRatioF());
}

void ProductIcon::paintTile(QPainter& painter, const QRectF& tile, const Product& product,
                            qreal devicePixelRatio) {
  initUiResources();
  // Always the compiled-in root, whatever root a ProductIcon widget was given.
  const QString path = QStringLiteral(":/") + assetFor(product.category);
  paintPicture(painter, tile, product, picture(path), path, devicePixelRatio);
}

void ProductIcon::paintPicture(QPainter& painter, const QRectF& tile, const Product& product,
                               const QPixmap& picture, const QString& path, qreal ratio) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Only the width is read, so the tile is taken to be square; a 48 px tile gets an 11.52 px
  // corner radius.
  const qreal size = tile.width();
  const qreal radius = size * 0.24;
  QColor wash = product.tint;
  wash.setAlphaF(0.08f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(wash);
  painter.drawRoundedRect(tile, radius, radius);

  // The icon fills a centred box 48 % of the tile (23.04 px at offset 12.48 in a 48 px tile);
  // restore comes before the early return so the caller's painter is left as it was.
  if (picture.isNull()) {
    const qreal glyph = size * 0.48;
    const QRectF box(tile.x() + (size - glyph) / 2, tile.y() + (size - glyph) / 2, glyph, glyph);
    Icons::paint(painter, box, materialIconName(product.icon), product.tint);
    painter.restore();
    return;
  }

  const qreal inset = size * 0.04;
  const QRectF inner = tile.adjusted(inset, inset, -inset, -inset);
  // Scaling a 512 px picture on every paint is slow in long lists: keep the scaled copy.
  const QSize target = (inner.size() * ratio).toSize();
  // The key carries the device-pixel size: a 48 px tile at ratio 2 has a 44.16 px inner box, so
  // the target is 88 x 88 and the key is "<path>@88x88", one copy per size and density.
  const QString key = QStringLiteral("%1@%2x%3").arg(path).arg(target.width()).arg(target.height());
  QPixmap scaled;
  if (!QPixmapCache::find(key, &scaled)) {
    scaled = picture.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, scaled);
  }
  scaled.setDevicePixelRatio(ratio);
  // KeepAspectRatio can leave one side short of the target, so the picture is centred using its
  // own size in logical pixels.
  const QSizeF shown = QSizeF(scaled.size()) / ratio;
  const QPointF at(inner.center().x() - shown.width() / 2, inner.center().y() - shown.height() / 2);
  QPainterPath clip;
  clip.addRoundedRect(tile, radius, radius);
  // Clipping to the rounded tile keeps the picture's corners inside the wash.
  painter.setClipPath(clip);
  painter.drawPixmap(at, scaled);
  painter.restore();
}

}  // namespace qb
