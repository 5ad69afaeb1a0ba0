// The business row is joined from the encoded texts of the document's parts; it must equal a
// full encode of the document after every kind of change, and a failed change must leave
// document, text and file as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "local_business/document_text.h"
#include "local_engine_fixture.h"
#include "models/json_reader.h"
#include "support/small_stack.h"

namespace qb::test {
namespace {

// The fixture adds one check: that the stored row, joined from the parts' texts, still equals a
// full encode of the committed document.
class RepositoryPartsTest : public LocalEngineTest {
 protected:
  // The stored row is a full encode of the committed document with white space between its
  // parts, and the committed document read back from that row is the same document.
  void expectRowIsFullEncode(const std::string& step) {
    const Json committed = document();
    const std::string stored = storedText();
    // withoutPadding strips the white space between parts, so the remaining text must match dump()
    // byte for byte.
    EXPECT_EQ(withoutPadding(stored), committed.dump()) << "after " << step;
    // Parsing the padded row must give the same document, which shows the padding sits only where
    // JSON allows white space.
    EXPECT_EQ(Json::parse(stored), committed) << "after " << step;
  }
};

// Runs each kind of engine operation once and checks the row after each one, so a mismatch names
// the operation that caused it.
TEST_F(RepositoryPartsTest, EveryEngineOperationLeavesTheRowEqualToAFullEncode) {
  Product glass = addProduct("Glass pane", 120.5, 40);
  Product frame = addProduct("Door frame", 80, 10);
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"createProduct", [&] { addProduct("Hinge", 4.25, 100); }},
      {"updateProduct",
       [&] {
         await(engine->updateProduct(glass, 35, "Windows", "Glass pane, clear", 125));
         // The update renamed the product, so it is found again under its new name for the later
         // steps that use glass.
         glass = productNamed("Glass pane, clear");
       }},
      {"checkout",
       [&] {
         await(engine->checkout({line(glass, 2), line(frame, 1, 10)}, "Kofi",
                                Json::array({pay("cash", 100)}), true, QStringLiteral("2024-04-01"),
                                5));
       }},
      {"credit sale",
       [&] {
         // No payments and the credit flag make this a credit sale. It is the last sale, and the
         // next step pays on it through sales.back().
         await(engine->checkout({line(frame, 1)}, "Esi Mensah", Json::array(), true,
                                QStringLiteral("2024-04-01"), 0));
       }},
      {"receiveCreditPayment",
       [&] {
         const Json sales = document()["sales"];
         await(engine->receiveCreditPayment(sales.back()["id"].get<int>(),
                                            Json::array({pay("momo", 20)})));
       }},
      {"returnSale",
       [&] {
         // Returns one unit of the first item of the first sale.
         const Json sale = document()["sales"][0];
         Json lines =
             Json::array({Json{{"product_id", sale["items"][0]["product_id"]}, {"quantity", 1}}});
         await(engine->returnSale(sale["id"].get<int>(), std::move(lines)));
       }},
      {"createEstimate", [&] { await(engine->createEstimate({line(glass, 3)}, "Ama", 0)); }},
      {"updateEstimate",
       [&] {
         const int id = document()["estimates"].back()["id"].get<int>();
         await(engine->updateEstimate(id, "Ama B", {line(glass, 4), line(frame, 1)}, 2.5));
       }},
      {"convertEstimate",
       [&] {
         const int id = document()["estimates"].back()["id"].get<int>();
         ConvertEstimateOptions options;
         options.creditSale = true;
         options.dueDate = QStringLiteral("2024-04-02");
         await(engine->convertEstimate(id, Json::array({pay("momo", 50)}), std::move(options)));
       }},
      {"setProductsArchived", [&] { await(engine->setProductsArchived({frame.id}, true)); }},
      {"resolvePendingStock", [&] { await(engine->resolvePendingStock(12)); }},
      {"countStock",
       [&] {
         await(engine->countStock({{glass.id, 7}, {frame.id, 3}}));
       }},
      {"updateSettings",
       [&] {
         // Quotes and non-ASCII text in a setting, so the part encoder's escaping must match the
         // full encode's.
         await(engine->updateSettings(Json{{"company_name", "Corner \"Hardware\" ✓"}}));
       }},
      {"localWriteDraft",
       [&] {
         // A draft with non-ASCII text and a null member.
         await(engine->localWriteDraft(Json{{"cart", Json::array()},
                                            {"discount", 2.5},
                                            {"customer", "Émile"},
                                            {"editing_estimate", nullptr}}));
       }},
      {"invoice viewed",
       [&] {
         const Json sale = document()["sales"][0];
         await(engine->sale(sale["id"].get<int>()));
         // Sets the flag through a direct edit of the document rather than through an engine
         // operation.
         edit([](Json& d) { d["sales"][0]["invoice_viewed"] = true; });
       }},
  };
  for (const Step& step : steps) {
    step.run();
    expectRowIsFullEncode(step.name);
  }
}

