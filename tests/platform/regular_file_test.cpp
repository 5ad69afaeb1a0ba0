// The files the product keeps are opened as themselves: a link, pipe or folder in their place
// is refused at once instead of being followed or waited on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "platform/file_lock.h"
#include "platform/private_files.h"
#include "platform/regular_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qb {
namespace {

#ifndef _WIN32

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // A file elsewhere that a link in the product's place points at; it must stay untouched.
    elsewhere = dir.filePath("elsewhere.sqlite");
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("someone else's data");
    target.close();
    ASSERT_TRUE(QFile::setPermissions(
        elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
  }

  // The paths that must be refused: a link to a file, a link to nothing, a pipe, a folder.
  std::vector<std::pair<const char*, QString>> unsafePaths() {
    const QString linked = dir.filePath("linked");
    const QString dangling = dir.filePath("dangling");
    const QString pipe = dir.filePath("pipe");
    const QString folder = dir.filePath("folder");
    EXPECT_TRUE(QFile::link(elsewhere, linked));
    EXPECT_TRUE(QFile::link(dir.filePath("nothing-here"), dangling));
    EXPECT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_TRUE(QDir(dir.path()).mkdir("folder"));
    return {{"link", linked}, {"dangling link", dangling}, {"pipe", pipe}, {"folder", folder}};
  }

  QTemporaryDir dir;
  QString elsewhere;
};

TEST_F(RegularFileTest, LinksPipesAndFoldersAreRefusedWithoutWaiting) {
  const std::vector<std::pair<const char*, std::function<void(const QString&)>>> openers = {
      {"ensurePrivateFile", [](const QString& path) { ensurePrivateFile(path); }},
      {"tryAcquire", [](const QString& path) { ExclusiveFileLock::tryAcquire(path); }},
      {"tryAcquireDatabase",
       [](const QString& path) { ExclusiveFileLock::tryAcquireDatabase(path); }},
  };
  for (const auto& [what, path] : unsafePaths()) {
    for (const auto& [opener, open] : openers) {
      EXPECT_THROW(open(path), UnsafeFileError) << opener << " on a " << what;
    }
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("nothing-here")));
  QFile target(elsewhere);
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_EQ(target.readAll(), "someone else's data");
  EXPECT_TRUE(target.permissions() & QFile::ReadOther);
}

TEST_F(RegularFileTest, ARegularFileIsOpenedAndCreated) {
  const QString path = dir.filePath("business.sqlite");
  EXPECT_TRUE(ensurePrivateFile(path));
  EXPECT_TRUE(ensurePrivateFile(path));
  auto lock = ExclusiveFileLock::tryAcquireDatabase(path);
  EXPECT_NE(lock, nullptr);
  auto fileLock = ExclusiveFileLock::tryAcquire(dir.filePath("business.lock"));
  EXPECT_NE(fileLock, nullptr);
  // A missing folder is an ordinary failure, not a refusal.
  EXPECT_EQ(openRegularFile(dir.filePath("missing/business.sqlite"), 0), -1);
}

#endif

}  // namespace
}  // namespace qb
