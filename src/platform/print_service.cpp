#include "platform/print_service.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryFile>
#include <algorithm>
#include <utility>

namespace qb {

PdfPrintService::PdfPrintService(ChoosePrinter choosePrinter)
    : _choosePrinter(std::move(choosePrinter)) {}

QCoro::Task<bool> PdfPrintService::printPdf(QByteArray pdf, QString title) {
  if (pdf.isEmpty()) co_return false;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(title);
  if (!_choosePrinter || !_choosePrinter(printer)) co_return false;
  co_return renderPdf(pdf, printer);
}

bool PdfPrintService::renderPdf(const QByteArray& pdf, QPrinter& printer) {
  // Loading from a file is synchronous; loading from a device may finish later.
  QTemporaryFile file;
  if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) return false;
  QPdfDocument document(nullptr);
  if (document.load(file.fileName()) != QPdfDocument::Error::None) return false;
  const int pages = document.pageCount();
  if (pages < 1) return false;

  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
  const double dotsPerPoint = printer.resolution() / 72.0;
  for (int page = 0; page < pages; ++page) {
    if (page > 0 && !printer.newPage()) {
      painter.end();
      return false;
    }
    const QSizeF points = document.pagePointSize(page);
    if (points.isEmpty()) continue;
    // Rendered at the printer's resolution, then fitted into the printable area.
    const QSizeF full = points * dotsPerPoint;
    const double scale =
        std::min({1.0, area.width() / full.width(), area.height() / full.height()});
    const QSize size = (full * scale).toSize();
    const QImage image = document.render(page, size);
    if (image.isNull()) {
      painter.end();
      return false;
    }
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image);
  }
  return painter.end();
}

}  // namespace qb
