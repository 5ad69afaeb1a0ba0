// The durability run: a parent that starts a worker driving the real engine or the real
// offline cache, stops it by SIGKILL at a random moment or lets the fault VFS cut the power
// at a random write, then reopens what is left and checks it.
//
//   durability_run [--cycles N] [--seed S] [--dir D]
//   durability_run --in-place-cuts [--dir D]
//
// N kill cycles and N power cuts, alternating between the business file and the offline
// cache; some kill cycles restore a backup or export a backup file instead of selling. The
// worker prints each acknowledged operation only after its co_await returned, so whatever it
// printed must be on disk. Exits 0 when every check passed.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "api/api_client.h"
#include "api/errors.h"
#include "durability_support.h"
#include "local_business/business_backup.h"
#include "local_business/repository.h"
#include "offline/local_database_native.h"
#include "offline/offline_workspace.h"
#include "platform/clock.h"
#include "platform/data_directories.h"
#include "platform/file_lock.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "support/fault_vfs.h"
#include "ui/backup/backup_files.h"

namespace qb::durability {
namespace {

using test::await;

// The exit code the fault VFS is told to use when it cuts the power. runWorker reads a normal exit
// with this code as a fired cut, so it must differ from 0 and from the 1 that fail exits with.
constexpr int kCutExitCode = 77;
// The product's starting stock, and the stock a restore puts back. verifyBusiness checks that the
// stock left plus every sold quantity adds up to this.
constexpr int kStock = 100000;
// Caps each worker run, so a worker that is never killed or cut still ends by itself.
constexpr int kMaxOperations = 300;
// Builds both the API client's base and the offline workspace key. Parent and worker must use the
// same value so that verifyOffline finds the worker's draft and snapshot.
const char* const kOrigin = "http://127.0.0.1:9";

// Flushed at once, so an acknowledgement reaches the parent as soon as the operation returned. A
// line still buffered at SIGKILL would be lost, and that operation would simply go unchecked.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Where the parent is, for the failure report: cycle, worker kind, its seed and fault.
std::string context;

// In a worker this makes runWorker report "the worker failed"; in the parent it ends the whole run
// with status 1.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "durability check failed: %s (%s)\n", why.c_str(), context.c_str());
  std::fflush(stderr);
  std::exit(1);
}

// Both paths follow LOCALAPPDATA, which useFolder sets in the parent and the worker process
// inherits.
QString offlinePath() { return localAppDataRoot() + QStringLiteral("/offline.db"); }
QString exportPath() { return localAppDataRoot() + QStringLiteral("/export.qbak"); }

AppUser offlineUser() { return AppUser::fromJson(offlineUserJson(systemClock()->nowUtc())); }

// The document in which the offline store keeps its provisional sales; verifyOffline reads them
// from here.
QString draftKey() {
  return OfflineWorkspace::draftDocument(
      OfflineWorkspace::workspaceKeyFor(QString::fromUtf8(kOrigin), offlineUser()));
}

// The document a restore puts in place of `old`: no sales, the stock full again, a marker.
Json restoredFrom(Json old, std::uint32_t seed) {
  // Dropping the sales and refilling the stock keeps verifyBusiness's balance of stock plus sold
  // equal to kStock after a restore.
  old["sales"] = Json::array();
  for (Json& product : old["products"]) product["stock_quantity"] = kStock;
  // Each worker seed gives a different marker, so the parent can tell the restored document apart
  // from the old one by plain equality.
  old["restore_marker"] = seed;
  return old;
}

// The export file of round `k`: a header and a trailer that name the round around 1 MiB.
QByteArray exportBytes(int k) {
  // The mark is "QBEXPORT " (9 bytes) plus the round in 7 digits, so round 3 gives "QBEXPORT
  // 0000003". verifyExport reads the round back from bytes 9 to 15. The filler letter for round 3
  // is 'd'.
  const QByteArray mark = QByteArray("QBEXPORT ") + QByteArray::number(k).rightJustified(7, '0');
  return mark + QByteArray(1 << 20, char('a' + k % 26)) + mark;
}

// Worker side.

int businessWorker(std::mt19937& random, const QString& vfs) {
  // An empty vfs opens through SQLite's default VFS; a named one routes every write through the
  // fault VFS.
  auto repository = await(SqliteBusinessRepository::open(systemClock(), vfs));
  // Only the first run in a fresh folder creates the business; later runs reuse what is on disk.
  if (!await(repository->hasBusiness())) {
    await(LocalBusinessApi::create(repository.get(), businessForm()));
    say("CREATED");
  }
  Engine engine(repository.get());
  engine.signInAs(1);
  std::vector<Product> products = await(engine.products());
  if (products.empty()) {
    await(engine.createProduct(Json{{"name", "Pane"},
                                    {"category", "Glass"},
                                    {"selling_price", 10},
                                    {"stock_quantity", kStock},
                                    {"stock_capacity", kStock}}));
    // Read again so the cart line carries the stored product rather than the form.
    products = await(engine.products());
    say("PRODUCT");
  }
  for (int i = 0; i < kMaxOperations; ++i) {
    // Values 0–6 sell (70 %), 7–8 re-read (20 %), and 9 settles the repository (10 %).
    const int pick = std::uniform_int_distribution<int>(0, 9)(random);
    if (pick < 7) {
      const int quantity = std::uniform_int_distribution<int>(1, 3)(random);
      std::vector<CartLine> lines{CartLine{products.front(), quantity, 0}};
      // A selling price of 10 per unit, so paying 10 × quantity in cash covers the sale exactly.
      Json payments = Json::array({Json{{"payment_method", "cash"}, {"amount", 10 * quantity}}});
      Json sale = await(engine.checkout(std::move(lines), QStringLiteral("Walk-in Customer"),
                                        std::move(payments), false, std::nullopt, 0));
      // Printed only after checkout resolved. The parent maps this invoice number to its quantity
      // and will demand both on disk.
      say("SALE " + sale["invoice_number"].get<std::string>() + " " + std::to_string(quantity));
    } else if (pick < 9) {
      // A background read, as the store's refresh does.
      await(engine.sales());
      // Refreshes the product, so the next cart line is built from the current stored product.
      products = await(engine.products());
    } else {
      await(repository->settle());
    }
  }
  await(repository->close());
  return 0;
}

int offlineWorker(std::mt19937& random, const QString& vfs) {
  // Shared, because the workspace and this function both hold the documents until the final close.
  std::shared_ptr<LocalDocuments> documents(await(openSqliteDocuments(offlinePath(), vfs)));
  ApiClient client(QString::fromUtf8(kOrigin) + QStringLiteral("/api"));
  OfflineWorkspace workspace(documents, QString::fromUtf8(kOrigin), offlineUser(),
                             client.cacheScope());
  // The first run has no saved workspace, so it applies a pull answer to create the snapshot that
  // offline sales need.
  if (!await(workspace.restore())) {
    await(workspace.apply(offlinePullAnswer(systemClock()->nowUtc())));
    say("SNAPSHOT");
  }
  auto store = StockStore::remote(&client, workspace.user(), &workspace, {});
  if (!await(store->restoreLocal())) fail("the cached workspace did not restore");
  for (int i = 0; i < kMaxOperations; ++i) {
    const int quantity = std::uniform_int_distribution<int>(1, 3)(random);
    // A cart left by the previous run comes back from the draft: start this sale afresh.
    store->clearCart();
    // Adds one unit per call, so the cart ends holding `quantity` units of the single product.
    for (int q = 0; q < quantity; ++q) store->addToCart(store->products.front());
    Json payments = Json::array({Json{{"payment_method", "cash"}, {"amount", 10 * quantity}}});
    auto sale = await(store->checkoutLive(QString(), false, std::nullopt, std::move(payments)));
    if (!sale) fail("an offline sale was not recorded");
    // The id of the provisional sale just queued. verifyOffline must later find it in the draft
    // with the same total quantity.
    say("QUEUED " + store->provisionalSales.back()["id"].get<std::string>() + " " +
        std::to_string(quantity));
  }
  // Shutdown order: dispose the store, wait for the draft writes it started, then close the
  // documents, so the last draft lands before the storage closes.
  store->dispose();
  await(workspace.waitForDraftWrites());
  store.reset();
  await(documents->close());
  return 0;
}

int restoreWorker(std::uint32_t seed) {
  // Opened without a VFS name: the parent runs restores only in kill cycles, never under a power
  // cut.
  auto repository = await(SqliteBusinessRepository::open());
  // Dereferenced unchecked, because the parent picks a restore only once it has read a business in
  // an earlier check.
  Json old = *await(repository->read());
  // Restoring over a business needs its administrator signed in at that moment.
  Engine engine(repository.get());
  engine.signInAs(1);
  say("RESTORING");
  // The parent does not trust the RESTORED line. It rereads the document and accepts only the
  // whole old one or the whole restored one.
  await(BusinessBackup::restore(&engine, restoredFrom(std::move(old), seed)));
  say("RESTORED");
  await(repository->close());
  return 0;
}

int exportWorker() {
  // Fifty rewrites of the same path. Wherever a kill lands, verifyExport must find one complete
  // round under the name, never part of one.
  for (int k = 1; k <= 50; ++k) {
    await(writeFileDurably(exportPath(), exportBytes(k)));
    say("EXPORTED " + std::to_string(k));
  }
  return 0;
}

// In-place cuts: a business of a few hundred sales, and one change written in place: a sale
// appended, an old sale grown past its room (moving the sales after it), stock, draft and id.
constexpr int kInPlaceSales = 300;

Json inPlaceStart() {
  Json document = {{"name", "Corner Hardware"},
                   {"products", Json::array({Json{{"id", 1}, {"stock_quantity", kStock}}})},
                   {"sales", Json::array()},
                   {"draft", Json::object()},
                   {"next_id", 1}};
  // 300 sales with 500-byte notes make the stored document large enough for a single change to
  // rewrite parts of it in place.
  for (int i = 1; i <= kInPlaceSales; ++i) {
    document["sales"].push_back(Json{{"id", i}, {"note", std::string(500, 'n')}});
  }
  return document;
}

void inPlaceChange(DocumentAccess& document) {
  // The change: sale 301 appended, sale 10 grown by 900 bytes, stock down to 99999, a 2000-byte
  // draft, and next_id 2. All go into one transaction.
  document.append("sales", Json{{"id", kInPlaceSales + 1}, {"note", "new"}});
  document.element("sales", 10)["returns"] = std::string(900, 'r');
  document.element("products", 0)["stock_quantity"] = kStock - 1;
  document.member("draft") = Json{{"cart", std::string(2000, 'c')}};
  document.member("next_id") = 2;
}

int inPlaceWorker(const QString& vfs) {
  auto repository = await(SqliteBusinessRepository::open(systemClock(), vfs));
  await(repository->transaction(inPlaceChange));
  // Printed only after the transaction resolved; from then on, inPlaceCuts accepts nothing but the
  // document after the change.
  say("CHANGED");
  await(repository->settle());
  await(repository->close());
  return 0;
}

int worker(const QStringList& args) {
  const QString kind = args.value(0);
  const auto seed = static_cast<std::uint32_t>(args.value(1).toULong());
  // Zero means no power cut; the parent passes a positive write number only in cut cycles.
  const int cutAt = args.value(2).toInt();
  std::mt19937 random(seed);
  QString vfs;
  if (cutAt > 0) {
    // The cut mode is seed % 3, so inPlaceCuts can choose the mode through the seed it passes.
    test::FaultVfs::instance().cutPowerAt(cutAt, static_cast<test::PowerCut>(seed % 3), seed,
                                          kCutExitCode);
    vfs = QString::fromUtf8(test::kFaultVfsName);
  }
  try {
    if (kind == QLatin1String("business")) return businessWorker(random, vfs);
    if (kind == QLatin1String("offline")) return offlineWorker(random, vfs);
    if (kind == QLatin1String("restore")) return restoreWorker(seed);
    if (kind == QLatin1String("export")) return exportWorker();
    if (kind == QLatin1String("in-place")) return inPlaceWorker(vfs);
  } catch (const std::exception& error) {
    // Any exception becomes exit status 1, which runWorker reports as a worker failure.
    fail(std::string("worker: ") + errorText(error).toStdString());
  }
  fail("unknown worker " + kind.toStdString());
}

// Parent side.

struct Run {
  QStringList lines;
  // True when the worker exited normally with kCutExitCode, meaning the fault VFS cut the power.
  bool cut = false;
  // True only when the parent itself sent SIGKILL. A worker that ended before the kill stays
  // false.
  bool killed = false;
};

// A negative killAfterMs means never kill; cut cycles use it to let the worker run until the cut
// or the end.
Run runWorker(const QString& kind, std::uint32_t seed, int cutAt, int killAfterMs) {
  // Kept global so that any fail() from here on names the worker, seed, cut point and kill time.
  context = kind.toStdString() + " seed " + std::to_string(seed) + " cut at " +
            std::to_string(cutAt) + " kill after " + std::to_string(killAfterMs) + " ms";
  QProcess process;
  // The worker is this same executable, started again with --worker and the kind, seed and cut
  // point.
  process.setProgram(QCoreApplication::applicationFilePath());
  process.setArguments(
      {QStringLiteral("--worker"), kind, QString::number(seed), QString::number(cutAt)});
  // The worker's stderr goes straight to the parent's, so its own failure message stays visible.
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start();
  if (!process.waitForStarted(10000)) fail("the worker did not start");
  Run run;
  if (killAfterMs >= 0) {
    if (process.waitForFinished(killAfterMs)) {
      // It ended by itself before the kill: fine, nothing to interrupt.
    } else {
      process.kill();  // SIGKILL
      run.killed = true;
    }
  }
  // waitForFinished answers false for a process that already ended (it may end by itself
  // just as the kill is sent).
  if (process.state() != QProcess::NotRunning && !process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished(10000);
    fail("the worker did not end: " +
         QString::fromUtf8(process.readAllStandardOutput()).right(300).toStdString());
  }
  // Read only after the process ended, so every line the worker flushed is present.
  run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  // A SIGKILL shows as a crash exit, which is expected only if this parent sent it. A normal exit
  // other than 0 or the cut code is a failure.
  if (process.exitStatus() == QProcess::NormalExit) {
    run.cut = process.exitCode() == kCutExitCode;
    if (process.exitCode() != 0 && !run.cut) fail("the worker failed");
  } else if (!run.killed) {
    fail("the worker crashed");
  }
  return run;
}

void checkLocksReleased() {
  const QString directory = localBusinessDirectory();
  if (!QDir(directory).exists()) return;
  // A dead worker must leave both locks free. If either cannot be taken, the next open of the
  // business would be refused.
  auto lock = ExclusiveFileLock::tryAcquire(directory + QStringLiteral("/business.lock"));
  if (!lock) fail("the lock file is still held");
  lock->release();
  auto databaseLock =
      ExclusiveFileLock::tryAcquireDatabase(directory + QStringLiteral("/business.sqlite"));
  if (!databaseLock) fail("the database lock is still held");
  databaseLock->release();
}

void checkIntegrity(const QString& path) {
  if (!QFile::exists(path)) return;
  SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
  // integrity_check answers a single row "ok" when sound; otherwise the first row names a problem.
  const std::string answer = db.execAndGet("PRAGMA integrity_check").getString();
  if (answer != "ok") fail("integrity_check of " + path.toStdString() + ": " + answer);
}

// What the parent knows the business must hold.
struct BusinessModel {
  std::map<std::string, int> acknowledged;  // invoice number -> quantity
  // Set once a check has read a business. After that, a missing document is a loss, not a run
  // killed before creating it.
  bool created = false;
  // The document after the last probe write, which is what the next restore worker will read as
  // its old document.
  std::optional<Json> lastDocument;
};

void verifyBusiness(BusinessModel& model, int cycle) {
  checkLocksReleased();
  checkIntegrity(localBusinessDirectory() + QStringLiteral("/business.sqlite"));
  auto repository = await(SqliteBusinessRepository::open());
  std::optional<Json> document = await(repository->read());
  if (!document) {
    // Losing the document is allowed only if it was never seen and no sale was ever acknowledged.
    if (model.created || !model.acknowledged.empty()) fail("the business is gone");
    await(repository->close());
    return;
  }
  model.created = true;
  std::set<std::string> numbers;
  std::map<std::string, int> stored;
  qint64 sold = 0;
  for (const Json& sale : (*document)["sales"]) {
    const std::string number = sale["invoice_number"].get<std::string>();
    // A duplicate invoice number would mean a sale was stored twice.
    if (!numbers.insert(number).second) fail("invoice number twice: " + number);
    int quantity = 0;
    for (const Json& item : sale["items"]) quantity += item["quantity"].get<int>();
    stored[number] = quantity;
    sold += quantity;
  }
  // Only acknowledged sales are demanded. A sale stored but killed before its line was printed may
  // be present without ever being acknowledged.
  for (const auto& [number, quantity] : model.acknowledged) {
    auto found = stored.find(number);
    if (found == stored.end()) fail("acknowledged sale lost: " + number);
    if (found->second != quantity) fail("acknowledged sale changed: " + number);
  }
  const Json& products = (*document)["products"];
  if (!products.empty()) {
    const qint64 left = products[0]["stock_quantity"].get<qint64>();
    // Example: stock 100000 with stored sales of 2 and 3 units must leave 99995.
    if (left + sold != kStock) {
      fail("stock does not add up: " + std::to_string(left) + " + " + std::to_string(sold));
    }
  } else if (sold > 0) {
    fail("sales without their product");
  }
  // A new write works.
  auto probe = [cycle](Json& doc) { doc["durability_probe"] = cycle; };
  await(repository->transaction(std::move(probe)));
  model.lastDocument = *await(repository->read());
  await(repository->close());
}

struct OfflineModel {
  std::map<std::string, int> acknowledged;  // provisional sale id -> quantity
};

void verifyOffline(OfflineModel& model, int cycle) {
  checkIntegrity(offlinePath());
  if (!QFile::exists(offlinePath())) {
    // An offline file may be missing only while nothing was ever acknowledged from it.
    if (!model.acknowledged.empty()) fail("the offline cache is gone");
    return;
  }
  auto documents = await(openSqliteDocuments(offlinePath()));
  std::optional<Json> draft = await(documents->read(draftKey()));
  std::set<std::string> ids;
  std::map<std::string, int> stored;
  if (draft) {
    for (const Json& entry : (*draft)["provisional_sales"]) {
      const std::string id = entry["id"].get<std::string>();
      if (!ids.insert(id).second) fail("provisional sale queued twice: " + id);
      int quantity = 0;
      // Sums all payload lines, so a sale matches whether its units are stored as one line or
      // several.
      for (const Json& line : entry["payload"]["lines"]) quantity += line["quantity"].get<int>();
      stored[id] = quantity;
    }
  }
  for (const auto& [id, quantity] : model.acknowledged) {
    auto found = stored.find(id);
    if (found == stored.end()) fail("acknowledged provisional sale lost: " + id);
    if (found->second != quantity) fail("acknowledged provisional sale changed: " + id);
  }
  // Any acknowledged offline sale needed the snapshot to exist, so the snapshot must survive too.
  if (!model.acknowledged.empty()) {
    const QString snapshot = OfflineWorkspace::snapshotDocument(
        OfflineWorkspace::workspaceKeyFor(QString::fromUtf8(kOrigin), offlineUser()));
    std::optional<Json> stored = await(documents->read(snapshot));
    if (!stored) fail("the snapshot is gone");
  }
  await(documents->write(QStringLiteral("durability_probe"), Json{{"cycle", cycle}}));
  await(documents->close());
}

void verifyExport() {
  QFile file(exportPath());
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) fail("the export cannot be read");
  const QByteArray bytes = file.readAll();
  // A missing or truncated header gives an empty or non-numeric slice, which reads as 0 and fails.
  const int k = bytes.mid(9, 7).toInt();
  if (k < 1 || bytes != exportBytes(k)) fail("a half-written export under the chosen name");
}

