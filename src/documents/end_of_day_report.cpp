/*
 * Turns a day's closing figures into label/value rows, then into a printable sheet and a PDF.
 * endOfDayLines fixes the order and the wording of the rows. endOfDayDocument lays those rows out
 * as a two-column table under the business heading. renderEndOfDayPdf prints that document, titled
 * by endOfDayTitle. Every amount arrives in minor units and is divided by 100 before it is
 * formatted as money.
 */
#include "documents/end_of_day_report.h"

#include <QLocale>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include "documents/pdf_page.h"
#include "models/formatting.h"

namespace qb {
namespace {

// Converts minor units to major before formatting through a double: 250 becomes 2.5.
QString amount(std::int64_t minor) { return money(static_cast<double>(minor) / 100); }

}  // namespace

// The sign chooses the wording, and the amount shown is always the magnitude: -550 gives "Short
// by" followed by amount(550).
QString overShortText(std::int64_t difference) {
  if (difference > 0) return QStringLiteral("Over by ") + amount(difference);
  if (difference < 0) return QStringLiteral("Short by ") + amount(-difference);
  return QStringLiteral("Balanced");
}

// Three groups of rows are conditional. The no-cost revenue row and the other-payments row appear
// only when non-zero. The counted and over/short rows appear only when countedCash is given. Net
// sales, expected cash and over/short are the bold rows.
std::vector<EndOfDayLine> endOfDayLines(const EndOfDay& day,
                                        std::optional<std::int64_t> countedCash) {
  std::vector<EndOfDayLine> lines{
      {QStringLiteral("Sales"), QString::number(day.saleCount)},
      {QStringLiteral("Gross sales"), amount(day.grossSales)},
      // Every discount: the lines' own and the order's.
      {QStringLiteral("Discounts given (line and order)"), amount(day.discounts)},
      {QStringLiteral("Refunds"), amount(day.refunds)},
      {QStringLiteral("Net sales"), amount(day.netSales()), true},
      // Over the day's own sales, less what has come back of them.
      {QStringLiteral("Gross profit on the day's sales"), amount(day.grossProfit)},
  };
  // Profit cannot be told for items sold without a cost price: the sheet says how much.
  if (day.revenueWithoutCost != 0) {
    lines.push_back(
        {QStringLiteral("Of the day's sales, with no known cost"), amount(day.revenueWithoutCost)});
  }
  lines.push_back({QStringLiteral("Mobile Money received"), amount(day.momo)});
  lines.push_back({QStringLiteral("Cash received"), amount(day.cash)});
  if (day.other != 0)
    lines.push_back({QStringLiteral("Other payments received"), amount(day.other)});
  // Payments on earlier credit arrive by any method: they are a part of everything
  // received, not of the cash alone.
  lines.push_back({QStringLiteral("Total received"), amount(day.takings())});
  lines.push_back(
      {QStringLiteral("Of the total, paid on earlier credit"), amount(day.creditPayments)});
  lines.push_back({QStringLiteral("New credit given"), amount(day.newCredit)});
  lines.push_back({QStringLiteral("Refunds paid out"), amount(day.refundsPaidOut)});
  lines.push_back({QStringLiteral("Of which in cash"), amount(day.cashRefundsPaidOut)});
  lines.push_back({QStringLiteral("Expected cash"), amount(day.expectedCash()), true});
  if (countedCash) {
    lines.push_back({QStringLiteral("Cash counted"), amount(*countedCash)});
    // The difference is counted minus expected: counted 10000 against expected 10200 gives -200,
    // which reads "Short by" 2.00.
    lines.push_back(
        {QStringLiteral("Over / short"), overShortText(*countedCash - day.expectedCash()), true});
  }
  return lines;
}

QString endOfDayTitle(QDate date) {
  return QStringLiteral("End of day ") + date.toString(Qt::ISODate);
}

std::unique_ptr<QTextDocument> endOfDayDocument(const EndOfDay& day, QDate date,
                                                const QString& businessName,
                                                std::optional<std::int64_t> countedCash) {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  const auto [plain, heading, bold] = startPage(cursor, businessName);
  // A fixed US English locale keeps day and month names in English whatever the PC's language. The
  // format gives the weekday, the day without a leading zero, the full month and a four-digit
  // year.
  const QString dayText = QLocale(QLocale::English, QLocale::UnitedStates)
                              .toString(date, QStringLiteral("dddd d MMMM yyyy"));
  cursor.insertText(QStringLiteral("End-of-day report: ") + dayText, bold);

  const std::vector<EndOfDayLine> lines = endOfDayLines(day, countedCash);
  QTextTableFormat tableFormat;
  tableFormat.setTopMargin(16);
  tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  tableFormat.setCellPadding(4);
  tableFormat.setCellSpacing(0);
  tableFormat.setBorderCollapse(true);
  tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 60),
                                         QTextLength(QTextLength::PercentageLength, 40)});
  // The table has exactly one row per line and two columns, so every cell the loop writes already
  // exists.
  QTextTable* table = cursor.insertTable(static_cast<int>(lines.size()), 2, tableFormat);
  for (int row = 0; row < static_cast<int>(lines.size()); ++row) {
    const EndOfDayLine& line = lines[static_cast<std::size_t>(row)];
    // Bold is chosen per row for both cells. insertCell aligns the value column to the right.
    const QTextCharFormat& format = line.bold ? bold : plain;
    insertCell(table, row, 0, line.label, format);
    insertCell(table, row, 1, line.value, format);
  }

  return document;
}

QByteArray renderEndOfDayPdf(const EndOfDay& day, QDate date, const QString& businessName,
                             std::optional<std::int64_t> countedCash) {
  const std::unique_ptr<QTextDocument> document =
      endOfDayDocument(day, date, businessName, countedCash);
  // The ISO-dated title also becomes the PDF's document title.
  return printPdf(*document, endOfDayTitle(date));
}

}  // namespace qb
