/*
 * Checks that makePrivateDirectory and ensurePrivateFile leave every folder they create, and the
 * file, owner-only. It also checks that they tighten a folder and file that were open to others
 * without losing the file's contents, and that they return false when a folder cannot be made.
 * ownerOnly takes true for a folder and false for a file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/private_files.h"
#include "support/owner_only.h"

namespace qb {
namespace {

using test::ownerOnly;

// Folders need execute as well as read and write so they can be entered; files get read and write
// only.
constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
constexpr QFile::Permissions kFileMode =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

TEST(PrivateFiles, NewFoldersAndFilesAreOwnerOnly) {
  QB_SKIP_WITHOUT_ACCESS_LISTS();
  QTemporaryDir root;
  const QString nested = root.filePath(QStringLiteral("Corvalent/Quillbase/local-business"));
  ASSERT_TRUE(makePrivateDirectory(nested));
  // One call created every level of the nested path, so each level must be owner-only, not just
  // the last.
  for (const char* folder :
       {"Corvalent", "Corvalent/Quillbase", "Corvalent/Quillbase/local-business"}) {
    EXPECT_TRUE(ownerOnly(root.filePath(QString::fromLatin1(folder)), true)) << folder;
  }
  const QString file = nested + QStringLiteral("/business.sqlite");
  ASSERT_TRUE(ensurePrivateFile(file));
  EXPECT_TRUE(ownerOnly(file, false));
}

TEST(PrivateFiles, WhatAnEarlierVersionLeftIsTightenedAndKept) {
  QB_SKIP_WITHOUT_ACCESS_LISTS();
  QTemporaryDir root;
  const QString folder = root.filePath(QStringLiteral("local-business"));
  ASSERT_TRUE(QDir().mkdir(folder));
  // Opening the folder to others, and the file to group and others, gives the two calls something
  // to tighten; the file's bytes must come through unchanged.
  ASSERT_TRUE(QFile::setPermissions(folder, kFolderMode | QFile::ReadOther | QFile::ExeOther));
  const QString file = folder + QStringLiteral("/business.sqlite");
  {
    QFile existing(file);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("records");
  }
  ASSERT_TRUE(QFile::setPermissions(file, kFileMode | QFile::ReadOther | QFile::ReadGroup));

  ASSERT_TRUE(makePrivateDirectory(folder));
  ASSERT_TRUE(ensurePrivateFile(file));
  EXPECT_TRUE(ownerOnly(folder, true));
  EXPECT_TRUE(ownerOnly(file, false));
  QFile kept(file);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "records");
}

TEST(PrivateFiles, AFolderThatCannotBeMadeIsReported) {
  QTemporaryDir root;
  const QString blocker = root.filePath(QStringLiteral("file"));
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // A regular file standing where a parent folder should be makes creation fail, reported as
  // false.
  EXPECT_FALSE(makePrivateDirectory(blocker + QStringLiteral("/inside")));
}

}  // namespace
}  // namespace qb
