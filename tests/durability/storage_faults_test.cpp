// A full disk or an I/O error at every write and sync of a commit and its checkpoint: the
// operation fails with a message a cashier can act on, nothing it started is kept, and the
// next operation works.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <memory>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "api/errors.h"
#include "durability_support.h"
#include "local_business/repository.h"
#include "offline/local_database_native.h"
#include "offline/offline_workspace.h"
#include "platform/clock.h"
#include "platform/data_directories.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "support/fault_vfs.h"
#include "support/temp_app_data.h"

namespace qb::test {
namespace {

using durability::diskFullMessage;
using durability::ioFailureMessage;

struct Fault {
  const char* name;
  bool onSync;
  int code;
  QString message;
};

const Fault kFaults[] = {
    {"full disk at a write", false, SQLITE_FULL, diskFullMessage()},
    {"I/O error at a write", false, SQLITE_IOERR_WRITE, ioFailureMessage()},
    {"I/O error at a sync", true, SQLITE_IOERR_FSYNC, ioFailureMessage()},
};

// The message of the ApiException `task` fails with; "<no failure>" when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  try {
    await(std::move(task));
  } catch (const ApiException& error) {
    EXPECT_EQ(error.status(), 0);
    return error.message();
  } catch (const std::exception& error) {
    return QStringLiteral("<other failure> ") + QString::fromUtf8(error.what());
  }
  return QStringLiteral("<no failure>");
}

void arm(const Fault& fault, int n) {
  FaultVfs& vfs = FaultVfs::instance();
  vfs.reset();
  if (fault.onSync) {
    vfs.failSyncAt(n, fault.code);
  } else {
    vfs.failWriteAt(n, fault.code);
  }
}

QString databasePath() { return localBusinessDirectory() + QStringLiteral("/business.sqlite"); }

