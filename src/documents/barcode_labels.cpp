/*
 * Turns SKUs into Code 128 bar patterns and paints labels with name, bars, SKU and price onto
 * paged devices, either sheets of rows and columns or one label per roll page. code128 encodes
 * with zint and rescales the bars to whole modules; paintLabel lays one label out inside its box;
 * paintLabels checks every SKU first, then places copies slot by slot, row by row, starting a new
 * page when one fills.
 */
#include "documents/barcode_labels.h"

#include <zint.h>

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <memory>
#include <stdexcept>

#include "models/display_text.h"
#include "models/formatting.h"

namespace qb {

LabelLayout LabelLayout::sheet3x8() { return sheet(8, 3, QMarginsF(0, 4.5, 0, 4.5)); }

LabelLayout LabelLayout::sheet4x10() { return sheet(10, 4, QMarginsF(8, 21.5, 8, 21.5)); }

// Rows are clamped to 1..40 and columns to 1..10, so labelMm never divides by zero.
LabelLayout LabelLayout::sheet(int rows, int columns, QMarginsF marginsMm) {
  LabelLayout layout;
  layout.rows = std::clamp(rows, 1, 40);
  layout.columns = std::clamp(columns, 1, 10);
  layout.marginsMm = marginsMm;
  return layout;
}

LabelLayout LabelLayout::roll50x25() {
  LabelLayout layout;
  layout.roll = true;
  layout.pageMm = QSizeF(50, 25);
  return layout;
}

LabelLayout LabelLayout::roll40x30() {
  LabelLayout layout;
  layout.roll = true;
  layout.pageMm = QSizeF(40, 30);
  return layout;
}

// Each label is the page minus its margins, split evenly; for example a 210 mm page with 8 mm side
// margins and 4 columns gives labels 48.5 mm wide.
QSizeF LabelLayout::labelMm() const {
  return QSizeF((pageMm.width() - marginsMm.left() - marginsMm.right()) / columns,
                (pageMm.height() - marginsMm.top() - marginsMm.bottom()) / rows);
}

BarcodeBars code128(const QString& sku) {
  const QByteArray data = sku.trimmed().toUtf8();
  const auto refuse = [] { throw std::runtime_error("This SKU cannot be printed as a barcode."); };
  // Code 128 carries ASCII; a SKU a scanner types back must be plain.
  for (const char byte : data) {
    // Bytes of 0x80 and above fail this check whether char is signed (negative) or unsigned (over
    // 0x7E), so any non-ASCII SKU is refused.
    if (byte < 0x20 || byte > 0x7E) refuse();
  }
  if (data.isEmpty() || data.size() > 80) refuse();
  const std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(),
                                                                    ZBarcode_Delete);
  if (!symbol) refuse();
  symbol->symbology = BARCODE_CODE128;
  symbol->show_hrt = 0;
  // DATA_MODE passes the bytes to zint as they are.
  symbol->input_mode = DATA_MODE;
  // zint codes below ZINT_ERROR are warnings and pass; the vector render supplies the bar
  // rectangles read below.
  if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                      static_cast<int>(data.size())) >= ZINT_ERROR ||
      ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector) {
    refuse();
  }
  BarcodeBars out;
  double left = 0;
  double right = 0;
  double unit = 0;
  // left tracks the smallest x, right the furthest bar end, unit the narrowest bar width.
  for (const zint_vector_rect* rect = symbol->vector->rectangles; rect; rect = rect->next) {
    const double x = rect->x;
    const double width = rect->width;
    if (out.bars.empty() || x < left) left = x;
    right = std::max(right, x + width);
    if (unit == 0 || width < unit) unit = width;
    out.bars.emplace_back(x, width);
  }
  if (out.bars.empty() || unit <= 0) refuse();
  // Every Code 128 symbol has a bar one module wide: that is the unit.
  for (auto& [x, width] : out.bars) {
    // Bars at x=10 and x=14 with widths 2 and 4 become 0 wide 1 and 2 wide 2, in modules.
    x = (x - left) / unit;
    width /= unit;
  }
  out.modules = (right - left) / unit;
  return out;
}

