// The production print service, printing into a PDF file instead of a printer.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>

#include "platform/print_service.h"
#include "support/await.h"

namespace qb::test {
namespace {

QByteArray pdfWithPages(int pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  QPainter painter(&writer);
  for (int page = 0; page < pages; ++page) {
    if (page > 0) writer.newPage();
    painter.drawText(QPointF(100, 100), QStringLiteral("Page %1").arg(page + 1));
  }
  painter.end();
  return bytes;
}

int pageCountOf(const QString& path) {
  QPdfDocument document(nullptr);
  if (document.load(path) != QPdfDocument::Error::None) return -1;
  return document.pageCount();
}

class PdfPrintServiceTest : public ::testing::Test {
 protected:
  // A "dialog" that sends the job to a PDF file, or that the user cancels.
  PdfPrintService::ChoosePrinter toFile(bool accept) {
    return [this, accept](QPrinter& printer) {
      ++asked;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(output);
      return accept;
    };
  }

  QTemporaryDir dir;
  QString output = dir.filePath(QStringLiteral("printed.pdf"));
  int asked = 0;
};

TEST_F(PdfPrintServiceTest, PrintsEveryPageOfTheDocument) {
  PdfPrintService service(toFile(true));
  EXPECT_TRUE(await(service.printPdf(pdfWithPages(3), QStringLiteral("LOCAL-000001"))));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(pageCountOf(output), 3);
}

TEST_F(PdfPrintServiceTest, CancelledDialogPrintsNothing) {
  PdfPrintService service(toFile(false));
  EXPECT_FALSE(await(service.printPdf(pdfWithPages(1), QStringLiteral("EST-000002"))));
  EXPECT_FALSE(QFile::exists(output));
}

TEST_F(PdfPrintServiceTest, UnreadableDocumentIsNotPrinted) {
  PdfPrintService service(toFile(true));
  EXPECT_FALSE(await(service.printPdf(QByteArray("not a pdf"), QStringLiteral("x"))));
  EXPECT_FALSE(await(service.printPdf(QByteArray(), QStringLiteral("x"))));
  EXPECT_EQ(asked, 0) << "the dialog is not shown for a document that cannot be printed";
  EXPECT_FALSE(QFile::exists(output));
}

}  // namespace
}  // namespace qb::test
