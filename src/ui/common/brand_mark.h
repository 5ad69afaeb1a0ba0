#pragma once

#include <QPixmap>
#include <QWidget>

namespace qb {

// The Quillbase logo: the picture square at `size`, cropped to cover, corners rounded by
// 22 % of the size.
class BrandMark : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kMark = "assets/branding/quillbase_mark.png";
  static constexpr const char* kSplashMark = "assets/branding/quillbase_splash_mark.png";

  BrandMark(int size, const QString& assetPath, QWidget* parent = nullptr);

  QString assetPath() const { return _asset; }
  QSize sizeHint() const override { return {_size, _size}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _size;
  QString _asset;
  QPixmap _picture;
  QPixmap _cover;  // the picture at the painted size
  qreal _coverRatio = 0;
};

}  // namespace qb
