#pragma once

// Rebuilds text lines from positioned words (a PDF's text layer, the words tesseract found),
// so that a wide gap between words becomes a tab: the list parser reads tabs as column breaks.

#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

namespace qb::service::reading {

struct PlacedWord {
  QString text;
  QRectF box;
};

// Words of one line, left to right, joined by a blank, or by a tab where the gap is wider
// than about a character's height.
QString joinLine(std::vector<PlacedWord> words);

// Words in any order grouped into lines (by vertical overlap), top to bottom.
QStringList linesOf(std::vector<PlacedWord> words);

}  // namespace qb::service::reading
