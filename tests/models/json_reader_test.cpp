/*
 * Checks that readUntrustedJson agrees with the library's own parse on valid text, refuses with
 * JsonReadError any nesting deeper than kMaxJsonDepth and any text that is not exactly one JSON
 * value, and keeps very wide objects whole and in order.
 */
#include <gtest/gtest.h>

#include <string>

#include "models/json_reader.h"

namespace qb {
namespace {

// depth opening brackets followed by as many closing ones: arrays nested depth levels deep.
std::string nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(UntrustedJson, ReadsWhatTheLibraryReadsWithTheSameOrderAndTypes) {
  // Covers key order, a duplicate key whose later value replaces the first in the first one's
  // position, 1.0 kept as a real, the largest unsigned 64-bit number and a unicode escape.
  const std::string text =
      R"({"b":1,"a":[1.0,2,-3,18446744073709551615,"x",null,true,{"z":{},"y":[]}],)"
      R"("dup":1,"c":"GH\u20b5","dup":2})";
  const Json read = readUntrustedJson(text);
  EXPECT_EQ(read, Json::parse(text));
  EXPECT_EQ(read.dump(), Json::parse(text).dump());
  EXPECT_EQ(read.dump(), R"({"b":1,"a":[1.0,2,-3,18446744073709551615,"x",null,true,)"
                         R"({"z":{},"y":[]}],"dup":2,"c":"GH₵"})");
}

TEST(UntrustedJson, RefusesNestingDeeperThanTheLimit) {
  EXPECT_NO_THROW(readUntrustedJson(nested(kMaxJsonDepth)));
  EXPECT_THROW(readUntrustedJson(nested(kMaxJsonDepth + 1)), JsonReadError);
  EXPECT_THROW(readUntrustedJson(nested(10000)), JsonReadError);
  // The enclosing object adds one level, so a list at the limit inside it goes past the limit.
  EXPECT_THROW(readUntrustedJson(R"({"a":)" + nested(kMaxJsonDepth) + "}"), JsonReadError);
}

TEST(UntrustedJson, RefusesTextThatIsNotOneJsonValue) {
  // Empty text, unclosed values, a missing member value, a trailing comma, two values, a partial
  // literal and an open string are all refused.
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{} {}", "nul", "\"open"}) {
    EXPECT_THROW(readUntrustedJson(text), JsonReadError) << text;
  }
}

TEST(UntrustedJson, KeepsEveryMemberOfAWideObjectInOrder) {
  std::string text = "{";
  // 80000 members check that a wide but shallow object is neither truncated nor reordered.
  for (int i = 0; i < 80000; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  text += "}";
  const Json read = readUntrustedJson(text);
  ASSERT_EQ(read.size(), 80000u);
  EXPECT_EQ(read.begin().key(), "k0");
  EXPECT_EQ((--read.end()).key(), "k79999");
  EXPECT_EQ(read["k54321"], 54321);
}

}  // namespace
}  // namespace qb
