/*
 * Places its items in wrapped rows. arrange first splits the non-empty items into lines greedily
 * by their size hints, then places each line either from the left edge or flush with the right
 * edge, centring every item vertically in its line. heightForWidth runs the same pass without
 * moving anything, so a parent can ask how tall a given width makes the layout; setGeometry runs
 * it for real. The layout owns its items and deletes them when it is destroyed.
 */
#include "ui/inventory/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace qb {

FlowLayout::FlowLayout(int horizontalGap, int verticalGap, QWidget* parent)
    : QLayout(parent), _hGap(horizontalGap), _vGap(verticalGap) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::setAlignRight(bool right) {
  if (_right == right) return;
  _right = right;
  // Forces a new layout pass so the lines move to the other edge; setting the same value again
  // does nothing.
  invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= _items.size()) return nullptr;
  return _items.takeAt(index);
}

// Only the width matters here: it decides where lines break, and the zero height of the rectangle
// is never read.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  // The minimum is the largest single item, because any item can end up alone on its own line.
  for (QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
  return size;
}

QSize FlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    // The preferred size puts every non-empty item on one line, with a gap between neighbours but
    // none at the ends.
    if (width > 0) width += _hGap;
    width += item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  return {width, height};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  // Lines first, then each line placed (right-aligned when asked).
  QList<QList<QLayoutItem*>> lines(1);
  int lineWidth = 0;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const int w = item->sizeHint().width();
    // A line breaks only once it already holds an item, so an item wider than the rectangle still
    // gets a line to itself. For example, with width 100 and gap 8, items of 60 and 40 need
    // 60+8+40=108, so the 40 starts a second line.
    if (!lines.last().isEmpty() && lineWidth + _hGap + w > rect.width()) {
      lines.append(QList<QLayoutItem*>());
      lineWidth = 0;
    }
    lineWidth += (lines.last().isEmpty() ? 0 : _hGap) + w;
    lines.last().append(item);
  }
  int y = rect.y();
  bool first = true;
  for (const auto& line : lines) {
    // The first line stays empty when there are no non-empty items; it is skipped and the height
    // returned is 0.
    if (line.isEmpty()) continue;
    if (!first) y += _vGap;
    first = false;
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : line) {
      width += (width ? _hGap : 0) + item->sizeHint().width();
      height = std::max(height, item->sizeHint().height());
    }
    int x = _right ? rect.right() + 1 - width : rect.x();
    for (QLayoutItem* item : line) {
      const QSize hint = item->sizeHint();
      if (apply) item->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2), hint));
      x += hint.width() + _hGap;
    }
    y += height;
  }
  // The height spans every line plus the vertical gaps between them.
  return y - rect.y();
}

}  // namespace qb
