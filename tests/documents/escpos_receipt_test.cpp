/*
 * Decodes the ESC/POS byte streams built for roll receipts back into printed rows with their
 * emphasis and the commands in order, then checks them against the receipt layout. The main test
 * lays out a discounted sale over 48 columns row by row. Others check the rule for when the cash
 * drawer pulses, both directly and through CounterPrinter with a recording sink, and that copies
 * are each cut while the drawer pulses once. The rest check that text is folded to one byte per
 * character and that a failing sink's message reaches the caller.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "documents/counter_printer.h"
#include "documents/escpos.h"
#include "documents/receipt_content.h"
#include "documents/roll_receipt.h"
#include "sales.h"

namespace qb::test {
namespace {

using Style = RollLine::Style;

// What a receipt printer makes of an ESC/POS stream: the printed rows with their emphasis,
// and the commands in the order they came. Any command this reader does not know, or a byte
// outside printable ASCII, is a failure: the printer would print it as garbage.
struct Printed {
  // A row is closed by each newline; its style is the emphasis in force when the newline arrived.
  std::vector<RollLine> rows;
  QStringList events;  // "init", "codepage 0", "pulse", "row", "feed 4", "partial cut"
  // This holds the first problem found; decoding stops there and the rest of the stream is not
  // read.
  QString failure;
};

Printed decode(const QByteArray& bytes) {
  Printed out;
  // Emphasis carries over from row to row until a command changes it or an init resets it.
  bool bold = false;
  bool doubleHeight = false;
  QString row;
  for (qsizetype at = 0; at < bytes.size() && out.failure.isEmpty(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    // This reads the byte that lies offset bytes after the command byte. Running off the end
    // records a failure and returns 0, which stops the loop after this step.
    const auto argument = [&](qsizetype offset) -> int {
      if (at + offset >= bytes.size()) {
        out.failure = QStringLiteral("command cut short at %1").arg(at);
        return 0;
      }
      return static_cast<unsigned char>(bytes[at + offset]);
    };
    // 0x1B is ESC and 0x1D is GS, the two command prefixes this reader understands.
    if (byte == 0x1B) {
      const int command = argument(1);
      if (command == '@') {
        out.events << "init";
        bold = doubleHeight = false;
        // at is moved past the bytes the command used, and the loop's ++at then steps to the next
        // byte.
        at += 1;
      } else if (command == 't') {
        out.events << QStringLiteral("codepage %1").arg(argument(2));
        at += 2;
      } else if (command == 'E') {
        bold = argument(2) != 0;
        at += 2;
      } else if (command == 'd') {
        out.events << QStringLiteral("feed %1").arg(argument(2));
        at += 2;
      } else if (command == 'p') {
        // A first argument of 0 counts as pin 2 and anything else as pin 5. The next two bytes
        // must be a non-zero value followed by one that is not smaller.
        out.events << QStringLiteral("pulse pin%1").arg(argument(2) == 0 ? 2 : 5);
        if (argument(3) == 0 || argument(4) < argument(3)) out.failure = "pulse without a length";
        at += 4;
      } else {
        out.failure = QStringLiteral("unknown ESC %1").arg(command);
      }
    } else if (byte == 0x1D) {
      const int command = argument(1);
      if (command == '!') {
        // Only bit 0 of the GS ! size byte is read; when it is set, rows print at double height.
        doubleHeight = (argument(2) & 0x01) != 0;
        at += 2;
      } else if (command == 'V') {
        const int mode = argument(2);
        // Modes 1 and 49 are partial cuts and all others are full cuts. Modes 65 and 66 carry one
        // more byte, so three bytes are used up.
        out.events << (mode == 1 || mode == 49 ? "partial cut" : "full cut");
        at += (mode == 65 || mode == 66) ? 3 : 2;
      } else {
        out.failure = QStringLiteral("unknown GS %1").arg(command);
      }
    } else if (byte == '\n') {
      out.events << "row";
      // Double height wins over bold, so a bold double-height row is reported as Total.
      out.rows.push_back(RollLine{row, doubleHeight ? Style::Total
                                       : bold       ? Style::Bold
                                                    : Style::Normal});
      row.clear();
    } else if (byte >= 0x20 && byte < 0x7F) {
      row += QChar(byte);
    } else {
      out.failure = QStringLiteral("byte %1 outside the code page at %2").arg(byte).arg(at);
    }
  }
  // Text with no newline after it is left in the buffer and never printed, so it counts as a
  // failure.
  if (!row.isEmpty()) out.failure = QStringLiteral("text after the last row: ") + row;
  return out;
}

QStringList texts(const std::vector<RollLine>& rows) {
  QStringList out;
  for (const RollLine& row : rows) out << row.text;
  return out;
}

TEST(EscPosReceipt, DiscountedMomoAndCashSaleReadsBackRowByRow) {
  const ReceiptContent receipt =
      receiptContent(discountedMixedSale(), true, QStringLiteral("Corner Hardware"),
                     ReceiptHeader{QString(),
                                   QStringLiteral("12 Ring Road, Accra"),
                                   QStringLiteral("024 000 0000"),
                                   QStringLiteral("C0001234567"),
                                   {QStringLiteral("Thank you!")}},
                     QStringLiteral("Ama Mensah"));
  ASSERT_TRUE(opensDrawer(receipt));
  const Printed printed =
      decode(escpos::receipt(rollReceiptLines(receipt, 48, QStringLiteral("GHS")), true));
  ASSERT_TRUE(printed.failure.isEmpty()) << printed.failure.toStdString();

  // Initialised and in the standard code page before anything prints; the drawer opens once;
  // the paper is fed past the cutter and partly cut after the last row.
  ASSERT_GE(printed.events.size(), 5);
  // Init and code page 0 come before any text, and the drawer pulse follows them directly.
  EXPECT_EQ(printed.events.mid(0, 3), QStringList({"init", "codepage 0", "pulse pin2"}));
  EXPECT_EQ(printed.events.count("pulse pin2"), 1);
  // The stream ends by feeding 4 lines and making a partial cut.
  EXPECT_EQ(printed.events.mid(printed.events.size() - 2), QStringList({"feed 4", "partial cut"}));

  const QStringList rows = texts(printed.rows);
  // The amount is padded to column 48. For example, with indent 2, "3 x GHS12.50" (12 characters)
  // and "GHS37.50" (8) get 48 − 2 − 12 − 8 = 26 spaces between them.
  const auto right = [](const QString& left, const QString& amount, int indent = 0) {
    return QString(indent, ' ') + left + QString(48 - indent - left.size() - amount.size(), ' ') +
           amount;
  };
  const auto centred = [](const QString& text) {
    // The text is centred with leading spaces only: "Corner Hardware" has 15 characters, so (48 −
    // 15) / 2 = 16 spaces, with the division rounded down.
    return QString((48 - text.size()) / 2, ' ') + text;
  };
  const QStringList expected{centred("Corner Hardware"),
                             centred("12 Ring Road, Accra"),
                             centred("Tel 024 000 0000"),
                             centred("Tax no. C0001234567"),
                             "",
                             "Receipt LOCAL-000042",
                             receipt.when(),
                             "Customer: Walk-in customer",
                             "Cashier: Ama Mensah",
                             QString(48, '-'),
                             "Glass pane 4 mm",
                             right("3 x GHS12.50", "GHS37.50", 2),
                             right("Discount 10%", "-GHS3.75", 2),
                             "Putty",
                             right("1 x GHS2.00", "GHS2.00", 2),
                             QString(48, '-'),
                             right("Subtotal", "GHS35.75"),
                             right("Order discount 5%", "-GHS1.79"),
                             right("TOTAL", "GHS33.96"),
                             right("MoMo", "GHS20.00"),
                             right("Cash", "GHS13.96"),
                             right("Cash tendered", "GHS20.00"),
                             right("Change", "GHS6.04"),
                             "",
                             centred("Thank you!")};
  EXPECT_EQ(rows, expected);
  // The total stands out: bold and double height; the shop name and the change in bold.
  EXPECT_EQ(printed.rows[18].style, Style::Total);
  EXPECT_EQ(printed.rows[0].style, Style::Bold);
  EXPECT_EQ(printed.rows[22].style, Style::Bold);
  EXPECT_EQ(printed.rows[19].style, Style::Normal);
  EXPECT_FALSE(rows.join('\n').contains(QStringLiteral("GH₵")));
}

// Which receipts pulse the drawer: only a sale that took cash.
TEST(EscPosReceipt, DrawerPulsesOnlyForASaleThatTookCash) {
  struct Case {
    const char* name;
    Json entry;
    bool isSale;
    bool opens;
  };
  // A credit sale, 2 × 80, with part of it paid in cash.
  Json creditWithCash = saleOf(
      "Cement", 2, 80, 1, Json::array({Json{{"payment_method", "cash"}, {"amount", 50.0}}}), 110.0);
  creditWithCash["due_date"] = "2027-01-14";
  const std::vector<Case> cases{
      {"cash and MoMo with change", discountedMixedSale(), true, true},
      {"MoMo only",
       saleOf("Nails", 1, 5, 1, Json::array({Json{{"payment_method", "momo"}, {"amount", 5.0}}})),
       true, false},
      {"estimate", discountedMixedSale(), false, false},
      {"credit without cash", saleOf("Cement", 2, 80, 1, Json::array(), 160.0), true, false},
      {"credit with part in cash", creditWithCash, true, true},
      {"cash under the engine's other key",
       saleOf("Nails", 1, 5, 1, Json::array({Json{{"method", "cash"}, {"amount", 5.0}}})), true,
       true},
      {"card only",
       saleOf("Nails", 1, 5, 1, Json::array({Json{{"method", "card"}, {"amount", 5.0}}})), true,
       false},
  };
  for (const Case& sale : cases) {
    SCOPED_TRACE(sale.name);
    const ReceiptContent receipt = receiptContent(sale.entry, sale.isSale, QStringLiteral("Shop"));
    EXPECT_EQ(opensDrawer(receipt), sale.opens);

    // Through the counter printer with the drawer setting on, the stream carries the pulse
    // exactly when the rule says so.
    auto sink = std::make_shared<RecordingRawPrintSink>();
    ReceiptPrinterSettings settings;
    settings.paper = ReceiptPrinterSettings::Paper::Roll58;
    settings.way = ReceiptPrinterSettings::Way::EscPos;
    settings.printer = QStringLiteral("Counter");
    settings.openDrawer = true;
    // The pulse flag is the drawer setting combined with the rule, so the stream carries a pulse
    // exactly when opensDrawer says so.
    CounterPrinter(sink).print(receipt, settings, settings.openDrawer && opensDrawer(receipt));
    ASSERT_EQ(sink->jobs().size(), 1);
    const Printed printed = decode(sink->jobs()[0].bytes);
    ASSERT_TRUE(printed.failure.isEmpty()) << printed.failure.toStdString();
    EXPECT_EQ(printed.events.count("pulse pin2"), sale.opens ? 1 : 0);
    // Each receipt is cut once, whether or not the drawer pulses.
    EXPECT_EQ(printed.events.count("partial cut"), 1);
  }
}

TEST(EscPosReceipt, CopiesCutEachAndOpenTheDrawerOnce) {
  auto sink = std::make_shared<RecordingRawPrintSink>();
  ReceiptPrinterSettings settings;
  settings.paper = ReceiptPrinterSettings::Paper::Roll80;
  settings.way = ReceiptPrinterSettings::Way::EscPos;
  settings.serialPort = QStringLiteral("COM3");
  // Two copies go out as one job: each copy is cut, but the drawer pulses only once.
  settings.copies = 2;
  CounterPrinter printer(sink);
  printer.print(receiptContent(discountedMixedSale(), true, QStringLiteral("Shop")), settings,
                true);
  // Opening the drawer on its own makes a second job that holds only init and the pulse, with no
  // rows.
  printer.openDrawer(settings);
  const QList<RecordingRawPrintSink::Job> jobs = sink->jobs();
  ASSERT_EQ(jobs.size(), 2);
  // A serial port set in the settings wins over the printer queue.
  EXPECT_EQ(jobs[0].target, (RawTarget{RawTarget::Kind::SerialPort, QStringLiteral("COM3")}));
  EXPECT_EQ(jobs[0].jobName, QStringLiteral("Receipt LOCAL-000042"));
  const Printed receipt = decode(jobs[0].bytes);
  EXPECT_EQ(receipt.events.count("partial cut"), 2);
  EXPECT_EQ(receipt.events.count("pulse pin2"), 1);
  const Printed drawer = decode(jobs[1].bytes);
  EXPECT_EQ(drawer.events, QStringList({"init", "pulse pin2"}));
  EXPECT_TRUE(drawer.rows.empty());
}

TEST(EscPosReceipt, TextLeavesInThePrintersCodePage) {
  EXPECT_EQ(escpos::encodeText(QStringLiteral("Café Ñoño")), QByteArray("Cafe Nono"));
  // Accented letters lose their accents, and a character with no plain form, such as the cedi
  // sign, becomes "?".
  EXPECT_EQ(escpos::encodeText(QStringLiteral("GH₵ 5")), QByteArray("GH? 5"));
  // One byte per character, so a laid-out row never grows past its columns.
  EXPECT_EQ(escpos::encodeText(QStringLiteral("日本 🙂x")), QByteArray("?? ?x"));
}

TEST(EscPosReceipt, ASinkThatFailsReportsItsMessage) {
  auto sink = std::make_shared<RecordingRawPrintSink>();
  sink->failWith(QStringLiteral("The printer Counter is not available."));
  ReceiptPrinterSettings settings;
  settings.paper = ReceiptPrinterSettings::Paper::Roll80;
  settings.way = ReceiptPrinterSettings::Way::EscPos;
  try {
    // The exception text is the sink's message unchanged.
    CounterPrinter(sink).openDrawer(settings);
    // This is reached only if openDrawer returned without throwing.
    FAIL() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The printer Counter is not available.");
  }
}

}  // namespace
}  // namespace qb::test
