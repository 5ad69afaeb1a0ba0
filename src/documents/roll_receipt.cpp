/*
 * Lays a ReceiptContent out as rows of fixed-width text and paints those rows on a paged device.
 * rollReceiptLines drives a Layout, whose wrapping, centring and right-aligned pairs keep every
 * RollLine within its column count, with amounts formatted by rollMoney. paintRollReceipt then
 * sizes a monospace font so those columns span the roll's printable width, makes the page exactly
 * as tall as the rows and draws each row. The style travels with each row: Total rows are drawn
 * bold at double height and take two row heights.
 */
#include "documents/roll_receipt.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QStringList>
#include <algorithm>

#include "models/formatting.h"

namespace qb {
namespace {

using Style = RollLine::Style;

// Words of `text` in rows of at most `width` characters; a word longer than a row is split.
QStringList wrap(const QString& text, int width) {
  QStringList rows;
  QString row;
  // Blanks are split away with empty parts skipped, so runs of spaces collapse and an empty text
  // gives no rows. Example, width 5, "ab abcdefgh c": "ab" is pushed, then "abcde", leaving "fgh",
  // and "c" joins it because 3+1+1 = 5, giving ["ab", "abcde", "fgh c"].
  for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    while (word.size() > width) {
      if (!row.isEmpty()) {
        rows << row;
        row.clear();
      }
      rows << word.left(width);
      word = word.mid(width);
    }
    // A word whose length is a multiple of the width is fully consumed by the split above and adds
    // nothing more.
    if (word.isEmpty()) continue;
    if (row.isEmpty()) {
      row = word;
    } else if (row.size() + 1 + word.size() <= width) {
      row += QLatin1Char(' ') + word;
    } else {
      rows << row;
      row = word;
    }
  }
  if (!row.isEmpty()) rows << row;
  return rows;
}

class Layout {
 public:
  // Fewer than 16 columns are raised to 16, so an indent of 2 still leaves a positive wrap width.
  explicit Layout(int columns) : _columns(std::max(columns, 16)) {}

  void text(const QString& text, Style style = Style::Normal, int indent = 0) {
    const QString pad(indent, QLatin1Char(' '));
    for (const QString& row : wrap(text, _columns - indent)) add(pad + row, style);
  }
  void centred(const QString& text, Style style = Style::Normal) {
    for (const QString& row : wrap(text, _columns)) {
      // Example: 32 columns and a 10-character row give 11 leading blanks; the odd leftover is not
      // padded on the right.
      add(QString((_columns - row.size()) / 2, QLatin1Char(' ')) + row, style);
    }
  }
  // `left` and `right` on one row with `right` against the right edge; when both do not fit,
  // `left` wraps on rows of its own and `right` follows on the next.
  void pair(const QString& left, const QString& right, Style style = Style::Normal,
            int indent = 0) {
    const int room = _columns - indent;
    // The +1 keeps at least one blank between the two. Example: 32 columns, indent 2, so room 30;
    // an 11-character left and an 8-character right get 11 blanks between them, making the row
    // exactly 32.
    if (left.size() + 1 + right.size() <= room) {
      add(QString(indent, QLatin1Char(' ')) + left +
              QString(room - left.size() - right.size(), QLatin1Char(' ')) + right,
          style);
      return;
    }
    text(left, style, indent);
    // Only a right text wider than the whole row is wrapped; otherwise it is right-aligned on the
    // full width, ignoring the indent.
    if (right.size() > _columns) {
      text(right, style);
    } else {
      add(QString(_columns - right.size(), QLatin1Char(' ')) + right, style);
    }
  }
  void rule() { add(QString(_columns, QLatin1Char('-')), Style::Normal); }
  void blank() { add(QString(), Style::Normal); }

  std::vector<RollLine> lines;

 private:
  void add(QString row, Style style) { lines.push_back(RollLine{std::move(row), style}); }
  int _columns;
};

// Six significant digits: 12.5 prints "12.5%" and 10 prints "10%".
QString percentText(double percent) { return QString::number(percent, 'g', 6) + QLatin1Char('%'); }

}  // namespace

RollPaperSize rollPaperSize(RollPaper paper) {
  // Paper width, printable width and columns, in that order.
  return paper == RollPaper::Mm58 ? RollPaperSize{58, 48, 32} : RollPaperSize{80, 72, 48};
}

QString rollMoney(std::int64_t minor, const QString& currency) {
  // The magnitude is taken in unsigned arithmetic, so the most negative value negates without
  // overflow. Example: -375 gives 375, then "3" and "75", and with "GHS" the result is "-GHS3.75".
  const std::uint64_t size =
      minor < 0 ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
  const QString digits = QString::number(size / 100) + QLatin1Char('.') +
                         QStringLiteral("%1").arg(size % 100, 2, 10, QLatin1Char('0'));
  return (minor < 0 ? QStringLiteral("-") : QString()) + currency + digits;
}

