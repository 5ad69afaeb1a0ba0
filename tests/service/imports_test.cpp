// Product lists imported through the service: the spreadsheet preview with its duplicate
// findings, the commit with its review outcome, and what other tills see afterwards.
#include <QByteArray>
#include <algorithm>
#include <string>
#include <vector>

#include "service_fixture.h"

namespace qb::test {
namespace {

// Helpers for the parametrised import tests: each awaits a call on an ApiClient and returns its
// JSON or its refusal.
class ImportsTest : public ServiceTest {
 protected:
  // Consent defaults to false; it matters only for photos and PDFs, as the refusal test shows.
  // documentKind "auto" is used for every preview.
  static Json preview(ApiClient& client, const char* fileName, const QByteArray& bytes,
                      bool consent = false) {
    ImportPreviewRequest request;
    request.fileName = QString::fromUtf8(fileName);
    request.bytes = bytes;
    request.consent = consent;
    request.documentKind = QStringLiteral("auto");
    return await(client.previewImport(std::move(request)));
  }

  // Returns the refusal as an Outcome (message and status) instead of awaiting a JSON answer.
  static Outcome previewOutcome(ApiClient& client, const char* fileName, const QByteArray& bytes) {
    ImportPreviewRequest request;
    request.fileName = QString::fromUtf8(fileName);
    request.bytes = bytes;
    request.documentKind = QStringLiteral("auto");
    return outcomeOf(client.previewImport(std::move(request)));
  }

  // Confirms every possible duplicate the way the review screen's check box does.
  static Json acknowledged(Json rows) {
    // Rows without a token are left unchanged; the others echo their own token as duplicate_ack.
    for (Json& row : rows) {
      if (row.contains("duplicate_token")) row["duplicate_ack"] = row["duplicate_token"];
    }
    return rows;
  }

  // Returns a pointer into rows, or nullptr when no row has that name; the pointer is valid only
  // while rows lives.
  static const Json* named(const Json& rows, const char* name) {
    for (const Json& row : rows) {
      if (row["name"] == name) return &row;
    }
    return nullptr;
  }
};
QB_SERVICE_BACKENDS(ImportsTest);

const char* const kPreviewMessage =
    "Select products to add. Existing products are unselected to prevent duplicates.";
const char* const kReviewNote =
    "Already in inventory (possibly archived). Edit or restore the existing item.";

// Sorting makes the comparisons independent of the order the server lists products in.
std::vector<std::string> productNames(const std::vector<Product>& products) {
  std::vector<std::string> names;
  for (const Product& product : products) names.push_back(product.name.toStdString());
  std::sort(names.begin(), names.end());
  return names;
}

// One product is active and one archived. The preview still treats both as already in inventory,
// yet products() no longer lists the archived hinge.
TEST_P(ImportsTest, PreviewFindsDuplicatesAndACommitAddsTheRowsOnceForEveryTill) {
  auto admin = adminOfNewBusiness();
  addProduct(*admin, "Glass Pane", 12.5, 8);
  const Product hinge = addProduct(*admin, "Door Hinge", 3, 20);
  await(admin->setProductsArchived({hinge.id}, true));

  // Glass Pane differs only by blanks and case, and the hinge only by case. The two putty lines
  // are one letter apart, and Mirror Clips is new. The Price column becomes the selling price.
  const QByteArray csv =
      "Name,SKU,Category,Price,Cost,Quantity\n"
      "  glass  PANE ,,Glass,13,9,4\n"
      "door hinge,,Hardware,3,2,10\n"
      "Window Putty,WP-1,Glass,7.5,4,12\n"
      "Windw Putty,WP-2,Glass,7.5,4,3\n"
      "Mirror Clips,MC-1,Hardware,2,1,50\n";
  const Json result = preview(*admin, "list.csv", csv);
  EXPECT_EQ(result["message"], kPreviewMessage);
  const Json& rows = result["rows"];
  ASSERT_EQ(rows.size(), 5u);
  // The active and the archived product are both already in inventory.
  for (std::size_t i : {0u, 1u}) {
    // Exact matches with the catalogue carry no "row" field; only matches with other upload lines
    // do.
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]["action"], "skip");
    EXPECT_EQ(rows[i]["review_note"], kReviewNote);
    ASSERT_EQ(rows[i]["duplicate_matches"].size(), 1u);
    EXPECT_EQ(rows[i]["duplicate_matches"][0]["exact"], true);
    EXPECT_FALSE(rows[i]["duplicate_matches"][0].contains("row"));
  }
  EXPECT_EQ(rows[1]["duplicate_matches"][0]["name"], "Door Hinge");
  EXPECT_EQ(rows[2]["action"], "create");
  // rows[2] is upload row 3 and matches its neighbour at row 4, and rows[3] points back to row 3.
  EXPECT_EQ(
      rows[2]["duplicate_matches"],
      Json::array({Json{{"name", "Windw Putty"}, {"sku", "WP-2"}, {"row", 4}, {"exact", false}}}));
  EXPECT_EQ(rows[3]["duplicate_matches"][0]["row"], 3);
  EXPECT_FALSE(rows[4].contains("duplicate_matches"));
  EXPECT_FALSE(rows[4].contains("duplicate_token"));
  // The file has no capacity column, so the row comes back with "100".
  EXPECT_EQ(rows[4]["stock_capacity"], "100");
  // Both blank-SKU rows that match existing products are given SKUs starting with ITEM-.
  EXPECT_TRUE(QString::fromStdString(rows[0]["sku"]).startsWith(QStringLiteral("ITEM-")));

