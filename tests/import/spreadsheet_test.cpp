/*
 * Exercises readWorkbook and readCsv from the outside, building XLSX packages in memory with small
 * XML helpers zipped by test::zipArchive and feeding raw CSV bytes, then comparing the returned
 * SpreadsheetTable of text rows or the exception raised. failureOf folds an exception into a kind,
 * message and status, so a test can tell a refusal shown to the user (ApiException, status 422)
 * from a file the reader cannot parse (SpreadsheetError). Parameterised suites cover cell
 * decoding, locating the first worksheet, hostile packages and CSV dialects. Plain tests pin the
 * entry, size, row, depth and per-cell budgets at their exact edges, along with archive damage,
 * document type declarations, escaped characters and saved fixture files.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <stdexcept>

#include "api/errors.h"
#include "import/spreadsheet.h"
#include "support/hostile_import_files.h"
#include "support/zip_archive.h"

// Readable failure output for cell texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
// Declared inside Qt's namespace, where QString lives, so gtest finds this PrintTo by
// argument-dependent lookup.
QT_END_NAMESPACE

namespace qb {
namespace {

using Table = SpreadsheetTable;

// ---- Building workbooks in memory ----

using Part = test::ZipEntry;

QByteArray zipOf(const std::vector<Part>& parts) { return test::zipArchive(parts); }

// These URIs make the parts look like an ordinary workbook; the prefix and location cases below
// show that the reader matches element names as written rather than by namespace URI.
const QByteArray kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Declares the r prefix that the sheet's r:id attribute uses to name its relationship.
QByteArray workbookXml(const QByteArray& sheets) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"" +
         kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><sheets>" + sheets + "</sheets></workbook>";
}

QByteArray relsXml(const QByteArray& relationships) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

// Id links a sheet's r:id to Target, a path resolved by the reader as the location cases show.
QByteArray worksheetRel(const QByteArray& id, const QByteArray& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelNs + "/worksheet\" Target=\"" + target +
         "\"/>";
}

QByteArray sheetXml(const QByteArray& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"" + kMainNs +
         "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

QByteArray sharedStringsXml(const QByteArray& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"" + kMainNs + "\">" + items +
         "</sst>";
}

// The parts Excel writes for a one-sheet workbook, with the given sheet content.
std::vector<Part> standardParts(const QByteArray& sheet) {
  // The sheet must stay at index 2, because damageableParts marks parts[2] as stored.
  return {
      {"xl/workbook.xml", workbookXml("<sheet name=\"Products\" sheetId=\"1\" r:id=\"rId1\"/>")},
      {"xl/_rels/workbook.xml.rels", relsXml(worksheetRel("rId1", "worksheets/sheet1.xml"))},
      {"xl/worksheets/sheet1.xml", sheet},
  };
}

// One text cell per row in column A: the table [[text]] when read.
QByteArray markerSheet(const QByteArray& text) {
  return sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text +
                  "</t></is></c></row>");
}

// ---- Failures ----

struct Failure {
  // Kind "none" means the action returned normally; other exception types are not caught, so they
  // fail the test as thrown.
  QString kind;  // "ApiException", "SpreadsheetError" or "none"
  QString message;
  // Stays -1 unless the failure was an ApiException.
  int status = -1;
};

// Lets one check cover both exception types, and also a successful read, with a single comparison.
Failure failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ApiException& error) {
    return {"ApiException", error.message(), error.status()};
  } catch (const SpreadsheetError& error) {
    return {"SpreadsheetError", QString::fromUtf8(error.what())};
  }
  return {"none", {}};
}

// The exact texts the user is shown; each refusal test compares against them.
const QString kSizeLimit = "The spreadsheet expands beyond the safe size limit.";
const QString kRowLimit = "Import up to 10,000 rows.";
const QString kNoWorksheet = "No worksheet found. Save the file as a standard XLSX workbook.";

// Changes the first occurrence of `from` in the archive bytes, which must be stored data.
QByteArray damaged(QByteArray zip, const QByteArray& from, const QByteArray& to) {
  // Only a same-length replacement keeps every offset and size in the archive valid, so the
  // damaged entry fails just its CRC check; the search finds "INTACT" only if that entry is stored
  // uncompressed.
  const qsizetype at = zip.indexOf(from);
  if (at < 0 || from.size() != to.size()) throw std::runtime_error("nothing to damage");
  zip.replace(at, from.size(), to);
  return zip;
}

// ---- Cells and rows ----

// Seven shared strings; index 3 is rich text made of three runs.
const QByteArray kSharedStrings = sharedStringsXml(
    "<si><t>Name</t></si>"
    "<si><t>Price</t></si>"
    "<si><t>Blue Paint</t></si>"
    "<si><r><rPr><b/></rPr><t>Red</t></r><r><t xml:space=\"preserve\"> </t></r>"
    "<r><rPr><i/></rPr><t>Brush</t></r></si>"
    "<si><t>&lt;b&gt;&amp;</t></si>"
    "<si/>"
    "<si><t>Last</t></si>");

struct CellCase {
  const char* label;
  // Lets gtest print a case as its label instead of its bytes.
  friend void PrintTo(const CellCase& c, std::ostream* out) { *out << c.label; }
  QByteArray rows;
  Table expected;
};

class WorkbookCellsTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(WorkbookCellsTest, ReadsTheSheetAsStoredTexts) {
  const CellCase& c = GetParam();
  // The shared strings go after the standard parts, so the entry order stays the same in every
  // case.
  auto parts = standardParts(sheetXml(c.rows));
  parts.push_back({"xl/sharedStrings.xml", kSharedStrings});
  EXPECT_EQ(readWorkbook(zipOf(parts)), c.expected);
}

// In SharedIndexOutsideOrNotWhole every cell reads empty: 7 is past the last index, 6; "x", "-1",
// "1.5", a missing value and an overflowing number are not valid indices; and index 5 is the empty
// <si/>.
INSTANTIATE_TEST_SUITE_P(
    Cells, WorkbookCellsTest,
    ::testing::Values(
        CellCase{"SharedStrings",
                 "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                 "</row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" t=\"s\"><v>4</v>"
                 "</c><c r=\"C2\" t=\"s\"><v>6</v></c></row>",
                 {{"Name", "Price"}, {"Blue Paint", "<b>&", "Last"}}},
        // Runs of a formatted text join without separators.
        CellCase{
            "RichSharedString", "<row><c r=\"A1\" t=\"s\"><v>3</v></c></row>", {{"Red Brush"}}},
        CellCase{"SharedIndexOutsideOrNotWhole",
                 "<row><c r=\"A1\" t=\"s\"><v>7</v></c><c r=\"B1\" t=\"s\"><v>x</v></c>"
                 "<c r=\"C1\" t=\"s\"><v>-1</v></c><c r=\"D1\" t=\"s\"><v>1.5</v></c>"
                 "<c r=\"E1\" t=\"s\"/><c r=\"F1\" t=\"s\"><v>99999999999999999999999</v></c>"
                 "<c r=\"G1\" t=\"s\"><v>5</v></c></row>",
                 {{"", "", "", "", "", "", ""}}},
        CellCase{"InlineStrings",
                 "<row><c r=\"A1\" t=\"inlineStr\"><is><t>Plain</t></is></c>"
                 "<c r=\"B1\" t=\"inlineStr\"><is><r><t>Two </t></r><r><t>runs</t></r></is>"
                 "<v>not this</v></c><c r=\"C1\" t=\"inlineStr\"><v>no t</v></c></row>",
                 {{"Plain", "Two runs", ""}}},
        // Numbers keep their stored decimal form, booleans read 1/0, dates are serial days,
        // formulas give their cached result; an unknown type reads the value as stored.
        CellCase{"PlainValues",
                 "<row><c r=\"A1\"><v>007</v></c><c r=\"B1\"><v>12.50</v></c>"
                 "<c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"D1\" s=\"3\"><v>45292</v></c>"
                 "<c r=\"E1\"><f>B1*2</f><v>25</v></c><c r=\"F1\" t=\"str\"><f>A1</f><v>007</v></c>"
                 "<c r=\"G1\" t=\"n\"><v>1E-3</v></c><c r=\"H1\" t=\"e\"><v>#DIV/0!</v></c></row>",
                 {{"007", "12.50", "1", "45292", "25", "007", "1E-3", "#DIV/0!"}}},
        CellCase{"ValueIsAllTextOfTheFirstV",
                 "<row><c r=\"A1\"><v>a<x>b</x><![CDATA[<c>]]>&amp;</v><v>second</v></c>"
                 "<c r=\"B1\"><is><v>nested v is not a child</v></is></c></row>",
                 {{"ab<c>&", ""}}},
        CellCase{"SparseColumnsByReference",
                 "<row r=\"1\"><c r=\"A1\"><v>a</v></c><c r=\"D1\"><v>d</v></c></row>"
                 "<row r=\"2\"><c r=\"C2\"><v>c</v></c></row>",
                 {{"a", "", "", "d"}, {"", "", "c"}}},
        CellCase{"ColumnsAToCVAndBeyond",
                 "<row><c r=\"AA7\"><v>27</v></c><c r=\"CV7\"><v>100</v></c>"
                 "<c r=\"CW7\"><v>101</v></c><c r=\"ZZZZZZZZZZZZZZ7\"><v>far</v></c></row>",
                 [] {
                   // Column letters count in base 26 with A as 1: AA is 27 (index 26) and CV is
                   // 100 (index 99). CW, column 101, and the far reference are dropped, so the row
                   // is exactly 100 wide.
                   Table table{SpreadsheetRow(100)};
                   table[0][26] = "27";
                   table[0][99] = "100";
                   return table;
                 }()},
        // Only upper-case letters make the column; a cell without one is skipped.
        CellCase{"CellsWithoutAColumnAreSkipped",
                 "<row><c><v>none</v></c><c r=\"12\"><v>digits</v></c><c r=\"b1\"><v>lower</v></c>"
                 "<c r=\"$B$1\"><v>b</v></c></row>",
                 {{"", "b"}}},
        CellCase{"LaterCellReplacesEarlierInTheSameColumn",
                 "<row><c r=\"B1\"><v>first</v></c><c r=\"A1\"><v>a</v></c>"
                 "<c r=\"B1\"><v>second</v></c></row>",
                 {{"a", "second"}}},
        // Row numbers are ignored: gaps give no blank rows, order is document order.
        CellCase{"RowsInDocumentOrder",
                 "<row r=\"9\"><c r=\"A9\"><v>nine</v></c></row><row r=\"2\"/>"
                 "<row r=\"40\"><c r=\"B40\"><v>forty</v></c></row>",
                 {{"nine"}, {}, {"", "forty"}}},
        CellCase{"OnlyDirectChildCellsOfARow",
                 "<row><x><c r=\"A1\"><v>inside x</v></c></x><c r=\"B1\"><v>b</v></c></row>",
                 {{"", "b"}}},
        CellCase{"PrefixedNamesAreNotMatched",
                 "<x:row xmlns:x=\"urn:x\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>"
                 "<row><c r=\"A2\"><x:v xmlns:x=\"urn:x\">2</x:v></c></row>",
                 {{""}}}),
    [](const auto& info) { return std::string(info.param.label); });

// Programs leave empty rows out; the numbers they show come from "r", counting on from the
// row before where a row has none.
TEST(WorkbookTest, GivesTheRowNumbersTheProgramShows) {
  // Receives one number per returned row, parallel to the table.
  std::vector<qint64> rowNumbers;
  const Table table =
      readWorkbook(zipOf(standardParts(sheetXml("<row r=\"3\"/><row/><row r=\"x\"/><row r=\"40\"/>"
                                                "<row r=\"0\"/>"))),
                   &rowNumbers);
  EXPECT_EQ(table.size(), 5u);
  // Traced: "3" gives 3; no r counts on to 4; "x" is not a number, so 5; then 40; and "0" is not
  // taken, so 41.
  EXPECT_EQ(rowNumbers, (std::vector<qint64>{3, 4, 5, 40, 41}));
}

TEST(WorkbookTest, ReadsWithoutSharedStrings) {
  const Table table = readWorkbook(zipOf(standardParts(
      sheetXml("<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>3</v></c></row>"))));
  // With no sharedStrings part, a t="s" cell reads empty while a plain value still reads.
  EXPECT_EQ(table, (Table{{"", "3"}}));
}

TEST(WorkbookTest, ReadsPartsWithAByteOrderMarkAndNonAsciiText) {
  // The byte order mark goes before the XML declaration of the sheet part, which is still read.
  auto parts =
      standardParts("\xEF\xBB\xBF" + sheetXml("<row><c r=\"A1\" t=\"s\"><v>0</v></c>"
                                              "<c r=\"B1\"><v>GH\xE2\x82\xB5 5</v></c></row>"));
  parts.push_back({"xl/sharedStrings.xml", sharedStringsXml("<si><t>Caf\xC3\xA9</t></si>")});
  EXPECT_EQ(readWorkbook(zipOf(parts)),
            (Table{{QString::fromUtf8("Caf\xC3\xA9"), QString::fromUtf8("GH\xE2\x82\xB5 5")}}));
}

// ---- Finding the first worksheet ----

struct LocationCase {
  const char* label;
  friend void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.label; }
  std::vector<Part> parts;
  Table expected;
};

class WorkbookLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(WorkbookLocationTest, ReadsTheFirstSheetOfTheWorkbook) {
  EXPECT_EQ(readWorkbook(zipOf(GetParam().parts)), GetParam().expected);
}

// Uses rId7, not rId1, so a reader that guessed the id or the sheet's position would fail these
// cases.
const QByteArray kFirstSheet = "<sheet name=\"One\" sheetId=\"1\" r:id=\"rId7\"/>";

// In FirstSheetMatchedById the first relationship carrying the Id wins even without a Type, and
// the later duplicate is ignored; in UnmatchedIdFallsBackToSheet1 "rid7" does not match "rId7",
// because ids are compared case-sensitively.
INSTANTIATE_TEST_SUITE_P(
    Locations, WorkbookLocationTest,
    ::testing::Values(
        LocationCase{"AbsoluteTargetFromThePackageRoot",
                     {{"xl/workbook.xml", workbookXml(kFirstSheet)},
                      {"xl/_rels/workbook.xml.rels",
                       relsXml(worksheetRel("rId7", "/xl/worksheets/data.xml"))},
                      {"xl/worksheets/sheet1.xml", markerSheet("fallback")},
                      {"xl/worksheets/data.xml", markerSheet("data")}},
                     {{"data"}}},
        LocationCase{
            "RelativeTargetUnderXl",
            {{"xl/workbook.xml", workbookXml(kFirstSheet)},
             {"xl/_rels/workbook.xml.rels", relsXml(worksheetRel("rId7", "worksheets/other.xml"))},
             {"xl/worksheets/sheet1.xml", markerSheet("fallback")},
             {"xl/worksheets/other.xml", markerSheet("other")}},
            {{"other"}}},
        // The first sheet in workbook order, matched to its relationship by id, not position.
        LocationCase{
            "FirstSheetMatchedById",
            {{"xl/workbook.xml",
              workbookXml(kFirstSheet + "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/>")},
             {"xl/_rels/workbook.xml.rels",
              relsXml(worksheetRel("rId2", "worksheets/two.xml") +
                      "<Relationship Id=\"rId7\" Target=\"worksheets/one.xml\"/>" +
                      worksheetRel("rId7", "worksheets/two.xml"))},
             {"xl/worksheets/one.xml", markerSheet("one")},
             {"xl/worksheets/two.xml", markerSheet("two")}},
            {{"one"}}},
        // Names are matched as written, so a prefix nobody declared still reads.
        LocationCase{
            "UndeclaredPrefixMatchedAsWritten",
            {{"xl/workbook.xml",
              "<workbook><sheets><sheet name=\"One\" r:id=\"rId7\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels", relsXml(worksheetRel("rId7", "worksheets/other.xml"))},
             {"xl/worksheets/other.xml", markerSheet("other")}},
            {{"other"}}},
        LocationCase{"NoWorkbookFallsBackToSheet1",
                     {{"xl/worksheets/sheet1.xml", markerSheet("fallback")}},
                     {{"fallback"}}},
        LocationCase{"NoRelationshipsFallsBackToSheet1",
                     {{"xl/workbook.xml", workbookXml(kFirstSheet)},
                      {"xl/worksheets/sheet1.xml", markerSheet("fallback")}},
                     {{"fallback"}}},
        LocationCase{
            "NoSheetElementFallsBackToSheet1",
            {{"xl/workbook.xml", workbookXml("")},
             {"xl/_rels/workbook.xml.rels", relsXml(worksheetRel("rId7", "worksheets/other.xml"))},
             {"xl/worksheets/other.xml", markerSheet("other")},
             {"xl/worksheets/sheet1.xml", markerSheet("fallback")}},
            {{"fallback"}}},
        LocationCase{
            "UnmatchedIdFallsBackToSheet1",
            {{"xl/workbook.xml", workbookXml(kFirstSheet)},
             {"xl/_rels/workbook.xml.rels", relsXml(worksheetRel("rid7", "worksheets/other.xml"))},
             {"xl/worksheets/other.xml", markerSheet("other")},
             {"xl/worksheets/sheet1.xml", markerSheet("fallback")}},
            {{"fallback"}}},
        LocationCase{"RelationshipWithoutTargetFallsBackToSheet1",
                     {{"xl/workbook.xml", workbookXml(kFirstSheet)},
                      {"xl/_rels/workbook.xml.rels", relsXml("<Relationship Id=\"rId7\"/>")},
                      {"xl/worksheets/sheet1.xml", markerSheet("fallback")}},
                     {{"fallback"}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WorkbookTest, MissingWorksheetIsRefused) {
  const std::vector<std::vector<Part>> workbooks = {
      // The relationship names an entry the package does not hold.
      {{"xl/workbook.xml", workbookXml(kFirstSheet)},
       {"xl/_rels/workbook.xml.rels", relsXml(worksheetRel("rId7", "worksheets/gone.xml"))},
       {"xl/worksheets/sheet1.xml", markerSheet("fallback")}},
      // Names are exact: no case folding, no leading "/" kept, no other folder tried.
      {{"xl/worksheets/Sheet1.xml", markerSheet("x")}, {"worksheets/sheet1.xml", markerSheet("x")}},
      {{"docProps/app.xml", "<Properties/>"}},
  };
  for (const auto& parts : workbooks) {
    // All three shapes, a missing target, entries with wrong names and a package with no sheet at
    // all, end in the same 422 refusal.
    const Failure failure = failureOf([&] { readWorkbook(zipOf(parts)); });
    EXPECT_EQ(failure.kind, "ApiException");
    EXPECT_EQ(failure.message, kNoWorksheet);
    EXPECT_EQ(failure.status, 422);
  }
}

// ---- Limits ----

// A stored sheet whose bytes the damage below changes: reading it would fail its CRC check,
// so a limit refusal on such a package shows that nothing was decompressed first.
std::vector<Part> damageableParts() {
  // parts[2] is the worksheet from standardParts; storing it uncompressed leaves "INTACT" in the
  // raw bytes for damaged to find.
  auto parts = standardParts(markerSheet("INTACT"));
  parts[2].stored = true;
  return parts;
}

TEST(WorkbookLimitsTest, EntryCountIsJudgedFromTheDirectory) {
  // 1000 entries are read and 1001 are refused.
  for (const int entries : {1000, 1001}) {
    auto parts = damageableParts();
    while (static_cast<int>(parts.size()) < entries) {
      // Each name takes the current entry count, so the added names never repeat.
      parts.push_back({QStringLiteral("xl/media/image%1.png").arg(parts.size()), "x"});
    }
    const QByteArray zip = zipOf(parts);
    if (entries == 1000) {
      EXPECT_EQ(readWorkbook(zip), (Table{{"INTACT"}}));
    } else {
      // A SpreadsheetError here would mean the damaged sheet was unpacked and its CRC checked;
      // kSizeLimit shows the entry count was refused from the directory first.
      const Failure failure = failureOf([&] { readWorkbook(damaged(zip, "INTACT", "BROKEN")); });
      EXPECT_EQ(failure.kind, "ApiException");
      EXPECT_EQ(failure.message, kSizeLimit);
      EXPECT_EQ(failure.status, 422);
    }
  }
}

TEST(WorkbookLimitsTest, UncompressedSizeIsJudgedFromTheDirectory) {
  // The largest declared uncompressed total that is still read; one byte more is refused.
  constexpr qsizetype limit = 41'943'040;
  for (const qsizetype extra : {0, 1}) {
    auto parts = damageableParts();
    qsizetype used = 0;
    for (const Part& part : parts) used += part.data.size();
    // Zeros compress to almost nothing: the package is tiny, its declared content is not.
    parts.push_back({"xl/media/filler.bin", QByteArray(limit - used + extra, '\0')});
    const QByteArray zip = zipOf(parts);
    // Checks the premise: the archive is small while its declared content is large.
    ASSERT_LT(zip.size(), 100'000);
    if (extra == 0) {
      EXPECT_EQ(readWorkbook(zip), (Table{{"INTACT"}}));
    } else {
      const Failure failure = failureOf([&] { readWorkbook(damaged(zip, "INTACT", "BROKEN")); });
      EXPECT_EQ(failure.kind, "ApiException");
      EXPECT_EQ(failure.message, kSizeLimit);
      EXPECT_EQ(failure.status, 422);
    }
  }
}

// Row i holds the value i in column A, so the first and last rows show where reading stopped.
QByteArray numberedRows(int count) {
  QByteArray rows;
  for (int i = 1; i <= count; ++i) {
    rows += "<row r=\"" + QByteArray::number(i) + "\"><c r=\"A" + QByteArray::number(i) + "\"><v>" +
            QByteArray::number(i) + "</v></c></row>";
  }
  return rows;
}

TEST(WorkbookLimitsTest, AHeadingAndTenThousandRowsAreReadWhole) {
  // A heading plus 10,000 rows, the most an import takes, come back complete.
  const Table table = readWorkbook(zipOf(standardParts(sheetXml(numberedRows(10'001)))));
  ASSERT_EQ(table.size(), 10'001u);
  EXPECT_EQ(table.front(), SpreadsheetRow{"1"});
  EXPECT_EQ(table.back(), SpreadsheetRow{"10001"});
}

TEST(WorkbookLimitsTest, RowLimitStopsWhileReading) {
  // Everything after the 10,002nd row is malformed: reading it whole would fail as bad XML.
  const QByteArray sheet = "<worksheet><sheetData>" + numberedRows(10'002) + "<row><c r=\"A";
  // The sheet has no closing tags at all, so a ParseError would show the reader went past row
  // 10,002; the row-limit refusal has to come before that.
  const Failure failure = failureOf([&] { readWorkbook(zipOf(standardParts(sheet))); });
  EXPECT_EQ(failure.kind, "ApiException");
  EXPECT_EQ(failure.message, kRowLimit);
  EXPECT_EQ(failure.status, 422);

  // Empty rows count too.
  const QByteArray emptyRows =
      "<worksheet><sheetData>" + QByteArray("<row/>").repeated(10'002) + "</sheetData></worksheet>";
  EXPECT_EQ(failureOf([&] { readWorkbook(zipOf(standardParts(emptyRows))); }).message, kRowLimit);
}

// ---- Hostile files ----

// Rows belong to "sheetData", cells to their row and shared strings to "sst": an element of
// the same name anywhere else is not one, so it neither adds a row or string nor counts.
TEST(WorkbookStructureTest, ElementsCountOnlyWhereTheyBelong) {
  // 9,999 empty rows, then a row of three shared-string cells, then a row whose <row/> sits inside
  // <x>, then a row under <extra> outside sheetData.
  auto parts =
      standardParts("<worksheet><sheetData>" + QByteArray("<row/>").repeated(9'999) +
                    "<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                    "<c r=\"C1\" t=\"s\"><v>2</v></c></row><row><x><row/></x></row></sheetData>"
                    "<extra><row><c r=\"A1\"><v>outside</v></c></row></extra></worksheet>");
  parts.push_back({"xl/sharedStrings.xml",
                   sharedStringsXml("<si><t>a</t><si><t>b</t></si></si><x><si><t>no</t></si></x>"
                                    "<si><t>c</t></si>")});
  // Traced: the nested <si> is not a child of sst, so its text joins the outer item, giving index
  // 0 "ab", index 1 "c", and index 2 out of range and empty. The stray rows add nothing, so the
  // total is 10,001, where counting them would have hit the row limit.
  const Table table = readWorkbook(zipOf(parts));
  ASSERT_EQ(table.size(), 10'001u);
  EXPECT_EQ(table[9'999], (SpreadsheetRow{"ab", "c", ""}));
  EXPECT_EQ(table[10'000], SpreadsheetRow{});
}

struct HostileCase {
  const char* label;
  friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }
  // A factory, so a large hostile package is built only when its own test runs.
  std::function<QByteArray()> file;
};

class HostileWorkbookTest : public ::testing::TestWithParam<HostileCase> {};

// Each of these once grew a few kilobytes into gigabytes of memory.
TEST_P(HostileWorkbookTest, IsRefusedAsOversized) {
  const QByteArray file = GetParam().file();
  const Failure failure = failureOf([&] { readWorkbook(file); });
  EXPECT_EQ(failure.kind, "ApiException");
  EXPECT_EQ(failure.message, kSizeLimit);
  EXPECT_EQ(failure.status, 422);
}

QByteArray inlineCellSheet(const QByteArray& inside) {
  return sheetXml("<row><c r=\"A1\" t=\"inlineStr\"><is><t>" + inside + "</t></is></c></row>");
}

// Nesting `levels` elements inside an inline string's text: the text element itself stands
// at depth 6 (worksheet, sheetData, row, c, is, t).
QByteArray nestedInline(int levels) {
  // With 26 levels the innermost x stands at depth 32 and is read (see ReadsUpToEachBudget); 27
  // levels put it at 33 and are refused.
  return QByteArray("<x>").repeated(levels) + "deep" + QByteArray("</x>").repeated(levels);
}

// SharedStringOverACell and InlineStringOverACell go one character past the 32 * 1024 that a
// single cell takes, as ReadsUpToEachBudget shows.
INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileWorkbookTest,
    ::testing::Values(
        HostileCase{"NestedSharedStrings",
                    [] { return test::nestedSharedStringsWorkbook(2'000, 30'000); }},
        HostileCase{"NestedRowsAndCells", [] { return test::nestedRowsWorkbook(5'000); }},
        HostileCase{"NestingOneLevelTooDeep",
                    [] { return zipOf(standardParts(inlineCellSheet(nestedInline(27)))); }},
        // One long shared string that every row shows.
        HostileCase{"HugeSharedStringFannedOut",
                    [] { return test::sharedStringFanOutWorkbook(30 * 1024 * 1024, 10'000, 1); }},
        HostileCase{"SharedStringOverACell",
                    [] { return test::sharedStringFanOutWorkbook(32 * 1024 + 1, 1, 1); }},
        // Each string fits in a cell; together, counted where they are shown, they do not.
        HostileCase{"CellSizedSharedStringFannedOut",
                    [] { return test::sharedStringFanOutWorkbook(32 * 1024, 10'000, 7); }},
        HostileCase{
            "InlineStringOverACell",
            [] { return zipOf(standardParts(inlineCellSheet(QByteArray(32 * 1024 + 1, 'a')))); }},
        HostileCase{"ValueOverACell",
                    [] {
                      return zipOf(standardParts(sheetXml("<row><c r=\"A1\"><v>" +
                                                          QByteArray(32 * 1024 + 1, '9') +
                                                          "</v></c></row>")));
                    }},
        HostileCase{"MoreSharedStringsThanCells",
                    [] {
                      auto parts = standardParts(markerSheet("x"));
                      parts.push_back({"xl/sharedStrings.xml",
                                       sharedStringsXml(QByteArray("<si/>").repeated(1'000'101))});
                      return zipOf(parts);
                    }}),
    [](const auto& info) { return std::string(info.param.label); });

// The largest of each budget is still read.
TEST(WorkbookBudgetTest, ReadsUpToEachBudget) {
  EXPECT_EQ(readWorkbook(zipOf(standardParts(inlineCellSheet(nestedInline(26))))),
            (Table{{"deep"}}));

  // 32 * 1024 characters is the largest cell read, whether inline, plain value or shared.
  const QString cellFull(32 * 1024, u'a');
  auto longCells = standardParts(sheetXml("<row><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                          cellFull.toUtf8() + "</t></is></c><c r=\"B1\"><v>" +
                                          QByteArray(32 * 1024, '9') + "</v></c></row>"));
  longCells.push_back(
      {"xl/sharedStrings.xml", sharedStringsXml("<si><t>" + cellFull.toUtf8() + "</t></si>")});
  const Table cells = readWorkbook(zipOf(longCells));
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0][0], cellFull);
  // The value cell of 32 * 1024 digits is kept whole, not cut or turned into a number.
  EXPECT_EQ(cells[0][1].size(), 32 * 1024);

  // 512 rows of a cell-sized string fill the table's budget exactly.
  const Table full = readWorkbook(test::sharedStringFanOutWorkbook(32 * 1024, 512, 1));
  ASSERT_EQ(full.size(), 512u);
  EXPECT_EQ(full.back(), SpreadsheetRow{cellFull});
  // One character more is too many.
  const QByteArray rows = QByteArray("<row><c r=\"A1\" t=\"s\"><v>0</v></c></row>").repeated(512);
  // The 512 shared rows plus the one-character value "1" go one character past that total.
  auto overParts = standardParts(sheetXml(rows + "<row><c r=\"A1\"><v>1</v></c></row>"));
  overParts.push_back(
      {"xl/sharedStrings.xml", sharedStringsXml("<si><t>" + cellFull.toUtf8() + "</t></si>")});
  EXPECT_EQ(failureOf([&] { readWorkbook(zipOf(overParts)); }).message, kSizeLimit);
}

// ---- Damaged files ----

// Patches the uncompressed size recorded in the central directory for `name`.
QByteArray withDeclaredSize(QByteArray zip, const QByteArray& name, quint32 size) {
  // The ZIP central directory file header signature; the search moves on 4 bytes so the same
  // header is not found again.
  const QByteArray signature("PK\x01\x02", 4);
  for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
    const auto* header = reinterpret_cast<const uchar*>(zip.constData() + at);
    // In that header the file name length is a little-endian 16-bit field at offset 28, and the
    // name itself starts at offset 46.
    const int nameLength = header[28] | (header[29] << 8);
    // Other entries are skipped, so only the named entry's size changes.
    if (zip.mid(at + 46, nameLength) != name) continue;
    // Writes the new size little-endian into the 32-bit uncompressed size field at offset 24; the
    // local header and the data stay as they were.
    for (int i = 0; i < 4; ++i) zip[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return zip;
  }
  throw std::runtime_error("entry not found");
}

TEST(WorkbookDamageTest, UnreadableFilesRaiseTheReadersError) {
  const QByteArray good = zipOf(damageableParts());
  const auto invalidUtf8 = [] {
    auto parts = standardParts(markerSheet("x"));
    parts.push_back({"xl/sharedStrings.xml", sharedStringsXml("<si><t>\xC3\x28</t></si>")});
    return zipOf(parts);
  };
  // The check only asks for a SpreadsheetError with some message; the wording comes from whichever
  // reader stage gives up.
  const std::vector<std::pair<const char*, QByteArray>> files = {
      {"not a ZIP archive", "Name,Price\nPaint,5\n"},
      {"empty file", {}},
      {"cut short", good.left(good.size() / 2)},
      {"entry fails its CRC", damaged(good, "INTACT", "BROKEN")},
      {"entry longer than declared", withDeclaredSize(good, "xl/worksheets/sheet1.xml", 20)},
      {"sheet is not XML", zipOf(standardParts("<worksheet><sheetData><row>"))},
      {"sheet has two roots", zipOf(standardParts(sheetXml("") + "<worksheet/>"))},
      {"workbook is not XML", zipOf({{"xl/workbook.xml", "<workbook><sheets>"},
                                     {"xl/worksheets/sheet1.xml", markerSheet("x")}})},
      {"relationships are not XML", zipOf({{"xl/workbook.xml", workbookXml(kFirstSheet)},
                                           {"xl/_rels/workbook.xml.rels", "<Relationships"},
                                           {"xl/worksheets/sheet1.xml", markerSheet("x")}})},
      {"shared strings are not UTF-8", invalidUtf8()},
  };
  for (const auto& [label, bytes] : files) {
    // An init-capture binds bytes by reference, since C++17 lambdas cannot capture a structured
    // binding directly.
    const Failure failure = failureOf([&file = bytes] { readWorkbook(file); });
    EXPECT_EQ(failure.kind, "SpreadsheetError") << label;
    EXPECT_FALSE(failure.message.isEmpty()) << label;
  }
}

// Workbook parts never declare a document type. One that does is refused, so neither an
// external entity (a local file) nor an internal one (an expansion bomb) is ever expanded.
TEST(WorkbookDamageTest, DocumentTypeDeclarationsAreRefusedInEveryPart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile secret(dir.filePath("secret.txt"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("TOP-SECRET-CONTENT");
  secret.close();
  // The secret's location as a file URL; its content must never appear in an error message.
  const QByteArray url = QUrl::fromLocalFile(secret.fileName()).toEncoded();

  const QByteArray external = "<!DOCTYPE x [<!ENTITY leak SYSTEM \"" + url + "\">]>";
  // Each entity repeats the one before ten times: a is 10 characters, b 100, c 1000 and d 10,000.
  const QByteArray bomb =
      "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
      "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
  const QByteArray externalSubset = "<!DOCTYPE x SYSTEM \"" + url + "\">";

  for (const QByteArray& doctype : {external, bomb, externalSubset}) {
    // Only the shared strings and the sheet use the reference; the workbook and relationships
    // carry only the declaration.
    const QByteArray reference = doctype == bomb ? "&d;" : "&leak;";
    // The declaration goes right after the XML declaration, where a real one would stand.
    const auto declared = [&](QByteArray xml) {
      // Each helper begins with an XML declaration and a line feed, and the +3 steps past "?>\n".
      return xml.insert(xml.indexOf("?>\n") + 3, doctype);
    };
    const std::vector<std::pair<QString, QByteArray>> targets = {
        {"xl/sharedStrings.xml", declared(sharedStringsXml("<si><t>" + reference + "</t></si>"))},
        {"xl/workbook.xml", declared(workbookXml(kFirstSheet))},
        {"xl/_rels/workbook.xml.rels",
         declared(relsXml(worksheetRel("rId7", "worksheets/sheet1.xml")))},
        {"xl/worksheets/sheet1.xml",
         declared(sheetXml("<row><c r=\"A1\"><v>" + reference + "</v></c></row>"))},
    };
    // Only one part carries the declaration at a time, so each part's refusal is checked on its
    // own.
    for (const auto& [name, xml] : targets) {
      std::vector<Part> parts = {
          {"xl/workbook.xml", workbookXml(kFirstSheet)},
          {"xl/_rels/workbook.xml.rels", relsXml(worksheetRel("rId7", "worksheets/sheet1.xml"))},
          {"xl/worksheets/sheet1.xml", markerSheet("x")},
      };
      bool replaced = false;
      for (Part& part : parts) {
        if (part.name != name) continue;
        part.data = xml;
        replaced = true;
      }
      // The base set has no shared strings part, so that target is added rather than replaced.
      if (!replaced) parts.push_back({name, xml});
      const Failure failure = failureOf([&] { readWorkbook(zipOf(parts)); });
      EXPECT_EQ(failure.kind, "SpreadsheetError") << name.toStdString();
      EXPECT_TRUE(failure.message.contains("document type")) << failure.message.toStdString();
      // The error must not echo the entity's expansion, so an error message never shows file
      // content.
      EXPECT_FALSE(failure.message.contains("TOP-SECRET")) << name.toStdString();
    }
  }
}

// Characters XML cannot carry, escaped as spreadsheet programs write them, read back the
// same in shared and in inline strings.
TEST(WorkbookTest, EscapedCharactersAreUndoneInStrings) {
  // _xHHHH_ gives one UTF-16 unit, with hex in either case, and surrogate pairs join into one
  // character; _x005F_ stands for the underscore, so the sequence after it stays literal; a
  // non-hex digit or a missing final underscore leaves the text as stored.
  const std::vector<std::pair<QByteArray, QString>> cases = {
      {"Blue Paint_x000D_", "Blue Paint\r"},
      {"Line 1_x000D__x000A_Line 2", "Line 1\r\nLine 2"},
      {"A_x005F_x000D_", "A_x000D_"},
      {"Caf_x00e9_ _x00E9_", QString::fromUtf8("Caf\xC3\xA9 \xC3\xA9")},
      {"_xD83D__xDE00_", QString::fromUtf8("\xF0\x9F\x98\x80")},
      {"snake_x_case _x00G9_ _x000D", "snake_x_case _x00G9_ _x000D"},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored.toStdString());
    auto parts =
        standardParts(sheetXml("<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
                               "t=\"inlineStr\"><is><t>" +
                               stored + "</t></is></c></row>"));
    parts.push_back({"xl/sharedStrings.xml", sharedStringsXml("<si><t>" + stored + "</t></si>")});
    // The shared and the inline string must decode alike, so one wrong path cannot hide behind the
    // other.
    EXPECT_EQ(readWorkbook(zipOf(parts)), (Table{{expected, expected}}));
  }
}

// ---- CSV ----

QByteArray utf16WithBom(QStringConverter::Encoding encoding, const QString& text) {
  // WriteBom puts the byte order mark first, which is how the reader is expected to recognise
  // UTF-16 and its byte order.
  QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
  return encoder(text);
}

struct CsvCase {
  const char* label;
  friend void PrintTo(const CsvCase& c, std::ostream* out) { *out << c.label; }
  QByteArray bytes;
  Table expected;
};

class CsvTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvTest, ReadsRowsOfTexts) { EXPECT_EQ(readCsv(GetParam().bytes), GetParam().expected); }

// The first line picks the separator: a comma keeps commas; otherwise a semicolon or a tab is
// taken, and a line with none stays comma-split. A file with line feeds keeps lone carriage
// returns as cell text; a file without any splits on them, turns a carriage return inside quotes
// into a line feed and reads "\r\r" as an empty row.
INSTANTIATE_TEST_SUITE_P(
    Csv, CsvTest,
    ::testing::Values(
        CsvCase{"LineFeeds", "Name,Price\nPaint,5\n", {{"Name", "Price"}, {"Paint", "5"}}},
        CsvCase{"CrLfReadsAsLf", "Name,Price\r\nPaint,5\r\n", {{"Name", "Price"}, {"Paint", "5"}}},
        CsvCase{"NoFinalLineBreak", "Name,Price\nPaint,5", {{"Name", "Price"}, {"Paint", "5"}}},
        CsvCase{"ValuesStayText", "007,1.50,1e3,TRUE\n", {{"007", "1.50", "1e3", "TRUE"}}},
        CsvCase{"QuotedFields",
                "\"Paint, blue\",\"say \"\"hi\"\"\",\"\"\n",
                {{"Paint, blue", "say \"hi\"", ""}}},
        CsvCase{"LineBreaksInsideQuotes",
                "\"two\nlines\",\"crlf\r\ninside\",x\nnext\n",
                {{"two\nlines", "crlf\ninside", "x"}, {"next"}}},
        CsvCase{"EmptyFieldsAndRows", "a,,c\n\n,\n", {{"a", "", "c"}, {}, {"", ""}}},
        CsvCase{"BlanksKept", " a , b \n", {{" a ", " b "}}},
        CsvCase{"LoneCarriageReturnStaysInTheCell", "a\rb,c\n", {{"a\rb", "c"}}},
        CsvCase{"ByteOrderMarkStaysInTheFirstCell",
                "\xEF\xBB\xBFName,Price\n",
                {{QString(QChar(0xFEFF)) + "Name", "Price"}}},
        CsvCase{"NonAsciiText",
                "Caf\xC3\xA9,GH\xE2\x82\xB5\n",
                {{QString::fromUtf8("Caf\xC3\xA9"), QString::fromUtf8("GH\xE2\x82\xB5")}}},
        // Malformed quoting is tolerated rather than refused.
        CsvCase{"StrayQuoteInsideAValue", "5\" nails,3\n", {{"5\" nails", "3"}}},
        CsvCase{"UnterminatedQuoteRunsToTheEnd", "a,\"open\nb\n", {{"a", "open\nb\n"}}},
        CsvCase{"EmptyFile", "", {}},
        // Exports of spreadsheet programs set up for decimal commas, and tab-delimited text.
        CsvCase{"SemicolonsWhenTheFirstLineHasNoComma",
                "Name;Price\n\"Paint; blue\";5,50\n",
                {{"Name", "Price"}, {"Paint; blue", "5,50"}}},
        CsvCase{"TabsWhenTheFirstLineHasNoComma",
                "Name\tPrice\nPaint, blue\t5\n",
                {{"Name", "Price"}, {"Paint, blue", "5"}}},
        CsvCase{"ACommaInTheFirstLineKeepsCommas",
                "Name,Note\nPaint,a;b\tc\n",
                {{"Name", "Note"}, {"Paint", "a;b\tc"}}},
        CsvCase{"OneColumnStaysOneColumn", "Name\nPaint;5\n", {{"Name"}, {"Paint;5"}}},
        CsvCase{"Windows1252",
                "Name,Selling Price (GH\xA2)\nCaf\xE9 \x93"
                "Best\x94 \x80,5\n",
                {{"Name", QString::fromUtf8("Selling Price (GH\xC2\xA2)")},
                 {QString::fromUtf8("Caf\xC3\xA9 \xE2\x80\x9C"
                                    "Best\xE2\x80\x9D \xE2\x82\xAC"),
                  "5"}}},
        CsvCase{
            "Utf16LittleEndianWithByteOrderMark",
            utf16WithBom(QStringConverter::Utf16LE,
                         QString::fromUtf8("Name\tPrice (GH\xE2\x82\xB5)\r\nCaf\xC3\xA9\t5\r\n")),
            {{"Name", QString::fromUtf8("Price (GH\xE2\x82\xB5)")},
             {QString::fromUtf8("Caf\xC3\xA9"), "5"}}},
        CsvCase{"Utf16BigEndianWithByteOrderMark",
                utf16WithBom(QStringConverter::Utf16BE, "Name,Price\nPaint,5\n"),
                {{"Name", "Price"}, {"Paint", "5"}}},
        CsvCase{"LoneCarriageReturnsWhenThereIsNoLineFeed",
                "Name,Price\r\"two\rlines\",5\r\rlast,6",
                {{"Name", "Price"}, {"two\nlines", "5"}, {}, {"last", "6"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// Reading stops one record past what an import takes, so a file of nothing but line feeds
// costs no more than its first ten thousand rows.
TEST(CsvLimitsTest, ReadingStopsAfterTenThousandAndTwoRecords) {
  // Five megabytes of line feeds still give only 10,002 rows: the heading and then empty records.
  const Table feeds = readCsv(test::csvOfFiller('\n', 5 * 1024 * 1024));
  ASSERT_EQ(feeds.size(), 10'002u);
  EXPECT_EQ(feeds.front(), (SpreadsheetRow{"Name", "Price"}));
  EXPECT_EQ(feeds.back(), SpreadsheetRow{});

  QByteArray exact = "Name\n";
  for (int i = 1; i <= 10'000; ++i) exact += QByteArray::number(i) + "\n";
  // A heading plus 10,000 records come back whole (10,001); with two more, 10,003 records are cut
  // to 10,002.
  EXPECT_EQ(readCsv(exact).size(), 10'001u);
  EXPECT_EQ(readCsv(exact + "10001\n10002\n").size(), 10'002u);
}

// Fields right of the hundredth are passed over, as are a workbook's columns past CV.
TEST(CsvLimitsTest, AtMostAHundredFieldsARecord) {
  // Five megabytes of commas on one line give a second row of exactly 100 empty fields.
  const Table commas = readCsv(test::csvOfFiller(',', 5 * 1024 * 1024));
  ASSERT_EQ(commas.size(), 2u);
  EXPECT_EQ(commas[1], SpreadsheetRow(100));

  QByteArray wide;
  for (int i = 1; i <= 101; ++i) wide += (i > 1 ? "," : "") + QByteArray::number(i);
  // 101 fields on the first line: the 101st is dropped, and the next line is still read as its own
  // row.
  const Table table = readCsv(wide + "\nnext\n");
  ASSERT_EQ(table.size(), 2u);
  ASSERT_EQ(table[0].size(), 100u);
  EXPECT_EQ(table[0].back(), "100");
  EXPECT_EQ(table[1], SpreadsheetRow{"next"});
}

TEST(CsvErrorsTest, BrokenUtf16IsRefused) {
  const std::vector<std::pair<const char*, QByteArray>> files = {
      {"odd number of bytes", QByteArray("\xFF\xFEN\0a\0m", 7)},
      {"high surrogate at the end", QByteArray("\xFF\xFEN\0\x3D\xD8", 6)},
      {"low surrogate alone", QByteArray("\xFE\xFF\xDC\x00\x00N", 6)},
  };
  for (const auto& [label, bytes] : files) {
    const Failure failure = failureOf([&file = bytes] { readCsv(file); });
    EXPECT_EQ(failure.kind, "SpreadsheetError") << label;
    // All three broken inputs give this same message.
    EXPECT_EQ(failure.message, "The CSV file is not valid UTF-16 text.") << label;
  }
}

// ---- Files saved by a spreadsheet program ----

QByteArray fixture(const char* name) {
  // QB_IMPORT_FIXTURES names the fixture folder at compile time; a missing file throws, so the
  // test stops on it rather than comparing an empty table.
  QFile file(QStringLiteral(QB_IMPORT_FIXTURES "/") + QString::fromUtf8(name));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture");
  return file.readAll();
}

TEST(SavedFilesTest, ReadAsTheirAuthorSawThem) {
  const QString cafe = QString::fromUtf8("Caf\xC3\xA9");
  EXPECT_EQ(readCsv(fixture("semicolon_export.csv")),
            (Table{{"Name", "Category", "Price", "Stock"},
                   {"Blue Paint 1L", "Paint", "45.5", "12"},
                   {"Hinge; brass", "Fittings", "7.25", "140"},
                   {cafe + QString::fromUtf8(" Cr\xC3\xA8me Tint"), "Paint", "30", "4"}}));
  EXPECT_EQ(readCsv(fixture("windows1252_export.csv")),
            (Table{{"Product", QString::fromUtf8("Selling Price (GH\xC2\xA2)"),
                    QString::fromUtf8("Cost (GH\xC2\xA2)"), "Quantity"},
                   {cafe + " Tint", "30", "22.5", "4"},
                   {QString::fromUtf8("Se\xC3\xB1ora\xE2\x80\x99s Mop"), "15", "9", "20"}}));
  // "Unicode text": UTF-16 with a byte-order mark, tab separated.
  const Table utf16 = readCsv(fixture("utf16_tab_export.csv"));
  ASSERT_EQ(utf16.size(), 4u);
  EXPECT_EQ(utf16[0], (SpreadsheetRow{"SKU", "Name", "Category", "Price", "Cost", "Stock",
                                      "Capacity", "Added", "Active"}));
  EXPECT_EQ(utf16[3], (SpreadsheetRow{"GL-3", "Wood Glue \"Strong\"", "Adhesive", "18", "12.5",
                                      "30", "60", "2026-10-02", "TRUE"}));
  // The program leaves the empty second row out of the file.
  std::vector<qint64> rowNumbers;
  EXPECT_EQ(readWorkbook(fixture("title_row.xlsx"), &rowNumbers),
            (Table{{"Mensah Hardware - price list (December)"},
                   {"Item Name", "Category", QString::fromUtf8("Selling Price (GH\xE2\x82\xB5)"),
                    "Cost (GHS)", "Quantity"},
                   {"Blue Paint 1L", "Paint", "45.5", "38", "12"},
                   {"Wood Glue \"Strong\"", "Adhesive", "18", "12.5", "30"},
                   {"Hinge, brass", "Fittings", "7.25", "5", "140"}}));
  // Row 2 is missing from the numbers because the saved file has no element for the empty row,
  // while the r attributes keep the numbers the program showed.
  EXPECT_EQ(rowNumbers, (std::vector<qint64>{1, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace qb
