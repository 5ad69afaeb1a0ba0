#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace qb {

// One product's labels: its SKU as a Code 128 barcode with the SKU written under it, the name
// and the selling price.
struct LabelItem {
  QString sku;
  QString name;
  std::int64_t price = 0;  // minor units
  int quantity = 1;        // how many labels
};

// Where labels sit: a sheet of rows × columns on A4 with its margins (every label the same
// size, edge to edge), or a roll of single labels, one label per page.
struct LabelLayout {
  bool roll = false;
  QSizeF pageMm{210, 297};
  int rows = 1;
  int columns = 1;
  QMarginsF marginsMm;

  // 3 × 8 labels of 70 × 36 mm; 4 × 10 of 48.5 × 25.4 mm; rolls of 50 × 25 and 40 × 30 mm.
  static LabelLayout sheet3x8();
  static LabelLayout sheet4x10();
  static LabelLayout sheet(int rows, int columns, QMarginsF marginsMm);
  static LabelLayout roll50x25();
  static LabelLayout roll40x30();

  QSizeF labelMm() const;
  int perPage() const { return rows * columns; }
};

// The bars of `sku` as Code 128, in modules: each bar's left edge and width, and the whole
// symbol's width. Throws std::runtime_error ("This SKU cannot be printed as a barcode.") for
// an empty SKU or one Code 128 cannot carry.
struct BarcodeBars {
  std::vector<std::pair<double, double>> bars;
  double modules = 0;
};
BarcodeBars code128(const QString& sku);

// Draws one label into `box` (device units) with `painter`.
void paintLabel(QPainter& painter, const QRectF& box, const LabelItem& item);

// Lays every label out on `device`'s pages (each item `quantity` times, in order) and returns
// the number of pages. Throws like code128 for a SKU that cannot be printed, before drawing.
int paintLabels(QPagedPaintDevice& device, const LabelLayout& layout,
                const std::vector<LabelItem>& items);

}  // namespace qb
