/*
 * Pins down how AppUser is read from and written to JSON, and what its role checks grant. The
 * cases show fromJson accepting loosely typed input: id text becomes the number 7, a numeric
 * business id becomes text, and a missing name or role becomes the text null while missing
 * business texts become empty. A missing slug falls back to the nested business object, offline
 * sales need JSON true, and a lease time is kept only when it parses and its UTC year can be
 * written back. toJson writes a fixed key order with the lease in UTC, and reading that output
 * gives an equal user.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "models/app_user.h"

namespace qb {
namespace {

TEST(AppUser, ReadsEveryField) {
  // The id arrives as text and business_id as a number, and the expectations below show each
  // converted to the type of its field.
  const Json json = {{"id", "7"},
                     {"name", "Kofi Boateng"},
                     {"email", "kofi@example.com"},
                     {"role", "manager"},
                     {"business_id", 3},
                     {"business_name", "Harbor Glass"},
                     {"business_slug", "harbor-glass"},
                     {"offline_sales_allowed", true},
                     {"offline_until", "2024-03-08T10:00:00.000Z"},
                     {"sync_protocol", 2}};
  const AppUser user = AppUser::fromJson(json);
  EXPECT_EQ(user.id, 7);
  EXPECT_EQ(user.name, "Kofi Boateng");
  EXPECT_EQ(user.email, "kofi@example.com");
  EXPECT_EQ(user.role, "manager");
  EXPECT_EQ(user.businessId, "3");
  EXPECT_EQ(user.businessName, "Harbor Glass");
  EXPECT_EQ(user.businessSlug, "harbor-glass");
  EXPECT_TRUE(user.offlineSalesAllowed);
  EXPECT_EQ(user.offlineUntil, QDateTime(QDate(2024, 3, 8), QTime(10, 0), Qt::UTC));
  EXPECT_EQ(user.syncProtocol, 2);
}

TEST(AppUser, MissingValuesGiveEmptyBusinessTextsAndNoLease) {
  const AppUser user = AppUser::fromJson(Json::object());
  // An absent name or role gives the text null, unlike the business texts below, which become
  // empty.
  EXPECT_EQ(user.name, "null");
  EXPECT_EQ(user.role, "null");
  EXPECT_EQ(user.businessId, "");
  EXPECT_EQ(user.businessName, "");
  EXPECT_EQ(user.businessSlug, "");
  EXPECT_FALSE(user.offlineSalesAllowed);
  EXPECT_EQ(user.offlineUntil, std::nullopt);
  // A missing sync protocol reads as 0.
  EXPECT_EQ(user.syncProtocol, 0);
}

TEST(AppUser, SlugFallsBackToTheBusinessObject) {
  // A non-null business_slug wins; a null or absent one falls back to business.slug, and a
  // business without a slug, or one that is not an object, gives an empty slug.
  const std::vector<std::pair<Json, QString>> cases = {
      {{{"business_slug", "own"}, {"business", {{"slug", "nested"}}}}, "own"},
      {{{"business", {{"slug", "nested"}}}}, "nested"},
      {{{"business_slug", nullptr}, {"business", {{"slug", "nested"}}}}, "nested"},
      {{{"business", {{"name", "No slug"}}}}, ""},
      {{{"business", "harbor"}}, ""},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(AppUser::fromJson(json).businessSlug, expected) << json.dump();
  }
}

TEST(AppUser, OfflineSalesAreAllowedOnlyByJsonTrue) {
  // The number 1 and the text true must still leave offline sales off.
  for (const Json& value : {Json(1), Json("true"), Json(false), Json(nullptr)}) {
    EXPECT_FALSE(AppUser::fromJson({{"offline_sales_allowed", value}}).offlineSalesAllowed)
        << value.dump();
  }
}

TEST(AppUser, OfflineUntilIsAbsentWhenItDoesNotParse) {
  // Text that is not a timestamp, empty text, a number and null all leave no lease.
  for (const Json& value : {Json("next week"), Json(""), Json(5), Json(nullptr)}) {
    EXPECT_EQ(AppUser::fromJson({{"offline_until", value}}).offlineUntil, std::nullopt)
        << value.dump();
  }
  // The +02:00 offset is applied, so 12:00 there is 10:00 UTC.
  const auto withOffset = AppUser::fromJson({{"offline_until", "2024-03-08T12:00:00+02:00"}});
  EXPECT_EQ(withOffset.offlineUntil, QDateTime(QDate(2024, 3, 8), QTime(10, 0), Qt::UTC));
}

// A lease is kept only when it can be written back: one whose UTC year leaves 1 to 9999 has
// no ISO 8601 text, so it is refused where it is read instead of being saved as "" and lost.
TEST(AppUser, OfflineUntilOutsideTheWritableYearsIsRefusedAndTheRestRoundTrips) {
  // Each case pairs a lease text with whether it should survive reading.
  const struct {
    const char* text;
    bool kept;
  } cases[] = {
      {"9999-12-31T23:30:00-01:00", false},  // 10000-01-01 in UTC
      {"0001-01-01T00:30:00+01:00", false},  // before year 1 in UTC
      {"0000-06-01T00:00:00Z", false},      {"9999-12-31T22:00:00-01:00", true},
      {"0001-01-01T01:30:00+01:00", true},  {"2024-03-08T10:00:00Z", true},
  };
  for (const auto& c : cases) {
    const AppUser read = AppUser::fromJson({{"offline_until", c.text}});
    EXPECT_EQ(read.offlineUntil.has_value(), c.kept) << c.text;
    // Reading the written form again must give the same lease, kept or absent, so an out-of-range
    // lease is dropped on reading rather than turning into empty text on writing.
    const AppUser again = AppUser::fromJson(read.toJson());
    EXPECT_EQ(again.offlineUntil, read.offlineUntil) << c.text;
    if (c.kept) {
      EXPECT_FALSE(read.toJson()["offline_until"].get<std::string>().empty()) << c.text;
    }
  }
}

TEST(AppUser, ToJsonWritesTheKeysInOrderWithTheLeaseInUtc) {
  // The lease is given at +02:00 so the written form shows the conversion: 12:00 there becomes
  // 10:00:00.000Z.
  AppUser user{.id = 7,
               .name = "Kofi",
               .email = "kofi@example.com",
               .role = "cashier",
               .businessId = "b-3",
               .businessName = "Harbor Glass",
               .businessSlug = "harbor-glass",
               .offlineSalesAllowed = true,
               .offlineUntil = QDateTime(QDate(2024, 3, 8), QTime(12, 0), QTimeZone(7200)),
               .syncProtocol = 2};
  // The expected text fixes the key order toJson writes and the lease's UTC form with
  // milliseconds.
  EXPECT_EQ(user.toJson().dump(),
            R"({"id":7,"name":"Kofi","email":"kofi@example.com","role":"cashier",)"
            R"("business_id":"b-3","business_name":"Harbor Glass","business_slug":"harbor-glass",)"
            R"("offline_sales_allowed":true,"offline_until":"2024-03-08T10:00:00.000Z",)"
            R"("sync_protocol":2})");
  // The full round trip must reproduce every field, as judged by AppUser's equality.
  EXPECT_EQ(AppUser::fromJson(user.toJson()), user);

  user.offlineUntil.reset();
  // Without a lease the key is still written, as null, and reading it back gives no lease.
  EXPECT_TRUE(user.toJson().at("offline_until").is_null());
  EXPECT_EQ(AppUser::fromJson(user.toJson()), user);
}

TEST(AppUser, RolesGrantAdministrationAndManagement) {
  struct Case {
    const char* role;
    bool admin;
    bool manage;
  };
  // Role names must match exactly: a capitalised Administrator and an empty role grant nothing,
  // and manager may manage but not administer.
  for (const auto& [role, admin, manage] :
       {Case{"administrator", true, true}, Case{"manager", false, true},
        Case{"cashier", false, false}, Case{"Administrator", false, false},
        Case{"", false, false}}) {
    const AppUser user{.role = role};
    EXPECT_EQ(user.isAdmin(), admin) << role;
    EXPECT_EQ(user.canManage(), manage) << role;
  }
}

}  // namespace
}  // namespace qb
