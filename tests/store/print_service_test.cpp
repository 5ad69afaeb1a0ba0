// The production print service, printing into a PDF file instead of a printer.
#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include "documents/invoice_pdf.h"
#include "platform/print_service.h"
#include "support/await.h"
#include "support/pdf_text.h"

namespace qb::test {
namespace {

// A receipt long enough to flow onto further pages.
std::shared_ptr<QTextDocument> longReceipt(int lines) {
  Json items = Json::array();
  for (int index = 1; index <= lines; ++index) {
    items.push_back(Json{{"product_name", "Item " + std::to_string(index)},
                         {"quantity", 1},
                         {"unit_price", 2.5},
                         {"line_total", 2.5}});
  }
  const Json entry{{"invoice_number", "INV-000042"},
                   {"customer_name", "Ama Serwaa"},
                   {"created_at", "2026-03-14T09:30:00"},
                   {"items", items},
                   {"total", 2.5 * lines},
                   {"amount_paid", 2.5 * lines},
                   {"balance_due", 0.0}};
  return invoiceDocument(entry, QStringLiteral("Corner Hardware"), true);
}

class DocumentPrintServiceTest : public ::testing::Test {
 protected:
  // A "dialog" that sends the job to a PDF file, or that the user cancels.
  DocumentPrintService::ChoosePrinter toFile(bool accept) {
    return [this, accept](QPrinter& printer) {
      ++asked;
      title = printer.docName();
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(output);
      return accept;
    };
  }

  QTemporaryDir dir;
  QString output = dir.filePath(QStringLiteral("printed.pdf"));
  int asked = 0;
  QString title;
};

TEST_F(DocumentPrintServiceTest, PrintsTheWholeDocumentAsTextOnThePrintersPages) {
  DocumentPrintService service(toFile(true));
  EXPECT_TRUE(await(service.print(longReceipt(120), QStringLiteral("INV-000042"))));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(title, "INV-000042");
  const QStringList pages = pdfFilePages(output);
  ASSERT_GE(pages.size(), 3) << "120 lines flow over several pages";
  EXPECT_TRUE(pages.first().contains("Corner Hardware")) << pages.first().toStdString();
  EXPECT_TRUE(pages.first().contains("Receipt INV-000042"));
  // The table's header repeats on every page and no line is lost between pages.
  const QString all = pages.join(QLatin1Char('\n'));
  for (const QString& page : pages) EXPECT_TRUE(page.contains("Discount"));
  for (int index : {1, 60, 120}) {
    EXPECT_TRUE(all.contains(QStringLiteral("Item %1\n").arg(index)) ||
                all.contains(QStringLiteral("Item %1 ").arg(index)))
        << index;
  }
  EXPECT_TRUE(pages.last().contains("Total: GH₵300.00")) << pages.last().toStdString();
}

TEST_F(DocumentPrintServiceTest, CancelledDialogOrEmptyDocumentPrintsNothing) {
  DocumentPrintService cancelled(toFile(false));
  EXPECT_FALSE(await(cancelled.print(longReceipt(1), QStringLiteral("INV-000042"))));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(QFile::exists(output));

  DocumentPrintService accepting(toFile(true));
  EXPECT_FALSE(await(accepting.print(nullptr, QStringLiteral("x"))));
  EXPECT_FALSE(await(accepting.print(std::make_shared<QTextDocument>(), QStringLiteral("x"))));
  EXPECT_EQ(asked, 1) << "the dialog is not shown for a document with nothing to print";
  EXPECT_FALSE(QFile::exists(output));
}

}  // namespace
}  // namespace qb::test