TEST_F(RepositoryPartsTest, StructuralChangesOfTheDocumentAreJoinedCorrectly) {
  // Six sales below make the sales list long enough for its elements to be changed, inserted and
  // removed one by one.
  Product glass = addProduct("Glass pane", 10, 500);
  for (int i = 0; i < 6; ++i) {
    await(engine->checkout({line(glass, 1)}, "Walk-in customer", Json::array({pay("cash", 10)}),
                           false, std::nullopt, 0));
  }
  struct Change {
    const char* name;
    std::function<void(Json&)> apply;
    bool writes;
  };
  // writes says whether the revision must move. "A big list emptied" expects none, because this
  // test made no estimates, so the list is already empty.
  const std::vector<Change> changes = {
      {"nothing", [](Json&) {}, false},
      {"the same value again", [](Json& d) { d["name"] = d["name"]; }, false},
      {"one element of a big list", [](Json& d) { d["sales"][2]["customer_name"] = "Yaw"; }, true},
      {"an element inserted in the middle",
       [](Json& d) { d["sales"].insert(d["sales"].begin() + 1, d["sales"][4]); }, true},
      {"the last elements removed",
       [](Json& d) { d["sales"].erase(d["sales"].end() - 2, d["sales"].end()); }, true},
      {"a big list emptied", [](Json& d) { d["estimates"] = Json::array(); }, false},
      {"a big list replaced by an object", [](Json& d) { d["estimates"] = Json::object(); }, true},
      {"an object turned back into a list",
       [](Json& d) {
         // The list replaced by an object becomes a list again with one element.
         d["estimates"] = Json::array({Json{{"id", 1}}});
       },
       true},
      {"a member added", [](Json& d) { d["note"] = "ünïcode \u0001 \"quoted\""; }, true},
      {"members reordered",
       [](Json& d) {
         // Erasing and re-adding sales moves it to the end of the member order. The expected write
         // shows that the stored text keeps that order.
         Json sales = d["sales"];
         d.erase("sales");
         d["sales"] = std::move(sales);
       },
       true},
      {"a member removed", [](Json& d) { d.erase("note"); }, true},
      {"reals and integers",
       [](Json& d) {
         // 0.1 + 0.2 is not exactly 0.3. Together with a negative integer and the largest unsigned
         // 64-bit value, this checks that both encoders print numbers the same way.
         d["products"][0]["selling_price"] = 0.1 + 0.2;
         d["products"][0]["stock_quantity"] = -3;
         d["next_id"] = 18446744073709551615ULL;
       },
       true},
  };
  for (const Change& change : changes) {
    // Reading the revision around each edit tells whether that change was written.
    const std::uint64_t before = repository->revision();
    edit(change.apply);
    EXPECT_EQ(repository->revision() != before, change.writes) << change.name;
    expectRowIsFullEncode(change.name);
  }
}

TEST_F(RepositoryPartsTest, AFailedActionLeavesDocumentTextAndFileAsBefore) {
  Product glass = addProduct("Glass pane", 10, 50);
  await(engine->checkout({line(glass, 1)}, "Walk-in customer", Json::array({pay("cash", 10)}),
                         false, std::nullopt, 0));
  const Json before = document();
  const std::string fileBefore = storedText();
  const std::uint64_t revision = repository->revision();

  // Changes an element, the list's length, a product, a top-level member and a new member, then
  // throws, so every kind of change must be undone.
  auto failing = [](Json& d) {
    d["sales"][0]["total"] = 999;
    d["sales"].push_back(d["sales"][0]);
    d["products"].erase(d["products"].begin());
    d["name"] = "Changed";
    d["extra"] = true;
    throw StateError(QStringLiteral("the action failed"));
  };
  EXPECT_THROW(await(repository->transaction(failing)), StateError);
  // The document, the file and the revision must all match what they were before the failed
  // transaction.
  EXPECT_EQ(document(), before);
  EXPECT_EQ(storedText(), fileBefore);
  EXPECT_EQ(repository->revision(), revision);

  // The kept texts are those of the committed document: the next change joins correctly.
  edit([](Json& d) { d["sales"][0]["customer_name"] = "After"; });
  expectRowIsFullEncode("the change after a failure");
}

