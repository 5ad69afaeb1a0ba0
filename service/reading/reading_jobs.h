#pragma once

// Reading jobs: uploaded photos and PDF documents wait in the database under the client's
// request id and are read by a pool of threads. A reader claims a job with a lease that a
// heartbeat renews while it reads; several service processes over one PostgreSQL database
// share the queue, and a job whose process died is taken over once its lease lapses. A job
// survives a restart of the service: on SQLite (one process) jobs that were being read go
// back to the queue when the service starts.

#include <soci/soci.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "models/json.h"
#include "platform/clock.h"
#include "service/reading/document_reader.h"

namespace qb::service {
class Database;
}

namespace qb::service::reading {

inline const char* const kNoProductLines =
    "No product lines were found in this file. Try a clearer photo or another file.";

// What one upload asks to read.
struct JobUpload {
  QString requestId;
  QString fileName;
  QString documentKind;
  QByteArray content;  // the file's bytes
};

class ReadingJobs {
 public:
  // `readers` threads; 0 means one per processor core. A claim lasts `lease` from its last
  // renewal; the heartbeat renews it three times per lease.
  ReadingJobs(Database& database, std::shared_ptr<const Clock> clock, int readers,
              ReadLimits limits, std::chrono::milliseconds lease = std::chrono::seconds(60));
  ~ReadingJobs();
  ReadingJobs(const ReadingJobs&) = delete;
  ReadingJobs& operator=(const ReadingJobs&) = delete;

  // Starts reading; on SQLite first puts jobs left "processing" by a stopped service back in
  // the queue (on PostgreSQL other processes may be reading them: their leases decide).
  void start();
  // Stops the readers; a job being read goes back to the queue for the next start.
  void stop();

  // The job's status for the client: a new upload is queued, a repeated one answers the
  // job as it stands. Throws ServiceError (422 another file under the same id, 410 expired).
  Json submit(long long businessId, const JobUpload& upload);
  // Throws ServiceError 404 for an unknown job, 410 for one whose result has expired.
  Json status(long long businessId, const QString& requestId);

  // How long a finished job's result is kept.
  static constexpr qint64 kKeepSeconds = 24 * 60 * 60;

 private:
  struct Claimed {
    long long businessId = 0;
    std::string requestId;
    std::string owner;  // this claim's lease token
    std::string documentKind;
    std::string content;
    long long attempts = 0;
  };
  // A claim the heartbeat keeps alive; `lost` stops its reading.
  struct Held {
    long long businessId = 0;
    std::string requestId;
    std::shared_ptr<std::atomic<bool>> lost;
    std::chrono::steady_clock::time_point renewed;
  };
  void _run();
  bool _claim(Claimed& job);
  void _read(DocumentReader& reader, const Claimed& job);
  void _finish(const Claimed& job, const std::string& status, const Json& result,
               const std::string& error);
  void _requeue(const Claimed& job);
  void _forgetExpired();
  void _beat();
  void _renewLeases();
  std::string _leaseEnd() const;

  Database& _database;
  std::shared_ptr<const Clock> _clock;
  int _readers;
  ReadLimits _limits;
  std::chrono::milliseconds _lease;
  std::string _instance;  // random, so that claims of different processes never share a token
  std::atomic<long long> _claims{0};
  std::vector<std::thread> _threads;
  std::thread _heartbeat;
  // The heartbeat's own wake-up: it must neither take a reader's wake-up nor wait for a claim.
  std::mutex _beatMutex;
  std::condition_variable _beatWake;
  std::mutex _heldMutex;
  std::map<std::string, Held> _held;  // by owner token
  std::atomic<bool> _stopping{false};
  std::mutex _mutex;  // guards the wake-up below and serialises claims
  std::condition_variable _wake;
  bool _queued = false;
  QDateTime _lastCleanup;
};

}  // namespace qb::service::reading
