/*
 * Covers SaleRecord::fromJson, which fills in a sale from JSON. It supplies defaults for missing
 * fields, falls back to the id for the invoice number, capitalises the status, reads the creation
 * time as local time and makes the due date optional. Also covers SalesResponse::fromJson, which
 * reads one page of raw sale objects with truncated counts. Unlike SaleRecord, it refuses mistyped
 * fields with std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "models/sale_record.h"

namespace qb {
namespace {

TEST(SaleRecord, ReadsACompleteSale) {
  const Json json = {{"id", 42},
                     {"invoice_number", "LOCAL-000042"},
                     {"customer_name", "Ama Mensah"},
                     {"status", "credit"},
                     {"created_at", "2024-03-01T10:00:00"},
                     {"total", 250.5},
                     {"amount_paid", 100},
                     {"balance_due", "150.5"},
                     {"due_date", "2024-04-01"},
                     {"item_count", 3},
                     {"pdf_url", "/sales/42/invoice.pdf"},
                     {"invoice_viewed", 1}};
  const SaleRecord sale = SaleRecord::fromJson(json);
  EXPECT_EQ(sale.invoiceNumber, "LOCAL-000042");
  EXPECT_EQ(sale.id, 42);
  EXPECT_EQ(sale.customerName, "Ama Mensah");
  // Only the first letter is raised, so "credit" becomes "Credit".
  EXPECT_EQ(sale.status, "Credit");
  // A timestamp with no zone is taken as UTC: its UTC value equals the given time, while the
  // stored value uses local time.
  EXPECT_EQ(sale.createdAt.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(sale.createdAt.toUTC(), QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  EXPECT_DOUBLE_EQ(sale.total, 250.5);
  EXPECT_DOUBLE_EQ(sale.balanceDue, 150.5);
  EXPECT_EQ(sale.dueDate, QDate(2024, 4, 1));
  EXPECT_EQ(sale.itemCount, 3);
  EXPECT_EQ(sale.pdfUrl, "/sales/42/invoice.pdf");
  // An invoice_viewed of 1 counts as true.
  EXPECT_TRUE(sale.invoiceViewed);
}

TEST(SaleRecord, EmptyObjectGivesTheDefaults) {
  const QDateTime before = QDateTime::currentDateTime();
  const SaleRecord sale = SaleRecord::fromJson(Json::object());
  // With neither an invoice number nor an id, the number is the text "null". The customer defaults
  // to a walk-in name and the status to Paid.
  EXPECT_EQ(sale.invoiceNumber, "null");
  EXPECT_EQ(sale.id, 0);
  EXPECT_EQ(sale.customerName, "Walk-in customer");
  EXPECT_EQ(sale.status, "Paid");
  // A missing created_at becomes the current time, so it can only be bounded from below.
  EXPECT_GE(sale.createdAt, before);
  EXPECT_EQ(sale.dueDate, std::nullopt);
  EXPECT_EQ(sale.pdfUrl, std::nullopt);
  EXPECT_FALSE(sale.invoiceViewed);
}

TEST(SaleRecord, InvoiceNumberFallsBackToTheId) {
  // invoice_number wins when present. A null one falls back to the id, whether numeric or text,
  // and a numeric invoice number is written as its decimal text.
  const std::vector<std::pair<Json, QString>> cases = {
      {{{"invoice_number", "INV-7"}, {"id", 42}}, "INV-7"},
      {{{"id", 42}}, "42"},
      {{{"invoice_number", nullptr}, {"id", "s-9"}}, "s-9"},
      {{{"invoice_number", 1001}}, "1001"},
      {Json::object(), "null"},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(SaleRecord::fromJson(json).invoiceNumber, expected) << json.dump();
  }
}

TEST(SaleRecord, StatusHasItsFirstLetterUpperCased) {
  // Underscores are kept, and an empty status stays empty. Only null gives the default Paid.
  const std::vector<std::pair<Json, QString>> cases = {
      {"credit", "Credit"}, {"partially_refunded", "Partially_refunded"},
      {"Paid", "Paid"},     {"", ""},
      {nullptr, "Paid"},
  };
  for (const auto& [status, expected] : cases) {
    EXPECT_EQ(SaleRecord::fromJson({{"status", status}}).status, expected) << status.dump();
  }
}

TEST(SaleRecord, CreatedAtThatAlreadyCarriesAZoneReadsAsNow) {
  const QDateTime before = QDateTime::currentDateTime();
  // A timestamp ending in Z is not read as written: the result falls between the two clock
  // readings around the call, so it is the current time.
  const SaleRecord sale = SaleRecord::fromJson({{"created_at", "2024-03-01T10:00:00Z"}});
  EXPECT_GE(sale.createdAt, before);
  EXPECT_LE(sale.createdAt, QDateTime::currentDateTime());
}

TEST(SaleRecord, DueDateIsADateOrTimestampAndAbsentWhenUnreadable) {
  // Accepted forms are a bare date, an ISO timestamp with a zone, a timestamp separated by a
  // space, and an eight-digit number of year, month and day. Day-first text and an impossible day
  // give no date, and so does null.
  const std::vector<std::pair<Json, std::optional<QDate>>> cases = {
      {"2024-04-01", QDate(2024, 4, 1)},
      {"2024-04-01T00:00:00.000Z", QDate(2024, 4, 1)},
      {"2024-04-01 18:30:00", QDate(2024, 4, 1)},
      {"01/04/2024", std::nullopt},
      {"2024-02-30", std::nullopt},
      {20240401, QDate(2024, 4, 1)},
      {nullptr, std::nullopt},
  };
  for (const auto& [due, expected] : cases) {
    EXPECT_EQ(SaleRecord::fromJson({{"due_date", due}}).dueDate, expected) << due.dump();
  }
}

TEST(SalesResponse, ReadsThePageAndTruncatesTheCounts) {
  // The total 12.8 is truncated to 12. Sales are kept as raw JSON objects in their received order.
  const Json json = {{"sales", {{{"id", 2}}, {{"id", 1}}}}, {"total", 12.8}, {"unread_total", 3}};
  const SalesResponse response = SalesResponse::fromJson(json);
  ASSERT_EQ(response.sales.size(), 2u);
  EXPECT_EQ(response.sales[0], (Json{{"id", 2}}));
  EXPECT_EQ(response.sales[1], (Json{{"id", 1}}));
  EXPECT_EQ(response.total, 12);
  EXPECT_EQ(response.unreadTotal, 3);

  const SalesResponse empty = SalesResponse::fromJson(Json::object());
  EXPECT_TRUE(empty.sales.empty());
  EXPECT_EQ(empty.total, 0);
  EXPECT_EQ(empty.unreadTotal, 0);
}

TEST(SalesResponse, LeavesOutListElementsThatAreNotSales) {
  // Number, string and null elements are skipped without error, so only objects remain.
  const SalesResponse response =
      SalesResponse::fromJson({{"sales", {{{"id", 5}}, 7, "x", nullptr}}});
  EXPECT_EQ(response.sales, (std::vector<Json>{{{"id", 5}}}));
}

TEST(SalesResponse, FailsOnAMalformedPage) {
  // Unlike SaleRecord's lenient reading, a text total "12" is refused, and so is an object or a
  // string where the list of sales should be.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"sales", {{"id", 1}}}}, R"("sales" is not a list)"},
      {{{"sales", "none"}}, R"("sales" is not a list)"},
      {{{"total", "12"}}, R"("total" is not a number)"},
      {{{"unread_total", true}}, R"("unread_total" is not a number)"},
      {Json::array(), "not a JSON object"},
  };
  for (const auto& [json, message] : cases) {
    try {
      SalesResponse::fromJson(json);
      ADD_FAILURE() << "accepted " << json.dump();
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace qb
