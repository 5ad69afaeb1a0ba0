#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "documents/receipt_content.h"

class QPagedPaintDevice;

namespace qb {

// Roll paper of a receipt printer: its width, the part the head prints and how many
// characters of the printer's standard font (12 × 24 dots) fit across.
enum class RollPaper { Mm80, Mm58 };

struct RollPaperSize {
  double paperMm;
  double printableMm;
  int columns;
};

RollPaperSize rollPaperSize(RollPaper paper);

// One printed row of a roll receipt, already padded to the roll's columns.
struct RollLine {
  enum class Style { Normal, Bold, Total };  // Total: bold and double height
  QString text;
  Style style = Style::Normal;
  bool operator==(const RollLine&) const = default;
};

// "GH₵12.50" with `currency` for "GH₵" ("GHS" where the printer's code page has no cedi
// sign), and "-GHS3.75" for an amount below 0.
QString rollMoney(std::int64_t minor, const QString& currency);

// The receipt laid out in `columns` fixed-width characters: long names wrap at word breaks
// (a word longer than the row is split), amounts stay right-aligned and no row is longer than
// `columns`. `currency` must be three characters wide, so "GHS" and "GH₵" lay out alike.
std::vector<RollLine> rollReceiptLines(const ReceiptContent& receipt, int columns,
                                       const QString& currency);

// Draws `lines` on one page of `device` (a QPrinter of a roll printer, or a PDF writer) whose
// size it sets itself: the roll's width and as long as the receipt. The characters fill the
// printable width at the device's own resolution, so a driver prints exactly the rows the
// ESC/POS path sends. False when the device could not start.
bool paintRollReceipt(QPagedPaintDevice& device, const std::vector<RollLine>& lines,
                      RollPaper paper);

}  // namespace qb
