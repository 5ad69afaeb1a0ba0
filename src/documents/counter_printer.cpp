/*
 * Turns a receipt and this PC's printer settings into printed paper, in one of two ways: ESC/POS
 * bytes handed to the raw print sink, or a driver job drawn through QPrinter. print picks the path
 * from settings.escPos(). rawTarget sends raw bytes to a serial port when one is named, and to the
 * printer queue otherwise. The drawer pulse always goes out through the raw sink, whichever path
 * printed the receipt. The only state is the sink and the optional driver hook given at
 * construction.
 */
#include "documents/counter_printer.h"

#include <QPrinter>
#include <QTextDocument>
#include <stdexcept>

#include "documents/escpos.h"
#include "documents/invoice_pdf.h"
#include "documents/roll_receipt.h"

namespace qb {

ReceiptHeader receiptHeader(const ReceiptPrinterSettings& settings) {
  return ReceiptHeader{settings.shopName, settings.address, settings.phone, settings.taxNumber,
                       settings.footer};
}

CounterPrinter::CounterPrinter(std::shared_ptr<RawPrintSink> raw,
                               std::function<void(QPrinter&)> prepareDriver)
    : _raw(std::move(raw)), _prepareDriver(std::move(prepareDriver)) {}

RawTarget CounterPrinter::rawTarget(const ReceiptPrinterSettings& settings) const {
  // A serial port that is only whitespace counts as none, so the printer name is used instead.
  if (!settings.serialPort.trimmed().isEmpty()) {
    return RawTarget{RawTarget::Kind::SerialPort, settings.serialPort.trimmed(), settings.serial};
  }
  return RawTarget{RawTarget::Kind::Printer, settings.printer};
}

void CounterPrinter::print(const ReceiptContent& receipt, const ReceiptPrinterSettings& settings,
                           bool openDrawer) const {
  // A copy count outside 1..5 is pulled in: 0 or a negative number prints one copy, and 9 prints
  // five.
  const int copies = std::clamp(settings.copies, 1, 5);
  if (settings.escPos()) {
    const RollPaper paper =
        settings.paper == ReceiptPrinterSettings::Paper::Roll58 ? RollPaper::Mm58 : RollPaper::Mm80;
    // The printer's code page has no cedi sign.
    const std::vector<RollLine> lines =
        rollReceiptLines(receipt, rollPaperSize(paper).columns, QStringLiteral("GHS"));
    // All copies are joined into one byte stream and sent once, as a single job. Only the first
    // copy carries the drawer pulse.
    QByteArray bytes;
    for (int copy = 0; copy < copies; ++copy) {
      bytes += escpos::receipt(lines, openDrawer && copy == 0);
    }
    _raw->send(rawTarget(settings), bytes, receipt.title());
    return;
  }
  // The receipt first: a drawer that cannot be reached must not cost the customer the paper.
  for (int copy = 0; copy < copies; ++copy) printDriver(receipt, settings);
  // The `this->` is needed because the `openDrawer` parameter hides the member function of the
  // same name.
  if (openDrawer) this->openDrawer(settings);
}

void CounterPrinter::openDrawer(const ReceiptPrinterSettings& settings) const {
  _raw->send(rawTarget(settings), escpos::drawerJob(), QStringLiteral("Open drawer"));
}

void CounterPrinter::printDriver(const ReceiptContent& receipt,
                                 const ReceiptPrinterSettings& settings) const {
  QPrinter printer(QPrinter::HighResolution);
  // An empty name leaves QPrinter on the system's default printer.
  if (!settings.printer.isEmpty()) printer.setPrinterName(settings.printer);
  printer.setDocName(receipt.title());
  // The hook runs before the validity check, so redirecting output to a PDF file makes the check
  // pass without any real printer.
  if (_prepareDriver) _prepareDriver(printer);
  if (!printer.isValid()) {
    throw std::runtime_error(
        QStringLiteral("The printer %1 is not available.").arg(settings.printer).toStdString());
  }
  bool printed = true;
  if (settings.paper == ReceiptPrinterSettings::Paper::A4) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    invoiceDocument(receipt)->print(&printer);
  } else {
    const RollPaper paper =
        settings.paper == ReceiptPrinterSettings::Paper::Roll58 ? RollPaper::Mm58 : RollPaper::Mm80;
    // The driver's font has the cedi sign.
    printed = paintRollReceipt(
        printer, rollReceiptLines(receipt, rollPaperSize(paper).columns, QStringLiteral("GH₵")),
        paper);
  }
  // The error is raised after drawing, when the roll painter reports failure or the printer ends
  // in an Error or Aborted state.
  if (!printed || printer.printerState() == QPrinter::Error ||
      printer.printerState() == QPrinter::Aborted) {
    throw std::runtime_error(QStringLiteral("The receipt did not print.").toStdString());
  }
}

}  // namespace qb
