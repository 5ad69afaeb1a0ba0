/*
 * Tests the local engine's spreadsheet import in two steps. previewImport reads a CSV or XLSX file
 * into review rows of text fields, and commitImport adds the rows marked "create" to the catalogue
 * under an import id. Files are built in memory (xlsxOf wraps rows in a minimal one-sheet
 * workbook, and csvOfExactSize and csvWithProducts reach the size and row limits) or read from
 * saved fixtures. Refusals are compared as message-and-status pairs against the constants at the
 * top, and the fixture's expectRefused also checks that neither the document nor the file changed.
 * Commits are keyed by import id: a recorded id is answered from its record, and a refused one can
 * be retried.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "local_engine_fixture.h"
#include "support/hostile_import_files.h"
#include "support/zip_archive.h"

namespace qb {
namespace {

using test::await;
using test::LocalEngineTest;
using test::Refusal;

// The exact messages and statuses the engine answers with. Any change of wording fails each test
// that compares against them.
const Refusal kLocalMode{
    "Local mode imports Excel (XLSX) and CSV. Image and PDF extraction require an online "
    "workspace.",
    422};
const Refusal kTooBig{"Choose a file smaller than 5 MB.", 422};
// Given for a CSV with no product rows or too many rows, and for an empty workbook.
const Refusal kRowCount{"Use a heading row and up to 10,000 products.", 422};
// Given by the workbook reader when it passes the row limit while reading, and by commitImport for
// more than 10,000 rows.
const Refusal kReaderRowLimit{"Import up to 10,000 rows.", 422};
const Refusal kUpdate{"Local imports add new products. Edit existing products from Inventory.",
                      422};
// A conflict (409) when a name or SKU matches an existing product, archived ones included, or
// another row of the same commit.
const Refusal kExists{
    "This product name or SKU already exists, including archived items. Edit or restore the "
    "existing product.",
    409};
const Refusal kStock{"Stock must be a whole number at least zero; capacity must be positive.", 422};
const Refusal kNameAndCategory{"Enter a product name and category.", 422};
const Refusal kPermission{"You do not have permission for this action.", 403};

const std::string kReviewNote =
    "Already in inventory (possibly archived). Edit or restore the existing item.";
// The base preview message; the notes below are appended to it.
const std::string kPreviewMessage =
    "Select products to add. Existing products are unselected to prevent duplicates.";
// The leading blank lets the note follow kPreviewMessage directly.
const std::string kNoCostOrQuantity =
    " No column was found for cost price and stock quantity, so they will read 0.";

// ---- Files built in memory ----

QByteArray zipOf(const std::vector<test::ZipEntry>& entries) { return test::zipArchive(entries); }

QByteArray escaped(const std::string& text) {
  // XML-escapes the cell text, so characters such as "<", "&" or a quote in a test row cannot
  // break the sheet's XML.
  return QString::fromStdString(text).toHtmlEscaped().toUtf8();
}

// A one-sheet workbook with the given rows, as a spreadsheet program writes it: texts in
// the shared-string table, cells with their references, an empty text as no cell at all.
QByteArray xlsxOf(const std::vector<std::vector<std::string>>& rows) {
  QByteArray strings;
  QByteArray sheet;
  // The shared-string index. Each written cell takes the next number, so the n-th cell refers to
  // the n-th <si> entry.
  int count = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const QByteArray rowNumber = QByteArray::number(static_cast<qsizetype>(r + 1));
    sheet += "<row r=\"" + rowNumber + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // An empty text writes no cell at all, so a row of empty texts becomes an empty <row>
      // element.
      if (rows[r][c].empty()) continue;
      // The column letter is 'A' plus the cell's index; the fourth cell of row 3 gets reference
      // D3.
      const QByteArray column(1, static_cast<char>('A' + c));
      sheet += "<c r=\"" + column + rowNumber + "\" t=\"s\"><v>" + QByteArray::number(count++) +
               "</v></c>";
      strings += "<si><t xml:space=\"preserve\">" + escaped(rows[r][c]) + "</t></si>";
    }
    sheet += "</row>";
  }
  const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // Four parts: the workbook names one sheet by relationship rId1, the relationships map rId1 to
  // worksheets/sheet1.xml, and then come the shared strings and the sheet itself.
  return zipOf({
      {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                              "\"><sheets><sheet name=\"Products\" sheetId=\"1\" r:id=\"rId1\"/>"
                              "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\">" + strings + "</sst>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"" + main + "\"><sheetData>" + sheet + "</sheetData></worksheet>"},
  });
}

// A CSV file with `count` product lines under the heading "Name,Price".
QByteArray csvWithProducts(int count) {
  QByteArray csv = "Name,Price\n";
  // A file with `count` products has count + 1 rows once the heading is included.
  for (int i = 1; i <= count; ++i) csv += "Product " + QByteArray::number(i) + ",5\n";
  return csv;
}

// How the operation that `start` begins is refused; {"<no failure>", -1} when it succeeds.
template <typename Start>
Refusal refusalFrom(Start start) {
  // Unlike the fixture's refusalOf, this catches only ApiException; any other exception leaves the
  // helper and fails the test through gtest.
  try {
    await(start());
  } catch (const ApiException& error) {
    return {error.message(), error.status()};
  }
  return {QStringLiteral("<no failure>"), -1};
}

// A CSV file of exactly `size` bytes: product lines of 1 KiB, padded with blanks in a
// column that supplies nothing, and a shorter last line.
QByteArray csvOfExactSize(qsizetype size) {
  // The heading line takes 11 bytes.
  QByteArray csv = "Name,Notes\n";
  for (int i = 1; csv.size() < size; ++i) {
    QByteArray line = "Product " + QByteArray::number(i) + ",";
    const qsizetype length = std::min<qsizetype>(1024, size - csv.size());
    // The remainder must still hold "Product i," and a line feed; otherwise the exact size cannot
    // be met, and the helper throws rather than return a wrong size.
    if (length < line.size() + 1) throw std::logic_error("no room for the last line");
    // Blanks after the comma fill the Notes column, which supplies no product field.
    line += QByteArray(length - line.size() - 1, ' ') + "\n";
    csv += line;
  }
  return csv;
}

ImportPreviewRequest file(const QString& name, const QByteArray& bytes) {
  // Only the file name and the bytes are set; the name's extension decides how the bytes are read.
  ImportPreviewRequest request;
  request.fileName = name;
  request.bytes = bytes;
  return request;
}

// A review row as the preview builds it, with every key given.
Json row(const std::string& name, const std::string& sku, const char* action = "create",
         const std::string& stock = "0") {
  // All values are strings, as the preview gives them; `stock` lets a case pass a negative
  // quantity.
  return Json{{"name", name},
              {"sku", sku},
              {"category", "Paint"},
              {"selling_price", "12.50"},
              {"cost_price", "8"},
              {"stock_quantity", stock},
              {"stock_capacity", "100"},
              {"action", action}};
}

std::vector<std::string> names(const Json& products) {
  std::vector<std::string> result;
  for (const Json& entry : products) result.push_back(entry["name"]);
  return result;
}

// The form of a generated SKU: "ITEM-" followed by ten uppercase hexadecimal digits.
const QRegularExpression kGeneratedSku("^ITEM-[0-9A-F]{10}$");

bool isGeneratedSku(const Json& sku) {
  return kGeneratedSku.match(QString::fromStdString(sku.get<std::string>())).hasMatch();
}

class LocalImportTest : public LocalEngineTest {
 protected:
  Json preview(const QString& name, const QByteArray& bytes) {
    return await(engine->previewImport(file(name, bytes)));
  }
  Refusal previewRefusal(const QString& name, const QByteArray& bytes) {
    return refusalFrom([&] { return engine->previewImport(file(name, bytes)); });
  }
  Json commit(const QString& importId, const Json& rows) {
    return await(engine->commitImport(importId, rows));
  }
};

// ---------------------------------------------------------------------------------------
// Preview: headings, defaults and values.

TEST_F(LocalImportTest, PreviewReadsAliasedHeadingsAndFillsDefaults) {
  const Json result =
      preview("stock.csv", "Item Name,Price,Qty\n  Blue Paint , 12.50 ,7\nPutty,,\n");
  // The owner learns before committing which numbers no column supplies.
  EXPECT_EQ(result["message"], kPreviewMessage + kNoCostOrQuantity);
  ASSERT_EQ(result["rows"].size(), 2u);

  Json first = result["rows"][0];
  EXPECT_TRUE(isGeneratedSku(first["sku"])) << first["sku"];
  // The SKU is random, so it is replaced before the whole row is compared. The dump also fixes the
  // order of the keys.
  first["sku"] = "generated";
  // Qty is no alias: the quantity is the default, like every field without a column.
  EXPECT_EQ(first.dump(), R"({"name":"Blue Paint","sku":"generated","category":"General",)"
                          R"("selling_price":"12.50","cost_price":"0","stock_quantity":"0",)"
                          R"("stock_capacity":"100","action":"create"})");
  EXPECT_EQ(result["rows"][1]["name"], "Putty");
  // An empty cell in a matched column reads as "0".
  EXPECT_EQ(result["rows"][1]["selling_price"], "0");
}

TEST_F(LocalImportTest, HeadingsAreNormalisedBeforeMatching) {
  struct Case {
    const char* heading;
    const char* field;  // the field the column supplies, or "" for none
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBFName", "name"},  // a byte-order mark left by the CSV reader
      {"PRODUCT", "name"},
      {"Product  Name", "name"},
      {"item_name", "name"},
      {"Code", "sku"},
      {"S.K.U.", "sku"},
      {"Category", "category"},
      {"Selling Price", "selling_price"},
      {"selling_price", "selling_price"},
      {"SELLING-PRICE", "selling_price"},
      {"Cost Price", "cost_price"},
      {"COST", "cost_price"},
      {"Stock", "stock_quantity"},
      {"stock quantity", "stock_quantity"},
      {"Quantity", "stock_quantity"},
      {"Capacity", "stock_capacity"},
      {"Stock-Capacity", "stock_capacity"},
      {"Stock Qty", ""},
      {"Stock Qty (pcs)", ""},
      // Units and currencies after a heading are not part of it.
      {"Price (GHS)", "selling_price"},
      {"Selling Price (GH\xC2\xA2)", "selling_price"},
      {"Selling Price(GH\xE2\x82\xB5)", "selling_price"},
      {"Price GH\xE2\x82\xB5", "selling_price"},
      {"Cost (GHS)", "cost_price"},
      {"cost price [ghs]", "cost_price"},
      {"Stock [units]", "stock_quantity"},
      {"Quantity ( pcs ) ", "stock_quantity"},
      {"Stock Capacity (pcs)", "stock_capacity"},
      {"(Price)", "selling_price"},
      {"Name (GHS)", "name"},
      {"GHS", ""},
      {"(GHS)", ""},
      {"Names", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    // A name column comes first unless the heading under test is one, so rows stay distinct.
    const bool isName = std::string(c.field) == "name";
    const QByteArray csv = isName ? QByteArray(c.heading) + "\n42\n"
                                  : QByteArray("Label,") + c.heading + "\nWidget,42\n";
    const Json previewRow = preview("list.csv", csv)["rows"][0];
    int supplied = 0;
    // Counts the fields that took the "42" cell. It must be exactly the expected field, or none
    // when the heading supplies nothing; no default value equals "42".
    for (const auto& [key, value] : previewRow.items()) {
      if (value == "42") {
        EXPECT_EQ(key, c.field);
        ++supplied;
      }
    }
    EXPECT_EQ(supplied, *c.field ? 1 : 0);
  }
}

TEST_F(LocalImportTest, TheLeftmostColumnOfAFieldWins) {
  // "Name" and "Item" both give the name, and "Price" and "Selling price" both give the selling
  // price.
  const Json rows = preview("prices.xlsx", xlsxOf({{"Name", "Price", "Item", "Selling price"},
                                                   {"Blue Paint", "10", "Other", "99"},
                                                   {"Red Paint", "", "", "98"}}))["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["name"], "Blue Paint");
  EXPECT_EQ(rows[0]["selling_price"], "10");
  // An empty cell in the winning column gives the default, not the next column's value.
  EXPECT_EQ(rows[1]["selling_price"], "0");
}

TEST_F(LocalImportTest, WorkbookAndCsvGiveTheSameRows) {
  const std::vector<std::vector<std::string>> table = {
      {"SKU", "Name", "Category", "Selling price", "Cost price", "Stock", "Capacity"},
      {"bp-1", "Blue Paint", "Paint", "12.5", "8", "007", "50"},
      {"", "", "", "", "", "", ""},
      {"rb-2", "Red Brush", "", "3", "", "", "20"},
  };
  QByteArray csv;
  for (const auto& cells : table) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // The same table as CSV, with commas and CRLF line ends; the blank row becomes a line of
      // commas.
      csv += (c ? "," : "") + QByteArray::fromStdString(cells[c]);
    }
    csv += "\r\n";
  }
  const Json fromCsv = preview("LIST.CSV", csv);
  const Json fromWorkbook = preview("List.XLSX", xlsxOf(table));
  // Every row carries a SKU, so no random SKU is generated and the two previews can be compared
  // whole.
  EXPECT_EQ(fromCsv, fromWorkbook);
  ASSERT_EQ(fromCsv["rows"].size(), 2u);  // the blank line is left out
  EXPECT_EQ(fromCsv["rows"][0].dump(),
            R"({"name":"Blue Paint","sku":"bp-1","category":"Paint","selling_price":"12.5",)"
            R"("cost_price":"8","stock_quantity":"007","stock_capacity":"50","action":"create"})");
  // An empty category reads as "General".
  EXPECT_EQ(fromCsv["rows"][1]["category"], "General");
}

TEST_F(LocalImportTest, RowsWithoutSkuGetAFreshRandomSkuEachTime) {
  const QByteArray csv = "Name\nOne\nTwo\n";
  const Json first = preview("list.csv", csv)["rows"];
  const Json second = preview("list.csv", csv)["rows"];
  std::set<std::string> skus;
  for (const Json& rows : {first, second}) {
    for (const Json& r : rows) {
      EXPECT_TRUE(isGeneratedSku(r["sku"])) << r["sku"];
      skus.insert(r["sku"]);
    }
  }
  // Two rows in each of two previews give four different SKUs, so no SKU repeats within or across
  // previews.
  EXPECT_EQ(skus.size(), 4u);
}

// Lists as shops save them: the rows a person reading the file expects, and what the
// message tells them before they commit.
TEST_F(LocalImportTest, ListsAsShopsSaveThemReadAsAPersonExpects) {
  struct Case {
    const char* what;
    QString fileName;
    QByteArray bytes;
    // name, selling price, cost price, stock quantity of each row
    std::vector<std::vector<std::string>> rows;
    std::string message;
  };
  // "Café Tint" in UTF-8, as the preview should give the Windows-1252 name below.
  const std::string cafe = "Caf\xC3\xA9 Tint";
  const std::vector<Case> cases = {
      {"semicolon separated",
       "list.csv",
       "Name;Price;Cost;Stock\r\nBlue Paint;12.50;8;7\r\n",
       {{"Blue Paint", "12.50", "8", "7"}},
       kPreviewMessage},
      {"Windows-1252 with the cedi written as GH\xC2\xA2",
       "list.csv",
       "Product,Selling Price (GH\xA2),Cost (GH\xA2),Quantity\nCaf\xE9 Tint,30,22.5,4\n",
       {{cafe, "30", "22.5", "4"}},
       kPreviewMessage},
      {"UTF-16 tab separated, as Excel saves Unicode text",
       "list.csv",
       QByteArray("\xFF\xFE"
                  "N\0a\0m\0e\0\t\0P\0r\0i\0c\0e\0\r\0\n\0"
                  "P\0u\0t\0t\0y\0\t\0\x33\0\r\0\n\0",
                  44),
       {{"Putty", "3", "0", "0"}},
       kPreviewMessage + kNoCostOrQuantity},
      {"lone CR line ends",
       "list.csv",
       "Name,Price,Cost,Stock\rBlue Paint,12.50,8,7\rRed Brush,3,2,1\r",
       {{"Blue Paint", "12.50", "8", "7"}, {"Red Brush", "3", "2", "1"}},
       kPreviewMessage},
      {"a title row and a blank row above the headings",
       "list.xlsx",
       xlsxOf({{"Mensah Hardware price list"},
               {},
               {"Item Name", "Selling Price (GH\xE2\x82\xB5)", "Cost (GHS)", "Stock [units]"},
               {"Blue Paint", "12.50", "8", "7"}}),
       {{"Blue Paint", "12.50", "8", "7"}},
       kPreviewMessage + " Using row 3 as the heading row."},
      {"a title row that names one field stays the heading row",
       "list.csv",
       "Item\nName,Price\nBlue Paint,12.50\n",
       {{"Name", "0", "0", "0"}, {"Blue Paint", "0", "0", "0"}},
       kPreviewMessage + " No column was found for selling price, cost price and stock quantity, "
                         "so they will read 0."},
      {"no row among the first ten names two fields", "list.csv",
       "Stock take\n" + QByteArray("x\n").repeated(9) + "Name,Price\nBlue Paint,5\n",
       std::vector<std::vector<std::string>>(11, {"", "0", "0", "0"}),
       kPreviewMessage + " No column was found for selling price, cost price and stock quantity, "
                         "so they will read 0."},
      {"a heading that matches whole wins over one matched without its unit",
       "list.csv",
       "Name,Price (GHS),Price,Stock (Capacity),Cost,Stock\nBlue Paint,1,2,3,4,5\n",
       {{"Blue Paint", "2", "4", "5"}},
       kPreviewMessage},
      {"line breaks written as _x000D_ escapes in a workbook",
       "list.xlsx",
       xlsxOf({{"Name", "Price", "Cost", "Stock"},
               {"Blue Paint_x000D_\n", "12.50", "8", "7"},
               {"Under_x005F_x000D_score", "1", "1", "1"}}),
       {{"Blue Paint", "12.50", "8", "7"}, {"Under_x000D_score", "1", "1", "1"}},
       kPreviewMessage},
      {"a price column missing",
       "list.xlsx",
       xlsxOf({{"Name", "Unit Price", "Cost", "Qty"}, {"Blue Paint", "12.50", "8", "7"}}),
       {{"Blue Paint", "0", "8", "0"}},
       kPreviewMessage +
           " No column was found for selling price and stock quantity, so they will read 0."},
      {"only the cost missing",
       "list.csv",
       "Name,Price,Stock\nBlue Paint,12.50,7\n",
       {{"Blue Paint", "12.50", "0", "7"}},
       kPreviewMessage + " No column was found for cost price, so it will read 0."},
  };
  // Compares only the name, the selling price, the cost price and the stock quantity of each row,
  // together with the message that names any fields left unmatched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json result = preview(c.fileName, c.bytes);
    std::vector<std::vector<std::string>> rows;
    for (const Json& r : result["rows"]) {
      rows.push_back({r["name"], r["selling_price"], r["cost_price"], r["stock_quantity"]});
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(result["message"], c.message);
  }
}

QByteArray savedFile(const char* name) {
  // QB_IMPORT_FIXTURES is the folder of saved test files set at build time. A missing file throws,
  // and gtest reports the throw as a failure of the test.
  QFile file(QStringLiteral(QB_IMPORT_FIXTURES "/") + QString::fromUtf8(name));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture");
  return file.readAll();
}

// Files saved by a spreadsheet program: a workbook with a title row, and CSV exports with
// semicolons and in Windows-1252.
TEST_F(LocalImportTest, FilesSavedByASpreadsheetProgram) {
  const Json titled = preview("Price List.xlsx", savedFile("title_row.xlsx"));
  // The saved workbook has its headings on row 3.
  EXPECT_EQ(titled["message"], kPreviewMessage + " Using row 3 as the heading row.");
  ASSERT_EQ(titled["rows"].size(), 3u);
  Json first = titled["rows"][0];
  first["sku"] = "generated";
  EXPECT_EQ(first.dump(), R"({"name":"Blue Paint 1L","sku":"generated","category":"Paint",)"
                          R"("selling_price":"45.5","cost_price":"38","stock_quantity":"12",)"
                          R"("stock_capacity":"100","action":"create"})");
  EXPECT_EQ(titled["rows"][1]["name"], "Wood Glue \"Strong\"");
  EXPECT_EQ(titled["rows"][2]["name"], "Hinge, brass");

  const Json semicolons = preview("export.csv", savedFile("semicolon_export.csv"));
  ASSERT_EQ(semicolons["rows"].size(), 3u);
  // The semicolon export keeps a comma-free name with a semicolon inside it.
  EXPECT_EQ(semicolons["rows"][1]["name"], "Hinge; brass");
  EXPECT_EQ(semicolons["rows"][1]["selling_price"], "7.25");
  EXPECT_EQ(semicolons["rows"][1]["stock_quantity"], "140");

  const Json ansi = preview("export.csv", savedFile("windows1252_export.csv"));
  EXPECT_EQ(ansi["message"], kPreviewMessage);
  ASSERT_EQ(ansi["rows"].size(), 2u);
  // Windows-1252 bytes come back as UTF-8, the curly apostrophe included.
  EXPECT_EQ(ansi["rows"][1]["name"], "Se\xC3\xB1ora\xE2\x80\x99s Mop");
  EXPECT_EQ(ansi["rows"][1]["selling_price"], "15");
  EXPECT_EQ(ansi["rows"][1]["cost_price"], "9");
}

// ---------------------------------------------------------------------------------------
// Preview: duplicates of the catalogue.

TEST_F(LocalImportTest, DuplicatesOfActiveAndArchivedProductsAreSkippedWithANote) {
  // One active product and one archived one, with differently cased names.
  addProduct("Clear Glass", 10, 5, {{"sku", "GL-01"}});
  addProduct("blue paint", 10, 5, {{"sku", "BP-01"}, {"archived", true}});
  const Json before = document();
  const std::string fileBefore = storedText();

  // A name matches ignoring case and runs of blanks, and a SKU matches ignoring case and
  // surrounding blanks. Names are never compared with SKUs, and "Clear Glasses" is a name of its
  // own.
  const Json rows = preview("list.csv",
                            "Name,SKU\n"
                            "  Blue   Paint ,NEW-1\n"  // archived product's name
                            "Frosted Glass, gl-01\n"   // active product's SKU
                            "GL-01,NEW-2\n"            // a name equal to a SKU is no match
                            "Clear Glasses,NEW-3\n")["rows"];
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> actions = {"skip", "skip", "create", "create"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]["action"], actions[i]);
    if (actions[i] == "skip") {
      EXPECT_EQ(rows[i]["review_note"], kReviewNote);
      // The note is added as the row's last key.
      EXPECT_EQ(std::prev(rows[i].end()).key(), "review_note");
    } else {
      EXPECT_FALSE(rows[i].contains("review_note"));
    }
  }
  // The name is kept with its inner blanks; they are folded only for the duplicate check.
  EXPECT_EQ(rows[0]["name"], "Blue   Paint");  // trimmed, not folded

  // A preview leaves both the document and the stored file untouched.
  EXPECT_EQ(document(), before) << "a preview changed the document";
  EXPECT_EQ(storedText(), fileBefore);
}

// ---------------------------------------------------------------------------------------
// Preview: refusals.

TEST_F(LocalImportTest, PreviewRefusesFilesItCannotRead) {
  // 5 MB exactly is still read.
  const QByteArray fiveMegabytes = csvOfExactSize(5'242'880);
  const Json rows = preview("big.csv", fiveMegabytes)["rows"];
  // 5,242,880 bytes is exactly 5 MB (5 × 1024 × 1024). The file built for it has 5,120 product
  // lines (see csvOfExactSize).
  ASSERT_EQ(rows.size(), 5'120u);
  EXPECT_EQ(rows.back()["name"], "Product 5120");

  const QByteArray csv = "Name\nPaint\n";
  struct Case {
    const char* what;
    QString name;
    QByteArray bytes;
    Refusal expected;
  };
  const std::vector<Case> cases = {
      {"one byte over 5 MB", "big.csv", fiveMegabytes + " ", kTooBig},
      {"an old Excel file", "list.xls", csv, kLocalMode},
      {"a photo", "shelf.PNG", csv, kLocalMode},
      {"a PDF", "invoice.pdf", csv, kLocalMode},
      {"a name that only contains csv", "list.csv.txt", csv, kLocalMode},
      {"no extension", "list", csv, kLocalMode},
      {"a heading only", "list.csv", "Name,Price\n", kRowCount},
      {"an empty file", "list.csv", "", kRowCount},
      {"a workbook without rows", "list.xlsx", xlsxOf({}), kRowCount},
      {"a workbook without worksheet",
       "list.xlsx",
       zipOf({{"xl/workbook.xml", "<workbook/>"}}),
       {"No worksheet found. Save the file as a standard XLSX workbook.", 422}},
      {"a CSV file named as a workbook",
       "list.xlsx",
       csv,
       {"This file could not be read as an Excel workbook. Save it from your spreadsheet "
        "program as an Excel Workbook (.xlsx) and try again.",
        422}},
      {"a UTF-16 CSV file that breaks off",
       "list.csv",
       QByteArray("\xFF\xFEN\0a", 5),
       {"This CSV file could not be read. Save it as CSV UTF-8 (comma delimited) and try again.",
        422}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused([&] { return engine->previewImport(file(c.name, c.bytes)); }, c.expected);
  }
}

// Small files built to exhaust memory end in a refusal (or, for a line of nothing but
// commas, in no rows) and leave the business as it was.
TEST_F(LocalImportTest, HostileFilesAreRefusedAndChangeNothing) {
  addProduct("Blue Paint", 10, 5, {{"sku", "BP-01"}});
  const Json before = document();
  const std::string fileBefore = storedText();
  // A refusal common to the workbooks below, which become far larger as they are read.
  const Refusal oversized{"The spreadsheet expands beyond the safe size limit.", 422};
  // The heading "Name,Price" and its line feed take 11 of the 5 MB.
  constexpr int kFiller = 5'242'880 - 11;

  // Support helpers build small workbooks with deeply nested or widely repeated shared strings or
  // rows; all of them are refused while being read.
  EXPECT_EQ(previewRefusal("list.xlsx", test::nestedSharedStringsWorkbook(2'000, 30'000)),
            oversized);
  EXPECT_EQ(previewRefusal("list.xlsx", test::nestedRowsWorkbook(5'000)), oversized);
  EXPECT_EQ(
      previewRefusal("list.xlsx", test::sharedStringFanOutWorkbook(30 * 1024 * 1024, 10'000, 1)),
      oversized);
  EXPECT_EQ(previewRefusal("list.xlsx", test::sharedStringFanOutWorkbook(32 * 1024, 10'000, 7)),
            oversized);
  // A file of line feeds reads as blank rows past the row limit.
  EXPECT_EQ(previewRefusal("list.csv", test::csvOfFiller('\n', kFiller)), kRowCount);
  // A single line of commas gives no rows and no refusal.
  EXPECT_EQ(preview("list.csv", test::csvOfFiller(',', kFiller))["rows"], Json::array());

  EXPECT_EQ(document(), before);
  EXPECT_EQ(storedText(), fileBefore);
}

TEST_F(LocalImportTest, BlankRowsCountTowardsTheRowLimit) {
  // A heading, 9,999 products and a blank line: 10,001 rows, the most a file may have.
  const QByteArray fullCsv = csvWithProducts(9'999) + ",\n";
  EXPECT_EQ(preview("list.csv", fullCsv)["rows"].size(), 9'999u);
  // One more blank line makes 10,002 rows and is refused, so blank rows count towards the limit.
  EXPECT_EQ(previewRefusal("list.csv", fullCsv + " , \n"), kRowCount);
  EXPECT_EQ(previewRefusal("list.csv", csvWithProducts(10'001)), kRowCount);

  // The workbook reader stops at the same point while reading, with its own message.
  std::vector<std::vector<std::string>> table = {{"Name"}};
  // The heading and 10,000 products make 10,001 rows, which are read.
  for (int i = 1; i <= 10'000; ++i) table.push_back({"Product " + std::to_string(i)});
  EXPECT_EQ(preview("list.xlsx", xlsxOf(table))["rows"].size(), 10'000u);
  // An empty row is written as an empty <row> element, which is the 10,002nd row and makes the
  // reader stop.
  table.push_back({});
  EXPECT_EQ(previewRefusal("list.xlsx", xlsxOf(table)), kReaderRowLimit);
}

// ---------------------------------------------------------------------------------------
// Commit.

TEST_F(LocalImportTest, CommitAddsTheCreatedRowsAndRecordsTheImport) {
  addProduct("Clear Glass", 10, 5, {{"sku", "GL-01"}});
  // New products take ids from next_id, so the ones added here start at 20.
  edit([](Json& document) { document["next_id"] = 20; });
  // " 12.345 " becomes 12.35, "5.0" becomes 5, and the Putty row takes every default. Clear Glass
  // repeats an existing name and is marked to skip.
  Json rows = preview("list.csv",
                      "Name,Code,Category,Price,Cost,Stock,Capacity\n"
                      "Blue Paint,BP-1,Paint, 12.345 ,8,5.0,40\n"
                      "Clear Glass,GL-09,Glass,1,1,1,1\n"
                      "Putty,,,,,,\n")["rows"];
  ASSERT_EQ(rows[1]["action"], "skip");

  // Blue Paint and Putty are added; the skipped row is not counted.
  EXPECT_EQ(commit("import-1", rows), (Json{{"imported", 2}}));
  const Json stored = document();
  ASSERT_EQ(stored["products"].size(), 3u);
  // Index 1, because the product added by addProduct is first.
  EXPECT_EQ(stored["products"][1].dump(),
            R"({"id":20,"name":"Blue Paint","sku":"BP-1","category":"Paint",)"
            R"("selling_price":12.35,"cost_price":8.0,"stock_quantity":5,"stock_capacity":40,)"
            R"("count_pending":false,"archived":false})");
  const Json& putty = stored["products"][2];
  EXPECT_EQ(putty["id"], 21);
  EXPECT_EQ(putty["sku"], rows[2]["sku"]);  // the SKU shown in the review is the one kept
  EXPECT_EQ(putty["category"], "General");
  EXPECT_EQ(putty["stock_capacity"], 100);
  // next_id moves past the two ids used, 20 and 21.
  EXPECT_EQ(stored["next_id"], 22);
  // The result is recorded under the import id so that a repeat can be answered from it.
  EXPECT_EQ(stored["imports"], (Json{{"import-1", {{"imported", 2}}}}));
}

TEST_F(LocalImportTest, RepeatedCommitIsAnsweredFromTheRecord) {
  // One row to create and one to skip: one product is imported.
  const Json rows = {row("Blue Paint", "BP-1"), row("Red Paint", "RP-1", "skip")};
  EXPECT_EQ(commit("import-1", rows), (Json{{"imported", 1}}));
  const Json before = document();
  const std::string fileBefore = storedText();

  // The same rows again, and other rows under the same id: neither adds anything.
  EXPECT_EQ(commit("import-1", rows), (Json{{"imported", 1}}));
  // A recorded id answers with its first result whatever rows are sent, and writes nothing.
  EXPECT_EQ(commit("import-1", Json::array({row("Green Paint", "GP-1")})), (Json{{"imported", 1}}));
  EXPECT_EQ(document(), before);
  EXPECT_EQ(storedText(), fileBefore) << "an answer from the record wrote the file";

  // A new import id is a new import, checked against what the first one added.
  EXPECT_EQ(refusalFrom([&] { return engine->commitImport("import-2", rows); }), kExists);
  EXPECT_EQ(commit("import-3", Json::array({row("Green Paint", "GP-1")})), (Json{{"imported", 1}}));
  EXPECT_THAT(names(document()["products"]), ::testing::ElementsAre("Blue Paint", "Green Paint"));
}

TEST_F(LocalImportTest, AFailingRowSavesNothingAndTheImportCanBeRetried) {
  addProduct("blue paint", 10, 5, {{"sku", "OLD-1"}, {"archived", true}});
  const Json good = row("Red Paint", "RP-1");
  struct Case {
    const char* what;
    // The last row of the commit; it follows a valid row and a skipped one.
    Json failing;  // the last row of the commit
    Refusal expected;
  };
  const std::vector<Case> cases = {
      {"a negative stock", row("Green Paint", "GP-1", "create", "-1"), kStock},
      {"an update", row("Green Paint", "GP-1", "update"), kUpdate},
      {"no action",
       [] {
         // A row without an action is refused like an update.
         Json r = row("Green Paint", "GP-1");
         r.erase("action");
         return r;
       }(),
       kUpdate},
      {"a name repeated within the commit", row(" RED  paint", "GP-1"), kExists},
      {"a SKU repeated within the commit", row("Green Paint", "rp-1"), kExists},
      {"an archived product's name", row("Blue  Paint", "GP-1"), kExists},
      {"no name", row("", "GP-1"), kNameAndCategory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The valid first row is refused with the rest: the commit adds all its rows or none.
    const Json rows = {good, row("Skipped", "SK-1", "skip"), c.failing};
    expectRefused([&] { return engine->commitImport("import-1", rows); }, c.expected);
  }

  // Nothing was recorded, so the corrected rows commit under the same id.
  const Json corrected = {good, row("Green Paint", "GP-1")};
  // The refused attempts left no record, so the same id commits the corrected rows.
  EXPECT_EQ(commit("import-1", corrected), (Json{{"imported", 2}}));
  // The archived product stays in the list, ahead of the two rows added.
  EXPECT_THAT(names(document()["products"]),
              ::testing::ElementsAre("blue paint", "Red Paint", "Green Paint"));
}

// An older or hand-restored file may lack the lists; they are made as needed.
TEST_F(LocalImportTest, CommitIntoADocumentWithoutProductsOrImports) {
  edit([](Json& document) {
    // Removing both lists mimics a document that never had them.
    document.erase("products");
    document.erase("imports");
  });
  EXPECT_EQ(commit("import-1", Json::array({row("Blue Paint", "BP-1")})), (Json{{"imported", 1}}));
  // The repeat is answered from the record made in the new imports list.
  EXPECT_EQ(commit("import-1", Json::array({row("Blue Paint", "BP-1")})), (Json{{"imported", 1}}));
  const Json stored = document();
  EXPECT_THAT(names(stored["products"]), ::testing::ElementsAre("Blue Paint"));
  EXPECT_EQ(stored["imports"], (Json{{"import-1", {{"imported", 1}}}}));
}

TEST_F(LocalImportTest, CommitTakesAtMostTenThousandRows) {
  Json rows = Json::array();
  for (int i = 1; i <= 10'000; ++i) {
    rows.push_back(row("Product " + std::to_string(i), "P-" + std::to_string(i)));
  }
  Json tooMany = rows;
  // A 10,001st row is refused even when marked to skip, so every row counts towards the limit.
  tooMany.push_back(row("Product 10001", "P-10001", "skip"));
  expectRefused([&] { return engine->commitImport("import-1", tooMany); }, kReaderRowLimit);

  EXPECT_EQ(commit("import-1", rows), (Json{{"imported", 10'000}}));
  const Json products = document()["products"];
  ASSERT_EQ(products.size(), 10'000u);
  EXPECT_EQ(products.back()["name"], "Product 10000");
  // The last row becomes the 10,000th product, with id 10,000.
  EXPECT_EQ(products.back()["id"], 10'000);
}

// ---------------------------------------------------------------------------------------
// Who may import.

TEST_F(LocalImportTest, ManagersMayImportAndCashiersMayNot) {
  const QByteArray csv = "Name\nBlue Paint\n";
  const Json rows = Json::array({row("Blue Paint", "BP-1")});

  signInAsNew("cashier");
  // A cashier is refused with 403 both for the preview and for the commit.
  expectRefused([&] { return engine->previewImport(file("list.csv", csv)); }, kPermission);
  // The role is checked before the file is looked at.
  expectRefused([&] { return engine->previewImport(file("list.pdf", csv)); }, kPermission);
  expectRefused([&] { return engine->commitImport("import-1", rows); }, kPermission);

  engine->signInAs(std::nullopt);
  // Signed out, the commit is refused with 401.
  expectRefused([&] { return engine->commitImport("import-1", rows); },
                {"Sign in to your local business.", 401});

  signInAsNew("manager");
  // A manager may both preview and commit.
  EXPECT_EQ(preview("list.csv", csv)["rows"].size(), 1u);
  EXPECT_EQ(commit("import-1", rows), (Json{{"imported", 1}}));
}

}  // namespace
}  // namespace qb
