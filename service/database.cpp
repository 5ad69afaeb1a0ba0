#include "service/database.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <QUrl>
#include <QUrlQuery>

#include "service/migrations.h"

namespace qb::service {

namespace {

// Leases one session of the pool for the life of the object.
class Lease {
 public:
  explicit Lease(soci::connection_pool& pool) : _pool(pool), _pos(pool.lease()) {}
  ~Lease() { _pool.give_back(_pos); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  soci::session& session() { return _pool.at(_pos); }

 private:
  soci::connection_pool& _pool;
  std::size_t _pos;
};

// SOCI hands libpq keyword=value text; a postgresql:// address is spelled out into that form.
std::string libpqParameters(const std::string& target) {
  const QUrl url(QString::fromStdString(target));
  if (!url.isValid() || (url.scheme() != u"postgresql" && url.scheme() != u"postgres")) {
    return target;
  }
  auto quoted = [](const QString& value) {
    QString text = value;
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return "'" + text.toStdString() + "'";
  };
  std::string out;
  auto add = [&](const char* key, const QString& value) {
    if (value.isEmpty()) return;
    if (!out.empty()) out += ' ';
    out += std::string(key) + "=" + quoted(value);
  };
  add("host", url.host());
  if (url.port() > 0) add("port", QString::number(url.port()));
  add("user", url.userName());
  add("password", url.password());
  add("dbname", url.path().mid(1));
  for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    add(item.first.toStdString().c_str(), item.second);
  }
  return out;
}

// Every PostgreSQL connection, when opened and when opened again: a statement or a wait for a
// lock that runs this long is stuck (a dead peer holding a lock, a runaway query), and its
// request is better refused than left holding a thread and a connection of the pool.
void preparePostgresql(soci::session& sql) {
  sql << "SET client_min_messages TO WARNING";
  sql << "SET statement_timeout = '30s'";
  sql << "SET lock_timeout = '10s'";
  sql << "SET idle_in_transaction_session_timeout = '60s'";
}

}  // namespace

Database::Database(Backend backend, const std::string& target, std::size_t poolSize)
    : _backend(backend), _pool(std::make_unique<soci::connection_pool>(poolSize)) {
  for (std::size_t i = 0; i < poolSize; ++i) {
    soci::session& sql = _pool->at(i);
    if (backend == Backend::sqlite) {
      // SOCI's connect string splits on blanks, so the path is quoted.
      sql.open(*soci::factory_sqlite3(), "db=\"" + target + "\" timeout=10");
      sql << "PRAGMA journal_mode=WAL";
      sql << "PRAGMA synchronous=FULL";
      sql << "PRAGMA busy_timeout=10000";
      sql << "PRAGMA foreign_keys=ON";
    } else {
      sql.open(*soci::factory_postgresql(), libpqParameters(target));
      preparePostgresql(sql);
    }
  }
  _migrate();
}

Database::~Database() = default;

void Database::write(const std::function<void(soci::session&)>& work) {
  // SQLite lets one writer in at a time and makes the others sleep and poll, with waits that
  // grow to 100 ms; queueing the service's own writers here hands the file over at once.
  std::unique_lock<std::mutex> turn(_sqliteWriters, std::defer_lock);
  if (_backend == Backend::sqlite) turn.lock();
  _run(_backend == Backend::sqlite ? "BEGIN IMMEDIATE" : "BEGIN ISOLATION LEVEL READ COMMITTED",
       work);
}

void Database::read(const std::function<void(soci::session&)>& work) {
  _run(_backend == Backend::sqlite ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
       work);
}

void Database::_run(const char* begin, const std::function<void(soci::session&)>& work) {
  Lease lease(*_pool);
  soci::session& sql = lease.session();
  try {
    sql << begin;
  } catch (const soci::soci_error&) {
    if (_backend != Backend::postgresql) throw;
    // A pooled connection outlives a restart of the database server: its next statement
    // fails and the connection stays broken. Nothing has run yet, so open it again and go on.
    sql.reconnect();
    preparePostgresql(sql);
    sql << begin;
  }
  try {
    work(sql);
    sql << "COMMIT";
  } catch (...) {
    try {
      sql << "ROLLBACK";
    } catch (...) {
      // The connection may already have ended the transaction; the first failure matters.
    }
    throw;
  }
}

bool Database::tryExclusive(soci::session& sql, const char* task) const {
  if (_backend != Backend::postgresql) return true;
  std::string name = task;
  int taken = 0;
  sql << "SELECT CASE WHEN pg_try_advisory_xact_lock(hashtext(:task)) THEN 1 ELSE 0 END",
      soci::into(taken), soci::use(name, "task");
  return taken == 1;
}

void Database::_migrate() {
  write([this](soci::session& sql) {
    // Service processes started together on a new database would each create the tables;
    // the second waits here and then finds them made.
    if (_backend == Backend::postgresql) {
      int locked = 0;
      sql << "SELECT 1 FROM pg_advisory_xact_lock(hashtext('quillbase schema'))",
          soci::into(locked);
    }
    _epoch = migrate(sql, _backend == Backend::postgresql);
  });
}

}  // namespace qb::service
