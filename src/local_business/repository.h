#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "models/json.h"
#include "platform/clock.h"
#include "platform/serial_worker.h"

namespace SQLite {
class Database;
}

namespace qb {

class ExclusiveFileLock;

// A deep copy of any JSON value: the engine hands out only copies, so nobody can change
// the stored document behind the repository's back.
Json clone(const Json& value);

// The local business: one JSON document in one SQLite row, changed only through
// whole-document transactions, with a recovery snapshot for each of the last 30 days that
// had a change.
//
// All SQLite work, decoding and encoding runs on one worker thread of the repository's own,
// one job after another, so the window never waits for the file. The last committed
// document stays decoded in memory next to its text: the exclusive lock guarantees that
// nobody else writes the file, so it never needs to be read again.
class SqliteBusinessRepository {
 public:
  static QString lockedMessage();

  // Creates the data directory, takes the single-window lock and opens the database.
  // Fails with a StateError when another window holds the lock.
  static QCoro::Task<std::unique_ptr<SqliteBusinessRepository>> open(
      std::shared_ptr<const Clock> clock = systemClock());

  ~SqliteBusinessRepository();
  SqliteBusinessRepository(const SqliteBusinessRepository&) = delete;
  SqliteBusinessRepository& operator=(const SqliteBusinessRepository&) = delete;

  // The committed document, or nothing when no business exists yet.
  QCoro::Task<std::optional<Json>> read();

  // Whether a business exists, without copying its document.
  QCoro::Task<bool> hasBusiness();

  // Stores `document` as the business; fails when one already exists. Writes no snapshot.
  QCoro::Task<void> create(Json document);

  // Runs `action` on the live document on the worker thread and returns its result. When
  // the action throws, nothing is written and the document is as it was before. When the
  // document changed, it is written back; the first change of a UTC day first keeps the
  // previous document as that day's recovery snapshot.
  template <typename Action>
  auto transaction(Action action) -> QCoro::Task<std::invoke_result_t<Action&, Json&>> {
    using Result = std::invoke_result_t<Action&, Json&>;
    auto holder = std::make_shared<ResultHolder<Result>>();
    // GCC 12 destroys temporaries inside a co_await expression twice: keep them named.
    Job job{[holder, action = std::move(action)](Json& document) mutable {
              holder->run(action, document);
            },
            /*readOnly=*/false};
    co_await runOnWorker(std::move(job));
    co_return holder->take();
  }

  // Like transaction, for actions that only read: the document is passed as const and is
  // never encoded or written.
  template <typename Action>
  auto view(Action action) -> QCoro::Task<std::invoke_result_t<Action&, const Json&>> {
    using Result = std::invoke_result_t<Action&, const Json&>;
    auto holder = std::make_shared<ResultHolder<Result>>();
    Job job{[holder, action = std::move(action)](Json& document) mutable {
              holder->run(action, std::as_const(document));
            },
            /*readOnly=*/true};
    co_await runOnWorker(std::move(job));
    co_return holder->take();
  }

  // The days that have a recovery snapshot, newest first, each as {"day": "YYYY-MM-DD"}.
  QCoro::Task<QList<Json>> recoveries();

  // The snapshot document stored for `day` (a day listed by recoveries).
  QCoro::Task<Json> recovery(QString day);

  // Closes the database and releases the lock. Every call awaits the same single close.
  QCoro::Task<void> close();

 private:
  struct Job {
    std::function<void(Json&)> action;
    bool readOnly;
  };

  template <typename Result>
  struct ResultHolder {
    std::optional<Result> value;
    template <typename F, typename D>
    void run(F& action, D& document) {
      value.emplace(action(document));
    }
    Result take() { return std::move(*value); }
  };

  SqliteBusinessRepository(std::shared_ptr<const Clock> clock,
                           std::unique_ptr<ExclusiveFileLock> lock);

  QCoro::Task<void> runOnWorker(Job job);
  // Runs `work` on the worker thread and rethrows its failure on the caller's thread.
  QCoro::Task<void> onWorker(std::function<void()> work);

  // Worker-thread parts.
  void openDatabase(const QString& path);
  bool ensureLoaded();
  void runJob(Job& job, const QString& day);
  void closeNow();

  std::shared_ptr<const Clock> _clock;
  std::unique_ptr<ExclusiveFileLock> _lock;
  std::unique_ptr<SQLite::Database> _database;
  SerialWorker _worker;

  // Committed state, touched only on the worker thread.
  bool _loaded = false;
  Json _document;
  std::string _committedText;
};

template <>
struct SqliteBusinessRepository::ResultHolder<void> {
  template <typename F, typename D>
  void run(F& action, D& document) {
    action(document);
  }
  void take() {}
};

}  // namespace qb
