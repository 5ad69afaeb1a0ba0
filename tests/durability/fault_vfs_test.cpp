// The fault VFS itself: a suite that passes by losing nothing would prove nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <QFile>
#include <set>
#include <string>

#include "support/fault_vfs.h"
#include "support/temp_app_data.h"

namespace qb::test {
namespace {

// FaultVfs::instance() is one object shared by the whole process, so it is reset on both sides of
// each test; that keeps what one test arms or counts out of the next.
class FaultVfsTest : public ::testing::Test {
 protected:
  void SetUp() override { vfs.reset(); }
  void TearDown() override { vfs.reset(); }

  // A file opened through the fault VFS with SQLite's file interface.
  struct RawFile {
    explicit RawFile(const std::string& path) {
      sqlite3_vfs* v = sqlite3_vfs_find(kFaultVfsName);
      // The VFS decides how large its file object is: szOsFile bytes are reserved in storage, and
      // the sqlite3_file sits at their start for as long as RawFile lives.
      storage.resize(static_cast<std::size_t>(v->szOsFile));
      file = reinterpret_cast<sqlite3_file*>(storage.data());
      int out = 0;
      // Opened as a main database with CREATE, so a missing path is made; out receives the flags
      // the VFS reports and is not checked.
      EXPECT_EQ(v->xOpen(v, path.c_str(), file,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_DB, &out),
                SQLITE_OK);
    }
    // Closes through the method table the VFS installed at open time.
    ~RawFile() { file->pMethods->xClose(file); }
    int write(const std::string& text, sqlite3_int64 offset) {
      return file->pMethods->xWrite(file, text.data(), static_cast<int>(text.size()), offset);
    }
    // In the fault VFS a successful sync is what lets earlier writes survive powerCut, as the
    // first test shows.
    int sync() { return file->pMethods->xSync(file, SQLITE_SYNC_FULL); }
    std::vector<char> storage;
    sqlite3_file* file = nullptr;
  };

  // Reads through Qt, so it sees what the operating system shows now, not what a power cut would
  // leave; a file that will not open compares as "<missing>".
  static std::string contents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
  }

  TempAppData folder;
  // Members are initialised in declaration order, so folder exists before its path is used here.
  QString path = folder.path() + QStringLiteral("/raw.bin");
  FaultVfs& vfs = FaultVfs::instance();
};

TEST_F(FaultVfsTest, APowerCutLosesWritesThatWereNotSynced) {
  RawFile file(path.toStdString());
  ASSERT_EQ(file.write("synced!!", 0), SQLITE_OK);
  ASSERT_EQ(file.sync(), SQLITE_OK);
  // Traced: "synced!!" is synced; "LOST" overwrites bytes 0 to 3, giving "LOSTed!!"; the write at
  // offset 8 then grows the file to 18 bytes.
  ASSERT_EQ(file.write("LOST", 0), SQLITE_OK);
  ASSERT_EQ(file.write("-and-grown", 8), SQLITE_OK);
  // Before the cut the operating system shows every write, as a running PC would.
  EXPECT_EQ(contents(path), "LOSTed!!-and-grown");
  EXPECT_EQ(vfs.pendingWrites(), 2);

  // LoseAll drops both unsynced writes and returns how many it dropped, so the file goes back to
  // the synced 8 bytes.
  EXPECT_EQ(vfs.powerCut(PowerCut::LoseAll, 1), 2);
  EXPECT_EQ(contents(path), "synced!!");
}

TEST_F(FaultVfsTest, APrefixKeptOrTornIsAlwaysAnEarlierStateOfTheWrites) {
  // Every state a cut may leave: the first k writes applied, the k-th possibly only in part.
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    // Odd seeds tear and even seeds keep a prefix, so each mode runs 20 times.
    const PowerCut mode = seed % 2 ? PowerCut::TearLast : PowerCut::KeepPrefix;
    // Starts each seed from no file, so nothing from the previous iteration can pass as an allowed
    // state.
    QFile::remove(path);
    {
      RawFile file(path.toStdString());
      ASSERT_EQ(file.write(std::string(1024, 'a'), 0), SQLITE_OK);
      ASSERT_EQ(file.sync(), SQLITE_OK);
      ASSERT_EQ(file.write(std::string(1024, 'b'), 0), SQLITE_OK);
      ASSERT_EQ(file.write(std::string(1024, 'c'), 1024), SQLITE_OK);
      // The cut comes while the file is still open, before the RawFile destructor closes it.
      vfs.powerCut(mode, seed);
    }
    const std::string a(1024, 'a'), b(1024, 'b'), c(1024, 'c');
    // Whole-write states: only the synced 'a' page, the first unsynced write applied, or both
    // unsynced writes applied.
    std::set<std::string> allowed = {a, b, b + c};
    if (mode == PowerCut::TearLast) {
      // The torn lengths accepted are 512 bytes and zero: half of the first 'b' write over the
      // synced 'a' data, or the 'c' write cut after 512 bytes.
      allowed.insert(std::string(512, 'b') + std::string(512, 'a'));
      allowed.insert(b + std::string(512, 'c'));
      allowed.insert(b);  // the second write torn to nothing
    }
    EXPECT_TRUE(allowed.count(contents(path))) << "seed " << seed;
  }
}

