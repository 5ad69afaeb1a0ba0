#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

namespace qb::test {

// A throwaway PostgreSQL 15 cluster for the service tests: initdb and pg_ctl in a temporary
// folder, on a free loopback port, run as an unprivileged user when the tests run as root.
// Started on first use, removed when the test program ends.
class PostgresCluster {
 public:
  // The shared cluster; `error()` says why it could not start.
  static PostgresCluster& shared();
  // Stops and removes the shared cluster if one was started (at the end of the test run,
  // while the application object still exists).
  static void stopShared();
  ~PostgresCluster();

  bool running() const { return _running; }
  const QString& error() const { return _error; }
  // Creates an empty database and returns its postgresql:// address.
  std::string newDatabase();
  // Stops the server as a crash would (no shutdown checkpoint, every connection cut) and
  // starts it again on the same port; false when it did not come back.
  bool restart();

 private:
  PostgresCluster();
  bool _run(const QString& program, const QStringList& arguments, QString* output = nullptr);
  bool _start(QString* output);

  std::unique_ptr<QTemporaryDir> _dir;
  QString _dataDir;
  QString _user;  // the system user the server runs as; empty when not root
  int _port = 0;
  int _databases = 0;
  bool _running = false;
  QString _error;
};

}  // namespace qb::test
