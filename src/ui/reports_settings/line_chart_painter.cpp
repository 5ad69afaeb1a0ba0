/*
 * Maps a series of values to points in a W x H box, joins them with a smooth curve and paints that
 * over a horizontal grid with a fading fill beneath. paint() calls points() and then line() on the
 * result; both are static, so they can be used without a painter. Nothing is cached: every paint
 * recomputes the points from the stored values and the size it is given.
 */
#include "ui/reports_settings/line_chart_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace qb {

LineChartPainter::LineChartPainter(std::vector<double> values, QColor color)
    : _values(std::move(values)), _color(color) {}

std::optional<std::vector<QPointF>> LineChartPainter::points(const std::vector<double>& values,
                                                             QSizeF size) {
  if (values.size() < 2) return std::nullopt;
  // The size check above guarantees a non-empty range here, so both iterators can be dereferenced.
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double min = *low;
  const double max = *high;
  // Equal values would make max - min zero and divide by zero in the y formula below.
  if (max == min) return std::nullopt;
  const double w = size.width();
  const double h = size.height();
  // The last index is the divisor, so the points span the full width: with 5 values and w = 400
  // the x values are 0, 100, 200, 300 and 400.
  const auto last = static_cast<double>(values.size() - 1);
  std::vector<QPointF> result;
  result.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = static_cast<double>(i) * w / last;
    // With h = 100, min = 10 and max = 30, the value 30 gives y = 100 - 1 * 82 - 9 = 9, and the
    // value 10 gives 100 - 0 - 9 = 91.
    const double y = h - (values[i] - min) / (max - min) * (h - 2 * kInset) - kInset;
    result.emplace_back(x, y);
  }
  return result;
}

QPainterPath LineChartPainter::line(const std::vector<QPointF>& points) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF& from = points[i - 1];
    const QPointF& to = points[i];
    const double middle = (from.x() + to.x()) / 2;
    // Each control point keeps the height of its own end, so the tangent is horizontal at every
    // point and a segment never leaves the y range of its two ends.
    path.cubicTo(QPointF(middle, from.y()), QPointF(middle, to.y()), to);
  }
  return path;
}

void LineChartPainter::paint(QPainter& painter, QSizeF size) const {
  const double w = size.width();
  const double h = size.height();
  // save() and restore() leave the caller's pen, brush and render hints as they were.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  QPen grid(gridColor());
  grid.setWidthF(1);
  painter.setPen(grid);
  // Steps 0 to 4 draw five lines at 0, h/4, h/2, 3h/4 and h.
  for (int step = 0; step <= 4; ++step) {
    const double y = h * step / 4;
    painter.drawLine(QPointF(0, y), QPointF(w, y));
  }

  const auto placed = points(_values, size);
  if (placed) {
    const QPainterPath curve = line(*placed);
    QPainterPath area = curve;
    // The fill closes along the bottom edge; this relies on points() placing the first point at x
    // = 0 and the last at x = w.
    area.lineTo(w, h);
    area.lineTo(0, h);
    area.closeSubpath();
    // The gradient runs over the whole height, from kFillAlpha at the top to fully transparent at
    // the bottom.
    QLinearGradient fade(QPointF(0, 0), QPointF(0, h));
    QColor top = _color;
    top.setAlpha(kFillAlpha);
    QColor bottom = _color;
    bottom.setAlpha(0);
    fade.setColorAt(0, top);
    fade.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.fillPath(area, fade);

    QPen pen(_color);
    pen.setWidthF(kLineWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);
  }
  painter.restore();
}

}  // namespace qb
