/*
 * Checks the lenient conversions used when reading loosely typed JSON: whole numbers, real
 * numbers, text, flags, object members, and ISO 8601 timestamps and dates. Instead of failing,
 * each conversion turns unusable input into a fixed fallback: 0 for numbers, false for flags, null
 * for a member of a non-object, an empty optional for a timestamp that does not parse, and the
 * current time for a stamp that cannot be read. The cases also record exact boundaries, such as
 * huge numbers saturating at the 64-bit limits while integer text that does not fit gives 0.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "models/coercion.h"

namespace qb::detail {
namespace {

// The member of an empty object stands for a missing key, and the cases expect it to convert the
// same way as null.
const Json kAbsent = member(Json::object(), "missing");

struct IntCase {
  Json value;
  qint64 expected;
};

TEST(Coercion, ToIntTruncatesNumbersAndParsesOnlyDecimalIntegerText) {
  // Numbers are truncated toward zero and saturate at the qint64 limits; text must be a whole
  // decimal number, optionally signed and padded with spaces, and anything else, booleans
  // included, gives 0.
  const std::vector<IntCase> cases = {
      {12, 12},
      {12.9, 12},
      {-12.9, -12},
      {"12", 12},
      {" -7 ", -7},
      {"+5", 5},
      {"12.5", 0},
      {"abc", 0},
      {"0x10", 0},
      {"1 2", 0},
      {"", 0},
      {true, 0},
      {false, 0},
      {nullptr, 0},
      {kAbsent, 0},
      {Json::array({1}), 0},
      {"99999999999999999999", 0},  // does not fit in 64 bits
      {1e30, std::numeric_limits<qint64>::max()},
      {-1e30, std::numeric_limits<qint64>::min()},
      {Json(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<qint64>::max()},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(toInt(value), expected) << value.dump();
  }
}

struct DoubleCase {
  Json value;
  double expected;
};

TEST(Coercion, ToDoubleTakesNumbersAndParsesFiniteRealText) {
  // Text must be a finite real number, optionally padded with spaces; trailing units, hexadecimal,
  // a decimal comma, nan, inf and 1e400, which overflows a double, all give 0.
  const std::vector<DoubleCase> cases = {
      {2.5, 2.5},   {7, 7.0},   {"3.5", 3.5}, {" 3.5 ", 3.5}, {"1e3", 1000.0}, {"-.5", -0.5},
      {"5.", 5.0},  {"abc", 0}, {"", 0},      {"3.5kg", 0},   {"nan", 0},      {"inf", 0},
      {"1e400", 0}, {true, 0},  {nullptr, 0}, {kAbsent, 0},   {"0x10", 0},     {"1,5", 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_DOUBLE_EQ(toDouble(value), expected) << value.dump();
  }
}

TEST(Coercion, TextFormOfEachKindOfValue) {
  // Whole numbers print without a fraction while the real 10.0 keeps its .0; null and a missing
  // member both print as null, and arrays print as compact JSON.
  const std::vector<std::pair<Json, QString>> cases = {
      {12, "12"},
      {2.5, "2.5"},
      {10.0, "10.0"},
      {-3, "-3"},
      {"GH₵ café", "GH₵ café"},
      {"", ""},
      {nullptr, "null"},
      {kAbsent, "null"},
      {true, "true"},
      {false, "false"},
      {Json::array({1, "a"}), R"([1,"a"])"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(textForm(value), expected) << value.dump();
  }
}

TEST(Coercion, FlagIsSetByOneOrTrueOnly) {
  // The number 1, the text 1, true and 1.5 set the flag, while 2 and the text true do not.
  const std::vector<std::pair<Json, bool>> cases = {
      {1, true},        {"1", true},      {true, true},    {1.5, true},
      {0, false},       {2, false},       {"true", false}, {false, false},
      {nullptr, false}, {kAbsent, false}, {"yes", false},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(toFlag(value), expected) << value.dump();
  }
}

TEST(Coercion, MemberOfSomethingThatIsNotAnObjectIsAbsent) {
  // Asking an array or a text for a member gives null rather than throwing.
  EXPECT_TRUE(member(Json::array({1, 2}), "id").is_null());
  EXPECT_TRUE(member(Json("text"), "id").is_null());
  EXPECT_EQ(member(Json{{"id", 4}}, "id"), 4);
}

TEST(Coercion, Iso8601TimestampsWithAZoneAreUtcInstants) {
  const QDateTime tenUtc(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
  // All of these denote 10:00 UTC on 1 March 2024, in basic and extended forms, with a space for
  // T, without seconds, and with offsets with or without a colon; 123456 microseconds keep only
  // 123 ms.
  const std::vector<std::pair<QString, QDateTime>> cases = {
      {"2024-03-01T10:00:00Z", tenUtc},
      {"2024-03-01T10:00:00.000Z", tenUtc},
      {"2024-03-01 10:00Z", tenUtc},
      {"20240301T100000Z", tenUtc},
      {"2024-03-01T10:00:00.123456Z", tenUtc.addMSecs(123)},
      {"2024-03-01T12:30:00+02:30", tenUtc},
      {"2024-03-01T05:00:00-0500", tenUtc},
  };
  for (const auto& [text, expected] : cases) {
    const auto parsed = parseIso8601(text);
    ASSERT_TRUE(parsed.has_value()) << text.toStdString();
    EXPECT_EQ(*parsed, expected) << text.toStdString();
    // The result is carried in UTC whatever offset the text had.
    EXPECT_EQ(parsed->timeSpec(), Qt::UTC) << text.toStdString();
  }
}

TEST(Coercion, Iso8601WithoutAZoneIsLocalTime) {
  // Without a zone the time is taken as local wall-clock time, and a bare date becomes local
  // midnight.
  const auto stamp = parseIso8601("2024-03-01T10:15:30");
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->timeSpec(), Qt::LocalTime);
  EXPECT_EQ(stamp->date(), QDate(2024, 3, 1));
  EXPECT_EQ(stamp->time(), QTime(10, 15, 30));

  const auto day = parseIso8601("2024-03-01");
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(*day, QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::LocalTime));
}

TEST(Coercion, Iso8601RejectsOtherFormsAndDaysThatDoNotExist) {
  // Refused: a zone on a bare date, a doubled zone, impossible days, months, hours and minutes, an
  // offset of 24 hours, another date layout and a leading space.
  for (const QString text :
       {"", "abc", "2024-03-01Z", "2024-03-01T10:00:00ZZ", "2024-03-01T10:00:00+00:00Z",
        "2024-02-30", "2024-13-01", "2024-03-01T25:00:00Z", "2024-03-01T10:61Z", "01/03/2024",
        "2024-03-01T10:00:00+24:00", " 2024-03-01"}) {
    EXPECT_FALSE(parseIso8601(text).has_value()) << text.toStdString();
  }
}

TEST(Coercion, IsoDateKeepsTheDayAsWritten) {
  EXPECT_EQ(parseIsoDate("2024-05-31"), QDate(2024, 5, 31));
  // The date part is taken as written, so 23:30 at -05:00 stays 31 May even though it is 1 June in
  // UTC.
  EXPECT_EQ(parseIsoDate("2024-05-31T23:30:00-05:00"), QDate(2024, 5, 31));
  EXPECT_EQ(parseIsoDate("31/05/2024"), std::nullopt);
}

TEST(Coercion, UtcStampWithoutZoneReadsAsUtcInLocalTime) {
  // A stamp without a zone is read as UTC and returned in local time, so converting back to UTC
  // gives 10:00.
  const QDateTime stamp = readUtcStamp(Json("2024-03-01T10:00:00"));
  EXPECT_EQ(stamp.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(stamp.toUTC(), QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
}

TEST(Coercion, UtcStampThatDoesNotParseIsNow) {
  // The first value carries a zone and still gives the current time, so only zone-less text counts
  // as a readable stamp here.
  for (const Json& value :
       {Json("2024-03-01T10:00:00Z"), Json("yesterday"), Json(nullptr), Json(12)}) {
    // The result must fall between two clock readings taken around the call.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime stamp = readUtcStamp(value);
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_LE(before, stamp) << value.dump();
    EXPECT_LE(stamp, after) << value.dump();
  }
}

}  // namespace
}  // namespace qb::detail