// Actions reach the document through DocumentAccess; what it handed out for writing is all
// a failure has to undo, from the stored texts, and all a success has to encode.
TEST_F(RepositoryPartsTest, MarkedChangesAreWrittenAndUndoneExactly) {
  Product glass = addProduct("Glass pane", 10, 50);
  addProduct("Door frame", 20, 5);
  for (int i = 0; i < 3; ++i) {
    await(engine->checkout({line(glass, 1)}, "Walk-in customer", Json::array({pay("cash", 10)}),
                           false, std::nullopt, 0));
  }
  struct Change {
    const char* name;
    std::function<void(DocumentAccess&)> apply;
  };
  const std::vector<Change> changes = {
      {"an element of a big list",
       [](DocumentAccess& d) { d.element("sales", 1)["total"] = 999.5; }},
      {"the same element twice and an appended one",
       [](DocumentAccess& d) {
         // Three sales exist, so the appended copy is index 3, and element("sales", 3) changes
         // that new element. Element 0 is marked twice.
         d.element("sales", 0)["customer_name"] = "Yaw";
         Json copy = d.read()["sales"][0];
         d.append("sales", std::move(copy));
         d.element("sales", 0)["status"] = "credit";
         d.element("sales", 3)["id"] = 77;
       }},
      {"a small member and an element of another big list",
       [](DocumentAccess& d) {
         d.member("draft")["customer"] = "Émile";
         d.member("next_id") = 500;
         d.element("products", 0)["stock_quantity"] = -4;
       }},
      {"a big list as a whole",
       [](DocumentAccess& d) {
         // member hands out the whole products list, so the entire list is what must be undone or
         // encoded.
         Json& products = d.member("products");
         products.erase(products.begin());
         products.push_back(Json{{"id", 9}, {"name", "Latch"}});
       }},
      {"a member that did not exist", [](DocumentAccess& d) { d.member("note") = "new"; }},
      {"the whole document",
       [](DocumentAccess& d) {
         // whole() hands out the entire document, including removing a member.
         d.whole().erase("estimates");
         d.whole()["sales"][0]["total"] = 1;
       }},
  };
  for (const Change& change : changes) {
    const Json before = document();
    const std::string fileBefore = storedText();
    const std::uint64_t revision = repository->revision();
    // Captures apply by value, so the lambda holds its own copy when the transaction runs it.
    auto failing = [apply = change.apply](DocumentAccess& d) {
      apply(d);
      throw StateError(QStringLiteral("the action failed"));
    };
    // Each change first fails, which must restore the state exactly, then succeeds from that same
    // state.
    EXPECT_THROW(await(repository->transaction(failing)), StateError) << change.name;
    EXPECT_EQ(document(), before) << change.name;
    // Comparing dumps also compares the text, so member order must be restored too.
    EXPECT_EQ(document().dump(), before.dump()) << change.name;
    EXPECT_EQ(storedText(), fileBefore) << change.name;
    EXPECT_EQ(repository->revision(), revision) << change.name;

    auto succeeding = [apply = change.apply](DocumentAccess& d) { apply(d); };
    await(repository->transaction(succeeding));
    // A successful write moves the revision by exactly one.
    EXPECT_EQ(repository->revision(), revision + 1) << change.name;
    expectRowIsFullEncode(change.name);
  }

  // Marked but left as it was: nothing is written.
  const std::uint64_t revision = repository->revision();
  // Marks a member and an element but gives them their current values, which must not count as a
  // write.
  await(repository->transaction([](DocumentAccess& d) {
    d.member("name") = d.read()["name"];
    const Json same = d.read()["sales"][0];
    d.element("sales", 0) = same;
  }));
  EXPECT_EQ(repository->revision(), revision);
}

TEST_F(RepositoryPartsTest, AnEngineOperationFailingHalfwayLeavesEverythingAsBefore) {
  Product glass = addProduct("Glass pane", 10, 50);
  Product frame = addProduct("Door frame", 20, 5);
  await(engine->checkout({line(glass, 2), line(frame, 1)}, "Walk-in customer",
                         Json::array({pay("cash", 40)}), false, std::nullopt, 0));
  const Json before = document();
  const std::string fileBefore = storedText();
  const int saleId = before["sales"][0]["id"].get<int>();

  // The first line is taken back (sale item and stock changed) before the second fails.
  Json lines = Json::array({Json{{"product_id", glass.id.toInt()}, {"quantity", 1}},
                            Json{{"product_id", 424242}, {"quantity", 1}}});
  // The second line names a product not on the sale, so the return fails after the first line has
  // already been applied.
  EXPECT_THROW(await(engine->returnSale(saleId, std::move(lines))), ApiException);
  EXPECT_EQ(document(), before);
  EXPECT_EQ(storedText(), fileBefore);

  // The stock was 50, less 2 sold, so 48. This return of 1 gives 49, which also shows that the
  // failed return's first line left nothing behind.
  await(engine->returnSale(saleId,
                           Json::array({Json{{"product_id", glass.id.toInt()}, {"quantity", 1}}})));
  expectRowIsFullEncode("the return after the failed one");
  EXPECT_EQ(productNamed("Glass pane").stockQuantity, 49);
}

