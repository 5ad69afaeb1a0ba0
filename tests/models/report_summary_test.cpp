/*
 * Checks how ReportSummary::fromJson reads a sales report: totals given as numbers or text, the
 * lists of top items, profit items and series points, and the margin derived from profit against
 * the revenue whose cost is known. Missing parts read as zero or empty. A part of the wrong JSON
 * kind throws std::invalid_argument with a message that names it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "models/report_summary.h"

namespace qb {
namespace {

TEST(ReportSummary, ReadsTotalsTopItemsAndSeries) {
  const Json topItem = {
      {"name", "Louvre blade"}, {"sku", "WM-1"}, {"quantity", 4}, {"units", 4}, {"revenue", 50.0}};
  const Json point = {{"label", "Mon"}, {"revenue", 12.5}};
  // Revenue and sale_count arrive as text and are parsed, and units 31.9 is truncated to 31. The
  // series mixes an object with a bare number.
  const Json json = {
      {"totals", {{"revenue", "1250.75"}, {"discounts", 10}, {"units", 31.9}, {"sale_count", "8"}}},
      {"top_items", {topItem}},
      {"series", {point, 3}}};
  const ReportSummary report = ReportSummary::fromJson(json);
  EXPECT_DOUBLE_EQ(report.revenue, 1250.75);
  EXPECT_DOUBLE_EQ(report.discounts, 10.0);
  EXPECT_EQ(report.units, 31);
  EXPECT_EQ(report.saleCount, 8);
  EXPECT_EQ(report.topItems, std::vector<Json>{topItem});
  // Comparing the dumps as well as the values shows that key order inside a kept row is preserved.
  EXPECT_EQ(report.topItems[0].dump(), topItem.dump());  // key order kept
  // The bare 3 is dropped from the series, and only the object point is kept.
  EXPECT_EQ(report.series, std::vector<Json>{point});
}

TEST(ReportSummary, ReadsProfitAndTheMarginOfTheRevenueWithAKnownCost) {
  const Json earner = {{"name", "Hinge"}, {"sku", "A-1"}, {"units", 2}, {"profit", 6.0}};
  const ReportSummary report =
      ReportSummary::fromJson({{"totals",
                                {{"revenue", 34.0},
                                 {"cost_of_goods", 20.4},
                                 {"gross_profit", 9.6},
                                 {"revenue_without_cost", 4.0}}},
                               {"top_profit_items", {earner, "not a row"}}});
  EXPECT_DOUBLE_EQ(report.costOfGoods, 20.4);
  EXPECT_DOUBLE_EQ(report.grossProfit, 9.6);
  EXPECT_DOUBLE_EQ(report.revenueWithoutCost, 4.0);
  // The string "not a row" is dropped from top_profit_items in the same way.
  EXPECT_EQ(report.topProfitItems, std::vector<Json>{earner});
  // 9.60 of the 30.00 sold with a known cost.
  ASSERT_TRUE(report.marginPercent().has_value());
  // Margin = gross profit / (revenue − revenue without cost) × 100 = 9.6 / (34 − 4) × 100 = 32.
  EXPECT_DOUBLE_EQ(*report.marginPercent(), 32.0);

  // A service from before profit figures: none of its revenue has a known cost, so no margin
  // (never 100 % of free goods).
  const ReportSummary older = ReportSummary::fromJson({{"totals", {{"revenue", 34.0}}}});
  // When revenue_without_cost is absent, it is taken as the whole revenue, so the known-cost
  // revenue is zero.
  EXPECT_DOUBLE_EQ(older.revenueWithoutCost, 34.0);
  EXPECT_FALSE(older.marginPercent().has_value());
}

TEST(ReportSummary, MissingPartsReadAsEmpty) {
  const ReportSummary report = ReportSummary::fromJson(Json::object());
  EXPECT_EQ(report.revenue, 0);
  EXPECT_EQ(report.saleCount, 0);
  EXPECT_TRUE(report.topItems.empty());
  EXPECT_TRUE(report.series.empty());
  // A null totals reads the same as a missing one.
  EXPECT_EQ(ReportSummary::fromJson({{"totals", nullptr}}), report);
}

TEST(ReportSummary, FailsOnAMalformedReport) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"totals", {1, 2}}}, R"("totals" is not an object)"},
      {{{"totals", "none"}}, R"("totals" is not an object)"},
      {{{"top_items", {{"name", "x"}}}}, R"("top_items" is not a list)"},
      {{{"series", 4}}, R"("series" is not a list)"},
      {Json("report"), "not a JSON object"},
  };
  // Each case must throw invalid_argument with the expected text in its message. Returning
  // normally fails the test.
  for (const auto& [json, message] : cases) {
    try {
      ReportSummary::fromJson(json);
      ADD_FAILURE() << "accepted " << json.dump();
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace qb
