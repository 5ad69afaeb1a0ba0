#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "documents/counter_printer.h"
#include "documents/receipt_content.h"
#include "sales.h"
#include "support/pdf_text.h"

namespace qb::test {
namespace {

// The size of a PDF's first page in millimetres, from its media box.
QSizeF pageSizeMm(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QRegularExpressionMatch box =
      QRegularExpression(R"(/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])")
          .match(QString::fromLatin1(file.readAll()));
  if (!box.hasMatch()) return {};
  return {box.captured(1).toDouble() * 25.4 / 72, box.captured(2).toDouble() * 25.4 / 72};
}

class DriverReceiptTest : public ::testing::Test {
 protected:
  // Prints through the driver path with the printer pointed at a PDF file.
  QString print(const Json& entry, ReceiptPrinterSettings::Paper paper, const QString& name,
                bool drawer = false) {
    const QString path = folder.filePath(name);
    ReceiptPrinterSettings settings;
    settings.paper = paper;
    settings.address = QStringLiteral("12 Ring Road, Accra");
    settings.footer = {QStringLiteral("Thank you for your custom")};
    CounterPrinter printer(sink, [path](QPrinter& device) {
      device.setOutputFormat(QPrinter::PdfFormat);
      device.setOutputFileName(path);
    });
    printer.print(receiptContent(entry, true, QStringLiteral("Corner Hardware"),
                                 receiptHeader(settings), QStringLiteral("Ama")),
                  settings, drawer);
    return path;
  }

  QTemporaryDir folder;
  std::shared_ptr<RecordingRawPrintSink> sink = std::make_shared<RecordingRawPrintSink>();
};

// One page at the roll's width, as long as the receipt, with the same rows as the ESC/POS
// path but the cedi sign the driver's font has.
TEST_F(DriverReceiptTest, RollReceiptIsOnePageOfTheRollsWidth) {
  struct Case {
    ReceiptPrinterSettings::Paper paper;
    double widthMm;
  };
  for (const Case& roll : {Case{ReceiptPrinterSettings::Paper::Roll80, 80},
                           Case{ReceiptPrinterSettings::Paper::Roll58, 58}}) {
    SCOPED_TRACE(roll.widthMm);
    const QString shortOne = print(discountedMixedSale(), roll.paper, "short.pdf");
    const QString longOne =
        print(saleOf("Bolt M10", 4, 1.25, 30,
                     Json::array({Json{{"payment_method", "cash"}, {"amount", 150.0}}})),
              roll.paper, "long.pdf");
    const QSizeF size = pageSizeMm(shortOne);
    EXPECT_NEAR(size.width(), roll.widthMm, 0.5);
    EXPECT_GT(size.height(), 60);
    // Thirty more lines make a longer page, not a second one.
    EXPECT_GT(pageSizeMm(longOne).height(), size.height() + 100);
    const QStringList pages = pdfFilePages(shortOne);
    ASSERT_EQ(pages.size(), 1);
    const QString text = pages[0].simplified();
    for (const char* piece :
         {"Corner Hardware", "Receipt LOCAL-000042", "Cashier: Ama", "Glass pane 4 mm",
          "3 x GH₵12.50", "Discount 10%", "-GH₵3.75", "TOTAL GH₵33.96", "MoMo GH₵20.00",
          "Change GH₵6.04", "Thank you for your custom"}) {
      EXPECT_TRUE(text.contains(QString::fromUtf8(piece))) << piece << " in " << text.toStdString();
    }
    EXPECT_EQ(pdfFilePages(longOne).size(), 1);
  }
  EXPECT_TRUE(sink->jobs().isEmpty());
}

TEST_F(DriverReceiptTest, A4StaysAPagedDocumentWithTheSameFigures) {
  const QString path = print(discountedMixedSale(), ReceiptPrinterSettings::Paper::A4, "a4.pdf");
  const QSizeF size = pageSizeMm(path);
  EXPECT_NEAR(size.width(), 210, 0.5);
  EXPECT_NEAR(size.height(), 297, 0.5);
  const QString text = pdfFilePages(path).join(' ').simplified();
  for (const char* piece :
       {"12 Ring Road, Accra", "Served by Ama", "-GH₵3.75 (10%)", "Order discount 5%: -GH₵1.79",
        "Total: GH₵33.96", "MoMo: GH₵20.00", "Cash tendered: GH₵20.00 | Change: GH₵6.04"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(piece))) << piece << " in " << text.toStdString();
  }
}

// The drawer's pulse goes after the receipt: a drawer port that cannot be reached reports its
// failure, but the customer has the paper.
TEST_F(DriverReceiptTest, AnUnreachableDrawerStillLeavesThePrintedReceipt) {
  sink->failWith(QStringLiteral("The printer Counter is not available."));
  const QString path = folder.filePath("drawer.pdf");
  EXPECT_THROW(
      print(discountedMixedSale(), ReceiptPrinterSettings::Paper::Roll80, "drawer.pdf", true),
      std::runtime_error);
  const QStringList pages = pdfFilePages(path);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains("TOTAL"));
}

}  // namespace
}  // namespace qb::test
