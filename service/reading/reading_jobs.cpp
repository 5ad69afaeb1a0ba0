#include "service/reading/reading_jobs.h"

#include <QDebug>
#include <algorithm>

#include "service/credentials.h"
#include "service/database.h"
#include "service/import_preview.h"
#include "service/reading/list_parser.h"
#include "service/service_internal.h"

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace qb::service::reading {

namespace {

// A job whose reading ended the service this many times is not read again.
constexpr long long kMaxAttempts = 3;
// Finished jobs are remembered (without their result) so that an old request id answers
// 410 rather than 404 for a while after the result is gone.
constexpr qint64 kTombstoneSeconds = 30 * 24 * 60 * 60;

const char* const kExpired = "This reading has expired. Choose the file again.";
// Files of one business queued or being read at once; a shop reads a few at a time.
constexpr long long kOpenJobsPerBusiness = 20;
const char* const kTooManyOpen =
    "Many files of this business are still being read. Wait for them, then try again.";
const char* const kOtherFile = "This operation was already recorded with different contents.";

Json statusJson(const std::string& status, const std::string& result, const std::string& error) {
  Json answer = {{"status", status}};
  if (status == "complete") answer["result"] = Json::parse(result);
  if (status == "failed") answer["error"] = error;
  return answer;
}

// Recognition may use OpenMP threads of its own; the pool already keeps the cores busy.
void oneRecognitionThread() {
#if defined(__linux__)
  using SetThreads = void (*)(int);
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) {
    set(1);
  }
#endif
}

}  // namespace

ReadingJobs::ReadingJobs(Database& database, std::shared_ptr<const Clock> clock, int readers,
                         ReadLimits limits, std::chrono::milliseconds lease)
    : _database(database),
      _clock(std::move(clock)),
      _readers(readers > 0 ? readers
                           : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))),
      _limits(limits),
      _lease(std::max(lease, std::chrono::milliseconds(30))),
      _instance(newToken().substr(0, 16)) {}

ReadingJobs::~ReadingJobs() { stop(); }

void ReadingJobs::start() {
  if (!_threads.empty()) return;
  if (_database.backend() == Database::Backend::sqlite) {
    _database.write([](soci::session& sql) {
      sql << "UPDATE reading_jobs SET status = 'queued', lease_owner = ''"
             " WHERE status = 'processing'";
    });
  }
  _stopping = false;
  {
    std::lock_guard lock(_mutex);
    _queued = true;
  }
  for (int i = 0; i < _readers; ++i) _threads.emplace_back([this] { _run(); });
  _heartbeat = std::thread([this] { _beat(); });
}

void ReadingJobs::stop() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  {
    std::lock_guard lock(_heldMutex);
    for (auto& [owner, claim] : _held) *claim.lost = true;
  }
  {
    std::lock_guard lock(_beatMutex);
    // Held once after the flag was set: the heartbeat is now either waiting, and woken below,
    // or has yet to look at the flag.
  }
  _beatWake.notify_all();
  _wake.notify_all();
  for (std::thread& thread : _threads) thread.join();
  _threads.clear();
  if (_heartbeat.joinable()) _heartbeat.join();
}

