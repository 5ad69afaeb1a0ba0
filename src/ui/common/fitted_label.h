#pragma once

#include <QLabel>

namespace qb {

// One line of text, such as an amount, that must be shown whole: when its width is too small
// the text is drawn in a smaller font (down to `minimumPixelSize`) instead of pushing its
// layout wider or being cut. Plain text only.
class FittedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit FittedLabel(const QString& text = {}, QWidget* parent = nullptr);

  // The font the text is drawn in at the current width.
  QFont fittedFont() const;

  QSize minimumSizeHint() const override;

  static constexpr int minimumPixelSize = 12;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qb
