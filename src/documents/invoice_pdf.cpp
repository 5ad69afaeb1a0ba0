// Receipts and estimate sheets as PDF documents.
#include "documents/invoice_pdf.h"

#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include "documents/pdf_page.h"
#include "models/coercion.h"
#include "models/display_text.h"
#include "models/formatting.h"

namespace qb {
namespace {

// What a person reads: "GH₵35.00", "-GH₵3.75".
QString cedis(std::int64_t minor) {
  // The magnitude is formatted and the minus sign is added here: -375 becomes "-" followed by
  // money(3.75).
  const QString text = money(static_cast<double>(minor < 0 ? -minor : minor) / 100);
  return minor < 0 ? QStringLiteral("-") + text : text;
}

// Six significant digits with 'g' drop trailing zeros: 12.5 gives "12.5%" and 10 gives "10%".
QString percentText(double percent) { return QString::number(percent, 'g', 6) + QLatin1Char('%'); }

// The new block comes before the text, so each call puts its text on a line of its own after
// whatever was written last.
void line(QTextCursor& cursor, const QString& text, const QTextCharFormat& format) {
  cursor.insertBlock(QTextBlockFormat(), format);
  cursor.insertText(text, format);
}

}  // namespace

std::unique_ptr<QTextDocument> invoiceDocument(const ReceiptContent& receipt) {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  // Every value goes in through insertText, never as markup: a customer called "<b>x</b>"
  // prints exactly so. Names sit in isolates of their own so a right-to-left name cannot
  // carry the time or the amount beside it into its direction.
  const auto [plain, heading, bold] = startPage(cursor, receipt.shopName);
  // Each header line is followed by a new block, so the title starts on its own line after the
  // last header.
  for (const QString& header : receipt.headerLines) {
    cursor.insertText(isolatedName(header), plain);
    cursor.insertBlock(QTextBlockFormat(), plain);
  }
  cursor.insertText(receipt.title(), plain);
  if (receipt.provisional) line(cursor, receipt.provisionalNote(), bold);
  line(cursor, isolatedName(receipt.customer) + QStringLiteral(" | ") + receipt.when(), plain);
  if (!receipt.cashier.isEmpty()) {
    line(cursor, QStringLiteral("Served by ") + isolatedName(receipt.cashier), plain);
  }

  const int itemCount = static_cast<int>(receipt.items.size());
  QTextTableFormat tableFormat;
  tableFormat.setTopMargin(16);
  tableFormat.setBottomMargin(12);
  tableFormat.setHeaderRowCount(1);  // repeated at the top of every page
  tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  tableFormat.setCellPadding(4);
  tableFormat.setCellSpacing(0);
  tableFormat.setBorderCollapse(true);
  // The discount column holds "-GH₵1,000.00 (12.5%)" on one row.
  tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 35),
                                         QTextLength(QTextLength::PercentageLength, 7),
                                         QTextLength(QTextLength::PercentageLength, 17),
                                         QTextLength(QTextLength::PercentageLength, 24),
                                         QTextLength(QTextLength::PercentageLength, 17)});
  // One header row plus one row per item; with no items the table still has its header row.
  QTextTable* table = cursor.insertTable(itemCount + 1, 5, tableFormat);
  const QStringList header{QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Price"),
                           QStringLiteral("Discount"), QStringLiteral("Total")};
  for (int column = 0; column < header.size(); ++column) {
    insertCell(table, 0, column, header[column], bold);
  }
  for (int row = 0; row < itemCount; ++row) {
    const ReceiptItem& item = receipt.items[static_cast<std::size_t>(row)];
    insertCell(table, row + 1, 0, isolatedName(item.name), plain);
    insertCell(table, row + 1, 1, QString::number(item.quantity), plain);
    insertCell(table, row + 1, 2, cedis(item.unitPrice), plain);
    // The cell stays empty when there is no line discount. Otherwise it shows the discount as a
    // negative amount with its percent: 125 at 12.5 gives cedis(-125) followed by " (12.5%)".
    insertCell(table, row + 1, 3,
               item.lineDiscount > 0 ? cedis(-item.lineDiscount) + QStringLiteral(" (") +
                                           percentText(item.discountPercent) + QLatin1Char(')')
                                     : QString(),
               plain);
    insertCell(table, row + 1, 4, cedis(item.lineTotal), plain);
  }

  // This moves the cursor out of the table, so the totals follow it instead of landing in the last
  // cell.
  cursor.movePosition(QTextCursor::End);
  // Subtotal and order discount lines appear only when the order itself was discounted. The block
  // inserted after them puts the total on its own line.
  if (receipt.orderDiscount > 0) {
    cursor.insertText(QStringLiteral("Subtotal: ") + cedis(receipt.linesTotal), plain);
    line(cursor,
         QStringLiteral("Order discount ") + percentText(receipt.orderDiscountPercent) +
             QStringLiteral(": ") + cedis(-receipt.orderDiscount),
         plain);
    cursor.insertBlock(QTextBlockFormat(), plain);
  }
  cursor.insertText(QStringLiteral("Total: ") + cedis(receipt.total), bold);
  // Only sales show payments, cash and balance; an estimate ends at its total.
  if (receipt.isSale) {
    line(cursor,
         QStringLiteral("Paid: ") + cedis(receipt.amountPaid) + QStringLiteral(" | Balance: ") +
             cedis(receipt.balanceDue),
         plain);
    for (const ReceiptPayment& payment : receipt.payments) {
      line(cursor, payment.method + QStringLiteral(": ") + cedis(payment.amount), plain);
    }
    // Sales that gave change say what the customer handed over.
    if (receipt.cashTendered) {
      line(cursor,
           QStringLiteral("Cash tendered: ") + cedis(*receipt.cashTendered) +
               QStringLiteral(" | Change: ") + cedis(receipt.change.value_or(0)),
           plain);
    }
    // A due date prints only while something is still owed and a valid date was read.
    if (receipt.balanceDue > 0 && receipt.dueDate) {
      line(cursor, QStringLiteral("Due date: ") + displayDate(*receipt.dueDate), plain);
    }
  }
  // An empty block separates the footer lines from the figures above.
  if (!receipt.footerLines.isEmpty()) {
    cursor.insertBlock(QTextBlockFormat(), plain);
    for (const QString& footer : receipt.footerLines) line(cursor, isolatedName(footer), plain);
  }
  return document;
}

std::unique_ptr<QTextDocument> invoiceDocument(const Json& entry, const QString& companyName,
                                               bool isSale) {
  // The content is built from the entry with receiptContent's header and cashier arguments left at
  // their defaults, then laid out by the overload above.
  return invoiceDocument(receiptContent(entry, isSale, companyName));
}

QString invoiceTitle(const Json& entry, bool isSale) {
  // The stored number is passed through plainName and used as it is; a missing number gives
  // whatever textForm yields for it.
  return plainName(
      detail::textForm(detail::member(entry, isSale ? "invoice_number" : "estimate_number")));
}

QByteArray renderInvoicePdf(const Json& entry, const QString& companyName, bool isSale) {
  const std::unique_ptr<QTextDocument> document = invoiceDocument(entry, companyName, isSale);
  // The same title is written into the PDF's metadata.
  return printPdf(*document, invoiceTitle(entry, isSale));
}

}  // namespace qb
