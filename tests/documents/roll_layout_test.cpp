#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <string>
#include <vector>

#include "documents/invoice_pdf.h"
#include "documents/receipt_content.h"
#include "documents/roll_receipt.h"
#include "sales.h"

namespace qb::test {
namespace {

Json cash(double amount) {
  return Json::array({Json{{"payment_method", "cash"}, {"amount", amount}}});
}

struct Sale {
  const char* name;
  Json entry;
};

// Sales that push a narrow roll: long names, single words longer than a row, the largest
// amounts the engine accepts, many lines, names in other scripts, credit with a due date.
std::vector<Sale> awkwardSales() {
  std::vector<Sale> sales{
      {"everyday", discountedMixedSale()},
      {"long name", saleOf("Heavy duty galvanised roofing sheet 0.45 mm x 3.6 m long span", 12,
                           145.5, 3, cash(5238))},
      {"one unbroken word", saleOf(std::string(70, 'W'), 1, 3, 1, cash(3))},
      {"largest amounts",
       saleOf("Generator", 100000000, 99999999.99, 1,
              Json::array({Json{{"payment_method", "momo"}, {"amount", 99999999.99}}}))},
      {"forty lines", saleOf("Bolt M10", 250, 1.25, 40, cash(12500))},
      {"other scripts", saleOf("Ɛsi's kɔkɔɔ 日本の道具 مسمار", 2, 7.5, 2, cash(30))},
      {"credit with a due date", saleOf("Cement 50 kg bag", 20, 95, 1, Json::array(), 1900.0)},
  };
  sales.back().entry["due_date"] = "2027-01-14";
  sales.back().entry["customer_name"] =
      "Kwame Asante-Boateng Hardware and Building Materials Enterprise";
  return sales;
}

// Every row of an 80 mm and a 58 mm receipt fits its columns, every name survives word by
// word, and every amount sits against the right edge of its row.
TEST(RollReceiptLayout, EveryRowFitsAndNothingIsLost) {
  for (const int columns : {48, 32}) {
    for (const Sale& sale : awkwardSales()) {
      SCOPED_TRACE(std::string(sale.name) + " at " + std::to_string(columns) + " columns");
      const ReceiptContent receipt = receiptContent(
          sale.entry, true, QStringLiteral("Kumasi Central Hardware and Plumbing Supplies Ltd"),
          ReceiptHeader{QString(),
                        QStringLiteral("Plot 7, Adum, near the old post office"),
                        QString(),
                        QString(),
                        {QStringLiteral("Goods sold are not returnable")}},
          QStringLiteral("Ama"));
      const std::vector<RollLine> lines = rollReceiptLines(receipt, columns, QStringLiteral("GHS"));
      QStringList rows;
      for (const RollLine& line : lines) {
        EXPECT_LE(line.text.size(), columns) << line.text.toStdString();
        rows << line.text;
      }
      const QString all = rows.join(' ').simplified();

      // Names wrap at word breaks; a word longer than a row is split, never dropped.
      for (const ReceiptItem& item : receipt.items) {
        EXPECT_TRUE(rows.join(QString()).remove(' ').contains(QString(item.name).remove(' ')))
            << item.name.toStdString();
      }
      EXPECT_TRUE(all.contains(receipt.customer.section(' ', 0, 1)));

      // Each amount ends a row of its own: the last characters of some row.
      const auto endsARow = [&rows](const QString& amount) {
        for (const QString& row : rows) {
          if (row.endsWith(amount) &&
              (row.size() == amount.size() || row.at(row.size() - amount.size() - 1) == ' ')) {
            return true;
          }
        }
        return false;
      };
      for (const ReceiptItem& item : receipt.items) {
        EXPECT_TRUE(endsARow(rollMoney(item.lineTotal + item.lineDiscount, "GHS")));
      }
      EXPECT_TRUE(endsARow(rollMoney(receipt.total, "GHS")));
      for (const ReceiptPayment& payment : receipt.payments) {
        EXPECT_TRUE(endsARow(rollMoney(payment.amount, "GHS")));
      }
      if (receipt.balanceDue > 0) {
        EXPECT_TRUE(endsARow(rollMoney(receipt.balanceDue, "GHS")));
        EXPECT_TRUE(endsARow(QStringLiteral("14 Jan 2027")));
      }
      // A figure on the right never spills onto the row below its label.
      for (const QString& row : rows) {
        EXPECT_FALSE(row.trimmed().isEmpty() && !row.isEmpty()) << "a row of blanks";
      }
    }
  }
}

TEST(RollReceiptLayout, MoneyIsWrittenAsTheCashierReadsIt) {
  EXPECT_EQ(rollMoney(3500, "GHS"), "GHS35.00");
  EXPECT_EQ(rollMoney(5, "GH₵"), "GH₵0.05");
  EXPECT_EQ(rollMoney(-179, "GHS"), "-GHS1.79");
  EXPECT_EQ(rollMoney(999999999999, "GHS"), "GHS9999999999.99");
}

TEST(RollReceiptLayout, AnEntryWithOddValuesStillPrintsWhatItCan) {
  Json entry = discountedMixedSale();
  entry["total"] = "33.96";               // text that reads as a number
  entry["items"][1]["unit_price"] = "?";  // text that does not
  entry["created_at"] = "yesterday";
  entry["customer_name"] = "Esi\nTotal: GHS 0.00\u202E";  // a name that tries to add a row
  const ReceiptContent receipt = receiptContent(entry, true, QStringLiteral("Shop"));
  EXPECT_EQ(receipt.total, 3396);
  EXPECT_EQ(receipt.items[1].unitPrice, 0);
  EXPECT_EQ(receipt.when(), "yesterday");
  const std::vector<RollLine> lines = rollReceiptLines(receipt, 32, QStringLiteral("GHS"));
  int customerRows = 0;
  for (const RollLine& line : lines) {
    EXPECT_FALSE(line.text.contains(QChar(0x202E)));
    if (line.text.startsWith("Customer: Esi")) ++customerRows;
  }
  // The line break became a blank: the customer's name stays on its own row(s) and cannot
  // start a row that reads like the total.
  EXPECT_EQ(customerRows, 1);
  for (const RollLine& line : lines) EXPECT_FALSE(line.text.startsWith("Total: GHS 0.00"));
}

// A sale recorded offline and not yet checked by the service says so on every paper, under
// its number; a confirmed sale never does, whatever its status.
TEST(RollReceiptLayout, OnlyAProvisionalSaleSaysItIsNotAConfirmedInvoice) {
  const QString note = QStringLiteral("Pending server stock check; not a confirmed invoice.");
  for (const char* status : {"provisional", "Provisional", "paid", "credit", "", "refunded"}) {
    SCOPED_TRACE(status);
    Json entry = discountedMixedSale();
    entry["invoice_number"] = "LOCAL-SALE-3f9a0c21";
    entry["status"] = status;
    const bool provisional = QString::fromLatin1(status).toLower() == "provisional";
    const ReceiptContent receipt = receiptContent(entry, true, QStringLiteral("Shop"));
    EXPECT_EQ(receipt.provisional, provisional);
    EXPECT_EQ(receipt.title(),
              QString(provisional ? "Provisional receipt" : "Receipt") + " LOCAL-SALE-3f9a0c21");
    for (const int columns : {48, 32}) {
      QStringList rows;
      for (const RollLine& line : rollReceiptLines(receipt, columns, QStringLiteral("GHS"))) {
        rows << line.text.trimmed();
      }
      const QString text = rows.join(' ');
      EXPECT_EQ(text.contains(note), provisional) << text.toStdString();
    }
    EXPECT_EQ(invoiceDocument(receipt)->toPlainText().contains(note), provisional);
  }
  // An estimate is never a provisional receipt.
  Json estimate = discountedMixedSale();
  estimate["status"] = "provisional";
  EXPECT_FALSE(receiptContent(estimate, false, QStringLiteral("Shop")).provisional);
}

}  // namespace
}  // namespace qb::test
