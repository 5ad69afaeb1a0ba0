/*
 * Checks that an exclusive lock on a path admits one holder at a time, is freed by release or by
 * destruction, and fails loudly on a path that cannot be opened.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/file_lock.h"

namespace qb {
namespace {

TEST(ExclusiveFileLock, SecondHolderIsRefusedUntilTheFirstReleases) {
  QTemporaryDir dir;
  const QString path = dir.filePath("business.lock");

  auto first = ExclusiveFileLock::tryAcquire(path);
  ASSERT_NE(first, nullptr);
  // A second attempt while the first handle lives gets null, not an exception.
  EXPECT_EQ(ExclusiveFileLock::tryAcquire(path), nullptr);

  first->release();
  first->release();  // releasing twice is harmless
  auto second = ExclusiveFileLock::tryAcquire(path);
  EXPECT_NE(second, nullptr);
}

TEST(ExclusiveFileLock, DestructionReleases) {
  QTemporaryDir dir;
  const QString path = dir.filePath("business.lock");
  {
    auto lock = ExclusiveFileLock::tryAcquire(path);
    ASSERT_NE(lock, nullptr);
  }
  EXPECT_NE(ExclusiveFileLock::tryAcquire(path), nullptr);
}

TEST(ExclusiveFileLock, UnopenablePathThrows) {
  QTemporaryDir dir;
  // Missing parent folders throw rather than return null, so a caller can tell a lock held
  // elsewhere from a path that cannot be used.
  EXPECT_THROW(ExclusiveFileLock::tryAcquire(dir.filePath("missing/folder/business.lock")),
               std::runtime_error);
}

}  // namespace
}  // namespace qb
