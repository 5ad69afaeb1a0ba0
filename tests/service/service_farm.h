#pragma once

// The service as it runs in production: quillbase-service programs as child processes, and
// HAProxy in front of several of them. Used by the fault test and the service benchmark.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace qb::test {

// A free TCP port on the loopback address.
int freeLoopbackPort();

// One quillbase-service program on a fixed loopback port, its output in a log file.
class ServiceProgram {
 public:
  // `arguments` are the program's options without --listen.
  ServiceProgram(QString program, QStringList arguments, QString logFile);
  ~ServiceProgram();
  ServiceProgram(const ServiceProgram&) = delete;
  ServiceProgram& operator=(const ServiceProgram&) = delete;

  // Starts the program on `port` and waits until it says it listens; throws
  // std::runtime_error (with the end of its log) when it ends or stays silent instead.
  void start(int port);
  // SIGKILL: no shutdown of any kind runs.
  void kill();
  // SIGTERM, as a supervisor stops it.
  void terminate();
  bool running() const;
  int port() const { return _port; }

 private:
  QString _program;
  QStringList _arguments;
  QString _logFile;
  std::unique_ptr<QProcess> _process;
  int _port = 0;
};

// HAProxy (Debian's package) with a configuration of its own in a temporary folder: round
// robin over the given loopback ports, quick health checks, and a request whose connection
// was refused tried again on another process (nothing of it was sent).
class Balancer {
 public:
  // Throws std::runtime_error when HAProxy is missing or does not start.
  explicit Balancer(const std::vector<int>& servicePorts);
  ~Balancer();
  Balancer(const Balancer&) = delete;
  Balancer& operator=(const Balancer&) = delete;

  int port() const { return _port; }

 private:
  QTemporaryDir _dir;
  QProcess _process;
  int _port = 0;
};

}  // namespace qb::test
