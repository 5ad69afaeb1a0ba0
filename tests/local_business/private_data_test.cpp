// The business file, its journal and its lock are readable by their owner only.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "local_business/repository.h"
#include "platform/data_directories.h"
#include "support/await.h"
#include "support/temp_app_data.h"

namespace qb {
namespace {

using test::await;

TEST(PrivateBusinessData, TheBusinessFolderAndItsFilesAreOwnerOnly) {
  test::TempAppData appData;
  auto repository = await(SqliteBusinessRepository::open());
  await(repository->create(Json{{"counter", 0}}));
  await(repository->transaction([](Json& document) { document["counter"] = 1; }));

  const QDir folder(localBusinessDirectory());
  EXPECT_EQ(QFile::permissions(folder.path()), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadUser |
                                                   QFile::WriteUser | QFile::ExeUser);
  const QStringList files = folder.entryList(QDir::Files);
  for (const char* name : {"business.sqlite", "business.sqlite-wal", "business.lock"}) {
    EXPECT_TRUE(files.contains(QString::fromLatin1(name))) << name;
  }
  for (const QString& name : files) {
    EXPECT_EQ(QFile::permissions(folder.filePath(name)),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
        << name.toStdString();
  }
  await(repository->close());
}

}  // namespace
}  // namespace qb
