#pragma once

#include <QString>
#include <optional>

// Numbers as people type them into a field or a spreadsheet cell: every screen that reads a
// typed amount or count goes through these, so "12,50" is never 0 on one screen and 1250 on
// another.
namespace qb::rules {

// Reads `text` as the person meant it, or gives nothing when that cannot be known:
// - surrounding blanks, and a currency sign before or after the number ("GH₵ 5", "GHS5",
//   "5 GH¢", "₵5"), are passed over; a sign ("-5", "GH₵-5.00") is kept;
// - "." alone is the decimal point ("12.5", ".5", "5.");
// - "," alone is a decimal comma when one to two digits follow it ("12,50"), and separates
//   thousands when groups of three follow it ("1,250", "1,250,000"): an amount never has
//   three decimals, so "1,250" cannot be one and a quarter;
// - with both, the last one is the decimal mark and the other separates thousands
//   ("1,250.00", "1.250,00"); blanks separate thousands too ("1 200", "1 250,50");
// - an exponent as spreadsheets write it ("1.5E+3") is read without separators.
// Anything else ("1.2.3", "12,5000", "1,25,0", letters, an empty text) gives nothing, as does
// a value that is not finite.
std::optional<double> readTypedNumber(const QString& text);

// A typed count: readTypedNumber's value when it is a whole number within ±2^53 (where every
// whole number is exact), else nothing. "1,200" and "1 200" are 1200; "2.5" gives nothing.
std::optional<qint64> readTypedWholeNumber(const QString& text);

}  // namespace qb::rules
