#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace qb {

// A small turning arc while shown: something runs and its length is not known.
class Spinner : public QWidget {
 public:
  // `color`: the arc's colour; invalid means the theme's primary colour.
  explicit Spinner(QWidget* parent = nullptr, int size = 20, QColor color = {});

  bool turning() const { return _turn.state() == QAbstractAnimation::Running; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation _turn;
  QColor _color;
};

}  // namespace qb