Json ReadingJobs::submit(long long businessId, const JobUpload& upload) {
  const std::string content = upload.content.toBase64().toStdString();
  const std::string fileName = upload.fileName.toStdString();
  const std::string kind = upload.documentKind.toStdString();
  const std::string hash = sha256Hex(fileName + '\n' + kind + '\n' + content);
  const std::string requestId = upload.requestId.toStdString();
  const QDateTime now = _clock->nowUtc();
  const std::string created = recordTime(now);
  const std::string cutoff = recordTime(now.addSecs(-kKeepSeconds));
  Json answer;
  bool added = false;
  _database.write([&](soci::session& sql) {
    std::string storedHash, status, result, error, finished;
    sql << "SELECT payload_hash, status, result, error, finished_at FROM reading_jobs"
           " WHERE business_id = :b AND request_id = :r",
        soci::into(storedHash), soci::into(status), soci::into(result), soci::into(error),
        soci::into(finished), soci::use(businessId, "b"), soci::use(requestId, "r");
    if (sql.got_data()) {
      if (storedHash != hash) throw ServiceError(422, kOtherFile);
      if (!finished.empty() && finished < cutoff) throw ServiceError(410, kExpired);
      answer = statusJson(status, result, error);
      return;
    }
    long long open = 0;
    sql << "SELECT COUNT(*) FROM reading_jobs WHERE business_id = :b"
           " AND status IN ('queued', 'processing')",
        soci::into(open), soci::use(businessId, "b");
    if (open >= kOpenJobsPerBusiness) throw RetryLaterError(429, kTooManyOpen, 30);
    sql << "INSERT INTO reading_jobs (business_id, request_id, payload_hash, file_name,"
           " document_kind, content, status, result, error, attempts, created_at, finished_at)"
           " VALUES (:b, :r, :h, :f, :k, :c, 'queued', '', '', 0, :t, '')",
        soci::use(businessId, "b"), soci::use(requestId, "r"), soci::use(hash, "h"),
        soci::use(fileName, "f"), soci::use(kind, "k"), soci::use(content, "c"),
        soci::use(created, "t");
    answer = statusJson("queued", {}, {});
    added = true;
  });
  if (added) {
    {
      std::lock_guard lock(_mutex);
      _queued = true;
    }
    _wake.notify_one();
  }
  return answer;
}

Json ReadingJobs::status(long long businessId, const QString& requestId) {
  const std::string key = requestId.toStdString();
  const std::string cutoff = recordTime(_clock->nowUtc().addSecs(-kKeepSeconds));
  Json answer;
  _database.read([&](soci::session& sql) {
    std::string status, result, error, finished;
    sql << "SELECT status, result, error, finished_at FROM reading_jobs"
           " WHERE business_id = :b AND request_id = :r",
        soci::into(status), soci::into(result), soci::into(error), soci::into(finished),
        soci::use(businessId, "b"), soci::use(key, "r");
    if (!sql.got_data()) throw ServiceError(404, "No such reading job.");
    if (!finished.empty() && finished < cutoff) throw ServiceError(410, kExpired);
    answer = statusJson(status, result, error);
  });
  return answer;
}

void ReadingJobs::_run() {
  oneRecognitionThread();
  DocumentReader reader;
  while (!_stopping) {
    Claimed job;
    bool claimed = false;
    try {
      claimed = _claim(job);
    } catch (const std::exception& error) {
      qWarning() << "Reading jobs: claim failed:" << error.what();
    }
    if (claimed) {
      _read(reader, job);
      continue;
    }
    std::unique_lock lock(_mutex);
    _wake.wait_for(lock, std::chrono::seconds(5), [this] { return _stopping || _queued; });
  }
}

std::string ReadingJobs::_leaseEnd() const {
  return recordTime(_clock->nowUtc().addMSecs(_lease.count()));
}

