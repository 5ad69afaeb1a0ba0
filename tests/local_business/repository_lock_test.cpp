// The single-window lock when its lock file is gone, and writes by a program that ignores
// every lock.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <QFile>
#include <QProcess>

#include "api/errors.h"
#include "local_business/repository.h"
#include "platform/data_directories.h"
#include "stored_text.h"
#include "support/await.h"
#include "support/temp_app_data.h"

namespace qb::test {
namespace {

QString databasePath() { return localBusinessDirectory() + QStringLiteral("/business.sqlite"); }

template <typename Start>
QString stateErrorOf(Start start) {
  try {
    start();
  } catch (const StateError& error) {
    return error.message();
  } catch (const std::exception& error) {
    return QStringLiteral("<other failure> ") + QString::fromUtf8(error.what());
  }
  return QStringLiteral("<no failure>");
}

std::string storedBusiness() {
  SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT data FROM business WHERE id = 1").getString();
}

class RepositoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repository = await(SqliteBusinessRepository::open());
    await(repository->create(Json{{"counter", 0}}));
  }
  void TearDown() override {
    if (repository) await(repository->close());
  }

  TempAppData appData;
  std::unique_ptr<SqliteBusinessRepository> repository;
};

TEST_F(RepositoryLockTest, ADeletedLockFileStillKeepsASecondWindowOut) {
  ASSERT_TRUE(QFile::remove(localBusinessDirectory() + QStringLiteral("/business.lock")));

  // In this process and in another one.
  EXPECT_EQ(stateErrorOf([] { await(SqliteBusinessRepository::open()); }),
            SqliteBusinessRepository::lockedMessage());
  QProcess probe;
  probe.start(QStringLiteral(QB_REPOSITORY_OPEN_PROBE), {});
  ASSERT_TRUE(probe.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
            QStringLiteral("Bad state: ") + SqliteBusinessRepository::lockedMessage());

  // The first window keeps working, and after it closes the business opens again.
  await(repository->transaction([](Json& doc) { doc["counter"] = 1; }));
  await(repository->close());
  repository = await(SqliteBusinessRepository::open());
  EXPECT_EQ((*await(repository->read()))["counter"], 1);
}

TEST_F(RepositoryLockTest, AForeignWriteIsRefusedInsteadOfOverwritten) {
  await(repository->transaction([](Json& doc) { doc["counter"] = 1; }));
  {
    // A program that ignores the locks writes the file behind this window's back.
    SQLite::Database other(databasePath().toStdString(), SQLite::OPEN_READWRITE);
    other.exec(R"(UPDATE business SET data = '{"counter":42}' WHERE id = 1)");
  }

  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(stateErrorOf(
                  [&] { await(repository->transaction([](Json& doc) { doc["counter"] = 2; })); }),
              SqliteBusinessRepository::changedOutsideMessage());
  }
  EXPECT_EQ(stateErrorOf([&] {
              await(repository->create(Json{{"counter", 3}}));
            }),
            SqliteBusinessRepository::changedOutsideMessage());
  EXPECT_EQ(withoutPadding(storedBusiness()), R"({"counter":42})");

  // Reopened, the business holds the other program's write and takes changes again.
  await(repository->close());
  repository = await(SqliteBusinessRepository::open());
  await(repository->transaction([](Json& doc) { doc["counter"] = doc["counter"].get<int>() + 1; }));
  EXPECT_EQ(withoutPadding(storedBusiness()), R"({"counter":43})");
}

}  // namespace
}  // namespace qb::test
