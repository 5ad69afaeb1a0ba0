// Receipts and estimate sheets as PDF documents.
#include "documents/invoice_pdf.h"

#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include "documents/pdf_page.h"
#include "models/coercion.h"
#include "models/display_text.h"

namespace qb {
namespace {

using detail::member;
using detail::textForm;

// Numbers print in their shortest stored text form (10.0, 12.5, 3), not as money. No stored
// value, however old or wherever it came from, adds a line or turns the text around it.
QString field(const Json& entry, const char* key) {
  return plainName(textForm(member(entry, key)));
}

// A name someone typed prints in an isolate of its own: a right-to-left name cannot carry the
// time or the amount beside it into its direction.
QString name(const Json& entry, const char* key) {
  return isolatedName(textForm(member(entry, key)));
}

}  // namespace

std::unique_ptr<QTextDocument> invoiceDocument(const Json& entry, const QString& companyName,
                                               bool isSale) {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  // The business name heads the page as plain text: a customer called "<b>x</b>" prints
  // exactly so too.
  const auto [plain, heading, bold] = startPage(cursor, companyName);
  cursor.insertText(isSale ? QStringLiteral("Receipt ") + field(entry, "invoice_number")
                           : QStringLiteral("Estimate ") + field(entry, "estimate_number"),
                    plain);
  cursor.insertBlock(QTextBlockFormat(), plain);
  cursor.insertText(
      name(entry, "customer_name") + QStringLiteral(" | ") + field(entry, "created_at"), plain);

  const Json& items = member(entry, "items");
  const int itemCount = items.is_array() ? static_cast<int>(items.size()) : 0;
  QTextTableFormat tableFormat;
  tableFormat.setTopMargin(16);
  tableFormat.setBottomMargin(12);
  tableFormat.setHeaderRowCount(1);  // repeated at the top of every page
  tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  tableFormat.setCellPadding(4);
  tableFormat.setCellSpacing(0);
  tableFormat.setBorderCollapse(true);
  tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 52),
                                         QTextLength(QTextLength::PercentageLength, 12),
                                         QTextLength(QTextLength::PercentageLength, 18),
                                         QTextLength(QTextLength::PercentageLength, 18)});
  QTextTable* table = cursor.insertTable(itemCount + 1, 4, tableFormat);
  const QStringList header{QStringLiteral("Item"), QStringLiteral("Qty"),
                           QStringLiteral("Price (GHS)"), QStringLiteral("Total (GHS)")};
  for (int column = 0; column < header.size(); ++column) {
    insertCell(table, 0, column, header[column], bold);
  }
  for (int row = 0; row < itemCount; ++row) {
    const Json& item = items[static_cast<std::size_t>(row)];
    insertCell(table, row + 1, 0, name(item, "product_name"), plain);
    insertCell(table, row + 1, 1, field(item, "quantity"), plain);
    insertCell(table, row + 1, 2, field(item, "unit_price"), plain);
    insertCell(table, row + 1, 3, field(item, "line_total"), plain);
  }

  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QStringLiteral("Total: GHS ") + field(entry, "total"), bold);
  if (isSale) {
    cursor.insertBlock(QTextBlockFormat(), plain);
    cursor.insertText(QStringLiteral("Paid: GHS ") + field(entry, "amount_paid") +
                          QStringLiteral(" | Balance: GHS ") + field(entry, "balance_due"),
                      plain);
    // Sales that gave change say what the customer handed over.
    if (detail::present(member(entry, "cash_tendered"))) {
      cursor.insertBlock(QTextBlockFormat(), plain);
      cursor.insertText(QStringLiteral("Cash tendered: GHS ") + field(entry, "cash_tendered") +
                            QStringLiteral(" | Change: GHS ") + field(entry, "change_given"),
                        plain);
    }
  }

  return document;
}

QString invoiceTitle(const Json& entry, bool isSale) {
  return isSale ? field(entry, "invoice_number") : field(entry, "estimate_number");
}

QByteArray renderInvoicePdf(const Json& entry, const QString& companyName, bool isSale) {
  const std::unique_ptr<QTextDocument> document = invoiceDocument(entry, companyName, isSale);
  return printPdf(*document, invoiceTitle(entry, isSale));
}

}  // namespace qb