bool ReadingJobs::_claim(Claimed& job) {
  std::lock_guard claims(_mutex);
  _queued = false;
  _forgetExpired();
  bool found = false;
  const std::string now = recordTime(_clock->nowUtc());
  const std::string until = _leaseEnd();
  const std::string owner = _instance + "-" + std::to_string(++_claims);
  // Other processes claim from the same queue: a row one of them is claiming is skipped, not
  // waited for, and never claimed by two.
  const std::string lock =
      _database.backend() == Database::Backend::postgresql ? " FOR UPDATE OF q SKIP LOCKED" : "";
  _database.write([&](soci::session& sql) {
    std::string requestId;
    long long businessId = 0;
    // The business with the fewest readings under way goes first, so one that queued a
    // hundred files does not hold the readers from another's single one. A reading whose
    // lease lapsed lost its reader (its process died) and is read again.
    sql << "SELECT q.business_id, q.request_id FROM reading_jobs q WHERE q.status = 'queued'"
           " OR (q.status = 'processing' AND q.lease_until < :now)"
           " ORDER BY (SELECT COUNT(*) FROM reading_jobs p WHERE p.business_id = q.business_id"
           " AND p.status = 'processing'), q.created_at, q.request_id LIMIT 1" +
               lock,
        soci::into(businessId), soci::into(requestId), soci::use(now, "now");
    if (!sql.got_data()) return;
    sql << "UPDATE reading_jobs SET status = 'processing', attempts = attempts + 1,"
           " lease_owner = :o, lease_until = :u WHERE business_id = :b AND request_id = :r",
        soci::use(owner, "o"), soci::use(until, "u"), soci::use(businessId, "b"),
        soci::use(requestId, "r");
    sql << "SELECT document_kind, content, attempts FROM reading_jobs"
           " WHERE business_id = :b AND request_id = :r",
        soci::into(job.documentKind), soci::into(job.content), soci::into(job.attempts),
        soci::use(businessId, "b"), soci::use(requestId, "r");
    job.businessId = businessId;
    job.requestId = requestId;
    job.owner = owner;
    found = true;
  });
  // Another job may be waiting behind this one.
  if (found) _queued = true;
  return found;
}

void ReadingJobs::_beat() {
  const auto every = _lease / 3;
  std::unique_lock lock(_beatMutex);
  while (!_beatWake.wait_for(lock, every, [this] { return _stopping.load(); })) {
    lock.unlock();
    _renewLeases();
    lock.lock();
  }
}

// Renews every claim this process holds. A claim another reader has taken over, or one that
// could not be renewed before its lease ran out, stops its reading: a job is never read by
// two readers at once.
void ReadingJobs::_renewLeases() {
  std::vector<std::pair<std::string, Held>> held;
  {
    std::lock_guard lock(_heldMutex);
    held.assign(_held.begin(), _held.end());
  }
  for (auto& entry : held) {
    // Named references, not a structured binding: Clang 14 cannot capture bindings in lambdas.
    const std::string& owner = entry.first;
    Held& claim = entry.second;
    const std::string until = _leaseEnd();
    bool kept = false;
    bool answered = false;
    try {
      _database.write([&](soci::session& sql) {
        soci::statement renew =
            (sql.prepare << "UPDATE reading_jobs SET lease_until = :u WHERE business_id = :b"
                            " AND request_id = :r AND lease_owner = :o AND status = 'processing'",
             soci::use(until, "u"), soci::use(claim.businessId, "b"),
             soci::use(claim.requestId, "r"), soci::use(owner, "o"));
        renew.execute(true);
        kept = renew.get_affected_rows() == 1;
      });
      answered = true;
    } catch (const std::exception& error) {
      qWarning() << "Reading jobs: could not renew a lease:" << error.what();
    }
    const auto now = std::chrono::steady_clock::now();
    if (answered && kept) {
      std::lock_guard lock(_heldMutex);
      if (auto found = _held.find(owner); found != _held.end()) found->second.renewed = now;
      continue;
    }
    // Unreachable database: read on while the last renewal still holds, with a margin.
    if (!answered && now - claim.renewed < _lease - _lease / 3) continue;
    claim.lost->store(true);
  }
}