// The business row as a fresh connection over the default VFS reads it, after an integrity
// check of the whole file.
Json storedBusiness() {
  SQLite::Database db(databasePath().toStdString(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  return Json::parse(db.execAndGet("SELECT data FROM business WHERE id = 1").getString());
}

auto addSale(int number) {
  return [number](Json& document) { document["sales"].push_back(Json{{"number", number}}); };
}

TEST(StorageFaults, RepositoryCommitAndCheckpointFailAtEveryWriteAndSync) {
  FaultVfs& vfs = FaultVfs::instance();
  const QString vfsName = QString::fromUtf8(kFaultVfsName);
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    TempAppData appData;
    {
      auto repository = await(SqliteBusinessRepository::open(systemClock(), vfsName));
      await(repository->create(Json{{"sales", Json::array()}}));
      await(repository->close());
    }
    // How many writes and syncs one commit and its checkpoint take.
    int calls = 0;
    {
      auto repository = await(SqliteBusinessRepository::open(systemClock(), vfsName));
      vfs.reset();
      await(repository->transaction(addSale(1)));
      await(repository->settle());
      calls = fault.onSync ? vfs.syncs() : vfs.writes();
      await(repository->close());
    }
    ASSERT_GE(calls, 2);

    int acknowledged = 1;
    int failed = 0;
    for (int n = 1; n <= calls + 1; ++n) {
      SCOPED_TRACE(n);
      auto repository = await(SqliteBusinessRepository::open(systemClock(), vfsName));
      const Json before = *await(repository->read());
      arm(fault, n);
      const QString outcome = failureOf(repository->transaction(addSale(acknowledged + 1)));
      if (outcome == QStringLiteral("<no failure>")) {
        ++acknowledged;
        try {
          await(repository->settle());
        } catch (const std::exception&) {
          // A failed checkpoint loses nothing: the WAL still holds the commit.
        }
      } else {
        ++failed;
        EXPECT_EQ(outcome, fault.message);
        EXPECT_EQ(*await(repository->read()), before);
      }
      vfs.reset();
      // The next sale is taken as usual.
      EXPECT_EQ(failureOf(repository->transaction(addSale(acknowledged + 1))),
                QStringLiteral("<no failure>"));
      ++acknowledged;
      await(repository->close());

      const Json stored = storedBusiness();
      ASSERT_EQ(stored["sales"].size(), static_cast<std::size_t>(acknowledged));
      for (int i = 0; i < acknowledged; ++i) EXPECT_EQ(stored["sales"][i]["number"], i + 1);
    }
    // The fault hit the commit itself at least once (and a checkpoint at other times).
    EXPECT_GE(failed, 1);
  }
}

// A change written in place sends the WAL the pages it touched, not the document: a sale in
// a business of some megabytes takes a handful of page writes.
TEST(StorageFaults, AChangeInPlaceWritesOnlyThePagesItTouches) {
  FaultVfs& vfs = FaultVfs::instance();
  TempAppData appData;
  Json document = {{"name", "Shop"},
                   {"products", Json::array()},
                   {"sales", Json::array()},
                   {"draft", Json::object()},
                   {"next_id", 1}};
  for (int i = 0; i < 300; ++i) {
    document["products"].push_back(Json{{"id", i}, {"stock_quantity", 100}});
  }
  for (int i = 0; i < 4000; ++i) {
    document["sales"].push_back(Json{{"id", i}, {"note", std::string(800, 'n')}});
  }
  auto repository =
      await(SqliteBusinessRepository::open(systemClock(), QString::fromUtf8(kFaultVfsName)));
  await(repository->create(document));
  // The first change of the day keeps the day's snapshot (a whole copy, once a day).
  await(repository->transaction([](DocumentAccess& d) { d.member("next_id") = 2; }));
  await(repository->settle());
  vfs.reset();
  await(repository->transaction([](DocumentAccess& d) {
    d.append("sales", Json{{"id", 4000}, {"note", "new"}});
    d.element("sales", 2000)["returns"] = std::string(300, 'r');
    d.element("products", 150)["stock_quantity"] = 99;
    d.member("draft") = Json{{"cart", Json::array({1, 2, 3})}};
    d.member("next_id") = 3;
  }));
  // Each page written to the WAL is two writes (frame header and page); the text is over
  // 3 MiB, some 800 pages.
  EXPECT_LE(vfs.writes(), 30);
  EXPECT_GE(vfs.writes(), 2);
  await(repository->close());
  const Json stored = storedBusiness();
  EXPECT_EQ(stored["sales"].size(), 4001u);
  EXPECT_EQ(stored["sales"][2000]["returns"], std::string(300, 'r'));
  EXPECT_EQ(stored["products"][150]["stock_quantity"], 99);
}

TEST(StorageFaults, OfflineCacheWriteFailsAtEveryWriteAndSync) {
  FaultVfs& vfs = FaultVfs::instance();
  const QString vfsName = QString::fromUtf8(kFaultVfsName);
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    TempAppData appData;
    const QString path = appData.path() + QStringLiteral("/offline.db");
    int calls = 0;
    {
      auto documents = await(openSqliteDocuments(path, vfsName));
      await(documents->write(QStringLiteral("draft:x"), Json{{"count", 0}}));
      vfs.reset();
      await(documents->write(QStringLiteral("draft:x"), Json{{"count", 1}}));
      calls = fault.onSync ? vfs.syncs() : vfs.writes();
      await(documents->close());
    }
    ASSERT_GE(calls, 1);
    int count = 1;
    for (int n = 1; n <= calls + 1; ++n) {
      SCOPED_TRACE(n);
      auto documents = await(openSqliteDocuments(path, vfsName));
      arm(fault, n);
      const QString outcome =
          failureOf(documents->write(QStringLiteral("draft:x"), Json{{"count", count + 1}}));
      if (outcome == QStringLiteral("<no failure>")) {
        ++count;
      } else {
        EXPECT_EQ(outcome, fault.message);
      }
      vfs.reset();
      EXPECT_EQ((*await(documents->read(QStringLiteral("draft:x"))))["count"], count);
      await(documents->write(QStringLiteral("draft:x"), Json{{"count", ++count}}));
      await(documents->close());

      SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
      EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
      EXPECT_EQ(Json::parse(db.execAndGet("SELECT value FROM documents WHERE key = 'draft:x'")
                                .getString())["count"],
                count);
    }
  }
}

