// The business file, its journal and its lock are readable by their owner only.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "local_business/repository.h"
#include "platform/data_directories.h"
#include "support/await.h"
#include "support/owner_only.h"
#include "support/temp_app_data.h"

namespace qb {
namespace {

using test::await;

TEST(PrivateBusinessData, TheBusinessFolderAndItsFilesAreOwnerOnly) {
  QB_SKIP_WITHOUT_ACCESS_LISTS();
  test::TempAppData appData;
  auto repository = await(SqliteBusinessRepository::open());
  await(repository->create(Json{{"counter", 0}}));
  // A committed write, so the -wal journal file exists and is checked along with the database and
  // the lock file.
  await(repository->transaction([](Json& document) { document["counter"] = 1; }));

  const QDir folder(localBusinessDirectory());
  EXPECT_TRUE(test::ownerOnly(folder.path(), true));
  const QStringList files = folder.entryList(QDir::Files);
  // Requiring these three names means the owner-only loop below cannot pass on an empty folder.
  for (const char* name : {"business.sqlite", "business.sqlite-wal", "business.lock"}) {
    EXPECT_TRUE(files.contains(QString::fromLatin1(name))) << name;
  }
  // Every file in the folder, not only the three named ones, must be owner-only.
  for (const QString& name : files) {
    EXPECT_TRUE(test::ownerOnly(folder.filePath(name), false)) << name.toStdString();
  }
  await(repository->close());
}

}  // namespace
}  // namespace qb
