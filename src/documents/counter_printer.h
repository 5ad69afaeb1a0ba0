#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "documents/receipt_content.h"
#include "platform/raw_print_sink.h"
#include "platform/receipt_printer_settings.h"

class QPrinter;

namespace qb {

// The header and footer lines a receipt takes from this PC's printer settings.
ReceiptHeader receiptHeader(const ReceiptPrinterSettings& settings);

// Prints receipts and opens the drawer the way this PC's settings say, without a dialog:
// through the named printer's driver (A4 or a roll page as long as the receipt) or as ESC/POS
// commands to a raw queue or a serial port. Every call blocks until the system took the job,
// so callers run it off the window's thread; it holds no state of its own and may run on any
// thread. Failures are std::runtime_error with a message a person can act on.
class CounterPrinter {
 public:
  // `prepareDriver` sees every QPrinter before it prints (tests point it at a PDF file).
  explicit CounterPrinter(std::shared_ptr<RawPrintSink> raw,
                          std::function<void(QPrinter&)> prepareDriver = {});

  // Prints the settings' number of copies; with `openDrawer`, the drawer opens once.
  void print(const ReceiptContent& receipt, const ReceiptPrinterSettings& settings,
             bool openDrawer) const;

  // Sends the drawer pulse alone, through the receipt printer's command path.
  void openDrawer(const ReceiptPrinterSettings& settings) const;

 private:
  RawTarget rawTarget(const ReceiptPrinterSettings& settings) const;
  void printDriver(const ReceiptContent& receipt, const ReceiptPrinterSettings& settings) const;

  std::shared_ptr<RawPrintSink> _raw;
  std::function<void(QPrinter&)> _prepareDriver;
};

}  // namespace qb
