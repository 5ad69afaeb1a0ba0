/*
 * Exercises the SQLite-backed business repository inside a temporary app-data directory. Each
 * fixture test opens a repository on a settable clock and drives it through create, read, view,
 * transaction, recovery and close calls. It then inspects the file through a second, read-only
 * connection. fileState reads the business row and the per-day recovery rows, so a test can
 * compare the file before and after a call and prove that nothing was written. The cases pin down
 * the single-opener lock within and across processes, the snapshot taken before the first change
 * of each UTC day, the thirty-day retention, serialised transactions, rollback after a throwing
 * action, and the refusal of damaged, deeply nested, linked or piped files.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <QDir>
#include <QProcess>
#include <QTimeZone>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "api/errors.h"
#include "local_business/repository.h"
#include "platform/data_directories.h"
#include "stored_text.h"
#include "support/await.h"
#include "support/temp_app_data.h"

namespace qb {
namespace {

using test::await;
using test::withoutPadding;

// Tests open this path directly to inspect what the repository wrote or to damage it while the
// repository is closed.
QString databasePath() { return localBusinessDirectory() + "/business.sqlite"; }

// What a second connection sees in the file: the business row and the snapshots.
struct FileState {
  // Stored text of the row with id 1, left empty when no such row exists.
  std::string business;
  // Day and stored text of each recovery row, ordered by day so that two equal files give equal
  // lists.
  std::vector<std::pair<std::string, std::string>> recovery;
  // Member-wise equality lets a test assert that a call left both the row text and the snapshot
  // list exactly as they were.
  bool operator==(const FileState&) const = default;
};

// A separate read-only connection sees only what the repository has committed to the file, never
// its in-memory document.
FileState fileState() {
  SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READONLY);
  FileState state;
  SQLite::Statement business(db, "SELECT data FROM business WHERE id = 1");
  // A missing business row leaves business empty, which is how tests recognise that nothing was
  // created.
  if (business.executeStep()) state.business = business.getColumn(0).getString();
  SQLite::Statement recovery(db, "SELECT day, data FROM recovery ORDER BY day");
  while (recovery.executeStep()) {
    state.recovery.emplace_back(recovery.getColumn(0).getString(),
                                recovery.getColumn(1).getString());
  }
  return state;
}

// Returns the message of an Error thrown by the action; other exception types pass through and
// fail the test, and a normal return yields a marker text that matches none of the expected
// messages.
template <typename Error>
QString failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.message();
  }
  return QStringLiteral("<no failure>");
}

class RepositoryTest : public ::testing::Test {
 protected:
  // Each fixture test starts with this repository open on the shared clock; the lock it holds is
  // why further opens in these tests are refused.
  void SetUp() override { repository = await(SqliteBusinessRepository::open(clock)); }

  // Minimal document whose counter starts at 0; the transaction tests increment it and compare the
  // stored text.
  void createBusiness() {
    await(repository->create(Json{{"business", {{"id", "b1"}}}, {"counter", 0}}));
  }

  // Noon UTC keeps the whole day inside the same UTC date, whatever the snapshot tests do with it.
  void setDay(int year, int month, int day) {
    clock->set(QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC));
  }

  // Constructed before SetUp opens the repository and destroyed after the repository member, since
  // members are destroyed in reverse order of declaration.
  test::TempAppData appData;
  // Starts at 10:00 UTC on 2024-03-01, the day the first snapshot expectations use; tests move it
  // with set.
  std::shared_ptr<TestClock> clock =
      std::make_shared<TestClock>(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  // Tests reset or replace this to close the file, edit it through another connection and open it
  // again.
  std::unique_ptr<SqliteBusinessRepository> repository;
};

TEST_F(RepositoryTest, OpeningCreatesTheFilesTablesAndSettings) {
  // Opening alone must leave a lock file beside the database, even before any business exists.
  EXPECT_TRUE(QFile::exists(localBusinessDirectory() + "/business.lock"));
  SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READONLY);
  // The journal mode and schema version are read through an independent connection, so they must
  // be stored in the file itself.
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 1);
  EXPECT_TRUE(db.tableExists("business"));
  EXPECT_TRUE(db.tableExists("recovery"));
}

TEST_F(RepositoryTest, SecondOpenIsRefusedWhileTheFirstKeepsWorking) {
  // A second open in the same process must fail with a state error while the fixture's repository
  // is still open.
  const QString message = failureOf<StateError>([] { await(SqliteBusinessRepository::open()); });
  EXPECT_EQ(message,
            "This local business is already open in another Quillbase window. Close that "
            "window first.");

  // The refused open must not disturb the first repository, which still creates, changes and reads
  // its document.
  createBusiness();
  await(repository->transaction([](Json& doc) { doc["counter"] = 1; }));
  EXPECT_EQ((*await(repository->read()))["counter"], 1);
}

TEST_F(RepositoryTest, SecondProcessIsRefusedUntilTheFirstCloses) {
  // Runs the probe program as a child process and returns its trimmed standard output, which is
  // either the caught error text or the word opened.
  auto probe = [] {
    QProcess process;
    process.start(QStringLiteral(QB_REPOSITORY_OPEN_PROBE), {});
    // A probe that has not finished within 30 seconds fails this expectation.
    EXPECT_TRUE(process.waitForFinished(30000));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  };
  EXPECT_EQ(probe(),
            "Bad state: This local business is already open in another Quillbase window. "
            "Close that window first.");

  // Once close has released the lock, the same probe must be able to open the file.
  await(repository->close());
  EXPECT_EQ(probe(), "opened");
}

TEST_F(RepositoryTest, WithoutABusinessReadGivesNothingAndTransactionsAreRefused) {
  // Before create, read gives an empty optional and hasBusiness gives false.
  EXPECT_FALSE(await(repository->read()).has_value());
  EXPECT_FALSE(await(repository->hasBusiness()));
  EXPECT_EQ(failureOf<StateError>(
                [&] { await(repository->transaction([](Json& doc) { doc["x"] = 1; })); }),
            "Create a business first.");
  // The refused transaction writes nothing: no business row and no snapshots.
  EXPECT_EQ(fileState(), FileState{});
}

TEST_F(RepositoryTest, CreateStoresTheDocumentOnceWithoutASnapshot) {
  createBusiness();
  EXPECT_TRUE(await(repository->hasBusiness()));
  // withoutPadding strips the white space between tokens, so the check holds however the stored
  // text is spaced.
  EXPECT_EQ(withoutPadding(fileState().business), R"({"business":{"id":"b1"},"counter":0})");
  // Create takes no recovery snapshot.
  EXPECT_TRUE(fileState().recovery.empty());

  // A second create is refused, and the first document stays as it was stored.
  EXPECT_EQ(failureOf<StateError>([&] { await(repository->create(Json::object())); }),
            "A local business already exists. Sign in or restore its backup.");
  EXPECT_EQ(withoutPadding(fileState().business), R"({"business":{"id":"b1"},"counter":0})");
}

TEST_F(RepositoryTest, ReadHandsOutACopy) {
  createBusiness();
  Json copy = *await(repository->read());
  // Changing the returned copy must not reach the repository's document, so the next read still
  // gives counter 0.
  copy["counter"] = 99;
  EXPECT_EQ((*await(repository->read()))["counter"], 0);
}

TEST_F(RepositoryTest, ReadOnlyWorkWritesNothing) {
  createBusiness();
  const FileState before = fileState();
  SQLite::Database watcher(databasePath().toStdString(), SQLite::OPEN_READONLY);
  // data_version on this connection changes when another connection commits to the file; an
  // unchanged value shows that the repository committed nothing, not even an identical row.
  const int versionBefore = watcher.execAndGet("PRAGMA data_version").getInt();

  // view hands the action the document and returns whatever the action returns.
  const int counter =
      await(repository->view([](const Json& doc) { return doc["counter"].get<int>(); }));
  // An action that may change but leaves the document as it was is also no write.
  await(repository->transaction([](Json& doc) {
    doc["counter"] = 5;
    doc["counter"] = 0;
  }));

  EXPECT_EQ(counter, 0);
  EXPECT_EQ(fileState(), before);
  EXPECT_EQ(watcher.execAndGet("PRAGMA data_version").getInt(), versionBefore);
}

TEST_F(RepositoryTest, FirstChangeOfADayKeepsTheDocumentFromBeforeIt) {
  createBusiness();
  // The text stored by create is what the day's snapshot must hold.
  const std::string original = fileState().business;
  // Two changes on the same day leave a single snapshot, taken before the first of them.
  await(repository->transaction([](Json& doc) { doc["counter"] = 1; }));
  await(repository->transaction([](Json& doc) { doc["counter"] = 2; }));

  const FileState state = fileState();
  EXPECT_EQ(withoutPadding(state.business), R"({"business":{"id":"b1"},"counter":2})");
  ASSERT_EQ(state.recovery.size(), 1u);
  // The snapshot is keyed by the clock's UTC date, 2024-03-01 from the fixture clock.
  EXPECT_EQ(state.recovery[0].first, "2024-03-01");
  EXPECT_EQ(state.recovery[0].second, withoutPadding(original));

  // On the next day, the first change snapshots the document as the previous day left it, with
  // counter 2.
  setDay(2024, 3, 2);
  await(repository->transaction([](Json& doc) { doc["counter"] = 3; }));
  // recoveries lists the days newest first, each as an object holding only its day.
  const QList<Json> days = await(repository->recoveries());
  ASSERT_EQ(days.size(), 2);
  EXPECT_EQ(days[0], (Json{{"day", "2024-03-02"}}));
  EXPECT_EQ(days[1], (Json{{"day", "2024-03-01"}}));
  // Each day's recovery is the document from before that day's first change: counter 2 left by
  // 2024-03-01, and counter 0 from create.
  EXPECT_EQ(await(repository->recovery("2024-03-02"))["counter"], 2);
  EXPECT_EQ(await(repository->recovery("2024-03-01"))["counter"], 0);
}

TEST_F(RepositoryTest, SnapshotDayIsTheUtcDate) {
  createBusiness();
  // 23:30 at UTC-2 is already the next day in UTC.
  clock->set(QDateTime(QDate(2024, 3, 1), QTime(23, 30), QTimeZone(-7200)));
  await(repository->transaction([](Json& doc) { doc["counter"] = 1; }));
  // Worked example: 23:30 plus two hours is 01:30 on 2024-03-02 UTC, the day the snapshot is
  // stored under.
  EXPECT_EQ(fileState().recovery.at(0).first, "2024-03-02");
}

TEST_F(RepositoryTest, KeepsTheThirtyMostRecentSnapshotDays) {
  createBusiness();
  // 31 days with changes, with idle gaps of a week between some of them.
  QDate day(2024, 1, 1);
  // Each pass moves to a new day and sets counter to i, so every pass is the first change of its
  // day and stores the previous counter as that day's snapshot.
  for (int i = 1; i <= 31; ++i) {
    clock->set(QDateTime(day, QTime(9, 0), Qt::UTC));
    await(repository->transaction([i](Json& doc) { doc["counter"] = i; }));
    // After passes 5, 10, 15, 20, 25 and 30 the day jumps a week, so the 31 snapshot days are not
    // consecutive and retention has to count snapshot days rather than calendar days.
    day = day.addDays(i % 5 == 0 ? 7 : 1);
  }
  const QList<Json> days = await(repository->recoveries());
  ASSERT_EQ(days.size(), 30);
  // Pass 2 ran on 2024-01-02, and its snapshot holds counter 1, the value pass 1 set.
  EXPECT_EQ(days.back(), (Json{{"day", "2024-01-02"}}));  // the first day was dropped
  EXPECT_EQ(await(repository->recovery(QString::fromStdString(days.back()["day"])))["counter"], 1);
}

TEST_F(RepositoryTest, FailingActionLeavesFileAndDocumentAsTheyWere) {
  createBusiness();
  // A committed change comes first, so the state captured before the failure includes both a
  // business row and a snapshot.
  await(repository->transaction([](Json& doc) { doc["counter"] = 1; }));
  const FileState before = fileState();

  // An action that changes the document and then throws must have its own exception passed out,
  // with its message unchanged.
  EXPECT_EQ(failureOf<ApiException>([&] {
              await(repository->transaction([](Json& doc) {
                doc["counter"] = 7;
                doc["junk"] = Json::array({1, 2});
                throw ApiException("Not enough stock.", 409);
              }));
            }),
            "Not enough stock.");

  // Neither the file nor the in-memory document keeps the abandoned counter 7 or the junk member.
  EXPECT_EQ(fileState(), before);
  EXPECT_EQ(*await(repository->read()), (Json{{"business", {{"id", "b1"}}}, {"counter", 1}}));
  // The next transaction works on the committed document, not the abandoned one.
  await(repository->transaction([](Json& doc) { doc["counter"] = doc["counter"].get<int>() + 1; }));
  // Counter 2 shows that the increment started from the committed 1, not from the abandoned 7.
  EXPECT_EQ(withoutPadding(fileState().business), R"({"business":{"id":"b1"},"counter":2})");
}

TEST_F(RepositoryTest, TransactionsStartedTogetherRunOneAfterTheOther) {
  createBusiness();
  // Returns the counter it saw, so each result reveals which state its transaction ran on.
  auto increment = [](Json& doc) {
    const int seen = doc["counter"].get<int>();
    doc["counter"] = seen + 1;
    return seen;
  };
  // All three are started before any is awaited; results 0, 1 and 2 require them to run in start
  // order, each on the previous one's committed document.
  auto first = repository->transaction(increment);
  auto second = repository->transaction(increment);
  auto third = repository->transaction(increment);
  EXPECT_EQ(await(std::move(first)), 0);
  EXPECT_EQ(await(std::move(second)), 1);
  EXPECT_EQ(await(std::move(third)), 2);
  EXPECT_EQ(withoutPadding(fileState().business), R"({"business":{"id":"b1"},"counter":3})");
}

TEST_F(RepositoryTest, CloseTwiceClosesOnceAndReleasesTheLock) {
  // Both closes are requested before either completes, and awaiting both must succeed.
  auto first = repository->close();
  auto second = repository->close();
  await(std::move(first));
  await(std::move(second));
  // A closed repository refuses reads with a state error.
  EXPECT_THROW(await(repository->read()), StateError);
  // Reopening in the same process succeeds, so the lock was released; the fresh repository finds
  // no business because none was created.
  auto reopened = await(SqliteBusinessRepository::open(clock));
  EXPECT_FALSE(await(reopened->read()).has_value());
}

TEST(RepositoryDamagedFile, InvalidJsonFailsClearlyAndWritesNothing) {
  // Uses its own app data because the repository has to be gone before the file is damaged.
  test::TempAppData appData;
  {
    // Leaving this block destroys the repository, and the later open succeeding shows that its
    // lock is gone by then.
    auto repository = await(SqliteBusinessRepository::open());
    await(repository->create(Json{{"counter", 0}}));
  }
  {
    SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READWRITE);
    // Replaces the stored text with text that is not valid JSON.
    db.exec("UPDATE business SET data = '{\"counter\": 0, truncated' WHERE id = 1");
  }
  const FileState before = fileState();

  // Opening still succeeds; the damage is reported only when the document is needed.
  auto repository = await(SqliteBusinessRepository::open());
  const QString expected =
      "The local business file is damaged: its data is not valid JSON. No records were changed.";
  EXPECT_EQ(failureOf<StateError>([&] { await(repository->read()); }), expected);
  // The transaction fails with the same message as read, and the file check below shows that it
  // did not even take a snapshot.
  EXPECT_EQ(failureOf<StateError>(
                [&] { await(repository->transaction([](Json& doc) { doc["counter"] = 1; })); }),
            expected);
  EXPECT_EQ(fileState(), before);
}

// A file nested past what the readers take (a few hundred kilobytes of brackets) names its
// business and then refuses to load, instead of overflowing the stack while decoding it.
TEST_F(RepositoryTest, ADeeplyNestedFileRefusesToLoad) {
  createBusiness();
  // Closing and dropping the repository frees the file so another connection can rewrite the row.
  await(repository->close());
  repository.reset();
  // 100000 opening brackets, each one level deeper, then as many closing ones: 200000 bracket
  // characters in all.
  const int depth = 100000;
  const std::string stored =
      R"({"name":"Deep","sales":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  {
    SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READWRITE);
    // The text is bound as a parameter instead of being spliced into the SQL.
    SQLite::Statement update(db, "UPDATE business SET data = ? WHERE id = 1");
    update.bind(1, stored);
    update.exec();
  }
  repository = await(SqliteBusinessRepository::open(clock));
  // The name precedes the deep list in the text and is still returned.
  EXPECT_EQ(await(repository->businessName()), std::optional<std::string>("Deep"));
  // Loading must report the same damage message as invalid JSON does, rather than failing some
  // other way.
  EXPECT_EQ(failureOf<StateError>([&] { await(repository->load()); }),
            "The local business file is damaged: its data is not valid JSON. No records were "
            "changed.");
}

#ifndef _WIN32
// A link or a pipe in place of the business file or its lock is refused as soon as the
// business opens: never followed (the linked file stays as it was), never waited on.
TEST(RepositoryUnsafeFile, LinksAndPipesInPlaceOfTheFilesAreRefused) {
  // Four cases: the database file and the lock file, each replaced once by a symbolic link and
  // once by a named pipe.
  const struct {
    const char* name;
    bool pipe;
  } cases[] = {{"business.sqlite", false},
               {"business.sqlite", true},
               {"business.lock", false},
               {"business.lock", true}};
  for (const auto& c : cases) {
    // Each case gets its own TempAppData, created and destroyed within one loop pass.
    test::TempAppData appData;
    ASSERT_TRUE(QDir().mkpath(localBusinessDirectory()));
    const QString path = localBusinessDirectory() + "/" + c.name;
    // A file just outside the business directory, which a followed link would reach.
    const QString elsewhere = QDir(localBusinessDirectory()).filePath("../elsewhere");
    {
      QFile target(elsewhere);
      ASSERT_TRUE(target.open(QIODevice::WriteOnly));
      // The content is read back after the open to show that the linked file was left untouched.
      target.write("kept");
    }
    if (c.pipe) {
      // Mode 0600 gives the pipe owner-only read and write permissions.
      ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
      // Makes path a symbolic link that points at elsewhere.
      ASSERT_TRUE(QFile::link(elsewhere, path));
    }
    // The open must fail with the repository's own unsafe-file message; the streamed name and kind
    // label any failing case.
    EXPECT_EQ(failureOf<StateError>([&] { await(SqliteBusinessRepository::open()); }),
              SqliteBusinessRepository::unsafeFileMessage())
        << c.name << (c.pipe ? " as a pipe" : " as a link");
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), "kept");
  }
}
#endif

// The sign-in form's name: read from the start of the stored text when it is there, else
// from the whole document; either way the name a full read gives.
TEST_F(RepositoryTest, BusinessNameMatchesTheDocumentWhereverItIsStored) {
  // With no business yet, businessName gives an empty optional.
  EXPECT_EQ(await(repository->businessName()), std::nullopt);
  std::string longList;
  // 20000 objects of 20 characters each, about 400000 characters, so a name placed after them lies
  // far from the start of the text.
  for (int i = 0; i < 20000; ++i) longList += R"({"id":1,"note":"x"},)";
  longList += "{}";
  struct Case {
    const char* label;
    std::string stored;
    std::string name;
  };
  // Comparing an optional with a value fails when the optional is empty, so in the last two cases
  // businessName must return an engaged empty text; the absent case also shows that a nested owner
  // name is not taken.
  const std::vector<Case> cases = {
      {"first", R"({"schema":1,"name":"Corner Hardware","sales":[]})", "Corner Hardware"},
      {"after a list longer than the start read",
       R"({"sales":[)" + longList + R"(],"name":"Late"})", "Late"},
      {"escaped", R"({"name":"Ama \"GH\u20b5\" Stores"})", "Ama \"GH\u20b5\" Stores"},
      {"not text", R"({"name":{"first":"x"},"other":"y"})", ""},
      {"absent", R"({"owner":{"name":"Ama"}})", ""},
  };
  // Creates the row once so that each case can overwrite it.
  await(repository->create(Json::object()));
  for (const Case& c : cases) {
    // Each case closes and reopens, so the new repository starts from the stored text alone.
    await(repository->close());
    repository.reset();
    {
      SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READWRITE);
      SQLite::Statement update(db, "UPDATE business SET data = ? WHERE id = 1");
      update.bind(1, c.stored);
      update.exec();
    }
    repository = await(SqliteBusinessRepository::open(clock));
    EXPECT_EQ(await(repository->businessName()), c.name) << c.label;
    // value returns null for an absent name, and the next line compares any non-text name as
    // empty.
    const Json stored = await(repository->read())->value("name", Json());
    EXPECT_EQ(stored.is_string() ? stored.get<std::string>() : "", c.name) << c.label;
    EXPECT_TRUE(await(repository->hasBusiness())) << c.label;
    // Once decoded, the name comes from the document.
    EXPECT_EQ(await(repository->businessName()), c.name) << c.label;
  }
}

// A file damaged past the name still names its business; decoding it fails clearly.
TEST_F(RepositoryTest, ADamagedFileGivesItsNameAndThenRefusesToLoad) {
  createBusiness();
  await(repository->close());
  repository.reset();
  {
    SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READWRITE);
    // Cuts the text off inside the sales list, after the complete name member.
    db.exec(R"(UPDATE business SET data = '{"name":"Kept","sales":[1,' WHERE id = 1)");
  }
  repository = await(SqliteBusinessRepository::open(clock));
  EXPECT_EQ(await(repository->businessName()), std::optional<std::string>("Kept"));
  // load reports the same damage message that read gives for invalid JSON.
  EXPECT_EQ(failureOf<StateError>([&] { await(repository->load()); }),
            "The local business file is damaged: its data is not valid JSON. No records were "
            "changed.");
}

TEST(Clone, IsADeepCopy) {
  Json original{{"products", Json::array({Json{{"name", "Nails"}}})}};
  Json copy = clone(original);
  // Renaming the copy's first product must leave the original's nested product named Nails, so
  // nested arrays and objects are copied too.
  copy["products"][0]["name"] = "Screws";
  EXPECT_EQ(original["products"][0]["name"], "Nails");
}

}  // namespace
}  // namespace qb
