// The line parser of photo and PDF readings: which lines become which rows.
#include <gtest/gtest.h>

#include "service/reading/list_parser.h"
#include "service/reading/text_layout.h"

namespace qb::test {
namespace {

using service::reading::ListKind;
using service::reading::ListRow;
using service::reading::parseAmount;
using service::reading::parseList;

// value is the number the text should parse to, or nullopt when parseAmount should refuse it.
struct AmountCase {
  const char* written;
  std::optional<double> value;
};

TEST(ListParser, AmountsWithCurrencyMarksAndSeparators) {
  // A currency mark may come before or after the number. A comma followed by three digits groups
  // thousands ("1,250" is 1250), while one or two digits after it make it a decimal ("12,5" is
  // 12.5). When both separators appear, the last one is the decimal point ("1.250,75"). Groups of
  // other sizes ("1,25,000"), doubled or trailing separators, units such as kg, and a mark alone
  // are refused.
  const AmountCase cases[] = {
      {"12", 12},
      {"12.50", 12.5},
      {"GH₵12.50", 12.5},
      {"GH₵ 1,250.00", 1250},
      {"GHS 45", 45},
      {"ghs45.5", 45.5},
      {"¢5", 5},
      {"₵0.50", 0.5},
      {"1,250", 1250},
      {"1,250,000", 1250000},
      {"12,5", 12.5},
      {"12,50", 12.5},
      {"1.250,75", 1250.75},
      {"1 250,75", 1250.75},
      {"1.250.000", 1250000},
      {"25.00 GHS", 25},
      {"25/=", 25},
      {"1,2,3", std::nullopt},
      {"12,,5", std::nullopt},
      {"1,25,000", std::nullopt},
      {"12.5.", std::nullopt},
      {"abc", std::nullopt},
      {"GHS", std::nullopt},
      {"5kg", std::nullopt},
      {"", std::nullopt},
  };
  for (const AmountCase& c : cases) {
    const auto amount = parseAmount(QString::fromUtf8(c.written));
    ASSERT_EQ(amount.has_value(), c.value.has_value()) << c.written;
    if (c.value) {
      // DOUBLE_EQ allows for the rounding in values such as 0.5 and 1250.75.
      EXPECT_DOUBLE_EQ(amount->value, *c.value) << c.written;
    }
  }
}

struct LineCase {
  const char* line;
  ListKind kind;
  // Expected row, or no row when name is null.
  const char* name;
  // All fields are compared as exact texts: prices are written with two decimals, and a cost that
  // was not read is "0".
  const char* sku;
  const char* sellingPrice;
  const char* costPrice;
  const char* quantity;
  const char* notePart;  // a part of the review note, or "" for none
};

TEST(ListParser, LinesWithoutHeadings) {
  // For "Sugar 1kg 12 15.00", the unit stuck to its number stays part of the name, 12 becomes the
  // quantity and 15.00 the price. A line total is dropped when it equals quantity × price: 4 × 5 =
  // 20 and 4 × 10.00 = 40.00. For Fanta, 24 × 6.00 is not 8.00, so the three numbers are read as
  // quantity, cost and selling price. A lone number follows the chosen kind. Under automatic, a
  // currency mark makes it a price and a bare whole number a quantity, each with a note.
  const LineCase cases[] = {
      // name quantity price
      {"Sugar 1kg 12 15.00", ListKind::stock, "Sugar 1kg", "", "15.00", "0", "12", ""},
      {"Milo 400g\t24\tGH₵ 32.50", ListKind::stock, "Milo 400g", "", "32.50", "0", "24", ""},
      {"Rice 5kg   10   GHS 1,250.00", ListKind::stock, "Rice 5kg", "", "1250.00", "0", "10", ""},
      {"Peak Milk  6  12,50", ListKind::stock, "Peak Milk", "", "12.50", "0", "6",
       "Read 12,50 as 12.50."},
      // quantity × name @ price, with x, × and a line total
      {"3 x Milo 400g @ 25.00", ListKind::stock, "Milo 400g", "", "25.00", "0", "3", ""},
      {"2 × Omo 1kg @ GH₵18", ListKind::stock, "Omo 1kg", "", "18.00", "0", "2", ""},
      {"4x Key Soap @ ¢5 = 20.00", ListKind::stock, "Key Soap", "", "5.00", "0", "4", ""},
      {"5 X Tin Tomatoes", ListKind::stock, "Tin Tomatoes", "", "", "0", "5", "No selling price"},
      // counts in front
      {"12 Sardines 8.00", ListKind::stock, "Sardines", "", "8.00", "0", "12", ""},
      // invoice line: quantity, unit price, line total
      {"Bread loaf 4 10.00 40.00", ListKind::prices, "Bread loaf", "", "10.00", "0", "4", ""},
      // three numbers that are not a line total: quantity, cost, selling price
      {"Fanta 50cl 24 6.00 8.00", ListKind::stock, "Fanta 50cl", "", "8.00", "6.00", "24",
       "cost price"},
      // one number, by the kind the user chose
      {"Salt 500g 40", ListKind::stock, "Salt 500g", "", "", "0", "40", "No selling price"},
      {"Salt 500g 4.50", ListKind::prices, "Salt 500g", "", "4.50", "0", "0", ""},
      {"Salt 500g GHS 4", ListKind::automatic, "Salt 500g", "", "4.00", "0", "0", "selling price"},
      {"Salt 500g 40", ListKind::automatic, "Salt 500g", "", "", "0", "40", "quantity"},
      // codes, bullets, numbering, units, dot leaders
      {"BEV-001 Coke 35cl 48 5.00", ListKind::stock, "Coke 35cl", "BEV-001", "5.00", "0", "48", ""},
      {"• Candles ........ 30 2.00", ListKind::stock, "Candles", "", "2.00", "0", "30", ""},
      {"1. Matches 100 pcs 0.50", ListKind::stock, "Matches", "", "0.50", "0", "100", ""},
      {"Eggs crate 3pcs 45.00", ListKind::stock, "Eggs crate", "", "45.00", "0", "3", ""},
      // lines that are not products
      {"Total 1,250.00", ListKind::stock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"Sub-total: GH₵ 300.00", ListKind::stock, nullptr, nullptr, nullptr, nullptr, nullptr,
       nullptr},
      {"VAT 15% 45.00", ListKind::stock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"Grand Total 345.00", ListKind::stock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"Date: 12/03/2024", ListKind::stock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"Invoice No. 2291", ListKind::stock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"Harbor Goods stock list", ListKind::stock, nullptr, nullptr, nullptr, nullptr, nullptr,
       nullptr},
      {"12 45.00", ListKind::stock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"", ListKind::stock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto rows = parseList({QString::fromUtf8(c.line)}, c.kind);
    if (!c.name) {
      // gtest evaluates the streamed message only when the expectation fails, so front() is called
      // only on a non-empty list.
      EXPECT_TRUE(rows.empty()) << rows.front().name.toStdString();
      continue;
    }
    ASSERT_EQ(rows.size(), 1u);
    const ListRow& row = rows.front();
    EXPECT_EQ(row.name.toStdString(), c.name);
    EXPECT_EQ(row.sku.toStdString(), c.sku);
    EXPECT_EQ(row.sellingPrice.toStdString(), c.sellingPrice);
    EXPECT_EQ(row.costPrice.toStdString(), c.costPrice);
    EXPECT_EQ(row.stockQuantity.toStdString(), c.quantity);
    EXPECT_EQ(row.category.toStdString(), "General");
    if (*c.notePart) {
      EXPECT_TRUE(row.reviewNote.contains(QString::fromUtf8(c.notePart)))
          << row.reviewNote.toStdString();
    } else {
      EXPECT_TRUE(row.reviewNote.isEmpty()) << row.reviewNote.toStdString();
    }
  }
}

TEST(ListParser, HeadingsGiveTheColumnsOrder) {
  // Cost before price, quantity last, a line-total column; cells apart by tabs or blanks.
  const QStringList lines = {
      "Harbor Goods — stock count",
      "Item\tCode\tCategory\tCost Price\tSelling Price\tQty\tAmount",
      "Sugar 1kg\tFD-001\tFood\t10.00\t12.50\t20\t250.00",
      "Omo 1kg    HH-002    Household    15    18,00    8    144,00",
      "Key Soap  HH-003  Household  GH₵ 4.00  GH₵ 5.00  30  150.00",
      // cells run together: the numbers still go to the numeric columns in order
      "Milo 400g BV-004 22.00 25.00 12 300.00",
      "Total\t\t\t\t\t\t844.00",
  };
  // The title line and the Total line give no rows, and the heading line sets the order of the
  // columns. Cells such as "18,00" and "15" come back as "18.00" and "15.00". The Milo line has no
  // category cell, so it gets "General", and its numbers fill cost, selling price, quantity and
  // amount in heading order.
  const auto rows = parseList(lines, ListKind::stock);
  ASSERT_EQ(rows.size(), 4u);
  const char* expected[4][6] = {
      {"Sugar 1kg", "FD-001", "Food", "10.00", "12.50", "20"},
      {"Omo 1kg", "HH-002", "Household", "15.00", "18.00", "8"},
      {"Key Soap", "HH-003", "Household", "4.00", "5.00", "30"},
      {"Milo 400g", "BV-004", "General", "22.00", "25.00", "12"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].name.toStdString(), expected[i][0]);
    EXPECT_EQ(rows[i].sku.toStdString(), expected[i][1]);
    EXPECT_EQ(rows[i].category.toStdString(), expected[i][2]);
    EXPECT_EQ(rows[i].costPrice.toStdString(), expected[i][3]);
    EXPECT_EQ(rows[i].sellingPrice.toStdString(), expected[i][4]);
    EXPECT_EQ(rows[i].stockQuantity.toStdString(), expected[i][5]);
    // No capacity column exists, so every row gets the default of 100.
    EXPECT_EQ(rows[i].stockCapacity.toStdString(), "100");
  }
}

TEST(ListParser, CapacityMakesRoomForLargeCountsAndJsonCarriesNotesOnlyWhenThereAreAny) {
  // A count of 250 is above the default capacity of 100, so the capacity is raised to 250; Sugar's
  // 12 keeps 100.
  const auto rows = parseList({"Nails 250 0.20", "Sugar 12 15.00"}, ListKind::stock);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].stockCapacity.toStdString(), "250");
  // The row has no review note, so the JSON has no review_note key.
  const Json json = service::reading::rowJson(rows[1]);
  EXPECT_EQ(json, (Json{{"name", "Sugar"},
                        {"sku", ""},
                        {"category", "General"},
                        {"selling_price", "15.00"},
                        {"cost_price", "0"},
                        {"stock_quantity", "12"},
                        {"stock_capacity", "100"}}));
}

