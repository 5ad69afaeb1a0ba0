/*
 * Checks that rules::readTypedNumber turns typed text into a number only when the text reads one
 * way, and that readTypedWholeNumber also refuses any real fraction. A table of TypedCase rows
 * drives one parameterised test. Each row pairs input text with the value it must read as, or with
 * nullopt where the text must be refused. The whole-number test makes single assertions on the
 * same kinds of input.
 */
#include <gtest/gtest.h>

#include "rules/typed_number.h"

namespace qb::test {
namespace {

// One row of the table: UTF-8 input and the number it must read as, where nullopt marks text the
// reader must refuse.
struct TypedCase {
  const char* text;
  std::optional<double> number;
};

// gtest calls this overload to name a failing row, so a failure shows the quoted input instead of
// the struct's raw bytes.
void PrintTo(const TypedCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class TypedNumberTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedNumberTest, ReadsWhatThePersonMeantOrNothing) {
  const TypedCase& c = GetParam();
  const std::optional<double> read = rules::readTypedNumber(QString::fromUtf8(c.text));
  // Presence is compared first and stops the test on a mismatch, so the dereference of read below
  // never touches an empty optional.
  ASSERT_EQ(read.has_value(), c.number.has_value());
  if (c.number) {
    // EXPECT_DOUBLE_EQ allows four units in the last place, so values such as 0.05 and 12345678.9
    // match their decimal reading even though neither is exact in binary.
    EXPECT_DOUBLE_EQ(*read, *c.number);
  }
}

// The table also marks where the comma rule stops. Three digits after a lone comma are thousands,
// so "1,250" reads 1250. Four digits after the comma, as in "12,5000", are refused. "0,250" is
// refused as well.
INSTANTIATE_TEST_SUITE_P(
    Typed, TypedNumberTest,
    ::testing::Values(TypedCase{"12.5", 12.5}, TypedCase{"  40 ", 40}, TypedCase{".5", 0.5},
                      TypedCase{"5.", 5}, TypedCase{"0", 0},
                      // A decimal comma: one or two digits after the only comma.
                      TypedCase{"12,50", 12.5}, TypedCase{"12,5", 12.5}, TypedCase{"0,05", 0.05},
                      // Thousands: groups of three after commas, points or blanks.
                      TypedCase{"1,250", 1250}, TypedCase{"1,250.00", 1250},
                      TypedCase{"1,250,000.5", 1250000.5}, TypedCase{"1.250,00", 1250},
                      TypedCase{"1.250.000", 1250000}, TypedCase{"1 200", 1200},
                      TypedCase{"1\u00a0250,50", 1250.5}, TypedCase{"12 345 678.9", 12345678.9},
                      // A single point is the decimal point, whatever follows it.
                      TypedCase{"1.250", 1.25}, TypedCase{"2.675", 2.675},
                      // Currency signs before or after, with or without a blank; the sign is kept.
                      TypedCase{"GH₵ 5", 5}, TypedCase{"GHS5", 5}, TypedCase{"ghs 12,50", 12.5},
                      TypedCase{"GH¢1,250.00", 1250}, TypedCase{"₵7", 7}, TypedCase{"5 GHS", 5},
                      TypedCase{"GH₵-5.00", -5}, TypedCase{"-GH₵ 5", -5}, TypedCase{"-3", -3},
                      // Spreadsheets write large and small numbers with an exponent.
                      TypedCase{"1.5E+3", 1500}, TypedCase{"2e-2", 0.02},
                      // Anything that does not read one way only.
                      TypedCase{"", std::nullopt}, TypedCase{"   ", std::nullopt},
                      TypedCase{".", std::nullopt}, TypedCase{"GH₵", std::nullopt},
                      TypedCase{"abc", std::nullopt}, TypedCase{"12abc", std::nullopt},
                      TypedCase{"1.2.3", std::nullopt}, TypedCase{"12,5000", std::nullopt},
                      TypedCase{"1,25,0", std::nullopt}, TypedCase{"0,250", std::nullopt},
                      TypedCase{"1,250.00.5", std::nullopt}, TypedCase{"1.250.5", std::nullopt},
                      TypedCase{"1 2", std::nullopt}, TypedCase{"1,,250", std::nullopt},
                      TypedCase{",5", std::nullopt}, TypedCase{"1,250,", std::nullopt},
                      TypedCase{"1,250 000", std::nullopt}, TypedCase{"1.250,000.00", std::nullopt},
                      TypedCase{"5 GHS GHS", std::nullopt}, TypedCase{"--5", std::nullopt},
                      TypedCase{"1e999", std::nullopt}, TypedCase{"inf", std::nullopt},
                      TypedCase{"nan", std::nullopt}, TypedCase{"0x10", std::nullopt}));

// A zero fraction is accepted ("250.0" gives 250), and so are values past 32 bits (4294967295). A
// real fraction, a decimal-comma amount such as "12,50", and 1e20, which is beyond the 64-bit
// range, all give nullopt.
TEST(TypedWholeNumberTest, WholeNumbersOnly) {
  EXPECT_EQ(rules::readTypedWholeNumber(QStringLiteral("1 200")), 1200);
  EXPECT_EQ(rules::readTypedWholeNumber(QStringLiteral("1,250")), 1250);
  EXPECT_EQ(rules::readTypedWholeNumber(QStringLiteral("4294967295")), 4294967295LL);
  EXPECT_EQ(rules::readTypedWholeNumber(QStringLiteral("250.0")), 250);
  EXPECT_EQ(rules::readTypedWholeNumber(QStringLiteral("-4")), -4);
  EXPECT_EQ(rules::readTypedWholeNumber(QStringLiteral("2.5")), std::nullopt);
  EXPECT_EQ(rules::readTypedWholeNumber(QStringLiteral("12,50")), std::nullopt);
  EXPECT_EQ(rules::readTypedWholeNumber(QStringLiteral("ten")), std::nullopt);
  EXPECT_EQ(rules::readTypedWholeNumber(QStringLiteral("1e20")), std::nullopt);
}

}  // namespace
}  // namespace qb::test
