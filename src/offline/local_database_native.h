#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "offline/local_documents.h"
#include "platform/serial_worker.h"

namespace SQLite {
class Database;
}

namespace qb {

// "{LOCALAPPDATA}/Corvalent/Quillbase", the folder of the offline cache file.
QString offlineCacheDirectory();

// "quillbase_offline_v1.db" in offlineCacheDirectory().
QString offlineCachePath();

// Creates the folder of the offline cache and opens the cache file in it.
QCoro::Task<std::unique_ptr<LocalDocuments>> openLocalDatabase();

// Opens (or creates) the cache database at `path`. `vfs` names a registered SQLite VFS
// (tests that simulate power cuts and disk faults); empty means SQLite's default.
QCoro::Task<std::unique_ptr<LocalDocuments>> openSqliteDocuments(QString path, QString vfs = {});

// The documents in one SQLite file: table "documents" (key, JSON text).
//
// Every statement, and the encoding and decoding of the JSON text, runs on one worker thread
// of its own, one job after another in the order they were asked for, so a large snapshot
// never holds up the window and the 5-second busy time-out (another process holding the
// file) is spent off the window's thread.
class SqliteDocuments final : public LocalDocuments {
 public:
  static QCoro::Task<std::unique_ptr<SqliteDocuments>> open(QString path, QString vfs = {});

  ~SqliteDocuments() override;
  SqliteDocuments(const SqliteDocuments&) = delete;
  SqliteDocuments& operator=(const SqliteDocuments&) = delete;

  QCoro::Task<std::optional<Json>> read(QString key) override;
  QCoro::Task<void> write(QString key, Json value) override;
  QCoro::Task<void> remove(QString key) override;
  // Every call awaits the same single close.
  QCoro::Task<void> close() override;

 private:
  SqliteDocuments();

  // Runs `work` on the worker thread and rethrows its failure on the caller's thread.
  QCoro::Task<void> onWorker(std::function<void()> work);

  // Worker-thread parts.
  void openDatabase(const QString& path, const QString& vfs);
  SQLite::Database& database();

  std::unique_ptr<SQLite::Database> _database;
  SerialWorker _worker;
};

}  // namespace qb
