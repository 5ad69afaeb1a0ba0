#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "local_business/document_access.h"
#include "local_business/document_index.h"
#include "local_business/document_patch.h"
#include "models/json.h"
#include "platform/clock.h"
#include "platform/serial_worker.h"

class QTimer;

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
// document stays decoded in memory next to the encoded text of its parts: the exclusive
// lock guarantees that nobody else writes the file, so it never needs to be read again.
//
// A change costs what it changes: actions reach the document through DocumentAccess, which
// marks every member (or element of a big list) it hands out for writing; only the marked
// parts are encoded again, and only their bytes of the row are rewritten, in place, through
// SQLite's incremental blob I/O (DocumentLayout): the stored text is a full encode with white
// space between its parts, so the WAL receives the few pages a change touched. No second
// decoded copy is kept: a failed action is undone by decoding the marked parts again from
// their texts.
// The WAL is checkpointed when the worker is idle, never inside a commit.
class SqliteBusinessRepository {
 public:
  template <typename Action>
  using TransactionResult =
      typename std::conditional_t<std::is_invocable_v<Action&, DocumentAccess&>,
                                  std::invoke_result<Action&, DocumentAccess&>,
                                  std::invoke_result<Action&, Json&>>::type;

  static QString lockedMessage();
  // The business file or its lock is a symbolic link, pipe, device or folder.
  static QString unsafeFileMessage();

  // Refusal of a change when another program wrote the file while this window had it open.
  static QString changedOutsideMessage();

  // Creates the data directory, takes the single-window lock (the lock file and a lock on
  // the database file itself) and opens the database. Fails with a StateError when another
  // window holds either lock. `vfs` names a registered SQLite VFS (tests that simulate power
  // cuts and disk faults); empty means SQLite's default.
  static QCoro::Task<std::unique_ptr<SqliteBusinessRepository>> open(
      std::shared_ptr<const Clock> clock = systemClock(), QString vfs = {});

  ~SqliteBusinessRepository();
  SqliteBusinessRepository(const SqliteBusinessRepository&) = delete;
  SqliteBusinessRepository& operator=(const SqliteBusinessRepository&) = delete;

  // The committed document, or nothing when no business exists yet.
  QCoro::Task<std::optional<Json>> read();

  // Whether a business exists, without decoding its document.
  QCoro::Task<bool> hasBusiness();

  // The business's name ("" when it has none), or nothing when no business exists yet.
  // Before the document is decoded the name is read from the start of the stored text, so
  // the sign-in form of a year-old shop does not wait for the whole document.
  QCoro::Task<std::optional<std::string>> businessName();

  // Decodes the stored document now (when a business exists and it is not decoded yet), so
  // the first action does not wait for it. Fails when the stored text is damaged.
  QCoro::Task<void> load();

  // Stores `document` as the business; fails when one already exists. Writes no snapshot.
  QCoro::Task<void> create(Json document);

  // Runs `action` on the live document on the worker thread and returns its result. When
  // the action throws, nothing is written and the document is as it was before. When the
  // document changed, it is written back; the first change of a UTC day first keeps the
  // previous document as that day's recovery snapshot.
  //
  // An action that takes a DocumentAccess& costs what it marks for writing; one that takes
  // a Json& gets the whole document, all of it marked.
  template <typename Action>
  auto transaction(Action action) -> QCoro::Task<TransactionResult<Action>> {
    using Result = TransactionResult<Action>;
    auto holder = std::make_shared<ResultHolder<Result>>();
    // GCC 12 destroys temporaries inside a co_await expression twice: keep them named.
    Job job{[holder, action = std::move(action)](DocumentAccess& document) mutable {
              if constexpr (std::is_invocable_v<Action&, DocumentAccess&>) {
                holder->run(action, document);
              } else {
                holder->run(action, document.whole());
              }
            },
            /*readOnly=*/false};
    co_await runOnWorker(std::move(job));
    co_return holder->take();
  }

