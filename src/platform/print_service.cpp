#include "platform/print_service.h"

#include <QPrinter>
#include <utility>

namespace qb {

DocumentPrintService::DocumentPrintService(ChoosePrinter choosePrinter)
    : _choosePrinter(std::move(choosePrinter)) {}

QCoro::Task<bool> DocumentPrintService::print(std::shared_ptr<QTextDocument> document,
                                              QString title) {
  // An empty document is refused before the dialog is shown.
  if (!document || document->isEmpty()) co_return false;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(title);
  if (!_choosePrinter || !_choosePrinter(printer)) co_return false;
  co_return render(*document, printer);
}

bool DocumentPrintService::render(const QTextDocument& document, QPrinter& printer) {
  if (!printer.isValid()) return false;
  // QTextDocument::print lays a copy out on the printer's paper and margins, flowing tables
  // onto further pages, exactly as the PDF writer does for a saved document.
  document.print(&printer);
  return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

}  // namespace qb
