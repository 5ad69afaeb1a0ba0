// The business row is rewritten in place, piece by piece: whatever series of changes it
// takes, the stored text must stay one JSON document equal to the document in memory.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "id_walk.h"
#include "local_business/document_access.h"
#include "local_business/document_patch.h"
#include "local_engine_fixture.h"

namespace qb::test {
namespace {

using Change = std::function<void(DocumentAccess&)>;

// Text with what makes JSON encoding and scanning hard: quotes, backslashes, brackets,
// commas, blanks and letters of several bytes.
std::string awkwardText(std::mt19937& random, int length) {
  static const std::vector<std::string> pieces = {"a", "b", " ", "\"", "\\", "é", "₵", "}",
                                                  "]", ",", "{", "[",  ":",  "0", "\n"};
  std::string text;
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int i = 0; i < length; ++i) text += pieces[pick(random)];
  return text;
}

int between(std::mt19937& random, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random);
}

Json saleOf(std::mt19937& random, int id) {
  return Json{
      {"id", id},
      {"customer_name", awkwardText(random, between(random, 0, 40))},
      {"total", between(random, 0, 100000) / 100.0},
      {"items", Json::array({Json{{"product_id", between(random, 1, 30)},
                                  {"note", awkwardText(random, between(random, 0, 900))}}})}};
}

Json startingDocument(std::mt19937& random) {
  Json document = {{"schema", 1},
                   {"name", "Corner \"Hardware\""},
                   {"products", Json::array()},
                   {"sales", Json::array()},
                   {"estimates", Json::array()},
                   {"draft", Json::object()},
                   {"settings", {{"company_name", "Corner"}}},
                   {"next_id", 1}};
  for (int i = 1; i <= 30; ++i) {
    document["products"].push_back(Json{
        {"id", i}, {"name", awkwardText(random, 20)}, {"stock_quantity", between(random, 0, 500)}});
  }
  for (int i = 1; i <= 120; ++i) document["sales"].push_back(saleOf(random, i));
  return document;
}

// One random change, its values drawn now so that it does the same to any document.
Change randomChange(std::mt19937& random, const Json& model) {
  const auto sales = model["sales"].size();
  const auto products = model["products"].size();
  const int pick = between(random, 0, 99);
  if (pick < 20 && sales > 0) {
    // A return or payment recorded on an old sale: it grows, often past its room.
    const auto at = static_cast<std::size_t>(between(random, 0, static_cast<int>(sales) - 1));
    std::string text = awkwardText(random, between(random, 1, 600));
    return [at, text](DocumentAccess& d) { d.element("sales", at)["returns"].push_back(text); };
  }
  if (pick < 30 && sales > 0) {
    const auto at = static_cast<std::size_t>(between(random, 0, static_cast<int>(sales) - 1));
    return [at](DocumentAccess& d) {
      Json& sale = d.element("sales", at);
      if (sale.contains("returns")) {
        sale.erase("returns");
      } else {
        sale["customer_name"] = "";
      }
    };
  }
  if (pick < 55) {
    // A checkout: new sales at the end of their list, stock of a product, the draft emptied.
    std::vector<Json> added;
    for (int n = between(random, 1, 3); n > 0; --n) {
      added.push_back(saleOf(random, static_cast<int>(sales) + 1000));
    }
    const auto product =
        static_cast<std::size_t>(between(random, 0, static_cast<int>(products) - 1));
    const int stock = between(random, -5, 2000000000);
    return [added, product, stock](DocumentAccess& d) {
      for (const Json& sale : added) d.append("sales", sale);
      d.element("products", product)["stock_quantity"] = stock;
      d.member("draft") = Json::object();
      d.member("next_id") = d.read()["next_id"].get<int>() + 1;
    };
  }
  if (pick < 70) {
    // A draft save: a cart of any size.
    std::string cart = awkwardText(random, between(random, 0, 5000));
    return [cart](DocumentAccess& d) { d.member("draft") = Json{{"cart", cart}}; };
  }
  if (pick < 82) {
    // Estimates start empty: the first one goes into an empty list.
    Json estimate = saleOf(random, 5000);
    const bool append = model["estimates"].empty() || between(random, 0, 1) == 0;
    return [estimate, append](DocumentAccess& d) {
      if (append) {
        d.append("estimates", estimate);
      } else {
        d.element("estimates", 0) = estimate;
      }
    };
  }
  if (pick < 90) {
    const int jump = between(random, 1, 1000000);
    return [jump](DocumentAccess& d) {
      d.member("next_id") = d.read()["next_id"].get<int>() + jump;
      d.member("settings")["address"] = std::string(static_cast<std::size_t>(jump % 300), 'x');
    };
  }
  if (pick < 95) {
    std::string note = awkwardText(random, between(random, 0, 50));
    return [note](DocumentAccess& d) { d.member("note") = note; };
  }
  // The whole document: a restore or a repair.
  return [](DocumentAccess& d) {
    Json& all = d.whole();
    if (!all["sales"].empty()) all["sales"].erase(all["sales"].begin());
    all.erase("note");
  };
}