TEST_F(FaultVfsTest, ACommitWithoutSyncIsLostAndAFullSyncCommitIsKept) {
  const std::string file = (folder.path() + QStringLiteral("/db.sqlite")).toStdString();
  {
    SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // WAL mode is stored in the database file, so the child's connections below use it too.
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("CREATE TABLE t (x TEXT)");
  }
  for (const char* synchronous : {"OFF", "FULL"}) {
    // The power goes in a child process, which dies with its connection open, as a PC would.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      vfs.reset();
      SQLite::Database db(file, SQLite::OPEN_READWRITE, 0, kFaultVfsName);
      // OFF commits without syncing the WAL and FULL syncs it at each commit, so only the FULL row
      // has been synced when LoseAll cuts the power.
      db.exec(std::string("PRAGMA synchronous=") + synchronous);
      db.exec("INSERT INTO t VALUES ('sale')");
      // _exit skips destructors, so the connection is never closed and nothing is checkpointed or
      // flushed after the cut.
      vfs.powerCut(PowerCut::LoseAll, 7);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only a child that ran to _exit(0) counts; a crash or any other exit fails the round here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Opens over the default VFS, which recovers the WAL the child left behind.
    SQLite::Database check(file, SQLite::OPEN_READWRITE);
    EXPECT_EQ(check.execAndGet("PRAGMA integrity_check").getString(), "ok");
    const int rows = check.execAndGet("SELECT count(*) FROM t").getInt();
    // Emptying the table lets the FULL round count only its own row.
    check.exec("DELETE FROM t");
    EXPECT_EQ(rows, std::string(synchronous) == "OFF" ? 0 : 1) << synchronous;
  }
}

TEST_F(FaultVfsTest, TheNthWriteOrSyncFailsWithTheChosenCodeAndChangesNothing) {
  RawFile file(path.toStdString());
  // Traced: "one" is write 1 and succeeds, "two" is write 2 and gets SQLITE_FULL, and "six" is
  // write 3 and lands at offset 3.
  vfs.failWriteAt(2, SQLITE_FULL);
  EXPECT_EQ(file.write("one", 0), SQLITE_OK);
  EXPECT_EQ(file.write("two", 3), SQLITE_FULL);
  EXPECT_EQ(file.write("six", 3), SQLITE_OK);  // not sticky: the disk recovered
  vfs.failSyncAt(1, SQLITE_IOERR_FSYNC, /*sticky=*/true);
  EXPECT_EQ(file.sync(), SQLITE_IOERR_FSYNC);
  EXPECT_EQ(file.sync(), SQLITE_IOERR_FSYNC);
  // The failed write left no bytes, so "six" sits right after "one".
  EXPECT_EQ(contents(path), "onesix");
  // The count includes the failed write, so it is 3 and not 2.
  EXPECT_EQ(vfs.writes(), 3);
}

}  // namespace
}  // namespace qb::test
