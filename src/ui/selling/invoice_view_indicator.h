#pragma once

#include <QWidget>

class QVariantAnimation;

namespace qb {

// A small rounded tag saying whether a sale's invoice has been opened: a grey check and
// "Viewed" on pale grey, or a green dot and "New" on pale green. A change fades and scales
// the new tag in over 260 ms. The sales list paints the same tag with paintTag.
class InvoiceViewIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit InvoiceViewIndicator(bool viewed, QWidget* parent = nullptr);

  bool viewed() const { return _viewed; }
  void setViewed(bool viewed);

  static constexpr int kDurationMs = 260;
  static QSize tagSize(bool viewed);
  // Draws the tag with its left edge at `left`, centred on `centerY`; `progress` (0 to 1)
  // fades and scales it in.
  static void paintTag(QPainter& painter, int left, int centerY, bool viewed, qreal progress = 1);

  QSize sizeHint() const override { return tagSize(_viewed); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool _viewed;
  qreal _progress = 1;
  QVariantAnimation* _animation = nullptr;
};

}  // namespace qb
