#pragma once

#include <soci/soci.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qb::service {

// The service's storage: a pool of SOCI sessions over one SQLite file or one PostgreSQL
// database. Both run the same SQL; only the schema's DDL differs per backend.
class Database {
 public:
  enum class Backend { sqlite, postgresql };

  // `target` is an SQLite file path for Backend::sqlite, a libpq connection string or
  // postgresql:// address for Backend::postgresql. Runs the migrations.
  Database(Backend backend, const std::string& target, std::size_t poolSize = 8);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Backend backend() const { return _backend; }
  // A random text chosen when the database was created; sync versions carry it so that a
  // version from another database (a restore, a new service) asks for everything again.
  const std::string& epoch() const { return _epoch; }

  // Runs `work` in a write transaction (SQLite: BEGIN IMMEDIATE, so writers queue at the
  // start instead of failing at commit). Rolls back when `work` throws.
  void write(const std::function<void(soci::session&)>& work);
  // Runs `work` in a read transaction that sees one consistent state (PostgreSQL:
  // REPEATABLE READ).
  void read(const std::function<void(soci::session&)>& work);

  // Inside a write: true when this process may run `task` now, false when another process
  // runs it (PostgreSQL: a transaction-level advisory lock, so several service processes over
  // one database run each periodic clean-up once; SQLite writes are one at a time already).
  bool tryExclusive(soci::session& sql, const char* task) const;

 private:
  void _run(const char* begin, const std::function<void(soci::session&)>& work);
  void _migrate();

  Backend _backend;
  std::unique_ptr<soci::connection_pool> _pool;
  std::mutex _sqliteWriters;
  std::string _epoch;
};

}  // namespace qb::service