// What a crash leaves on disk right now: copies of the database and its WAL (without the
// shared-memory index, which a crash does not keep either), opened as a fresh start would.
std::vector<std::string> crashImageRows(const QString& database, const QString& folder,
                                        const char* query) {
  QDir().mkpath(folder);
  const QString copy = folder + QStringLiteral("/image.sqlite");
  QFile::remove(copy);
  QFile::remove(copy + QStringLiteral("-wal"));
  QFile::copy(database, copy);
  if (QFile::exists(database + QStringLiteral("-wal"))) {
    QFile::copy(database + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
  }
  SQLite::Database db(copy.toStdString(), SQLite::OPEN_READWRITE);
  std::vector<std::string> rows;
  SQLite::Statement statement(db, query);
  while (statement.executeStep()) rows.push_back(statement.getColumn(0).getString());
  return rows;
}

// A commit whose sync failed has its frames in the WAL all the same; a crash before the next
// write must not bring back what the cashier was told was not saved.
TEST(StorageFaults, ACommitWhoseSyncFailedStaysUndoneAfterACrash) {
  FaultVfs& vfs = FaultVfs::instance();
  TempAppData appData;
  const QString images = appData.path() + QStringLiteral("/images");
  {
    auto repository =
        await(SqliteBusinessRepository::open(systemClock(), QString::fromUtf8(kFaultVfsName)));
    await(repository->create(Json{{"sales", Json::array()}}));
    await(repository->transaction(addSale(1)));
    vfs.reset();
    vfs.failSyncAt(1, SQLITE_IOERR_FSYNC);
    EXPECT_EQ(failureOf(repository->transaction(addSale(2))), ioFailureMessage());
    vfs.reset();
    await(repository->settle());
    const auto rows =
        crashImageRows(databasePath(), images, "SELECT data FROM business WHERE id = 1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Json::parse(rows[0])["sales"].size(), 1u);
    await(repository->close());
  }
  {
    const QString path = appData.path() + QStringLiteral("/offline.db");
    auto documents = await(openSqliteDocuments(path, QString::fromUtf8(kFaultVfsName)));
    await(documents->write(QStringLiteral("draft:x"), Json{{"count", 1}}));
    vfs.reset();
    vfs.failSyncAt(1, SQLITE_IOERR_FSYNC);
    EXPECT_EQ(failureOf(documents->write(QStringLiteral("draft:x"), Json{{"count", 2}})),
              ioFailureMessage());
    vfs.reset();
    // A read queued after the failure runs after the clean-up it started.
    await(documents->read(QStringLiteral("draft:x")));
    const auto rows =
        crashImageRows(path, images, "SELECT value FROM documents WHERE key = 'draft:x'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Json::parse(rows[0])["count"], 1);
    await(documents->close());
  }
}

// Through the store: a checkout on a full disk tells the cashier so, and keeps the cart and
// the business exactly as they were.
TEST(StorageFaults, LocalCheckoutOnAFullDiskKeepsTheCartAndTheBusiness) {
  FaultVfs& vfs = FaultVfs::instance();
  TempAppData appData;
  auto repository =
      await(SqliteBusinessRepository::open(systemClock(), QString::fromUtf8(kFaultVfsName)));
  await(LocalBusinessApi::create(repository.get(), durability::businessForm()));
  durability::Engine engine(repository.get());
  engine.signInAs(1);
  await(engine.createProduct(Json{{"name", "Pane"},
                                  {"category", "Glass"},
                                  {"selling_price", 10},
                                  {"stock_quantity", 5},
                                  {"stock_capacity", 10}}));
  AppUser user = await(engine.me());
  auto store = StockStore::remote(&engine, std::move(user), nullptr, {});
  await(store->load());
  ASSERT_EQ(store->products.size(), 1u);
  store->addToCart(store->products.front());
  await(repository->settle());
  const Json before = *await(repository->read());
  const auto cartBefore = store->cart;

  vfs.reset();
  vfs.failWriteAt(1, SQLITE_FULL, /*sticky=*/true);
  Json payments = Json::array({Json{{"payment_method", "cash"}, {"amount", 10}}});
  EXPECT_EQ(failureOf(store->checkoutLive(QString(), false, std::nullopt, payments)),
            diskFullMessage());
  EXPECT_EQ(store->cart.size(), cartBefore.size());
  EXPECT_EQ(store->cart.front().product.id, cartBefore.front().product.id);
  EXPECT_EQ(*await(repository->read()), before);

  // Space freed: the same cart is sold.
  vfs.reset();
  const auto sale = await(store->checkoutLive(QString(), false, std::nullopt, payments));
  ASSERT_TRUE(sale.has_value());
  EXPECT_TRUE(store->cart.empty());
  store->dispose();
  store.reset();
  await(repository->close());
  EXPECT_EQ(storedBusiness()["sales"].size(), 1u);
}

// A provisional sale recorded offline on a full disk is not queued: the cart is back and
// the workspace file holds no trace of it.
TEST(StorageFaults, OfflineSaleOnAFullDiskIsNotQueuedAndKeepsTheCart) {
  FaultVfs& vfs = FaultVfs::instance();
  TempAppData appData;
  const QString path = appData.path() + QStringLiteral("/offline.db");
  auto clock = std::make_shared<TestClock>(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  std::shared_ptr<LocalDocuments> documents(
      await(openSqliteDocuments(path, QString::fromUtf8(kFaultVfsName))));
  // Nothing listens there: the workspace stays offline.
  ApiClient client(QStringLiteral("http://127.0.0.1:9/api"));
  OfflineWorkspace workspace(documents, QStringLiteral("http://127.0.0.1:9"),
                             AppUser::fromJson(durability::offlineUserJson(clock->nowUtc())),
                             client.cacheScope(), clock);
  await(workspace.apply(durability::offlinePullAnswer(clock->nowUtc())));
  StockStoreOptions options;
  options.clock = clock;
  auto store = StockStore::remote(&client, workspace.user(), &workspace, std::move(options));
  ASSERT_TRUE(await(store->restoreLocal()));
  ASSERT_TRUE(store->canQueueOfflineSale());
  store->addToCart(store->products.front());
  await(workspace.waitForDraftWrites());
  const Json draftBefore =
      *await(documents->read(workspace.draftDocument(workspace.workspaceKey())));

  vfs.reset();
  vfs.failWriteAt(1, SQLITE_FULL, /*sticky=*/true);
  Json payments = Json::array({Json{{"payment_method", "cash"}, {"amount", 10}}});
  EXPECT_EQ(failureOf(store->checkoutLive(QString(), false, std::nullopt, payments)),
            diskFullMessage());
  EXPECT_EQ(store->cart.size(), 1u);
  EXPECT_TRUE(store->provisionalSales.empty());
  vfs.reset();
  EXPECT_EQ(*await(documents->read(workspace.draftDocument(workspace.workspaceKey()))),
            draftBefore);

  const auto sale = await(store->checkoutLive(QString(), false, std::nullopt, payments));
  ASSERT_TRUE(sale.has_value());
  EXPECT_EQ(store->provisionalSales.size(), 1u);
  store->dispose();
  await(workspace.waitForDraftWrites());
  store.reset();
  await(documents->close());
}

}  // namespace
}  // namespace qb::test
