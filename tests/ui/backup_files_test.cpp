#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>

#include "api/errors.h"
#include "local_business/business_backup.h"
#include "ui/backup/backup_files.h"

namespace qb {
namespace {

QString refusalOf(const QString& path) {
  try {
    readBackupFileNow(path);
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

// Read in slices, whole, and not at all once cancelled.
TEST(BackupFileRead, ReadsTheWholeFileUnlessCancelled) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("backup.qbak"));
  QByteArray content(3 * 1024 * 1024 + 17, 'b');
  content[0] = 'a';
  content[content.size() - 1] = 'z';
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
  file.close();

  std::atomic<bool> cancelled{false};
  EXPECT_EQ(readBackupFileNow(path, &cancelled), content);
  cancelled = true;
  EXPECT_THROW(readBackupFileNow(path, &cancelled), BackupCancelled);
}

}  // namespace
}  // namespace qb