  // The two putty lines were not confirmed as different products: nothing is added.
  const QString importId = QStringLiteral("0123456789abcdef0123456789abcdef");
  // Possible duplicates were not acknowledged, so the commit answers with a review instead of an
  // import. products() shows only Glass Pane, because the archived hinge is not listed.
  const Json review = await(admin->commitImport(importId, rows));
  EXPECT_EQ(review["review_required"], true);
  EXPECT_FALSE(review.contains("imported"));
  ASSERT_EQ(review["rows"].size(), 5u);
  EXPECT_EQ(review["rows"][2]["duplicate_token"], rows[2]["duplicate_token"]);
  EXPECT_EQ(await(admin->products()).size(), 1u);

  // Confirmed, under the same import id: added once, however often the answer is asked for.
  const Json confirmed = acknowledged(review["rows"]);
  // Three rows are created, the two putty lines and Mirror Clips, while the two skip rows add
  // nothing. A second commit with the same id returns the same count and creates no copies.
  EXPECT_EQ(await(admin->commitImport(importId, confirmed)), (Json{{"imported", 3}}));
  EXPECT_EQ(await(admin->commitImport(importId, confirmed)), (Json{{"imported", 3}}));
  const std::vector<Product> products = await(admin->products());
  EXPECT_EQ(productNames(products), (std::vector<std::string>{"Glass Pane", "Mirror Clips",
                                                              "Window Putty", "Windw Putty"}));
  for (const Product& product : products) {
    if (product.name == u"Mirror Clips") {
      EXPECT_EQ(product.stockQuantity, 50);
      EXPECT_EQ(product.sellingPrice, 2);
      EXPECT_EQ(product.category, u"Hardware");
    }
  }

  // A freshly opened till loads the same catalogue the admin sees.
  auto till = openTill(signedIn(), "second-till");
  EXPECT_EQ(productNames(till->store->products), productNames(products));
}

TEST_P(ImportsTest, UpdateRowsReplaceTheCountOfTheProductTheyName) {
  auto admin = adminOfNewBusiness();
  const Product glass = addProduct(*admin, "Glass Pane", 12.5, 8);
  auto till = openTill(signedIn(), "second-till");

  const QByteArray csv = "Name,SKU,Quantity,Price\nGlass Pane,,4,14\n";
  Json rows = preview(*admin, "count.csv", csv)["rows"];
  // An exact match makes the row a skip; the next lines turn it into an update of the matched
  // product.
  ASSERT_EQ(rows[0]["action"], "skip");
  // "Use existing": the product's SKU and name, and the action update.
  rows[0]["sku"] = glass.sku.toStdString();
  // Update rows identify their product by SKU, so the existing product's SKU is written into the
  // row.
  rows[0]["action"] = "update";
  EXPECT_EQ(await(admin->commitImport(QStringLiteral("11111111111111111111111111111111"), rows)),
            (Json{{"imported", 1}}));
  // The till has to refresh to see the commit. The stock count is replaced (8 becomes 4) rather
  // than added to, and the product keeps its id.
  await(till->store->refresh());
  ASSERT_EQ(till->store->products.size(), 1u);
  EXPECT_EQ(till->store->products[0].stockQuantity, 4);
  EXPECT_EQ(till->store->products[0].sellingPrice, 14);
  EXPECT_EQ(till->store->products[0].id, glass.id);

  // Updating a product under another product's name is still a duplicate.
  addProduct(*admin, "Float Glass", 20, 1);
  // Only the case differs from "Float Glass", so the update now collides exactly with another
  // product and needs a new review.
  rows[0]["name"] = "float glass";
  const Json review =
      await(admin->commitImport(QStringLiteral("22222222222222222222222222222222"), rows));
  EXPECT_EQ(review["review_required"], true);
  EXPECT_TRUE(std::any_of(
      review["rows"][0]["duplicate_matches"].begin(), review["rows"][0]["duplicate_matches"].end(),
      [](const Json& match) { return match["name"] == "Float Glass" && match["exact"] == true; }));

  // With a SKU that names no product, the update is refused with 422 rather than becoming a
  // create.
  rows[0]["sku"] = "NO-SUCH-SKU";
  rows[0]["name"] = "Brand New Shelf";
  EXPECT_EQ(
      outcomeOf(admin->commitImport(QStringLiteral("33333333333333333333333333333333"), rows)),
      (Outcome{QStringLiteral("No product has the SKU NO-SUCH-SKU. Choose Add new product "
                              "for this item, or uncheck it."),
               422}));
}

