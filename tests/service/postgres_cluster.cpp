/*
 * Runs one throwaway PostgreSQL server for the service tests. shared() builds it lazily and a
 * gtest global environment tears it down after the last test. The constructor creates a temporary
 * folder, hands it to "nobody" when running as root, runs initdb and then _start; it records the
 * first failure in _error and leaves _running false. Every external program goes through _run,
 * which wraps it in runuser when _user is set. newDatabase gives each test its own schema in the
 * one postgres database, and restart simulates a crash on the same port and data.
 */
#include "postgres_cluster.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <pwd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

namespace qb::test {

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// Port 0 asks the system for any free loopback port. The probe closes when it goes out of scope,
// which leaves the number free for the server to bind in _start.
int freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

}  // namespace

namespace {

// A function-local static owns the single cluster. It is created only on the first call of
// shared() and destroyed by stopShared() or at program exit.
std::unique_ptr<PostgresCluster>& sharedCluster() {
  static std::unique_ptr<PostgresCluster> cluster;
  return cluster;
}

// gtest calls TearDown of a registered environment after all tests have run, so the server is
// stopped before static destruction begins.
class ClusterCleanup : public ::testing::Environment {
 public:
  void TearDown() override { PostgresCluster::stopShared(); }
};

// Registering during static initialisation needs no call from main; gtest takes ownership of the
// environment object.
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new ClusterCleanup);

}  // namespace

// The cluster is constructed on the first call even if startup fails, so callers check running()
// and error() rather than getting a null result.
PostgresCluster& PostgresCluster::shared() {
  if (!sharedCluster()) sharedCluster().reset(new PostgresCluster());
  return *sharedCluster();
}

void PostgresCluster::stopShared() { sharedCluster().reset(); }

// Each step that fails sets _error and returns early. A constructed object with _running false is
// the failure report; no exception is thrown.
PostgresCluster::PostgresCluster() {
  if (!QFile::exists(kBin + QStringLiteral("initdb"))) {
    _error = QStringLiteral("PostgreSQL 15 is not installed (no %1initdb).").arg(kBin);
    return;
  }
  _dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qb-pg-XXXXXX"));
  if (!_dir->isValid()) {
    _error = QStringLiteral("Cannot create a temporary folder for PostgreSQL.");
    return;
  }
  _dataDir = _dir->path() + QStringLiteral("/data");
  // geteuid() is 0 only for root. The chown below gives that user the temporary folder, where
  // initdb creates the data subfolder.
  if (geteuid() == 0) {
    // PostgreSQL refuses to run as root: the cluster belongs to "nobody".
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
      _error = QStringLiteral("Running as root and there is no user \"nobody\" for PostgreSQL.");
      return;
    }
    _user = QStringLiteral("nobody");
    if (chown(_dir->path().toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
      _error = QStringLiteral("Cannot hand the PostgreSQL folder to \"nobody\".");
      return;
    }
  }
  _port = freePort();
  QString output;
  // Trust authentication lets psql and the service connect as postgres with no password; --no-sync
  // skips flushing the new files to disk.
  if (!_run(kBin + QStringLiteral("initdb"),
            {QStringLiteral("-D"), _dataDir, QStringLiteral("-U"), QStringLiteral("postgres"),
             QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
             QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
            &output)) {
    _error = QStringLiteral("initdb failed: ") + output;
    return;
  }
  if (!_start(&output)) {
    _error = QStringLiteral("pg_ctl start failed: ") + output;
    return;
  }
  _running = true;
}

// -k puts the Unix socket in the temporary folder and fsync=off trades durability for speed. -w
// makes pg_ctl wait until the server accepts connections, so a true result means the server is
// ready.
bool PostgresCluster::_start(QString* output) {
  // Several service processes hold a pool of connections each.
  const QString serverOptions =
      QStringLiteral(
          "-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200")
          .arg(_port)
          .arg(_dir->path());
  return _run(
      kBin + QStringLiteral("pg_ctl"),
      {QStringLiteral("-D"), _dataDir, QStringLiteral("-o"), serverOptions, QStringLiteral("-l"),
       _dir->path() + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("start")},
      output);
}

// The stop result is ignored: the start below decides the outcome even if the server had already
// died, and _running follows that start.
bool PostgresCluster::restart() {
  if (!_running) return false;
  _run(kBin + QStringLiteral("pg_ctl"), {QStringLiteral("-D"), _dataDir, QStringLiteral("-m"),
                                         QStringLiteral("immediate"), QStringLiteral("stop")});
  QString output;
  _running = _start(&output);
  if (!_running) _error = QStringLiteral("pg_ctl start failed after a restart: ") + output;
  return _running;
}

PostgresCluster::~PostgresCluster() {
  if (_running) {
    _run(kBin + QStringLiteral("pg_ctl"), {QStringLiteral("-D"), _dataDir, QStringLiteral("-m"),
                                           QStringLiteral("immediate"), QStringLiteral("stop")});
  }
}

// Merged channels put stderr into the same text that callers copy into _error. With _user set, the
// program runs through runuser as that user. Success needs all three conditions: the program
// finished within 60 s, exited normally and returned code 0. A timeout or a crash returns false.
bool PostgresCluster::_run(const QString& program, const QStringList& arguments, QString* output) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (_user.isEmpty()) {
    process.start(program, arguments);
  } else {
    process.start(
        QStringLiteral("runuser"),
        QStringList{QStringLiteral("-u"), _user, QStringLiteral("--"), program} + arguments);
  }
  const bool finished = process.waitForFinished(60000);
  if (output) *output = QString::fromLocal8Bit(process.readAll());
  return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Each call makes a new schema, test_1, test_2 and so on, numbered from the counter. If psql
// fails, it sets _error and returns an empty string.
std::string PostgresCluster::newDatabase() {
  // A schema per test in one database is much cheaper than a database per test; the
  // service finds its tables through the connection's search path.
  const QString schema = QStringLiteral("test_%1").arg(++_databases);
  QString output;
  if (!_run(kBin + QStringLiteral("psql"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(_port), QStringLiteral("-U"), QStringLiteral("postgres"),
             QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
             QStringLiteral("-c"), QStringLiteral("CREATE SCHEMA %1").arg(schema),
             QStringLiteral("postgres")},
            &output)) {
    _error = QStringLiteral("creating a schema failed: ") + output;
    return {};
  }
  // The query part is the URL-encoded form of options=-c search_path=test_N, so every connection
  // made from this address sees the new schema first.
  return "postgresql://postgres@127.0.0.1:" + std::to_string(_port) +
         "/postgres?options=-c%20search_path%3D" + schema.toStdString();
}

}  // namespace qb::test