std::vector<RollLine> rollReceiptLines(const ReceiptContent& receipt, int columns,
                                       const QString& currency) {
  Layout out(columns);
  const auto cash = [&currency](std::int64_t minor) { return rollMoney(minor, currency); };
  out.centred(receipt.shopName, Style::Bold);
  for (const QString& line : receipt.headerLines) out.centred(line);
  out.blank();
  out.text(receipt.title(), Style::Bold);
  if (receipt.provisional) out.text(receipt.provisionalNote(), Style::Bold);
  out.text(receipt.when());
  out.text(QStringLiteral("Customer: ") + receipt.customer);
  if (!receipt.cashier.isEmpty()) out.text(QStringLiteral("Cashier: ") + receipt.cashier);
  out.rule();
  for (const ReceiptItem& item : receipt.items) {
    out.text(item.name);
    out.pair(QString::number(item.quantity) + QStringLiteral(" x ") + cash(item.unitPrice),
             cash(item.lineTotal + item.lineDiscount), Style::Normal, 2);
    if (item.lineDiscount > 0) {
      out.pair(QStringLiteral("Discount ") + percentText(item.discountPercent),
               cash(-item.lineDiscount), Style::Normal, 2);
    }
  }
  out.rule();
  if (receipt.orderDiscount > 0) {
    out.pair(QStringLiteral("Subtotal"), cash(receipt.linesTotal));
    out.pair(QStringLiteral("Order discount ") + percentText(receipt.orderDiscountPercent),
             cash(-receipt.orderDiscount));
  }
  out.pair(QStringLiteral("TOTAL"), cash(receipt.total), Style::Total);
  if (receipt.isSale) {
    for (const ReceiptPayment& payment : receipt.payments) {
      out.pair(payment.method, cash(payment.amount));
    }
    // The lump "Paid" row appears only when there are no per-method rows, so the amount is never
    // shown twice.
    if (receipt.payments.empty() && receipt.amountPaid > 0) {
      out.pair(QStringLiteral("Paid"), cash(receipt.amountPaid));
    }
    if (receipt.cashTendered) {
      out.pair(QStringLiteral("Cash tendered"), cash(*receipt.cashTendered));
      // When cash was tendered but no change is stored, the change reads 0.
      out.pair(QStringLiteral("Change"), cash(receipt.change.value_or(0)), Style::Bold);
    }
    if (receipt.balanceDue > 0) {
      out.pair(QStringLiteral("Balance due"), cash(receipt.balanceDue), Style::Bold);
      if (receipt.dueDate) out.pair(QStringLiteral("Due date"), displayDate(*receipt.dueDate));
    }
  }
  if (!receipt.footerLines.isEmpty()) {
    out.blank();
    for (const QString& line : receipt.footerLines) out.centred(line);
  }
  return std::move(out.lines);
}

bool paintRollReceipt(QPagedPaintDevice& device, const std::vector<RollLine>& lines,
                      RollPaper paper) {
  const RollPaperSize size = rollPaperSize(paper);
  const double dpi = device.logicalDpiY();
  const double millimetre = dpi / 25.4;
  // A fixed-pitch font sized so that the roll's columns fill the printable width.
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                    QStringLiteral("Consolas"), QStringLiteral("Courier New")});
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPixelSize(100);
  // Example: an 80 mm roll on a 300 dpi device gives 72 × 11.81 / 48 ≈ 17.7 px per column. The
  // font is measured at 100 px and scaled from there: an 'M' advance of 60 px gives 100 × 17.7 /
  // 60, truncated to 29 px.
  const double cell = size.printableMm * millimetre / size.columns;
  const double advance = QFontMetricsF(font, &device).horizontalAdvance(QLatin1Char('M'));
  font.setPixelSize(std::max(1, static_cast<int>(100 * cell / advance)));
  const QFontMetricsF metrics(font, &device);
  const double row = metrics.lineSpacing();
  double height = 0;
  // Total rows count twice here because they are drawn stretched to double height.
  for (const RollLine& line : lines) height += line.style == Style::Total ? 2 * row : row;

  const double margin = 4;  // mm above and below: where the cutter and the tear bar sit
  // For an 80 mm roll this gives (80 − 72) / 2 = 4 mm on each side.
  const double side = (size.paperMm - size.printableMm) / 2;
  const QSizeF pageMm(size.paperMm, 2 * margin + height / millimetre);
  device.setPageSize(QPageSize(pageMm, QPageSize::Millimeter,
                               QStringLiteral("Roll %1 mm").arg(size.paperMm),
                               QPageSize::ExactMatch));
  device.setPageMargins(QMarginsF(side, margin, side, margin), QPageLayout::Millimeter);

  QPainter painter;
  // The page size and margins are set before begin so that the single page takes them.
  if (!painter.begin(&device)) return false;
  QFont bold = font;
  bold.setBold(true);
  double top = 0;
  for (const RollLine& line : lines) {
    const bool total = line.style == Style::Total;
    // Bold and Total rows both use the bold font.
    painter.setFont(line.style == Style::Normal ? font : bold);
    painter.save();
    painter.translate(0, top);
    // Scaling after the translate stretches the row downward from its own top; the baseline at
    // ascent is in the scaled units.
    if (total) painter.scale(1, 2);
    // Each run of characters starts at its own column, so a fallback glyph (the cedi sign in
    // a font without it) cannot push the amounts after it out of line.
    int column = 0;
    while (column < line.text.size()) {
      if (line.text.at(column) == QLatin1Char(' ')) {
        ++column;
        continue;
      }
      int end = column;
      while (end < line.text.size() && line.text.at(end) != QLatin1Char(' ')) ++end;
      // The x position comes from the column index, not from the widths of the glyphs already
      // drawn; the ascent puts the top of the text at the row's top.
      painter.drawText(QPointF(column * cell, metrics.ascent()),
                       line.text.mid(column, end - column));
      column = end;
    }
    painter.restore();
    top += total ? 2 * row : row;
  }
  return painter.end();
}

}  // namespace qb
