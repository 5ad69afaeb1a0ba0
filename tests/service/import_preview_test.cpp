// Duplicate findings of uploaded product lines, against a catalogue and within the upload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/import_preview.h"

namespace qb::test {
namespace {

using service::CatalogueEntry;

// Five products. The short "Soup" and the sized "Cola 500ml" are there so that short names and
// other sizes can be checked for staying unmatched.
std::vector<CatalogueEntry> catalogue() {
  return {{1, "Blue Paint 1L", "BP-1", 3},
          {2, "Garden Hose", "GH-20", 4},
          {3, "Paint Brush Large", "PB-L", 5},
          {4, "Cola 500ml", "C500", 6},
          {5, "Soup", "SP-1", 7}};
}

// Every price and count is given as text, the way the preview reads uploaded lines.
Json line(const char* name, const char* sku) {
  return Json{{"name", name},           {"sku", sku},        {"category", "General"},
              {"selling_price", "10"},  {"cost_price", "5"}, {"stock_quantity", "1"},
              {"stock_capacity", "100"}};
}

// What a line's finding is expected to hold: its action and each match as
// "name|sku|row|exact" (row 0 for a product of the catalogue).
struct Case {
  const char* what;
  const char* name;
  const char* sku;
  const char* action;
  std::vector<std::string> matches;
};

// Missing duplicate_matches yields an empty list. Matches against the catalogue carry no "row", so
// value() reports them as row 0.
std::vector<std::string> matchesOf(const Json& row) {
  std::vector<std::string> list;
  for (const Json& match : row.value("duplicate_matches", Json::array())) {
    list.push_back(match["name"].get<std::string>() + "|" + match["sku"].get<std::string>() + "|" +
                   std::to_string(match.value("row", 0)) + "|" +
                   (match["exact"].get<bool>() ? "exact" : "possible"));
  }
  return list;
}

TEST(ImportPreviewTest, FindsExactAndPossibleDuplicatesOfProductsAndOtherLines) {
  // Row numbers in matches count upload lines from 1 in this order. For example, "Gardn Hose" at
  // index 3 is reported as row 4, and "claw  hammer" at index 8 as row 9. Catalogue matches come
  // before matches with other lines. Only an exact catalogue match turns the action to skip; an
  // exact match with another line leaves it as create. Matching goes both ways between lines, as
  // in the Wood Glu / Wood Glue pair.
  const std::vector<Case> cases = {
      {"same SKU, other case", "Something New", "bp-1", "skip", {"Blue Paint 1L|BP-1|0|exact"}},
      {"same name, other blanks and case",
       "  garden   HOSE ",
       "X-9",
       "skip",
       {"Garden Hose|GH-20|0|exact", "Gardn Hose|X-11|4|possible"}},
      {"same words in another order",
       "Large Paint Brush",
       "X-10",
       "create",
       {"Paint Brush Large|PB-L|0|possible"}},
      {"one letter left out",
       "Gardn Hose",
       "X-11",
       "create",
       {"Garden Hose|GH-20|0|possible", "  garden   HOSE |X-9|2|possible"}},
      {"two letters swapped", "Blue Piant 1L", "X-12", "create", {"Blue Paint 1L|BP-1|0|possible"}},
      {"another size is another product", "Cola 600ml", "X-13", "create", {}},
      {"short names are compared whole", "Soap", "X-14", "create", {}},
      {"same name as a later line", "Claw Hammer", "X-15", "create", {"claw  hammer|X-16|9|exact"}},
      {"the same line again (row 8)",
       "claw  hammer",
       "X-16",
       "create",
       {"Claw Hammer|X-15|8|exact"}},
      {"a line near another line", "Wood Glu", "X-17", "create", {"Wood Glue|X-18|11|possible"}},
      {"", "Wood Glue", "X-18", "create", {"Wood Glu|X-17|10|possible"}},
      {"nothing alike", "Padlock", "X-19", "create", {}},
  };
  // Lines are pushed in case order, so case i becomes upload row i + 1.
  Json rows = Json::array();
  for (const Case& c : cases) rows.push_back(line(c.name, c.sku));

  const Json result = service::previewResult(catalogue(), rows);
  EXPECT_EQ(result["message"],
            "Select products to add. Existing products are unselected to prevent duplicates.");
  ASSERT_EQ(result["rows"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Json& row = result["rows"][i];
    SCOPED_TRACE(std::string(c.what) + ": " + c.name);
    EXPECT_EQ(row["action"], c.action);
    EXPECT_EQ(matchesOf(row), c.matches);
    // A duplicate token appears exactly when there is at least one match, and a review note
    // exactly when the line is skipped.
    EXPECT_EQ(row.contains("duplicate_token"), !c.matches.empty());
    EXPECT_EQ(row.contains("review_note"), std::string(c.action) == "skip");
    // The line's own fields come back as they were read.
    EXPECT_EQ(row["sku"], c.sku);
    EXPECT_EQ(row["stock_capacity"], "100");
  }
  // Row 0 has no note of its own, so the note is the inventory text alone.
  EXPECT_EQ(result["rows"][0]["review_note"],
            "Already in inventory (possibly archived). Edit or restore the existing item.");
}

// The note the reader already wrote comes first, and the duplicate note is appended after a single
// space. Numbers arrive as texts: 12.5 becomes "12.5" and 3 becomes "3".
TEST(ImportPreviewTest, KeepsTheReadersNoteAndTurnsValuesIntoTexts) {
  Json row = line("Garden Hose", "NEW-1");
  row["review_note"] = "The price was hard to read.";
  row["selling_price"] = 12.5;
  row["stock_quantity"] = 3;
  const Json result = service::previewResult(catalogue(), Json::array({row}));
  const Json& out = result["rows"][0];
  EXPECT_EQ(out["review_note"],
            "The price was hard to read. Already in inventory (possibly archived). Edit or "
            "restore the existing item.");
  EXPECT_EQ(out["selling_price"], "12.5");
  EXPECT_EQ(out["stock_quantity"], "3");

  // Without a match, the reader's note is left unchanged and the line stays a create.
  Json plain = line("Padlock", "NEW-2");
  plain["review_note"] = "Guessed the category.";
  const Json kept = service::previewResult(catalogue(), Json::array({plain}))["rows"][0];
  EXPECT_EQ(kept["review_note"], "Guessed the category.");
  EXPECT_EQ(kept["action"], "create");
}

TEST(ImportPreviewTest, TokenNamesTheFindingAndChangesWithTheMatchedProduct) {
  const Json rows = Json::array({line("Gardn Hose", "X-1")});
  // Previews the same single line against whichever catalogue is passed in, and returns an empty
  // string when no token is given.
  auto tokenFor = [&rows](const std::vector<CatalogueEntry>& products) {
    return service::previewResult(products, rows)["rows"][0].value("duplicate_token", "");
  };
  const std::string first = tokenFor(catalogue());
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(tokenFor(catalogue()), first) << "the same finding gives the same token";

  std::vector<CatalogueEntry> edited = catalogue();
  // Index 1 is the Garden Hose entry, the product "Gardn Hose" matches.
  edited[1].version = 9;  // the hose was edited since the preview
  EXPECT_NE(tokenFor(edited), first);

  std::vector<CatalogueEntry> more = catalogue();
  // "Gardin Hose" is also one letter away from "Gardn Hose", which adds a second match and so a
  // different token.
  more.push_back({6, "Gardin Hose", "GH-30", 8});  // a second possible match appeared
  EXPECT_NE(tokenFor(more), first);

  const Json renamed = Json::array({line("Gardn Hose ", "X-1")});
  EXPECT_EQ(service::previewResult(catalogue(), renamed)["rows"][0]["duplicate_token"], first)
      << "blanks around the name do not change the finding";
}

// Each of the 2000 identical lines matches all 1999 others exactly, but each list is capped at
// kMaxMatches. The first match is the nearest other row in upload order: row 2 for the first line,
// row 1 for the last.
TEST(ImportPreviewTest, ManyCopiesOfOneLineKeepTheirMatchListsShort) {
  Json rows = Json::array();
  for (int i = 0; i < 2000; ++i)
    rows.push_back(line("Claw Hammer", ("H-" + std::to_string(i)).c_str()));
  const Json result = service::previewResult(catalogue(), rows);
  ASSERT_EQ(result["rows"].size(), 2000U);
  EXPECT_EQ(result["rows"][0]["duplicate_matches"].size(), service::kMaxMatches);
  EXPECT_EQ(result["rows"][0]["duplicate_matches"][0]["row"], 2);
  EXPECT_EQ(result["rows"][1999]["duplicate_matches"][0]["row"], 1);
}

}  // namespace
}  // namespace qb::test