std::string storedText() {
  SQLite::Database db((localBusinessDirectory() + "/business.sqlite").toStdString(),
                      SQLite::OPEN_READONLY);
  SQLite::Statement row(db, "SELECT data FROM business WHERE id = 1");
  return row.executeStep() ? row.getColumn(0).getString() : std::string();
}

// The same change on a plain copy: every member and element taken as a whole.
void applyToModel(const Change& change, Json& model) {
  DocumentMarks marks;
  marks.whole = true;
  DocumentAccess access(model, marks);
  change(access);
}

TEST(DocumentPatchTest, RandomChangesKeepTheStoredTextEqualToTheDocument) {
  for (const std::uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    TempAppData appData;
    std::mt19937 random(seed);
    Json model = startingDocument(random);
    auto repository = await(SqliteBusinessRepository::open());
    await(repository->create(model));
    int sameLength = 0;
    int commits = 0;
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE(step);
      const std::string before = storedText();
      const int pick = between(random, 0, 99);
      if (pick < 4) {
        // Reopened: the pieces are found again in the text as it was left.
        await(repository->close());
        repository = await(SqliteBusinessRepository::open());
        continue;
      }
      Change change = randomChange(random, model);
      if (pick < 10) {
        Change failing = [change](DocumentAccess& d) {
          change(d);
          throw StateError(QStringLiteral("refused"));
        };
        Change finding = [change](DocumentAccess& d) {
          change(d);
          expectFindsAsAWalk(d, "inside a failing change");
          throw StateError(QStringLiteral("refused"));
        };
        EXPECT_THROW(await(repository->transaction(pick < 7 ? failing : finding)), StateError);
        EXPECT_EQ(storedText(), before);
        await(repository->transaction(
            [](DocumentAccess& d) { expectFindsAsAWalk(d, "after a failed change"); }));
        continue;
      }
      await(repository->transaction([change](DocumentAccess& d) { change(d); }));
      // Ids are found where they are, through the index kept since the last commit.
      await(repository->transaction(
          [](DocumentAccess& d) { expectFindsAsAWalk(d, "after a change"); }));
      applyToModel(change, model);
      const std::string after = storedText();
      ASSERT_EQ(Json::parse(after), model);
      ASSERT_EQ(withoutPadding(after), model.dump());
      EXPECT_EQ(*await(repository->read()), model);
      ++commits;
      if (after.size() == before.size()) ++sameLength;
    }
    await(repository->close());
    // Most commits were written in place (the row kept its length); the rest grew it.
    EXPECT_GT(sameLength, commits * 3 / 4);
  }
}

