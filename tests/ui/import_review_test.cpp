// The review rules on rows as a preview delivers them: what keeps a row from being
// imported, including and excluding, repeats within the upload and duplicate findings.
#include <gtest/gtest.h>

#include <QStringList>

#include "ui/import/import_review.h"

// Lets gtest print a QString as quoted text in failure messages instead of raw bytes, so a
// mismatched issue or card text can be read directly.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
// Prints an issue list as one bracketed line with " | " between entries, so expected and actual
// lists can be compared in a failure message.
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace qb {
namespace {

// Builds a row with every field filled in valid form, so a case only has to change the one field
// it tests; the first case shows that this row alone yields no issues.
Json row(const char* name, const char* sku, const char* action = "create") {
  return Json{{"name", name},
              {"sku", sku},
              {"category", "General"},
              {"selling_price", "10"},
              {"cost_price", "5"},
              {"stock_quantity", "3"},
              {"stock_capacity", "100"},
              {"action", action}};
}

// Takes the base row by value, so the caller's row is left untouched and calls can be nested to
// change several fields.
Json with(Json base, const char* key, Json value) {
  base[key] = std::move(value);
  return base;
}

// Each pass appends one four-byte UTF-8 sequence, so 80 passes give 320 bytes but 80 code points;
// the limit checks below count code points.
std::string emoji(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xF0\x9F\x98\x80";
  return text;
}

// Wraps rows in a fresh review, so each call starts with no inclusion or repeat state carried over
// from an earlier case.
ImportReview reviewOf(std::vector<Json> rows) { return ImportReview(std::move(rows)); }

TEST(ImportReviewTest, IssuesOfOneRow) {
  struct Case {
    const char* what;
    Json row;
    QStringList issues;
  };
  // 191 characters is one past the accepted name length and 190 is the longest accepted, which
  // pins the limit from both sides.
  const std::string longName(191, 'x');
  const std::string longestName(190, 'x');
  const std::vector<Case> cases{
      {"a complete row", row("Hinge", "H-1"), {}},
      {"numbers as JSON numbers",
       with(with(row("Hinge", "H-1"), "stock_quantity", 4), "selling_price", 2.5),
       {}},
      {"quantity 2.5",
       with(row("Hinge", "H-1"), "stock_quantity", "2.5"),
       {"Quantity must be a whole number"}},
      {"quantity 2.0 is whole", with(row("Hinge", "H-1"), "stock_quantity", "2.0"), {}},
      {"capacity 0",
       with(row("Hinge", "H-1"), "stock_capacity", "0"),
       {"Capacity must be a positive whole number"}},
      {"capacity 1.5",
       with(row("Hinge", "H-1"), "stock_capacity", 1.5),
       {"Capacity must be a positive whole number"}},
      {"negative price",
       with(row("Hinge", "H-1"), "selling_price", "-1"),
       {"Selling price must be a valid non-negative number"}},
      {"price above the limit",
       with(row("Hinge", "H-1"), "cost_price", "100000000.5"),
       {"Cost price must be a valid non-negative number"}},
      {"price at the limit", with(row("Hinge", "H-1"), "cost_price", "100000000"), {}},
      {"price not a number",
       with(row("Hinge", "H-1"), "selling_price", "ten"),
       {"Selling price must be a valid non-negative number"}},
      {"infinite price",
       with(row("Hinge", "H-1"), "selling_price", "inf"),
       {"Selling price must be a valid non-negative number"}},
      {"blanks everywhere",
       Json{{"name", "  "}, {"sku", nullptr}, {"action", "create"}},
       {"Product name required", "SKU required", "Category required", "Selling price required",
        "Cost price required", "Quantity required", "Capacity required"}},
      {"name of 191 code points",
       with(row("", "H-1"), "name", longName),
       {"Product name is too long"}},
      {"name of 190 code points", with(row("", "H-1"), "name", longestName), {}},
      {"80 emoji are 80 code points", with(row("Hinge", ""), "sku", emoji(80)), {}},
      {"81 emoji are too many", with(row("Hinge", ""), "sku", emoji(81)), {"SKU is too long"}},
      {"an excluded row has none", with(row("", "", "skip"), "stock_quantity", "2.5"), {}},
  };
  // Each case is reviewed as a lone row, so no repeat finding can mix into its issues;
  // SCOPED_TRACE names the case in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reviewOf({c.row}).issues(0), c.issues);
  }
}

// Numbers as people and spreadsheets write them are read as meant, and sent as the number
// that was read; anything else, and a selling price of nothing, is flagged.
TEST(ImportReviewTest, TypedNumbersAreReadAsMeantOrFlagged) {
  // Shared message for every unreadable selling price; a price of zero gets kFreePrice instead.
  const QString badPrice = QStringLiteral("Selling price must be a valid non-negative number");
  struct Case {
    const char* key;
    const char* typed;
    QStringList issues;
    // A null here means the case expects an issue, and then the sendable form is not checked.
    const char* sent;  // the value sent for import when there is no issue
  };
  // Examples of the expected reading: "12,50" becomes 12.5, while "1,250" and "1,250.00" become
  // 1250, and so does the "1.250,00" form; a currency prefix and a space between digit groups are
  // dropped.
  const Case cases[] = {
      {"selling_price", "12,50", {}, "12.5"},
      {"selling_price", "1,250.00", {}, "1250"},
      {"selling_price", "1 200", {}, "1200"},
      {"selling_price", "GH₵ 5", {}, "5"},
      {"selling_price", "GHS5", {}, "5"},
      {"selling_price", "abc", {badPrice}, nullptr},
      {"selling_price", "1.2.3", {badPrice}, nullptr},
      {"selling_price", "0", {ImportReview::kFreePrice}, nullptr},
      {"selling_price", "0.00", {ImportReview::kFreePrice}, nullptr},
      // A product may cost nothing to the shop (a free sample); it may not sell for nothing.
      {"cost_price", "0", {}, "0"},
      {"cost_price", "1.250,00", {}, "1250"},
      {"stock_quantity", "1 200", {}, "1200"},
      {"stock_quantity", "1,250", {}, "1250"},
      {"stock_quantity", "12,50", {"Quantity must be a whole number"}, nullptr},
      {"stock_capacity", "abc", {"Capacity must be a valid non-negative number"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.typed);
    // Every case starts from the complete row, so the only issue possible is the one caused by the
    // typed field.
    const Json typed = with(row("Hinge", "H-1"), c.key, c.typed);
    EXPECT_EQ(reviewOf({typed}).issues(0), c.issues);
    if (c.sent) {
      // sendable is called without a review, and it normalises only the numeric fields it can
      // read.
      const Json sent = ImportReview::sendable(typed);
      EXPECT_EQ(sent[c.key], c.sent);
      EXPECT_EQ(sent["name"], "Hinge") << "the rest of the row is sent as it was";
      EXPECT_EQ(sent["action"], "create");
    }
  }
  // A number that cannot be read is sent as it was given.
  EXPECT_EQ(ImportReview::sendable(with(row("Hinge", "H-1"), "cost_price", "ten"))["cost_price"],
            "ten");
}

TEST(ImportReviewTest, ExcludingKeepsTheActionAndIncludingRestoresIt) {
  // Row 0 is included as an update and row 1 starts excluded as a skip, so only one row counts as
  // included.
  ImportReview review = reviewOf({row("Hinge", "H-1", "update"), row("Latch", "L-1", "skip")});
  EXPECT_EQ(review.includedCount(), 1);

  // Excluding sets the action to skip and saves the old action under _previous_action, so that
  // including the row again can bring it back.
  review.setIncluded(0, false);
  EXPECT_EQ(review.row(0)["action"], "skip");
  EXPECT_EQ(review.row(0)["_previous_action"], "update");
  review.setIncluded(0, true);
  EXPECT_EQ(review.row(0)["action"], "update");
  EXPECT_FALSE(review.row(0).contains("_previous_action"));

  // Skipped from the start: including it makes it a new product.
  review.setIncluded(1, true);
  // Row 1 was never excluded through setIncluded, so no saved action exists and including it falls
  // back to create.
  EXPECT_EQ(review.row(1)["action"], "create");
  EXPECT_EQ(review.includedCount(), 2);

  // Including an included row changes nothing.
  const Json before = review.row(1);
  // The returned Change reports nothing when the row is already in the requested state, and the
  // row's contents stay the same.
  EXPECT_FALSE(review.setIncluded(1, true).any());
  EXPECT_EQ(review.row(1), before);

  // Excluding everything saves each row's action in the same way a single exclusion does;
  // including all rows restores update for row 0 and create for row 1.
  review.setAllIncluded(false);
  EXPECT_EQ(review.includedCount(), 0);
  EXPECT_EQ(review.row(0)["_previous_action"], "update");
  review.setAllIncluded(true);
  EXPECT_EQ(review.row(0)["action"], "update");
  EXPECT_EQ(review.row(1)["action"], "create");
}

TEST(ImportReviewTest, ALaterCopyIsFlaggedUntilTheFirstIsExcluded) {
  // " ABC-1 " repeats "abc-1" once case and surrounding spaces are ignored, and "latch" repeats
  // "Latch" by name; only the later copy of each pair is flagged.
  ImportReview review = reviewOf({row("Hinge", "abc-1"), row("Latch", " ABC-1 "),
                                  row("latch", "X-9"), row("Bolt", "B-1"), row("Screw", "S-1")});
  EXPECT_EQ(review.issues(0), QStringList());
  EXPECT_EQ(review.issues(1), QStringList{ImportReview::kRepeated});  // same SKU
  EXPECT_EQ(review.issues(2), QStringList{ImportReview::kRepeated});  // same name as row 2
  // The summary counts rows that have issues, here rows 1 and 2, not the number of messages.
  EXPECT_EQ(review.issueSummary().rows, 2);

  // With row 0 excluded, row 1's SKU no longer clashes, but row 2 still repeats the name of row 1,
  // which is still included.
  const ImportReview::Change change = review.setIncluded(0, false);
  EXPECT_EQ(review.issues(1), QStringList());
  EXPECT_EQ(review.issues(2), QStringList{ImportReview::kRepeated});
  // The change range must cover row 1, since that row's issues changed as a side effect of
  // excluding row 0.
  EXPECT_LE(change.first, 1u);
  EXPECT_GE(change.last, 1u);

  // The edit dialog checks a changed row in its place against the rows before it.
  EXPECT_EQ(review.issuesOf(3, row("Bolt", "x-9")), QStringList{ImportReview::kRepeated});
  EXPECT_EQ(review.issuesOf(3, row("Bolt", "abc-1")), QStringList{ImportReview::kRepeated});
  // Row 0 has no rows before it, so it can never be a repeat.
  EXPECT_EQ(review.issuesOf(0, row("Hinge", "abc-1")), QStringList());
  // A replaced row is checked again, and so are the rows after it.
  review.replaceRow(3, row("Nail", "N-1"));
  review.replaceRow(1, row("Nail", "N-2"));
  EXPECT_EQ(review.issues(3), QStringList{ImportReview::kRepeated});
}

TEST(ImportReviewTest, DuplicateFindings) {
  const Json existing = Json{{"name", "Hinge"}, {"sku", "H-1"}, {"exact", false}};
  const Json exactExisting = Json{{"name", "Hinge"}, {"sku", "H-1"}, {"exact", true}};
  // Attaches the server's match list and the token of that finding to a row; the token defaults to
  // "t1".
  auto found = [](Json base, Json matches, const char* token = "t1") {
    base["duplicate_matches"] = std::move(matches);
    base["duplicate_token"] = token;
    return base;
  };
  struct Case {
    const char* what;
    Json row;
    bool issue;
  };
  // A possible match is cleared only when duplicate_ack equals the current token. An exact match
  // stays flagged even when confirmed, unless the row updates the matched product; "h-1" counts as
  // the same SKU as "H-1".
  const std::vector<Case> cases{
      {"an unconfirmed possible match", found(row("Hinge", "N-1"), Json::array({existing})), true},
      {"a confirmed possible match",
       with(found(row("Hinge", "N-1"), Json::array({existing})), "duplicate_ack", "t1"), false},
      {"a confirmation of an older finding",
       with(found(row("Hinge", "N-1"), Json::array({existing})), "duplicate_ack", "t0"), true},
      {"an exact match stays although confirmed",
       with(found(row("Hinge", "N-1"), Json::array({exactExisting})), "duplicate_ack", "t1"), true},
      {"an exact match of the product being updated",
       found(row("Hinge", "h-1", "update"), Json::array({exactExisting})), false},
      {"an exact match of another product while updating",
       found(row("Hinge", "Z-1", "update"), Json::array({exactExisting})), true},
      {"no matches", found(row("Hinge", "N-1"), Json::array()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reviewOf({c.row}).issues(0).contains(ImportReview::kPossibleDuplicate), c.issue);
  }

  // A match naming another row of this upload counts only while that row is included.
  const Json otherRow = Json{{"name", "Hinge pair"}, {"sku", "HP"}, {"row", 1}, {"exact", true}};
  ImportReview review =
      reviewOf({row("Hinge pair", "HP"), found(row("Hinge set", "HS"), Json::array({otherRow}))});
  EXPECT_EQ(review.issues(1), QStringList{ImportReview::kPossibleDuplicate});
  review.setIncluded(0, false);
  EXPECT_EQ(review.issues(1), QStringList());
}

TEST(ImportReviewTest, CardTexts) {
  const Json blank = Json{{"action", "create"}};
  EXPECT_EQ(importRowTitle(blank), "Product name required");
  // Row numbers shown to the user are 1-based, so index 4 reads as "item 5".
  EXPECT_EQ(importRowName(blank, 4), "item 5");
  EXPECT_EQ(importRowFigures(blank), "Price: required · Quantity: required");
  // A number is shown with the currency and two decimals, a string that can be read such as
  // "1,250.00" is shown as 1250.00, and an unreadable string is shown as it was typed.
  EXPECT_EQ(importRowFigures(with(row("Hinge", "H-1"), "selling_price", 12.5)),
            "Price: GH₵12.50 · Quantity: 3");
  EXPECT_EQ(importRowFigures(with(row("Hinge", "H-1"), "selling_price", "1,250.00")),
            "Price: GH₵1250.00 · Quantity: 3");
  EXPECT_EQ(importRowFigures(with(row("Hinge", "H-1"), "selling_price", "ten")),
            "Price: ten · Quantity: 3");
  // The status text is the SKU followed by a label for the row's action.
  EXPECT_EQ(importRowStatus(row("Hinge", "H-1", "update")), "H-1 · Update existing product");
  EXPECT_EQ(importRowStatus(row("Hinge", "H-1", "skip")), "H-1 · Not selected");
  EXPECT_EQ(importRowStatus(row("Hinge", "H-1")), "H-1 · Add new product");
}

}  // namespace
}  // namespace qb
