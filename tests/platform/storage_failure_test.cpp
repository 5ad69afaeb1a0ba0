/*
 * Checks that storageFailureMessage turns SQLite codes about the disk into a message for the user,
 * and returns nothing for other codes so the caller keeps its own error.
 */
#include "platform/storage_failure.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qb {
namespace {

TEST(StorageFailure, DiskFailuresGetTheUsersWordsAndOtherFailuresPassThrough) {
  const QString full =
      "The disk is full. Nothing was saved. Free some space on this PC and try again.";
  struct Case {
    int code;
    std::optional<QString> expected;
  };
  // Each disk message quotes SQLite's own text for the code in parentheses, never the raw text
  // passed in, so the file path stays out of it; a full disk gets wording of its own.
  const Case cases[] = {
      {SQLITE_FULL, full},
      {SQLITE_IOERR_WRITE,
       "Quillbase could not write to its data file (disk I/O error). Nothing was saved."},
      {SQLITE_IOERR_FSYNC,
       "Quillbase could not write to its data file (disk I/O error). Nothing was saved."},
      {SQLITE_CANTOPEN,
       "Quillbase could not write to its data file (unable to open database file). Nothing "
       "was saved."},
      {SQLITE_READONLY,
       "Quillbase could not write to its data file (attempt to write a readonly database). "
       "Nothing was saved."},
      // Not about the disk: the caller keeps its own failure.
      {SQLITE_BUSY, std::nullopt},
      {SQLITE_CONSTRAINT_PRIMARYKEY, std::nullopt},
      {SQLITE_CORRUPT, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storageFailureMessage(c.code, "raw text /path/business.sqlite"), c.expected)
        << c.code;
  }
}

}  // namespace
}  // namespace qb
