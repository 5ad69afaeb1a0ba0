#pragma once

#include <QColor>
#include <QListView>
#include <QRect>
#include <QString>
#include <vector>

class QPainter;
class QFontMetrics;

namespace qb {

// A list whose delegate paints cards with buttons: one card a row, no item editing, a
// transparent background, and mouse moves handed to the delegate (item views pass it only
// presses and releases) so painted buttons get their hover look.
class PaintedCardListView : public QListView {
 public:
  PaintedCardListView(QAbstractItemDelegate* delegate, QWidget* parent);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
};

// Colours of the sales and estimates lists.
struct SalesLook {
  static QColor green() { return QColor(0x16, 0xA3, 0x4A); }
  static QColor paleGreen() { return QColor(0xF0, 0xFB, 0xF4); }
  static QColor amber() { return QColor(0xD9, 0x77, 0x06); }
  static QColor indigo() { return QColor(0x4F, 0x46, 0xE5); }
  static QColor blue() { return QColor(0x25, 0x63, 0xEB); }
  static QColor border() { return QColor(0xE3, 0xE8, 0xEF); }
  static QColor grey() { return QColor(0x6B, 0x72, 0x80); }
};

// A button drawn by a list delegate: the rows are painted, not widgets, so the delegate
// keeps where each button sits to hit-test clicks and show tooltips.
struct PaintedButton {
  enum Style { Icon, Outlined, Filled };
  QString key;  // what the button does, e.g. "return"
  QRect rect;
  QString icon;     // a Material icon name
  QString text;     // empty for icon buttons
  QString tooltip;  // the accessible description too
  Style style = Icon;
};

// Width an outlined or filled button needs for its icon and text.
int paintedButtonWidth(const QFontMetrics& metrics, const QString& text);
void paintButton(QPainter& painter, const PaintedButton& button, bool hovered);
// The button under `point`, or nullptr.
const PaintedButton* buttonAt(const std::vector<PaintedButton>& buttons, const QPoint& point);

}  // namespace qb
