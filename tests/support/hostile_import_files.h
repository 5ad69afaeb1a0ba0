#pragma once

#include <QByteArray>

namespace qb::test {

// Small product-list files built to exhaust a careless reader, for the reader tests and the
// memory benchmark. Each is a few kilobytes as uploaded (the CSV ones excepted: 5 MiB).

// A workbook whose shared strings nest `depth` "si" elements around one text of `length`.
QByteArray nestedSharedStringsWorkbook(int depth, int length);

// A workbook whose sheet nests `depth` pairs of "row" and "c" elements.
QByteArray nestedRowsWorkbook(int depth);

// A workbook with one shared string of `length` characters that `rows` rows reference in
// each of `columns` columns.
QByteArray sharedStringFanOutWorkbook(int length, int rows, int columns);

// A CSV of a heading line followed by `size` bytes of `filler` (line feeds or commas).
QByteArray csvOfFiller(char filler, int size);

}  // namespace qb::test
