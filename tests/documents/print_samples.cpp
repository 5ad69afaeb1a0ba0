// Prints a discounted Mobile Money and cash sale as 80 mm and 58 mm roll receipts through the
// driver path, and a 3 × 8 sheet of barcode labels, as PDF files into the folder given on the
// command line, for looking at them (pdftoppm -png). Not run by CTest.
#include <QDir>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QPrinter>
#include <cstdio>

#include "documents/barcode_labels.h"
#include "documents/counter_printer.h"
#include "sales.h"

// Needs one argument, the output folder, and exits with status 2 without it. The GUI application
// object is created first so that painting and fonts work for the PDF output.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: print_samples FOLDER\n");
    return 2;
  }
  // The folder is taken as given and not created here.
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  // One settings object serves every print; only the paper changes between them, so the header and
  // footer stay the same.
  qb::ReceiptPrinterSettings settings;
  settings.address = QStringLiteral("12 Ring Road, Accra");
  settings.phone = QStringLiteral("024 000 0000");
  settings.taxNumber = QStringLiteral("C0001234567");
  settings.footer = {QStringLiteral("Thank you for your custom"),
                     QStringLiteral("Goods sold are not returnable")};
  const qb::ReceiptContent receipt =
      qb::receiptContent(qb::test::discountedMixedSale(), true, QStringLiteral("Corner Hardware"),
                         qb::receiptHeader(settings), QStringLiteral("Ama Mensah"));
  for (const auto& [paper, name] :
       {std::pair{qb::ReceiptPrinterSettings::Paper::Roll80, "receipt-80mm.pdf"},
        std::pair{qb::ReceiptPrinterSettings::Paper::Roll58, "receipt-58mm.pdf"},
        std::pair{qb::ReceiptPrinterSettings::Paper::A4, "receipt-a4.pdf"}}) {
    settings.paper = paper;
    const QString path = folder.filePath(QString::fromLatin1(name));
    // These prints use the driver path into PDF files. The recording sink only receives raw jobs
    // and does not write any file.
    qb::CounterPrinter printer(std::make_shared<qb::RecordingRawPrintSink>(),
                               [path](QPrinter& device) {
                                 device.setOutputFormat(QPrinter::PdfFormat);
                                 device.setOutputFileName(path);
                               });
    // false means no drawer pulse is asked for with this print.
    printer.print(receipt, settings, false);
  }
  // A sale recorded offline, on the narrow roll.
  qb::Json offline = qb::test::discountedMixedSale();
  offline["invoice_number"] = "LOCAL-SALE-3f9a0c21";
  // A status of "provisional" (case does not matter) makes the receipt carry the note that it is
  // not a confirmed invoice.
  offline["status"] = "provisional";
  // The loop left the paper on A4, so the narrow roll has to be set again.
  settings.paper = qb::ReceiptPrinterSettings::Paper::Roll58;
  const QString provisional = folder.filePath(QStringLiteral("receipt-provisional-58mm.pdf"));
  qb::CounterPrinter(std::make_shared<qb::RecordingRawPrintSink>(),
                     [provisional](QPrinter& device) {
                       device.setOutputFormat(QPrinter::PdfFormat);
                       device.setOutputFileName(provisional);
                     })
      .print(qb::receiptContent(offline, true, QStringLiteral("Corner Hardware"),
                                qb::receiptHeader(settings), QStringLiteral("Ama Mensah")),
             settings, false);
  QPdfWriter sheet(folder.filePath(QStringLiteral("labels-3x8.pdf")));
  // Labels are painted in device units at this resolution, 600 per inch here.
  sheet.setResolution(600);
  // 10 + 8 + 6 = 24 labels, which fill exactly one 3 × 8 sheet.
  qb::paintLabels(sheet, qb::LabelLayout::sheet3x8(),
                  {{"ITEM-3F9A0C21B7", "Cement 50 kg bag (Ghacem)", 9500, 10},
                   {"6001234567890", "PVC pipe 32 mm x 3 m pressure class 6", 4550, 8},
                   {"PT-1", "Putty", 200, 6}});
  return 0;
}