void paintLabel(QPainter& painter, const QRectF& box, const LabelItem& item) {
  const BarcodeBars bars = code128(item.sku);
  painter.save();
  painter.setClipRect(box);
  // Padding is 6% of the shorter side, so it scales with small roll labels.
  const double pad = std::min(box.width(), box.height()) * 0.06;
  const QRectF inner = box.adjusted(pad, pad, -pad, -pad);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // Text heights are 13% and 16% of the inner box, never below one pixel.
  font.setPixelSize(std::max(1, static_cast<int>(inner.height() * 0.13)));
  QFont bold = font;
  bold.setBold(true);
  bold.setPixelSize(std::max(1, static_cast<int>(inner.height() * 0.16)));
  const QFontMetricsF nameMetrics(font, painter.device());
  const QFontMetricsF priceMetrics(bold, painter.device());

  // Name on top (elided to one row), price at the bottom, the bars and the SKU between.
  painter.setPen(Qt::black);
  painter.setFont(font);
  const QRectF nameRow(inner.left(), inner.top(), inner.width(), nameMetrics.height());
  painter.drawText(nameRow, Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(plainName(item.name), Qt::ElideRight, inner.width()));
  painter.setFont(bold);
  const QRectF priceRow(inner.left(), inner.bottom() - priceMetrics.height(), inner.width(),
                        priceMetrics.height());
  painter.drawText(priceRow, Qt::AlignRight | Qt::AlignVCenter,
                   money(static_cast<double>(item.price) / 100));
  painter.setFont(font);
  // The SKU row sits directly above the price row.
  const QRectF skuRow(inner.left(), priceRow.top() - nameMetrics.height(), inner.width(),
                      nameMetrics.height());
  painter.drawText(skuRow, Qt::AlignHCenter | Qt::AlignVCenter, item.sku.trimmed());

  // The bars in whole device pixels per module where the label is wide enough, with a quiet
  // zone of ten modules each side, so a scanner reads them off paper.
  const double available = inner.width();
  const double totalModules = bars.modules + 20;
  double module = available / totalModules;
  // Below two device units a module keeps its fraction, as rounding down could shrink it to one
  // unit or nothing; for example 300 units over 58 modules plus 20 quiet gives 3.85, floored to 3,
  // so the bars span 174 and start 63 units in.
  if (module >= 2) module = std::floor(module);
  const double width = bars.modules * module;
  const double left = inner.left() + (available - width) / 2;
  // The bars fill the height between the name row and the SKU row.
  const double top = nameRow.bottom() + pad / 2;
  const double height = skuRow.top() - top;
  for (const auto& [x, barWidth] : bars.bars) {
    painter.fillRect(QRectF(left + x * module, top, barWidth * module, height), Qt::black);
  }
  painter.restore();
}

int paintLabels(QPagedPaintDevice& device, const LabelLayout& layout,
                const std::vector<LabelItem>& items) {
  int total = 0;
  for (const LabelItem& item : items) {
    // Any bad SKU throws here, before the page size is set or the painter begins.
    code128(item.sku);  // refuses before any page is drawn
    // Negative quantities count as zero copies.
    total += std::max(0, item.quantity);
  }
  // Nothing to print returns 0 pages and leaves the device untouched.
  if (total == 0) return 0;
  device.setPageSize(
      QPageSize(layout.pageMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
  device.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  QPainter painter;
  if (!painter.begin(&device)) throw std::runtime_error("The labels could not be printed.");
  // Converts millimetres to device units at the device's horizontal logical resolution.
  const double millimetre = device.logicalDpiX() / 25.4;
  const QSizeF label = layout.labelMm() * millimetre;
  int slot = 0;
  // Starts at 1 because beginning the painter opens the first page.
  int pages = 1;
  for (const LabelItem& item : items) {
    for (int copy = 0; copy < item.quantity; ++copy) {
      // A new page starts only when another label must be placed, so no blank page follows the
      // last.
      if (slot == layout.perPage()) {
        device.newPage();
        ++pages;
        slot = 0;
      }
      // Slots fill row by row; with 3 columns, slot 7 is row 2, column 1.
      const int row = slot / layout.columns;
      const int column = slot % layout.columns;
      const QPointF origin(layout.marginsMm.left() * millimetre + column * label.width(),
                           layout.marginsMm.top() * millimetre + row * label.height());
      paintLabel(painter, QRectF(origin, label), item);
      ++slot;
    }
  }
  painter.end();
  return pages;
}

}  // namespace qb