// A column the file does not have leaves the stored value as it is; the columns it has update.
TEST_P(ImportsTest, AnUpdateLeavesTheFieldsWhoseColumnTheFileLacks) {
  auto admin = adminOfNewBusiness();
  struct Case {
    const char* missing;
    const char* heading;
    const char* values;
  };
  // Stored: price 12.5, stock 8, category "Glass", capacity 100, cost 0. The file's values:
  // price 14, quantity 4, category "Windows", capacity 60, cost 9.
  const Case cases[] = {
      {"selling_price", "Quantity,Category,Capacity,Cost", "4,Windows,60,9"},
      {"stock_quantity", "Price,Category,Capacity,Cost", "14,Windows,60,9"},
      {"category", "Price,Quantity,Capacity,Cost", "14,4,60,9"},
      {"stock_capacity", "Price,Quantity,Category,Cost", "14,4,Windows,9"},
      {"cost_price", "Price,Quantity,Category,Capacity", "14,4,Windows,60"},
  };
  // Each case stores a new product whose name ends with the missing column's name, then updates it
  // from a file that lacks that one column.
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    const std::string name = std::string("Pane ") + c.missing;
    const Product stored = addProduct(*admin, name.c_str(), 12.5, 8);
    const QByteArray csv = QByteArray("Name,SKU,") + c.heading + '\n' + name.c_str() + ',' +
                           stored.sku.toUtf8() + ',' + c.values + '\n';
    Json rows = preview(*admin, "update.csv", csv)["rows"];
    ASSERT_EQ(rows.size(), 1u);
    // The preview reports the absent column by its field name in missing_columns.
    EXPECT_EQ(rows[0]["missing_columns"], Json::array({c.missing}));
    rows[0]["action"] = "update";
    // A 32-digit, zero-padded decimal id gives each round a fresh import id; round 1 becomes
    // thirty-one zeros followed by 1.
    const QString importId = QStringLiteral("%1").arg(++round, 32, 10, QLatin1Char('0'));
    ASSERT_EQ(await(admin->commitImport(importId, acknowledged(rows))), (Json{{"imported", 1}}));

    // If no product has the stored id, after stays default-constructed and the checks below fail.
    Product after;
    for (const Product& product : await(admin->products())) {
      if (product.id == stored.id) after = product;
    }
    const std::string missing = c.missing;
    // Only the absent column keeps its stored value; every other field takes the file's value.
    EXPECT_EQ(after.sellingPrice, missing == "selling_price" ? 12.5 : 14);
    EXPECT_EQ(after.stockQuantity, missing == "stock_quantity" ? 8 : 4);
    EXPECT_EQ(after.category, missing == "category" ? "Glass" : "Windows");
    EXPECT_EQ(after.stockCapacity, missing == "stock_capacity" ? 100 : 60);
    EXPECT_EQ(after.costPrice, missing == "cost_price" ? 0 : 9);
  }
}

