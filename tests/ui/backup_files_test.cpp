#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QTemporaryDir>

#include "api/errors.h"
#include "support/await.h"
#include "ui/backup/backup_files.h"

namespace qb {
namespace {

QString refusalOf(const QString& path) {
  try {
    test::await(readBackupFile(path));
  } catch (const ApiException& error) {
    return error.message();
  }
  return QStringLiteral("<read>");
}

// A device or a named pipe chosen by mistake would be read for ever: both are refused
// before a byte is read.
TEST(BackupFileRead, OnlyRegularFilesAreRead) {
  const QString notRegular =
      QStringLiteral("Could not read the backup file: This is not a regular file.");
  EXPECT_EQ(refusalOf(QStringLiteral("/dev/zero")), notRegular);

  QTemporaryDir dir;
  const QString pipe = dir.filePath(QStringLiteral("backup.qbak"));
  ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
  EXPECT_EQ(refusalOf(pipe), notRegular);
  EXPECT_EQ(refusalOf(dir.path()), notRegular);
}

}  // namespace
}  // namespace qb
