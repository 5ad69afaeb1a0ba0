/*
 * Exercises the SQLite-backed LocalDocuments store. Opening creates the cache file with a WAL
 * journal, user_version 1 and a key/value documents table. read, write and remove round-trip JSON
 * objects by key. The store refuses values that are not objects, any use after close, a file of a
 * newer schema, and, on non-Windows systems, a link or pipe in place of the file. Helpers open a
 * second connection to the same file, so tests can inspect or plant rows without going through the
 * store. The fixture gives each test its own temporary app data folder and a freshly opened store.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <QDir>
#include <QFile>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "api/errors.h"
#include "offline/local_database_native.h"
#include "support/await.h"
#include "support/temp_app_data.h"
#include "test_helpers.h"

namespace qb {
namespace {

using test::await;
using test::failureOf;

// The rows of the documents table as a second connection sees them.
std::vector<std::pair<std::string, std::string>> storedRows() {
  // Opened read-only, so inspecting the file cannot change what the store under test sees.
  SQLite::Database db(offlineCachePath().toStdString(), SQLite::OPEN_READONLY);
  SQLite::Statement query(db, "SELECT key, value FROM documents ORDER BY key");
  std::vector<std::pair<std::string, std::string>> rows;
  while (query.executeStep()) {
    rows.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
  }
  return rows;
}

// Writes text straight into the table, past the store's own check that values are objects, so a
// test can plant a damaged row.
void storeRawValue(const std::string& key, const std::string& text) {
  SQLite::Database db(offlineCachePath().toStdString(), SQLite::OPEN_READWRITE);
  // INSERT OR REPLACE keeps a single row per key.
  SQLite::Statement insert(db, "INSERT OR REPLACE INTO documents (key, value) VALUES (?, ?)");
  insert.bind(1, key);
  insert.bind(2, text);
  insert.exec();
}

class LocalDocumentsTest : public ::testing::Test {
 protected:
  // await blocks until the asynchronous open finishes, so every test starts with an open store.
  void SetUp() override { documents = await(openLocalDatabase()); }

  // Declared before documents, so the temporary folder is destroyed only after the store.
  test::TempAppData appData;
  std::unique_ptr<LocalDocuments> documents;
};

TEST_F(LocalDocumentsTest, OpeningCreatesTheFolderTheFileAndItsSchema) {
  // The cache file lies inside the temporary app data folder, under a fixed relative path.
  EXPECT_EQ(offlineCachePath(), appData.path() + "/Corvalent/Quillbase/quillbase_offline_v1.db");
  ASSERT_TRUE(QFile::exists(offlineCachePath()));
  SQLite::Database db(offlineCachePath().toStdString(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 1);
  EXPECT_EQ(db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'documents'").getString(),
            "CREATE TABLE documents (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
}

TEST_F(LocalDocumentsTest, WriteReadReplaceAndRemove) {
  // Reading or removing a key that was never written is not an error: read gives nullopt and
  // remove does nothing.
  EXPECT_EQ(await(documents->read("never written")), std::nullopt);
  EXPECT_NO_THROW(await(documents->remove("never written")));

  // Key order survives the round trip, and a real stays a real.
  const Json first = Json::parse(R"({"z": 1, "a": {"y": [1, 2.0]}, "m": "GH₵"})");
  await(documents->write("draft:k", first));
  // Comparing the dumps checks that key order and the real 2.0 survive storage.
  EXPECT_EQ(await(documents->read("draft:k"))->dump(), first.dump());

  const Json second = Json{{"b", true}};
  await(documents->write("draft:k", second));
  // Writing the same key again replaces the row: exactly one row remains, and it holds the compact
  // dump text.
  EXPECT_EQ(storedRows(),
            (std::vector<std::pair<std::string, std::string>>{{"draft:k", second.dump()}}));
  EXPECT_EQ(await(documents->read("draft:k")), second);

  await(documents->write("other", Json::object()));
  await(documents->remove("draft:k"));
  EXPECT_EQ(await(documents->read("draft:k")), std::nullopt);
  EXPECT_EQ(await(documents->read("other")), Json::object());
}

TEST_F(LocalDocumentsTest, ReopeningAnExistingFileKeepsItsDocuments) {
  await(documents->write("snapshot:k", Json{{"total", 3}}));
  // close is awaited before reopening, so the new connection sees the committed row.
  await(documents->close());
  documents = await(openLocalDatabase());
  EXPECT_EQ(await(documents->read("snapshot:k")), (Json{{"total", 3}}));
  SQLite::Database db(offlineCachePath().toStdString(), SQLite::OPEN_READONLY);
  // Reopening an existing file leaves its schema version at 1.
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 1);
}

TEST_F(LocalDocumentsTest, AStoredValueThatIsNotAnObjectFailsTheRead) {
  // An array, a string, a number and truncated JSON all fail with the same StateError.
  for (const std::string text : {"[1, 2]", "\"text\"", "12", "{\"cut\": "}) {
    SCOPED_TRACE(text);
    storeRawValue("snapshot:k", text);
    EXPECT_EQ(failureOf<StateError>([&] { await(documents->read("snapshot:k")); }),
              "The offline workspace cache is damaged: a stored document is not a JSON object.");
  }
}

TEST_F(LocalDocumentsTest, OnlyObjectsCanBeWritten) {
  EXPECT_EQ(failureOf<StateError>([&] { await(documents->write("k", Json::array({1}))); }),
            "Only JSON objects can be kept in the offline workspace cache.");
  // The refused write leaves nothing behind under its key.
  EXPECT_EQ(await(documents->read("k")), std::nullopt);
}

TEST_F(LocalDocumentsTest, AClosedStoreRefusesEveryOperation) {
  await(documents->close());
  // Closing a second time is accepted without error.
  EXPECT_NO_THROW(await(documents->close()));
  const QString closed = "The offline workspace cache is closed.";
  EXPECT_EQ(failureOf<StateError>([&] { await(documents->read("k")); }), closed);
  EXPECT_EQ(failureOf<StateError>([&] { await(documents->write("k", Json::object())); }), closed);
  EXPECT_EQ(failureOf<StateError>([&] { await(documents->remove("k")); }), closed);
}

TEST(SqliteDocumentsOpenTest, SqliteFailuresReachTheCallerUnchanged) {
  test::TempAppData appData;
  const QString path = appData.path() + "/not_a_database.db";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 4096 bytes of 'x' carry no SQLite header, so opening must fail.
  file.write(QByteArray(4096, 'x'));
  file.close();
  try {
    await(openSqliteDocuments(path));
    ADD_FAILURE() << "opened a file that is not a database";
  } catch (const SQLite::Exception& error) {
    // The failure reaches the caller as a SQLite::Exception with SQLite's own code, not wrapped in
    // a StateError.
    EXPECT_EQ(error.getErrorCode(), SQLITE_NOTADB);
  }
}

TEST(SqliteDocumentsOpenTest, AFileOfANewerSchemaIsRefused) {
  test::TempAppData appData;
  const QString path = appData.path() + "/newer.db";
  {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // user_version 2 is above the 1 that the store writes, so opening is refused with a
    // StateError.
    db.exec("PRAGMA user_version=2");
  }
  EXPECT_EQ(failureOf<StateError>([&] { await(openSqliteDocuments(path)); }),
            "The offline workspace cache was saved by a newer version of Quillbase. Update "
            "Quillbase to open it.");
}

#ifndef _WIN32
// A link or a pipe in place of the cache is refused at once, never followed or waited on.
TEST(SqliteDocumentsOpenTest, ALinkOrPipeInPlaceOfTheCacheIsRefused) {
  test::TempAppData appData;
  const QString elsewhere = appData.path() + "/elsewhere.db";
  {
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("kept");
  }
  const QString linked = appData.path() + "/linked.db";
  const QString pipe = appData.path() + "/pipe.db";
  ASSERT_TRUE(QFile::link(elsewhere, linked));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  for (const QString& path : {linked, pipe}) {
    EXPECT_EQ(failureOf<StateError>([&] { await(openSqliteDocuments(path)); }),
              "The offline workspace cache is a link or not a regular file, so Quillbase did not "
              "open it.")
        << path.toStdString();
  }
  QFile target(elsewhere);
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  // The link's target still holds its bytes, so opening the link neither followed it nor wrote
  // through it.
  EXPECT_EQ(target.readAll(), "kept");
}
#endif

}  // namespace
}  // namespace qb
