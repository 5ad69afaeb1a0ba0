// Sales, products and estimates are found by id through an index of the committed document:
// whatever happened before (appends, failed actions, ids changed, lists replaced, reopening),
// a look-up must find the entry a walk of the list finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "id_walk.h"
#include "local_engine_fixture.h"

namespace qb::test {
namespace {

using Change = std::function<void(DocumentAccess&)>;

// One step of a case: its change runs inside a transaction; when fails is set the action throws
// after the change, and when reopenAfter is set the repository is closed and reopened before the
// step's check.
struct Step {
  Change change;
  bool fails = false;
  bool reopenAfter = false;
};

// Ids of every kind a file may hold: integers with a repeat, a text that reads like a later
// integer, one too large for a signed integer, and none at all.
Json startingDocument() {
  // Sales get ids 10 to 19 at positions 0 to 9, then: position 3 gets the text "15" while position
  // 5 still holds 15, position 6 gets 12 like position 2, position 8 gets the largest unsigned
  // 64-bit value, and position 9 loses its id.
  Json sales = Json::array();
  for (int id = 10; id < 20; ++id) sales.push_back(Json{{"id", id}, {"total", id}});
  sales[3]["id"] = "15";
  sales[6]["id"] = 12;
  sales[8]["id"] = 18446744073709551615ULL;
  sales[9].erase("id");
  Json products = Json::array();
  // Products 1 to 5 sit at positions 0 to 4 and the text id "P9" at position 5, the position the
  // last case gives id 2 in a failing action.
  for (int id = 1; id <= 5; ++id) products.push_back(Json{{"id", id}, {"stock_quantity", 3}});
  products.push_back(Json{{"id", "P9"}, {"stock_quantity", 1}});
  return Json{{"name", "Corner"},
              {"products", std::move(products)},
              {"sales", std::move(sales)},
              {"estimates", Json::array({Json{{"id", 30}}, Json{{"id", 31}}})},
              {"next_id", 40}};
}

Change appendSale(int id) {
  return [id](DocumentAccess& d) { d.append("sales", Json{{"id", id}, {"total", 1}}); };
}

// The change is built when the cases are listed and run later inside a transaction, so list key,
// position and new id are captured by value.
Change setId(const char* key, std::size_t at, Json id) {
  return [key, at, id](DocumentAccess& d) { d.element(key, at)["id"] = id; };
}

TEST(DocumentIndexTest, FindsWhatAWalkFindsAfterEveryKindOfChange) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"nothing changed yet", {}},
      {"sales appended and committed", {{appendSale(40)}, {appendSale(41)}}},
      {"an appended sale repeating an id", {{appendSale(11)}, {appendSale(40)}}},
      {"a failed action that appended and took an old sale",
       {{[](DocumentAccess& d) {
           // Two appends plus an old sale taken, all thrown away by the failure; the next
           // committed append of 43 must not see 41 or 42.
           appendSale(41)(d);
           appendSale(42)(d);
           d.element("sales", 0)["total"] = 1;
         },
         true},
        {appendSale(43)}}},
      {"a failed action that changed an id", {{setId("sales", 2, 99), true}}},
      {"ids changed and committed",
       {{setId("sales", 2, 10)}, {setId("sales", 7, 77)}, {setId("sales", 1, "11")}}},
      {"an earlier sale takes a later one's id", {{setId("sales", 1, 19)}}},
      {"a sale taken and given back its own id", {{[](DocumentAccess& d) {
         // Position 4 started with id 14, so the sale ends with its own id after passing through
         // 5000 within one action.
         Json& sale = d.element("sales", 4);
         sale["id"] = 5000;
         sale["id"] = 14;
         sale["total"] = 2;
       }}}},
      {"the list taken whole",
       {{[](DocumentAccess& d) {
          // Taking the list whole drops ids 10 and 11 and appends another 10, so every remaining
          // sale moves up two places.
          Json& sales = d.member("sales");
          sales.erase(sales.begin(), sales.begin() + 2);
          sales.push_back(Json{{"id", 10}});
        }},
        {appendSale(44)}}},
      {"the whole document replaced, then a failed append",
       {{[](DocumentAccess& d) {
          Json& all = d.whole();
          // Reversing the list moves every sale, including the one without an id, to a new
          // position.
          std::reverse(all["sales"].begin(), all["sales"].end());
        }},
        {appendSale(45), true},
        {appendSale(46)}}},
      {"reopened after appends and a failure",
       {{appendSale(47)}, {appendSale(48), true, true}, {appendSale(49), false, true}}},
      {"products and estimates",
       {{setId("products", 0, "P1")},
        {[](DocumentAccess& d) {
          d.append("estimates", Json{{"id", 33}});
          d.element("estimates", 0)["id"] = 31;
        }},
        {setId("products", 5, 2), true}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempAppData appData;
    auto repository = await(SqliteBusinessRepository::open());
    await(repository->create(startingDocument()));
    for (const Step& step : test.steps) {
      Change change = step.change;
      // The change is copied into the action so the action does not depend on the step outliving
      // it.
      auto action = [change, fails = step.fails](DocumentAccess& d) {
        change(d);
        // Inside the action: appended entries and changed ids count already.
        expectFindsAsAWalk(d, "inside the action");
        if (fails) throw StateError(QStringLiteral("refused"));
      };
      if (step.fails) {
        EXPECT_THROW(await(repository->transaction(action)), StateError);
      } else {
        await(repository->transaction(action));
      }
      // Reopening before the check means the look-up works from what was stored, not from the
      // index kept in memory.
      if (step.reopenAfter) {
        await(repository->close());
        repository = await(SqliteBusinessRepository::open());
      }
      await(repository->transaction([](DocumentAccess& d) { expectFindsAsAWalk(d, "after"); }));
    }
    // A last look-up in a fresh transaction, after all steps, covers cases with no steps at all.
    await(repository->transaction([](DocumentAccess& d) { expectFindsAsAWalk(d, "at the end"); }));
    await(repository->close());
  }
}

}  // namespace
}  // namespace qb::test
