#include <gtest/gtest.h>

#include <stdexcept>

#include "models/report_summary.h"

namespace qb {
namespace {

TEST(ReportSummary, ReadsTotalsTopItemsAndSeries) {
  const Json topItem = {
      {"name", "Louvre blade"}, {"sku", "WM-1"}, {"quantity", 4}, {"units", 4}, {"revenue", 50.0}};
  const Json point = {{"label", "Mon"}, {"revenue", 12.5}};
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
  EXPECT_EQ(report.topItems[0].dump(), topItem.dump());  // key order kept
  EXPECT_EQ(report.series, std::vector<Json>{point});
}

TEST(ReportSummary, MissingPartsReadAsEmpty) {
  const ReportSummary report = ReportSummary::fromJson(Json::object());
  EXPECT_EQ(report.revenue, 0);
  EXPECT_EQ(report.saleCount, 0);
  EXPECT_TRUE(report.topItems.empty());
  EXPECT_TRUE(report.series.empty());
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