// Rows written by older versions or by hand: compact, spaced, with a repeated or escaped
// key. Each is read and changed in place (or, when its pieces do not match the document,
// written whole once) into a text that reads as the changed document.
TEST(DocumentPatchTest, RowsWrittenElsewhereAreChangedCorrectly) {
  const std::vector<std::string> texts = {
      R"({"name":"A","sales":[{"id":1},{"id":2}],"next_id":3})",
      "  {\n \"name\" : \"A\" ,\n \"sales\" : [ {\"id\" : 1, \"n\": \"a, ] }\\\" \"} ,\n"
      "  {\"id\":2} ] ,\"next_id\" : 3 }\n\t",
      R"({"name":"A","sales":[],"next_id":3})",
      R"({"name":"A","sales":[{"id":1}],"name":"B","next_id":3})",
      R"({"name":"A","s\u0061les":[{"id":1},{"id":2}],"next_id":3})",
      R"({"name":"A","sales":{"id":1},"next_id":3})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TempAppData appData;
    {
      auto repository = await(SqliteBusinessRepository::open());
      await(repository->create(Json{{"name", "placeholder"}}));
      await(repository->close());
    }
    {
      SQLite::Database db((localBusinessDirectory() + "/business.sqlite").toStdString(),
                          SQLite::OPEN_READWRITE);
      SQLite::Statement update(db, "UPDATE business SET data = ? WHERE id = 1");
      update.bind(1, text);
      update.exec();
    }
    Json model = Json::parse(text);
    auto repository = await(SqliteBusinessRepository::open());
    const std::vector<Change> changes = {
        [](DocumentAccess& d) {
          if (d.read()["sales"].is_array() && !d.read()["sales"].empty()) {
            d.element("sales", 0)["id"] = 1000;
          }
          d.member("next_id") = 4;
        },
        [](DocumentAccess& d) {
          if (d.read()["sales"].is_array()) d.append("sales", Json{{"id", 99}, {"n", "x y"}});
        },
        [](DocumentAccess& d) { d.member("name") = "A much longer name than before"; },
    };
    for (const Change& change : changes) {
      await(repository->transaction([change](DocumentAccess& d) { change(d); }));
      applyToModel(change, model);
      const std::string stored = storedText();
      EXPECT_EQ(Json::parse(stored), model);
      EXPECT_EQ(withoutPadding(stored), model.dump());
    }
    await(repository->close());
  }
}

// A file made before pages were mapped is converted once when the window is idle; its
// business row stays byte for byte what it was.
TEST(DocumentPatchTest, AnOlderFileGetsItsPageMapWithItsRowUnchanged) {
  TempAppData appData;
  const std::string path = (localBusinessDirectory() + "/business.sqlite").toStdString();
  const std::string text = R"({"name":"Corner","sales":[{"id":1}],"next_id":2})";
  {
    auto repository = await(SqliteBusinessRepository::open());
    await(repository->close());
  }
  {
    // Rebuilt as an older version made it: no page map.
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec("PRAGMA journal_mode=DELETE");
    db.exec("DROP TABLE business");
    db.exec("DROP TABLE recovery");
    db.exec("PRAGMA auto_vacuum=NONE");
    db.exec("VACUUM");
    db.exec("CREATE TABLE business (id INTEGER PRIMARY KEY CHECK(id=1), data TEXT NOT NULL)");
    db.exec("CREATE TABLE recovery (day TEXT PRIMARY KEY, data TEXT NOT NULL)");
    SQLite::Statement insert(db, "INSERT INTO business (id, data) VALUES (1, ?)");
    insert.bind(1, text);
    insert.exec();
    ASSERT_EQ(db.execAndGet("PRAGMA auto_vacuum").getInt(), 0);
  }
  auto repository = await(SqliteBusinessRepository::open());
  await(repository->settle());
  EXPECT_EQ(storedText(), text);
  await(repository->close());
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA auto_vacuum").getInt(), 2);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// The layout found in a text is the one that was built for it, piece for piece.
TEST(DocumentPatchTest, ScanningABuiltTextFindsTheSamePieces) {
  std::mt19937 random(7);
  const Json document = startingDocument(random);
  std::vector<DocumentPart> parts;
  for (const auto& [key, value] : document.items()) {
    DocumentPart part;
    part.head = Json(key).dump() + ':';
    part.split = value.is_array() && isSplitMember(key);
    if (part.split) {
      for (const Json& element : value) part.elements.push_back(element.dump());
    } else {
      part.text = value.dump();
    }
    parts.push_back(std::move(part));
  }
  DocumentLayout built;
  const std::string text = DocumentLayout::build(parts, built);
  EXPECT_EQ(built.render(parts), text);
  EXPECT_EQ(Json::parse(text), document);
  const std::optional<DocumentLayout> scanned = DocumentLayout::scan(text);
  ASSERT_TRUE(scanned);
  EXPECT_TRUE(scanned->matches(parts));
  ASSERT_EQ(scanned->places().size(), built.places().size());
  for (std::size_t i = 0; i < built.places().size(); ++i) {
    EXPECT_EQ(scanned->places()[i].offset, built.places()[i].offset) << i;
    EXPECT_EQ(scanned->places()[i].used, built.places()[i].used) << i;
    EXPECT_EQ(scanned->places()[i].capacity, built.places()[i].capacity) << i;
  }
  for (const char* notAnObject : {"[]", "{}", " 12 ", R"({"a":1} x)"}) {
    EXPECT_FALSE(DocumentLayout::scan(notAnObject)) << notAnObject;
  }
}

}  // namespace
}  // namespace qb::test