  // Like transaction, but first asks `unchanged` (which only reads): when it answers true
  // the job ends there, without running `action` or comparing the document.
  template <typename Check, typename Action>
  QCoro::Task<void> transactionUnless(Check unchanged, Action action) {
    Job job{[action = std::move(action)](DocumentAccess& document) mutable { action(document); },
            /*readOnly=*/false,
            [unchanged = std::move(unchanged)](const Json& document) mutable {
              return unchanged(document);
            }};
    co_await runOnWorker(std::move(job));
  }

  // Like transaction, for actions that only read: the document is passed as const and is
  // never encoded or written.
  template <typename Action>
  auto view(Action action) -> QCoro::Task<std::invoke_result_t<Action&, const Json&>> {
    using Result = std::invoke_result_t<Action&, const Json&>;
    auto holder = std::make_shared<ResultHolder<Result>>();
    Job job{[holder, action = std::move(action)](DocumentAccess& document) mutable {
              holder->run(action, document.read());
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

  // Bumped by every commit that wrote the business row, so readers can tell whether the
  // document changed since they last read it. Any thread.
  std::uint64_t revision() const { return _revision.load(); }

  // Waits until the worker has run every queued job, including the idle upkeep (WAL
  // checkpoint, encoding the parts after opening). For benchmarks and tests.
  QCoro::Task<void> settle();

  // One top-level member of the committed document with its encoded text.
  using Part = DocumentPart;

 private:
  struct Job {
    std::function<void(DocumentAccess&)> action;
    bool readOnly;
    std::function<bool(const Json&)> unchanged = nullptr;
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
                           std::unique_ptr<ExclusiveFileLock> lock,
                           std::unique_ptr<ExclusiveFileLock> databaseLock);

  using Edit = DocumentEdit;
  static std::string joinParts(const std::vector<Part>& parts, const std::vector<Edit>& edits);
  std::vector<Edit> findEdits() const;
  std::string committedText() const;
  bool writeInPlace(const DocumentLayout::Patch& patch);
  void updateRow(const std::string& text);

  QCoro::Task<void> runOnWorker(Job job);
  // Runs `work` on the worker thread and rethrows its failure on the caller's thread.
  QCoro::Task<void> onWorker(std::function<void()> work);

  // Worker-thread parts.
  void openDatabase(const QString& path, const QString& vfs);
  void refuseForeignWrite();
  void dropFailedFrames();
  bool ensureLoaded();
  std::optional<std::string> nameBeforeLoading();
  void runJob(Job& job, const QString& day);
  void commitChanges(const QString& day);
  void prepareParts();
  void startMarks();
  void restoreCommitted();
  void checkpointWhenIdle();
  void enablePageMap();
  void scheduleUpkeep();
  void closeNow();

  std::shared_ptr<const Clock> _clock;
  std::unique_ptr<ExclusiveFileLock> _lock;
  std::unique_ptr<ExclusiveFileLock> _databaseLock;
  std::unique_ptr<SQLite::Database> _database;
  SerialWorker _worker;

  // Committed state, touched only on the worker thread. `_document` is the live document;
  // once prepared (the first write, or the first idle moment after opening), `_parts` hold
  // the encoded text of each member as last written. Between changes the two agree, so a
  // failed action is undone by decoding again only the parts it marked.
  bool _loaded = false;
  bool _prepared = false;
  Json _document;
  DocumentMarks _marks;
  std::vector<Part> _parts;
  std::string _fallbackText;  // the whole text when the document is not an object
  // Where each part sits in the stored text, so a change rewrites only its own bytes;
  // nothing when unknown (the next change writes the whole text and lays it out again).
  std::optional<DocumentLayout> _layout;
  // Where each id sits in the big lists of the committed document.
  DocumentIndex _index;
  bool _vacuumChecked = false;
  bool _walDirty = false;
  // A write failed: the WAL may hold frames of the failed commit (see dropFailedFrames).
  bool _failedFrames = false;
  // PRAGMA data_version as of this connection's last look: it moves only when another
  // connection commits.
  std::int64_t _dataVersion = 0;
  int _checkpoints = 0;

  std::atomic<std::uint64_t> _revision{0};
  std::atomic<int> _queued{0};
  // Cleared by the destructor: a job's completion may resume after the repository is gone.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::unique_ptr<QTimer> _upkeepTimer;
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