TEST_P(ImportsTest, ACatalogueChangedSincePreviewAsksForAnotherReview) {
  auto admin = adminOfNewBusiness();
  const Product putty = addProduct(*admin, "Window Putty", 7.5, 3);
  const QByteArray csv = "Name,SKU,Price\nWindw Putty,WP-2,8\nMirror Clips,MC-1,2\n";
  Json rows = acknowledged(preview(*admin, "list.csv", csv)["rows"]);
  ASSERT_EQ(rows[0]["duplicate_matches"][0]["name"], "Window Putty");
  // The token is kept so the test can show that it changes once the matched product is edited.
  const std::string oldToken = rows[0]["duplicate_token"];

  // Edited by someone else after the user confirmed "a different product".
  await(admin->updateProduct(putty, 5, putty.category, putty.name, 7.75));
  // And a product with the name of the second row appeared.
  addProduct(*admin, "Mirror Clips", 2, 10);

  // Both changes happen between preview and commit: the edit gives the putty match a new token,
  // and the new Mirror Clips product turns row 2 into an exact duplicate.
  const QString importId = QStringLiteral("44444444444444444444444444444444");
  const Json review = await(admin->commitImport(importId, rows));
  ASSERT_EQ(review["review_required"], true);
  EXPECT_FALSE(review.value("message", "").empty());
  EXPECT_NE(review["rows"][0]["duplicate_token"], oldToken);
  // The stale duplicate_ack is returned as sent, so it no longer equals the new token.
  EXPECT_EQ(review["rows"][0]["duplicate_ack"], oldToken) << "the user's answer is kept";
  EXPECT_EQ(review["rows"][1]["duplicate_matches"][0]["exact"], true);
  // Two products exist, Window Putty and the new Mirror Clips; nothing from the import was added.
  EXPECT_EQ(await(admin->products()).size(), 2u);

  // Confirmed again and the exact duplicate left out: the same import id now commits.
  Json again = acknowledged(review["rows"]);
  // Only Windw Putty is imported, since the exact duplicate is now a skip, giving three products.
  again[1]["action"] = "skip";
  EXPECT_EQ(await(admin->commitImport(importId, again)), (Json{{"imported", 1}}));
  EXPECT_EQ(await(admin->products()).size(), 3u);
  // The id is now taken: other rows under it are refused.
  EXPECT_EQ(outcomeOf(admin->commitImport(importId, rows)).status, 422);
}

TEST_P(ImportsTest, RefusalsOfThePreviewAndTheCommit) {
  auto admin = adminOfNewBusiness();
  // Without consent, a file named .jpg is refused before anything is read.
  EXPECT_EQ(previewOutcome(*admin, "shelf.jpg", "\xff\xd8\xff\xe0"),
            (Outcome{QStringLiteral("Photos and PDF documents are read only after you allow it "
                                    "on the import screen. Choose an Excel (XLSX) or CSV file, "
                                    "or allow reading this file."),
                     422}));
  // 5,242,881 bytes is one byte over 5 × 1,048,576 = 5,242,880, the smallest size refused as too
  // large.
  EXPECT_EQ(previewOutcome(*admin, "list.csv", QByteArray(5'242'881, 'a')),
            (Outcome{QStringLiteral("Choose a file smaller than 5 MB."), 422}));
  // A name ending in .xlsx whose bytes are not a zip archive is refused as an unreadable workbook.
  EXPECT_EQ(previewOutcome(*admin, "list.xlsx", "not a zip"),
            (Outcome{QStringLiteral("This file could not be read as an Excel workbook. Save it "
                                    "from your spreadsheet program as an Excel Workbook (.xlsx) "
                                    "and try again."),
                     422}));
  // A heading with no product lines is refused with the heading-and-limit message.
  EXPECT_EQ(previewOutcome(*admin, "list.csv", "Name\n"),
            (Outcome{QStringLiteral("Use a heading row and up to 10,000 products."), 422}));

  auto cashier = staffClient(*admin, "cashier", "ama@harbor.example");
  const Outcome refused{QStringLiteral("You do not have permission for this action."), 403};
  // Preview and commit both need a permission the cashier lacks, and both are refused with 403.
  EXPECT_EQ(previewOutcome(*cashier, "list.csv", "Name\nNail\n"), refused);
  // A quantity of -1 passes the preview; it is refused only at commit, under the product rules.
  const Json rows = preview(*admin, "list.csv", "Name,Quantity\nNail,-1\n")["rows"];
  EXPECT_EQ(
      outcomeOf(cashier->commitImport(QStringLiteral("55555555555555555555555555555555"), rows)),
      refused);
  // A row the product rules refuse fails the whole import, and nothing is recorded.
  EXPECT_EQ(
      outcomeOf(admin->commitImport(QStringLiteral("55555555555555555555555555555555"), rows)),
      (Outcome{QStringLiteral("Stock must be a whole number at least zero; capacity must be "
                              "positive."),
               422}));
  Json fixed = rows;
  fixed[0]["stock_quantity"] = "2";
  // The same id succeeds after the refusal, which shows the failed commit did not take the id.
  EXPECT_EQ(await(admin->commitImport(QStringLiteral("55555555555555555555555555555555"), fixed)),
            (Json{{"imported", 1}}));
}

}  // namespace
}  // namespace qb::test