int parent(int cycles, std::uint32_t seed, const QString& root) {
  std::mt19937 random(seed);
  QDir().mkpath(root);
  const QString businessRoot = root + QStringLiteral("/business");
  const QString offlineRoot = root + QStringLiteral("/offline");
  BusinessModel business;
  OfflineModel offline;
  int kills = 0, killsLanded = 0, cuts = 0, cutsFired = 0, restores = 0, exports = 0,
      acknowledged = 0;
  QElapsedTimer timer;
  timer.start();
  // Every 40 rounds the kill cycles start from empty folders, so long runs do not grow one
  // business without end.
  constexpr int kCyclesPerFolder = 40;

  // Setting LOCALAPPDATA here moves both the parent's own checks and every worker started
  // afterwards to this folder.
  auto useFolder = [](const QString& folder, bool fresh) {
    if (fresh) QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    qputenv("LOCALAPPDATA", folder.toLocal8Bit());
  };

  // Even cycles are kill cycles and odd ones are power cuts.
  for (int cycle = 0; cycle < 2 * cycles; ++cycle) {
    const bool cut = cycle % 2 == 1;
    // Pairs of cycles alternate targets: cycles 0 and 1 use the business, 2 and 3 the offline
    // cache, 4 and 5 the business again.
    const bool onBusiness = (cycle / 2) % 2 == 0;
    const int round = cycle / 4;
    // Example: cycles 160 and 162 are round 40 kill cycles and wipe their folders. Cut cycles
    // never wipe, so a cut always lands on what the kill cycle before it left.
    const bool fresh = round % kCyclesPerFolder == 0 && !cut;
    // All three draws happen every cycle, used or not, so the sequence of cycles depends only on
    // the seed.
    const auto workerSeed = static_cast<std::uint32_t>(random());
    const int killAfter = std::uniform_int_distribution<int>(0, 400)(random);
    const int cutAt = std::uniform_int_distribution<int>(1, 150)(random);
    Run run;
    if (onBusiness) {
      useFolder(businessRoot, fresh);
      if (fresh) business = BusinessModel{};
      QString kind = QStringLiteral("business");
      // Seeds ending in 0 restore, but only once a verified document exists. Seeds ending in 1
      // export. The two never collide.
      if (!cut && business.lastDocument && workerSeed % 10 == 0) kind = QStringLiteral("restore");
      if (!cut && workerSeed % 10 == 1) kind = QStringLiteral("export");
      run = runWorker(kind, workerSeed, cut ? cutAt : 0, cut ? -1 : killAfter);
      for (const QString& line : run.lines) {
        const QStringList parts = line.split(' ');
        if (parts[0] == QLatin1String("SALE")) {
          business.acknowledged[parts[1].toStdString()] = parts[2].toInt();
          ++acknowledged;
        }
      }
      if (kind == QLatin1String("restore")) {
        ++restores;
        const Json old = *business.lastDocument;
        const Json fresh = restoredFrom(old, workerSeed);
        auto repository = await(SqliteBusinessRepository::open());
        const Json now = *await(repository->read());
        await(repository->close());
        // A restored document drops all earlier sales, so their acknowledgements no longer apply.
        // A document equal to the old one means the kill came before the restore took effect.
        if (now == fresh) {
          business.acknowledged.clear();
        } else if (now != old) {
          fail("a restore left a mix of the old and the new business");
        }
      }
      if (kind == QLatin1String("export")) {
        ++exports;
        verifyExport();
      }
      verifyBusiness(business, cycle);
    } else {
      useFolder(offlineRoot, fresh);
      if (fresh) offline = OfflineModel{};
      run = runWorker(QStringLiteral("offline"), workerSeed, cut ? cutAt : 0, cut ? -1 : killAfter);
      for (const QString& line : run.lines) {
        const QStringList parts = line.split(' ');
        if (parts[0] == QLatin1String("QUEUED")) {
          offline.acknowledged[parts[1].toStdString()] = parts[2].toInt();
          ++acknowledged;
        }
      }
      verifyOffline(offline, cycle);
    }
    if (cut) {
      ++cuts;
    } else {
      ++kills;
    }
    // A cut point past the run's last write never fires, so only cuts that fired are counted.
    if (run.cut) ++cutsFired;
    if (run.killed) ++killsLanded;
  }
  std::printf(
      "durability: %d kill cycles (%d killed mid-run, %d restores, %d exports), %d power-cut "
      "cycles (%d cut mid-run), %d acknowledged operations checked, %.1f s\n",
      kills, killsLanded, restores, exports, cuts, cutsFired, acknowledged,
      timer.elapsed() / 1000.0);
  return 0;
}

