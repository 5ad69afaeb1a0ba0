#include "platform/print_service.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryFile>
#include <algorithm>
#include <utility>

namespace qb {

namespace {

constexpr int kMaxRenderDpi = 300;

// Loads `pdf` through a temporary file: loading from a file is synchronous, loading from a
// device may finish later. False when the bytes are not a readable PDF with pages.
bool loadPdf(const QByteArray& pdf, QTemporaryFile& file, QPdfDocument& document) {
  if (pdf.isEmpty()) return false;
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) return false;
  if (document.load(file.fileName()) != QPdfDocument::Error::None) return false;
  return document.pageCount() > 0;
}

bool drawPages(QPdfDocument& document, QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
  const double dotsPerPoint = printer.resolution() / 72.0;
  for (int page = 0; page < document.pageCount(); ++page) {
    if (page > 0 && !printer.newPage()) {
      painter.end();
      return false;
    }
    const QSizeF points = document.pagePointSize(page);
    if (points.isEmpty()) continue;
    // Shrunk to fit the printable area when larger. The page is rendered at no more than
    // 300 dpi (a page at a printer's 1200 dpi would be a half-gigabyte image) and the
    // printer scales it up.
    const QSizeF full = points * dotsPerPoint;
    const double scale =
        std::min({1.0, area.width() / full.width(), area.height() / full.height()});
    const QRectF target(QPointF(0, 0), full * scale);
    const double renderDpi = std::min(printer.resolution(), kMaxRenderDpi);
    const QSize size = (points * (renderDpi / 72.0) * scale).toSize();
    const QImage image = document.render(page, size);
    if (image.isNull()) {
      painter.end();
      return false;
    }
    painter.drawImage(target, image);
  }
  return painter.end();
}

}  // namespace

PdfPrintService::PdfPrintService(ChoosePrinter choosePrinter)
    : _choosePrinter(std::move(choosePrinter)) {}

QCoro::Task<bool> PdfPrintService::printPdf(QByteArray pdf, QString title) {
  QTemporaryFile file;
  QPdfDocument document(nullptr);
  // A document that cannot be read is refused before the dialog is shown.
  if (!loadPdf(pdf, file, document)) co_return false;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(title);
  if (!_choosePrinter || !_choosePrinter(printer)) co_return false;
  co_return drawPages(document, printer);
}

bool PdfPrintService::renderPdf(const QByteArray& pdf, QPrinter& printer) {
  QTemporaryFile file;
  QPdfDocument document(nullptr);
  return loadPdf(pdf, file, document) && drawPages(document, printer);
}

}  // namespace qb