void ReadingJobs::_read(DocumentReader& reader, const Claimed& job) {
  if (job.attempts > kMaxAttempts) {
    _finish(job, "failed", {}, kUnreadableFile);
    return;
  }
  // The reading stops when its lease is lost or the service stops (see stop()).
  auto stop = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(_heldMutex);
    _held[job.owner] = Held{job.businessId, job.requestId, stop, std::chrono::steady_clock::now()};
    if (_stopping) *stop = true;
  }
  struct Release {
    ReadingJobs& jobs;
    const std::string& owner;
    ~Release() {
      std::lock_guard lock(jobs._heldMutex);
      jobs._held.erase(owner);
    }
  } release{*this, job.owner};
  try {
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(job.content));
    const QStringList lines = reader.readLines(bytes, _limits, *stop);
    const std::vector<ListRow> rows =
        parseList(lines, listKindOf(QString::fromStdString(job.documentKind)));
    if (rows.empty()) {
      _finish(job, "failed", {}, kNoProductLines);
      return;
    }
    Json rowList = Json::array();
    for (const ListRow& row : rows) {
      Json json = rowJson(row);
      if (row.sku.isEmpty()) json["sku"] = randomSku();
      rowList.push_back(std::move(json));
    }
    _finish(job, "complete", rowList, {});
  } catch (const ReadingStopped&) {
    _requeue(job);
  } catch (const ReadingError& error) {
    _finish(job, "failed", {}, error.what());
  } catch (const std::exception& error) {
    qWarning() << "Reading jobs: reading failed:" << error.what();
    _finish(job, "failed", {}, kUnreadableFile);
  }
}

void ReadingJobs::_finish(const Claimed& job, const std::string& status, const Json& rows,
                          const std::string& error) {
  const std::string finished = recordTime(_clock->nowUtc());
  try {
    std::string result;
    if (status == "complete") {
      // Duplicate findings against the catalogue as it is when the reading ends, found
      // before the write so that sales do not queue behind them (the commit checks again).
      _database.read(
          [&](soci::session& sql) { result = previewResult(sql, job.businessId, rows).dump(); });
    }
    // Only while this reader still holds the job: one that lost its lease leaves the job to
    // the reader that took it over.
    _database.write([&](soci::session& sql) {
      sql << "UPDATE reading_jobs SET status = :s, result = :res, error = :e, content = '',"
             " finished_at = :t, lease_owner = '' WHERE business_id = :b AND request_id = :r"
             " AND lease_owner = :o AND status = 'processing'",
          soci::use(status, "s"), soci::use(result, "res"), soci::use(error, "e"),
          soci::use(finished, "t"), soci::use(job.businessId, "b"), soci::use(job.requestId, "r"),
          soci::use(job.owner, "o");
    });
  } catch (const std::exception& failure) {
    // The job stays "processing" and is read again when its lease lapses (or, on SQLite,
    // after the next start).
    qWarning() << "Reading jobs: the result could not be stored:" << failure.what();
  }
}

void ReadingJobs::_requeue(const Claimed& job) {
  try {
    _database.write([&](soci::session& sql) {
      sql << "UPDATE reading_jobs SET status = 'queued', attempts = attempts - 1,"
             " lease_owner = '' WHERE business_id = :b AND request_id = :r"
             " AND lease_owner = :o AND status = 'processing'",
          soci::use(job.businessId, "b"), soci::use(job.requestId, "r"), soci::use(job.owner, "o");
    });
  } catch (const std::exception& failure) {
    qWarning() << "Reading jobs: could not queue a job again:" << failure.what();
  }
}

// Drops results older than a day, and the records of jobs long gone. At most once a minute.
void ReadingJobs::_forgetExpired() {
  const QDateTime now = _clock->nowUtc();
  if (_lastCleanup.isValid() && _lastCleanup.secsTo(now) < 60 && _lastCleanup <= now) return;
  _lastCleanup = now;
  const std::string cutoff = recordTime(now.addSecs(-kKeepSeconds));
  const std::string gone = recordTime(now.addSecs(-kTombstoneSeconds));
  _database.write([&](soci::session& sql) {
    if (!_database.tryExclusive(sql, "forget reading jobs")) return;
    sql << "UPDATE reading_jobs SET result = '', content = '' WHERE finished_at <> ''"
           " AND finished_at < :c AND result <> ''",
        soci::use(cutoff, "c");
    sql << "DELETE FROM reading_jobs WHERE finished_at <> '' AND finished_at < :g",
        soci::use(gone, "g");
  });
}

}  // namespace qb::service::reading
