#pragma once

#include <QPixmap>
#include <QWidget>

class QPainter;

#include "models/product.h"

namespace qb {

// A square tile with the product's category picture on a faint wash of its tint; the
// category icon stands in when the picture cannot be loaded.
class ProductIcon : public QWidget {
  Q_OBJECT

 public:
  ProductIcon(Product product, int size, QWidget* parent = nullptr);

  const Product& product() const { return _product; }
  void setProduct(Product product);
  int tileSize() const { return _size; }

  // Where asset paths are looked up: the compiled-in assets (":/") unless changed.
  void setAssetRoot(QString root);

  // The asset path shown, or empty when the icon is drawn instead.
  QString shownPicture() const { return _picture.isNull() ? QString() : _asset; }

  // "assets/images/…" for a category; every unknown category gets the accessories picture.
  static QString assetFor(const QString& category);

  QSize sizeHint() const override { return {_size, _size}; }

  // The same tile for lists that paint their rows in a delegate: the compiled-in picture of
  // the product's category in the square `tile`.
  static void paintTile(QPainter& painter, const QRectF& tile, const Product& product,
                        qreal devicePixelRatio);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void loadPicture();
  static QPixmap picture(const QString& path);
  static void paintPicture(QPainter& painter, const QRectF& tile, const Product& product,
                           const QPixmap& picture, const QString& path, qreal ratio);

  Product _product;
  int _size;
  QString _root;
  QString _asset;
  QPixmap _picture;
};

}  // namespace qb
