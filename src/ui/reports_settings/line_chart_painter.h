#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

class QPainter;

namespace qb {

// The revenue trend: five grid lines, and a smooth line through the values (flat at every
// point, never overshooting) over a fill fading to transparent at the bottom.
class LineChartPainter {
 public:
  explicit LineChartPainter(std::vector<double> values, QColor color = QColor(0x19B47A));

  // Where the values sit in a W x H area: the first at the left edge, the last at the right,
  // the largest 9 px below the top and the smallest 9 px above the bottom. Nothing with
  // fewer than two values or when all are equal (then only the grid is drawn).
  static std::optional<std::vector<QPointF>> points(const std::vector<double>& values, QSizeF size);
  // The line through the points: cubic curves whose two control points sit at the middle x,
  // at the height of the previous and of the next point.
  static QPainterPath line(const std::vector<QPointF>& points);

  void paint(QPainter& painter, QSizeF size) const;

  const std::vector<double>& values() const { return _values; }

  static constexpr double kInset = 9;
  static constexpr double kLineWidth = 2.5;
  static constexpr int kFillAlpha = 0x44;
  static QColor gridColor() { return QColor(0xEE, 0xF1, 0xF5); }

 private:
  std::vector<double> _values;
  QColor _color;
};

}  // namespace qb
