/*
 * FormFieldPair reparents its two widgets and hands them to a PairLayout. That layout answers both
 * height-for-width and geometry through one arrange routine, so the height reported to the outer
 * layout is the one it applies. Whether to stack depends on the window's width as well as the
 * pair's own. For that reason a WindowWidthWatcher invalidates the layout on a window width
 * change, even when the pair's width stays the same.
 */
#include "ui/common/form_field_pair.h"

#include <QLayout>
#include <QPointer>

#include "ui/common/window_width.h"

namespace qb {

// Decides side by side or stacked from the width it is given, so the pair's height follows.
class PairLayout : public QLayout {
 public:
  // addWidget wraps each widget in an item and passes it to addItem, so items 0 and 1 are always
  // first and second.
  PairLayout(QWidget* parent, QWidget* first, QWidget* second) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    addWidget(first);
    addWidget(second);
  }
  ~PairLayout() override { qDeleteAll(_items); }

  void addItem(QLayoutItem* item) override { _items.append(item); }
  int count() const override { return int(_items.size()); }
  QLayoutItem* itemAt(int index) const override { return _items.value(index); }
  QLayoutItem* takeAt(int index) override {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
  }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  // Runs the same arrangement without applying it; only the rect's width matters.
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }

  QSize sizeHint() const override {
    if (_items.size() < 2) return {};
    const QSize a = _items[0]->sizeHint(), b = _items[1]->sizeHint();
    return {a.width() + FormFieldPair::kGap + b.width(), std::max(a.height(), b.height())};
  }
  // The width is the larger minimum, not the sum plus the gap, so an outer layout may squeeze the
  // pair down to a single field's width.
  QSize minimumSize() const override {
    if (_items.size() < 2) return {};
    const QSize a = _items[0]->minimumSize(), b = _items[1]->minimumSize();
    return {std::max(a.width(), b.width()), std::max(a.height(), b.height())};
  }

  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }

  // With no parent widget the pair never stacks.
  bool stackedAt(int width) const {
    QWidget* owner = parentWidget();
    return owner && FormFieldPair::stacksAt(owner->window()->width(), width);
  }

 private:
  // Returns the height the two items need at the rect's width.
  int arrange(const QRect& rect, bool apply) const {
    if (_items.size() < 2) return 0;
    QLayoutItem* first = _items[0];
    QLayoutItem* second = _items[1];
    auto heightOf = [](QLayoutItem* item, int width) {
      return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    };
    const int gap = FormFieldPair::kGap;
    // Stacked: each item gets the full width and the heights add up with the gap, for example 40 +
    // 12 + 56 = 108.
    if (stackedAt(rect.width())) {
      const int h1 = heightOf(first, rect.width());
      const int h2 = heightOf(second, rect.width());
      if (apply) {
        first->setGeometry(QRect(rect.x(), rect.y(), rect.width(), h1));
        second->setGeometry(QRect(rect.x(), rect.y() + h1 + gap, rect.width(), h2));
      }
      return h1 + gap + h2;
    }
    // The odd pixel goes to the second field: width 501 gives 244 and 245.
    const int w1 = (rect.width() - gap) / 2;
    const int w2 = rect.width() - gap - w1;
    // Both fields get the taller height, so they stay level.
    const int h = std::max(heightOf(first, w1), heightOf(second, w2));
    if (apply) {
      first->setGeometry(QRect(rect.x(), rect.y(), w1, h));
      second->setGeometry(QRect(rect.x() + w1 + gap, rect.y(), w2, h));
    }
    return h;
  }

  QList<QLayoutItem*> _items;
};

FormFieldPair::FormFieldPair(QWidget* first, QWidget* second, QWidget* parent)
    : QWidget(parent), _first(first), _second(second) {
  setObjectName(QStringLiteral("formFieldPair"));
  first->setParent(this);
  second->setParent(this);
  _layout = new PairLayout(this, first, second);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The rule also follows the window: a change across 600 px re-arranges the same width.
  new WindowWidthWatcher(this, [this](int) { _layout->invalidate(); });
}

bool FormFieldPair::stacked() const { return _layout->stackedAt(width()); }

// Both conditions must hold: for example, a 560 px window with a 500 px pair stays side by side.
bool FormFieldPair::stacksAt(int windowWidth, int pairWidth) {
  return windowWidth < 600 && pairWidth < 480;
}

}  // namespace qb
