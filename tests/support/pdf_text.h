#pragma once

#include <QByteArray>
#include <QRectF>
#include <QStringList>
#include <vector>

namespace qb::test {

// The text of every page of a PDF file's bytes, read with Poppler; empty when the bytes are
// not a readable PDF.
QStringList pdfPages(const QByteArray& pdf);

// One word of a page with its box in points.
struct PdfWord {
  QString text;
  QRectF box;
};

// The words of page `page` of a PDF in reading order; empty when unreadable.
std::vector<PdfWord> pdfWords(const QByteArray& pdf, int page = 0);

// The same for a PDF file on disk.
QStringList pdfFilePages(const QString& path);

}  // namespace qb::test