TEST(DocumentTextTest, ReadsEveryValueAsTheGeneralReaderDoes) {
  // The texts mix integers and reals, -0, the 64-bit limits, escapes including a surrogate pair, a
  // duplicate key, empty containers and outer white space.
  const std::vector<std::string> texts = {
      R"({"a":1,"b":-2,"c":1.0,"d":12.50,"e":1e3,"f":-0,"g":-0.0,"h":0.1})",
      R"({"max":18446744073709551615,"min":-9223372036854775808,"big":123456789012345678})",
      R"({"s":"caf\u00e9 \ud83d\ude00 \"q\" \\ \n","t":"GH₵ 12"})",
      R"({"z":1,"a":2,"z":3})",
      R"([[],{},[{}],null,true,false,""])",
      R"(  {"spaced" : [ 1 , 2 ] }  )",
  };
  for (const std::string& text : texts) {
    const Json general = Json::parse(text);
    const Json fast = parseDocumentText(text);
    EXPECT_EQ(fast, general) << text;
    // Comparing dumps also checks that each number keeps its integer or real kind and that both
    // readers keep the same value of the duplicate key.
    EXPECT_EQ(fast.dump(), general.dump()) << text;
  }
  for (const std::string& text :
       {std::string("{\"a\":"), std::string("{'a':1}"), std::string("[1,]"), std::string()}) {
    EXPECT_THROW(parseDocumentText(text), JsonReadError) << text;
  }
}

// Past the depth limit both readers refuse, on the stack a Windows main thread has: the fast
// one stops at the same depth and the general one that takes over does not recurse.
TEST(DocumentTextTest, RefusesNestingPastTheLimitOnASmallStack) {
  // Each step adds an array and an object, two levels, inside the document's own level, so n steps
  // nest 2n + 1 deep.
  const auto nested = [](int depth) {
    std::string text = R"({"name":"Shop","sales":)";
    for (int i = 0; i < depth; ++i) text += R"([{"x":)";
    text += "1";
    for (int i = 0; i < depth; ++i) text += "}]";
    return text + "}";
  };
  // Runs on a thread whose stack is the size of kWindowsMainStack, so a reader that recursed once
  // per level would overflow rather than refuse.
  test::runWithStack(test::kWindowsMainStack, [&] {
    // Two levels for each step, one for the document itself.
    const Json deepest = parseDocumentText(nested((kMaxJsonDepth - 1) / 2));
    EXPECT_EQ(deepest["name"], "Shop");
    EXPECT_EQ(deepest, Json::parse(nested((kMaxJsonDepth - 1) / 2)));
    // kMaxJsonDepth / 2 + 1 steps nest past the limit, and the larger depths must be refused as
    // well.
    for (const int depth : {kMaxJsonDepth / 2 + 1, 513, 100000}) {
      EXPECT_THROW(parseDocumentText(nested(depth)), JsonReadError) << depth;
    }
  });
}

// The name the sign-in form shows, found from wherever the stored text stops.
TEST(DocumentTextTest, FindsTheTopLevelNameFromTheStartOfTheText) {
  struct Case {
    std::string start;
    // nullopt means the text stops before the name can be known. An empty string means the text
    // shows there is no top-level string name.
    std::optional<std::string> name;
  };
  // A "name" inside users, settings or sales never counts; only a member of the top-level object
  // does.
  const std::vector<Case> cases = {
      {R"({"schema":1,"name":"Corner Hardware","sales":[{"name":"not this")", "Corner Hardware"},
      {R"({"users":[{"name":"Ama"}],"settings":{"name":"x"},"name":"Shop")", "Shop"},
      {R"({"name":"Caf\u00e9 GH)", std::nullopt},  // cut inside the name
      {R"({"name":"Café GH₵",)", "Café GH₵"},
      {R"({"sales":[{"name":"Ama"},{"id":)", std::nullopt},  // cut before the name
      {R"({"name":null,"x":1})", ""},
      {R"({"name":["a"]})", ""},
      {R"({"other":{"name":"Ama"}})", ""},  // the whole document, no name of its own
      {R"(["name","Shop"])", std::nullopt},
      {R"("name")", std::nullopt},
      {R"({'name':'Shop'})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(nameFromTextStart(c.start), c.name) << c.start;
}

}  // namespace
}  // namespace qb::test