TEST(ListParser, DamagedTextKeepsTheRowsPromises) {
  // Control characters are gaps; a name cut to its limit must still be a name.
  const char raw[] = "Sugar\x01 1kg\x00 12 15.00";
  // Passing the length keeps the bytes after the embedded NUL; the -1 leaves out only the
  // terminator.
  const QString damaged = QString::fromUtf8(raw, sizeof raw - 1);
  const QString longJunk = QString(195, QLatin1Char('(')) + QStringLiteral(" Milk 3 5.00");
  // The run of 195 brackets gives no row at all, so only the Sugar line comes back.
  const auto rows = parseList({damaged, longJunk}, ListKind::stock);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name.toStdString(), "Sugar 1kg");
  EXPECT_EQ(rows[0].stockQuantity.toStdString(), "12");
}

TEST(TextLayout, WideGapsBecomeTabsAndWordsGroupIntoLines) {
  using service::reading::PlacedWord;
  // Two lines given out of order; 10-point words; a column gap of 40 points.
  std::vector<PlacedWord> words = {
      {"12.00", QRectF(200, 31, 30, 10)}, {"Sugar", QRectF(10, 30, 30, 10)},
      {"1kg", QRectF(43, 30, 20, 10)},    {"Rice", QRectF(10, 10, 25, 10)},
      {"5", QRectF(100, 10, 6, 10)},      {"45.00", QRectF(200, 11, 30, 10)},
      {"  ", QRectF(120, 11, 4, 10)},
  };
  // Words are grouped into lines by vertical position and ordered top to bottom, whatever order
  // they are given in. Sugar ends at x 40 and 1kg starts at 43, so a 3-point gap joins them with a
  // space. The gaps from 1kg (ends at 63) to 12.00 and from Rice (ends at 35) to 5 become tabs.
  // The blank word is dropped.
  EXPECT_EQ(service::reading::linesOf(words), QStringList({"Rice\t5\t45.00", "Sugar 1kg\t12.00"}));
}

}  // namespace
}  // namespace qb::test
