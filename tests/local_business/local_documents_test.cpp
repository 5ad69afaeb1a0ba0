/*
 * Checks the PDFs the local engine prints for sales and estimates by reading their text back and
 * matching it in order. Each test makes a sale or estimate through the fixture's engine and asks
 * invoicePdf for the bytes at the entry's pdf_url. It splits them into page texts with pagesOf,
 * collapses white space with flat and walks the expected pieces with expectInOrder. Some tests
 * compare document() and storedText() before and after printing, to show whether printing wrote to
 * the business file. Times are checked through inWords, which formats the sale's stored UTC time
 * the way the receipt should print it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <vector>

#include "local_engine_fixture.h"
#include "support/pdf_text.h"

namespace qb::test {
namespace {

// The text of each page of a PDF, read back with Poppler.
QStringList pagesOf(const QByteArray& bytes) {
  // An empty list means the bytes did not parse. This is a non-fatal failure, so the caller's own
  // checks still run and add their messages.
  const QStringList pages = pdfPages(bytes);
  EXPECT_FALSE(pages.isEmpty()) << "not a readable PDF";
  return pages;
}

// The sale's stored UTC time as the receipt writes it: local time, the month in words.
QString inWords(const Json& sale) {
  // The stored time carries no zone, so the appended "Z" makes Qt read it as UTC. Without it the
  // time would be taken as local and toLocalTime would not shift the hour.
  const QDateTime utc = QDateTime::fromString(
      QString::fromStdString(sale["created_at"].get<std::string>()) + "Z", Qt::ISODateWithMs);
  // A fixed United Kingdom English locale keeps the month names and the day-month-year order
  // independent of the machine running the tests.
  return QLocale(QLocale::English, QLocale::UnitedKingdom)
      .toString(utc.toLocalTime(), QStringLiteral("d MMMM yyyy, HH:mm"));
}

// Every run of white space as one blank, so table cells read as "Putty 1 2.0 2.0".
QString flat(const QString& text) { return text.simplified(); }

// Expects `pieces` to occur in `text` in this order.
void expectInOrder(const QString& text, const QStringList& pieces) {
  // The search start moves past each match, so pieces must occur left to right without
  // overlapping. For example, "ab" then "b" in "abb" finds "ab" at 0, moves to 2 and finds "b" at
  // 2.
  qsizetype from = 0;
  for (const QString& piece : pieces) {
    const qsizetype at = text.indexOf(piece, from);
    // A fatal assertion in a void helper returns only from this helper. The pieces after the first
    // missing one are not searched, but the calling test goes on.
    ASSERT_GE(at, 0) << '"' << piece.toStdString() << "\" missing after position " << from
                     << " in: " << text.toStdString();
    from = at + piece.size();
  }
}

class InvoicePdfTest : public LocalEngineTest {
 protected:
  // Pays the whole `total` as one cash payment, with credit off and no due date. Callers therefore
  // pass the figure the receipt then shows as Total.
  Json sell(std::vector<CartLine> lines, double total, double orderDiscount = 0,
            QString customer = QString()) {
    Json payments = Json::array({pay("cash", total)});
    return await(engine->checkout(std::move(lines), std::move(customer), std::move(payments), false,
                                  std::nullopt, orderDiscount));
  }

  // Printing a sale's receipt also marks it viewed (see PrintingAReceiptMarksItViewedOnce).
  // Estimates print without changing anything.
  QStringList print(const Json& entry) {
    return pagesOf(await(engine->invoicePdf(QString::fromStdString(entry["pdf_url"]))));
  }
};

TEST_F(InvoicePdfTest, ReceiptOfASaleThatGaveChangeShowsTenderedAndChange) {
  const Product pane = addProduct("Glass pane", 125, 10);
  Json handed = pay("cash", 125);
  // Tendered is 130 against 125 due, so the receipt should add a line with 5.00 change.
  handed["tendered"] = 130;
  const Json sale = await(
      engine->checkout({line(pane, 1)}, QString(), Json::array({handed}), false, std::nullopt, 0));
  expectInOrder(flat(print(sale).join(' ')),
                {"Total: GH₵125.00", "Paid: GH₵125.00 | Balance: GH₵0.00", "Cash: GH₵125.00",
                 "Cash tendered: GH₵130.00 | Change: GH₵5.00"});
  // Without change nothing more is printed.
  const Json exact = sell({line(pane, 1)}, 125);
  // A sale paid exactly prints neither the tendered amount nor the change.
  EXPECT_FALSE(print(exact).join(' ').contains("tendered"));
}

TEST_F(InvoicePdfTest, ReceiptShowsTheSaleInOrder) {
  const Product pane = addProduct("Glass pane", 12.50, 10);
  const Product putty = addProduct("Putty", 2.00, 10);
  // Worked figures: 3 × 12.50 = 37.50, less 10% (3.75) gives 33.75; with the putty this is 35.75.
  // The 5% order discount of 1.7875 prints as 1.79, and 35.75 − 1.79 = 33.96, the cash paid. The
  // customer's surrounding blanks are trimmed on the receipt.
  const Json sale =
      sell({line(pane, 3, 10), line(putty, 1)}, 33.96, 5, QStringLiteral("  Ama Boateng "));

  const QByteArray bytes = await(engine->invoicePdf(QString::fromStdString(sale["pdf_url"])));
  // Every PDF file begins with the "%PDF-" header.
  ASSERT_TRUE(bytes.startsWith("%PDF-"));
  const QStringList pages = pagesOf(bytes);
  ASSERT_EQ(pages.size(), 1);
  expectInOrder(flat(pages[0]),
                {"Corner Hardware", "Receipt " + QString::fromStdString(sale["invoice_number"]),
                 "Ama Boateng | " + inWords(sale), "Item Qty Price Discount Total",
                 "Glass pane 3 GH₵12.50 -GH₵3.75 (10%) GH₵33.75", "Putty 1 GH₵2.00 GH₵2.00",
                 "Subtotal: GH₵35.75", "Order discount 5%: -GH₵1.79", "Total: GH₵33.96",
                 "Paid: GH₵33.96 | Balance: GH₵0.00", "Cash: GH₵33.96"});
}

TEST_F(InvoicePdfTest, AmountsPrintAsMoneyTimesInWordsAndWalkInCustomersAreNamed) {
  const Product frame = addProduct("Frame", 10, 10);
  const Json sale = sell({line(frame, 1)}, 10);
  const QString text = flat(print(sale).join(' '));
  expectInOrder(text, {"Walk-in customer | " + inWords(sale), "Frame 1 GH₵10.00 GH₵10.00",
                       "Total: GH₵10.00", "Paid: GH₵10.00 | Balance: GH₵0.00"});
  // The fixture clock starts at 1 March 2024 10:00 UTC; the check shows the month is spelt out
  // rather than numbered.
  EXPECT_TRUE(inWords(sale).contains(" March 2024, ")) << inWords(sale).toStdString();
  // No raw ISO time stamp and no bare "10.0" number may reach the page; amounts always carry the
  // currency and two decimals.
  EXPECT_FALSE(text.contains("2024-03-01T"));
  EXPECT_FALSE(text.contains("10.0 "));
}

TEST_F(InvoicePdfTest, CreditSaleShowsWhatIsStillOwed) {
  const Product frame = addProduct("Frame", 10, 10);
  Json payments = Json::array({pay("momo", 2.5)});
  const Json sale =
      await(engine->checkout({line(frame, 3)}, QStringLiteral("Kofi"), std::move(payments), true,
                             QStringLiteral("2024-04-01"), 0));
  // 3 × 10 = 30.00 with 2.50 paid by mobile money leaves 27.50. The due date prints with a short
  // month name.
  expectInOrder(flat(print(sale).join(' ')),
                {"Total: GH₵30.00", "Paid: GH₵2.50 | Balance: GH₵27.50", "MoMo: GH₵2.50",
                 "Due date: 1 Apr 2024"});
}

TEST_F(InvoicePdfTest, EstimateSheetHasNoPaymentLine) {
  const Product frame = addProduct("Frame", 10, 10);
  const Json estimate =
      await(engine->createEstimate({line(frame, 2, 50)}, QStringLiteral("Esi"), 0));
  const Json before = document();
  const std::string fileBefore = storedText();

  const QString text = flat(print(estimate).join(' '));
  expectInOrder(
      text, {"Corner Hardware", "Estimate " + QString::fromStdString(estimate["estimate_number"]),
             "Esi | ", "Frame 2 GH₵10.00 -GH₵10.00 (50%) GH₵10.00", "Total: GH₵10.00"});
  EXPECT_FALSE(text.contains("Paid:"));
  EXPECT_FALSE(text.contains("Receipt"));
  // Printing an estimate must leave both the committed document and the stored file byte for byte
  // as they were.
  EXPECT_EQ(document(), before);
  EXPECT_EQ(storedText(), fileBefore);
}

TEST_F(InvoicePdfTest, PrintingAReceiptMarksItViewedOnce) {
  const Product frame = addProduct("Frame", 10, 10);
  const Json first = sell({line(frame, 1)}, 10);
  sell({line(frame, 1)}, 10);
  // Both new sales start unread.
  ASSERT_EQ(await(engine->sales()).unreadTotal, 2);

  print(first);
  EXPECT_EQ(await(engine->sales()).unreadTotal, 1);
  // Sales are stored oldest first, so index 0 is `first`.
  EXPECT_EQ(document()["sales"][0]["invoice_viewed"], true);
  const std::string fileAfterFirst = storedText();

  print(first);
  EXPECT_EQ(await(engine->sales()).unreadTotal, 1);
  // A second print of an already viewed receipt writes nothing to the file.
  EXPECT_EQ(storedText(), fileAfterFirst);
}

TEST_F(InvoicePdfTest, LongReceiptsFlowOntoMorePagesWithTotalsAfterTheTable) {
  std::vector<CartLine> lines;
  for (int k = 1; k <= 40; ++k) {
    // Names are zero-padded ("Bolt 01") so no product's row text is a prefix of another's, which
    // would let expectInOrder match the wrong row.
    lines.push_back(
        line(addProduct(QStringLiteral("Bolt %1").arg(k, 2, 10, QLatin1Char('0')), 1, 10), 1));
  }
  const Json sale = sell(std::move(lines), 40);

  const QStringList pages = print(sale);
  ASSERT_GT(pages.size(), 1);
  EXPECT_TRUE(pages.first().contains("Receipt LOCAL-"));
  // The table fills the first page, so the totals must come after it on a later page, not beside
  // the first items.
  EXPECT_FALSE(pages.first().contains("Total: GH₵"));
  // Every item once, in order, then the totals.
  QStringList expected;
  for (int k = 1; k <= 40; ++k) {
    expected << QStringLiteral("Bolt %1 1 GH₵1.00 GH₵1.00").arg(k, 2, 10, QLatin1Char('0'));
  }
  expected << "Total: GH₵40.00"
           << "Paid: GH₵40.00 | Balance: GH₵0.00";
  expectInOrder(flat(pages.join(' ')), expected);
  EXPECT_TRUE(pages.last().contains("Total: GH₵40.00"));
}

TEST_F(InvoicePdfTest, NamesPrintAsTypedNeverAsMarkup) {
  const Product bold = addProduct("<b>x</b>", 5, 10);
  const Product entity = addProduct("Tiles &amp; grout", 5, 10);
  const QString customer = QStringLiteral("<img src=\"/etc/passwd\">");
  // Names that look like HTML must print exactly as typed, with tags and entities left as literal
  // characters.
  const Json sale = sell({line(bold, 1), line(entity, 1)}, 10, 0, customer);

  const QString text = flat(print(sale).join(' '));
  expectInOrder(text, {customer + " | ", "<b>x</b> 1 GH₵5.00 GH₵5.00",
                       "Tiles &amp; grout 1 GH₵5.00 GH₵5.00"});
}

// Names stored before they were cleaned at entry (or by another program) still print as one
// line each, in the order typed: a right-to-left override cannot make "10.00" read
// "GH₵100.00" or turn the time around, and a line break cannot add a "TOTAL" row.
TEST_F(InvoicePdfTest, StoredNamesCannotChangeWhatTheReceiptSays) {
  const Product pane = addProduct("Pane", 10, 10);
  const Product sash = addProduct("Sash", 10, 10);
  const Json sale = sell({line(pane, 1), line(sash, 1)}, 20);
  // Writes the names straight into the stored document, skipping the cleaning done at entry, to
  // reproduce names saved before it.
  edit([](Json& document) {
    Json& stored = document["sales"].back();
    stored["customer_name"] = "Ama\u202E";  // never closed
    stored["items"][0]["product_name"] = "Pane \u202E00.001 SHG";
    stored["items"][1]["product_name"] = "Sash\nTOTAL: GHS 0.00\u2028Paid\r\n";
    document["settings"]["company_name"] = "\u202ECorner\u2066 Hardware\u2069\n";
  });

  const QStringList pages = print(sale);
  ASSERT_EQ(pages.size(), 1);
  const QString text = pages[0];
  // None of these direction controls, marks or the line separator may reach the printed text,
  // whichever name carried them.
  for (const char16_t control : {u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E', u'\u2066',
                                 u'\u2067', u'\u200E', u'\u200F', u'\u2028'}) {
    EXPECT_FALSE(text.contains(QChar(control))) << int(control);
  }
  // The reversed digits "00.001 SHG" must print as stored; reordered by an override they could
  // show as this amount.
  EXPECT_FALSE(text.contains("GH₵100.00"));
  // The forged row stays inside the product's own line.
  const QStringList lines = text.split(QRegularExpression("[\r\n]+"));
  for (const QString& line : lines) {
    if (line.contains("TOTAL")) {
      EXPECT_TRUE(line.contains("Sash")) << line.toStdString();
    }
  }
  expectInOrder(flat(text),
                {"Corner Hardware", "Ama | " + inWords(sale), "Pane 00.001 SHG 1 GH₵10.00 GH₵10.00",
                 "Sash TOTAL: GHS 0.00 Paid", "Total: GH₵20.00"});
}

// Names are cleaned as they are typed: the catalogue, the sale and the receipt hold them
// without direction controls or line breaks, and a customer made only of controls is nobody.
TEST_F(InvoicePdfTest, NamesAreStoredWithoutDirectionControlsOrLineBreaks) {
  // Name, category and SKU all carry direction controls or line breaks.
  await(engine->createProduct({{"name", "Pane\u202E 00.001\nTOTAL"},
                               {"category", "\u2067Glass\r"},
                               {"sku", "P-1\u200F"},
                               {"selling_price", 10},
                               {"stock_quantity", 10}}));
  // The control is dropped and the line break becomes a blank, so this is the name the catalogue
  // keeps.
  const Product pane = productNamed(QStringLiteral("Pane 00.001 TOTAL"));
  EXPECT_EQ(pane.category, QStringLiteral("Glass"));
  EXPECT_EQ(pane.sku, QStringLiteral("P-1"));
  EXPECT_EQ(document()["products"].back()["name"], "Pane 00.001 TOTAL");
  // Surrounding blanks and the newline are trimmed, and the controls between the words are
  // dropped.
  const Json sale = sell({line(pane, 1)}, 10, 0, QStringLiteral(" Ama\u202E\u2067 Boateng\n"));
  EXPECT_EQ(sale["customer_name"], "Ama Boateng");
  EXPECT_EQ(sale["items"][0]["product_name"], "Pane 00.001 TOTAL");

  Json payments = Json::array();
  expectRefused(
      [&] {
        // A customer made only of controls cleans to an empty name. The credit sale then has no
        // customer, and with no payments it is refused with the rule's message.
        return engine->checkout({line(pane, 1)}, QStringLiteral("\u202E\u202C\n"), payments, true,
                                QStringLiteral("2099-01-01"), 0);
      },
      Refusal{"Payments must match the total, or select credit with a customer and due date.",
              422});
}

TEST_F(InvoicePdfTest, RefusalsChangeNothing) {
  const Product frame = addProduct("Frame", 10, 10);
  const Json sale = sell({line(frame, 1)}, 10);
  const QString address = QString::fromStdString(sale["pdf_url"]);
  const Refusal notFound{"Record not found.", 404};

  expectRefused([&] { return engine->invoicePdf(QStringLiteral("local/sale/999")); }, notFound);
  // Unknown ids under both the sale and the estimate paths give 404.
  expectRefused([&] { return engine->invoicePdf(QStringLiteral("local/estimate/999")); }, notFound);
  // A sale's id looked up among the estimates.
  expectRefused([&] { return engine->invoicePdf(QString(address).replace("sale", "estimate")); },
                notFound);
  // Signed out, even a valid receipt address is refused with 401 before any lookup result is
  // shown.
  engine->signInAs(std::nullopt);
  expectRefused([&] { return engine->invoicePdf(QString::fromStdString(sale["pdf_url"])); },
                Refusal{"Sign in to your local business.", 401});
}

// The screens set the application's font in pixels; the printed body must still be a readable
// size in points (a pixel on a 1200 dpi page is a twentieth of a point).
TEST_F(InvoicePdfTest, BodyTextIsReadableWhateverTheApplicationFont) {
  const QFont before = QGuiApplication::font();
  QFont pixels = before;
  pixels.setPixelSize(14);
  // A 14-pixel application font, as the screens set it.
  QGuiApplication::setFont(pixels);
  const Product pane = addProduct("Glass pane", 12.50, 10);
  const Json sale = sell({line(pane, 2)}, 25);
  const QByteArray bytes = await(engine->invoicePdf(QString::fromStdString(sale["pdf_url"])));
  // The font is restored before any assertion, so a failing check cannot leave later tests with
  // the pixel font.
  QGuiApplication::setFont(before);

  const std::vector<PdfWord> words = pdfWords(bytes);
  ASSERT_FALSE(words.empty()) << "not a readable PDF";
  struct Case {
    const char* word;
    double minimumPoints;
    double maximumPoints;
  };
  // Word box heights are in points: the business name as a heading is between 14 and 30 points,
  // and body words are between 7 and 14.
  for (const Case& c : {Case{"Corner", 14, 30}, Case{"Paid:", 7, 14}, Case{"Glass", 7, 14}}) {
    SCOPED_TRACE(c.word);
    auto found = std::find_if(words.begin(), words.end(), [&](const PdfWord& word) {
      return word.text == QLatin1String(c.word);
    });
    ASSERT_NE(found, words.end());
    EXPECT_GE(found->box.height(), c.minimumPoints);
    EXPECT_LE(found->box.height(), c.maximumPoints);
  }
}

}  // namespace
}  // namespace qb::test