void copyFolder(const QString& from, const QString& to) {
  QDir(to).removeRecursively();
  QDir().mkpath(to);
  // Copies plain files only, into a destination emptied first.
  for (const QString& name : QDir(from).entryList(QDir::Files)) {
    if (!QFile::copy(from + '/' + name, to + '/' + name))
      fail("could not copy " + name.toStdString());
  }
}

// The power cut at every write and sync of one change written in place and of the checkpoint
// after it, in each way a cut can leave the disk: the business reads as it was before the
// change or, once the change was acknowledged, as after it, and takes the next change.
int inPlaceCuts(const QString& dir) {
  const QString start = dir + QStringLiteral("/in-place-start");
  const QString folder = dir + QStringLiteral("/in-place");
  qputenv("LOCALAPPDATA", start.toLocal8Bit());
  {
    auto repository = await(SqliteBusinessRepository::open());
    Json start = inPlaceStart();
    // Created with next_id 0 and then set to 1 in a transaction, so the stored start equals
    // inPlaceStart() and the day's recovery snapshot already exists.
    start["next_id"] = 0;
    await(repository->create(std::move(start)));
    // The day's recovery snapshot is kept now, so the cuts land in the change itself.
    await(repository->transaction([](DocumentAccess& d) { d.member("next_id") = 1; }));
    await(repository->close());
  }
  const QString startFiles = localBusinessDirectory();
  const Json before = inPlaceStart();
  Json after = before;
  {
    DocumentMarks marks;
    marks.whole = true;
    DocumentAccess access(after, marks);
    // Applying the same change to a plain copy with whole-document marks gives the exact document
    // the change must produce.
    inPlaceChange(access);
  }
  int cuts = 0;
  for (std::uint32_t mode = 0; mode < 3; ++mode) {
    // Cuts land at write 1, 2, 3 and onwards until a run ends without the cut firing, that is,
    // past its last write.
    for (int cutAt = 1;; ++cutAt) {
      qputenv("LOCALAPPDATA", folder.toLocal8Bit());
      copyFolder(startFiles, localBusinessDirectory());
      const Run run = runWorker(QStringLiteral("in-place"),
                                mode + 3 * static_cast<std::uint32_t>(cutAt), cutAt, -1);
      const bool acknowledged = run.lines.contains(QStringLiteral("CHANGED"));
      checkLocksReleased();
      const QString database = localBusinessDirectory() + QStringLiteral("/business.sqlite");
      checkIntegrity(database);
      {
        SQLite::Database db(database.toStdString(), SQLite::OPEN_READONLY);
        const Json stored =
            Json::parse(db.execAndGet("SELECT data FROM business WHERE id = 1").getString());
        // After the change is always acceptable. Before it is acceptable only when CHANGED was
        // never printed.
        if (stored != after && (acknowledged || stored != before)) {
          fail("a cut in an in-place write left neither the business before nor after it");
        }
      }
      // The next change goes in place into whatever the cut left.
      auto repository = await(SqliteBusinessRepository::open());
      Json expected = *await(repository->read());
      expected["sales"][0]["id"] = 0;
      // A second change written in place over what the cut left, then checked after a fresh open
      // to be sure it was kept.
      await(repository->transaction([](DocumentAccess& d) { d.element("sales", 0)["id"] = 0; }));
      await(repository->close());
      repository = await(SqliteBusinessRepository::open());
      if (*await(repository->read()) != expected) fail("the change after a cut was not kept");
      await(repository->close());
      if (!run.cut) break;
      ++cuts;
    }
  }
  std::printf("durability: %d power cuts inside an in-place write checked\n", cuts);
  return 0;
}

}  // namespace
}  // namespace qb::durability

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  // Worker processes take the remaining arguments directly and never reach the parent's option
  // parsing.
  if (args.value(0) == QLatin1String("--worker")) return qb::durability::worker(args.mid(1));
  int cycles = 100;
  auto seed = static_cast<std::uint32_t>(std::random_device()());
  QString dir;
  // Options that take a value need a following argument; --in-place-cuts is a bare flag checked
  // separately below.
  for (int i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--cycles")) cycles = args[i + 1].toInt();
    if (args[i] == QLatin1String("--seed")) seed = args[i + 1].toUInt();
    if (args[i] == QLatin1String("--dir")) dir = args[i + 1];
  }
  // Without --dir, a temporary directory holds all folders and is removed when main returns.
  std::unique_ptr<QTemporaryDir> temporary;
  if (dir.isEmpty()) {
    temporary = std::make_unique<QTemporaryDir>();
    dir = temporary->path();
  }
  if (args.contains(QStringLiteral("--in-place-cuts"))) {
    return qb::durability::inPlaceCuts(dir);
  }
  // Printed so that a failing run can be repeated with --seed.
  std::printf("durability: seed %u\n", seed);
  std::fflush(stdout);
  return qb::durability::parent(cycles, seed, dir);
}
