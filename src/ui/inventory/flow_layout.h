#pragma once

#include <QLayout>
#include <QList>

namespace qb {

// Lays its widgets out left to right and wraps them onto further lines when they do not
// fit; with `alignRight` every line is pushed to the right edge.
class FlowLayout : public QLayout {
 public:
  FlowLayout(int horizontalGap, int verticalGap, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void setAlignRight(bool right);

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(_items.size()); }
  QLayoutItem* itemAt(int index) const override { return _items.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> _items;
  int _hGap;
  int _vGap;
  bool _right = false;
};

}  // namespace qb
