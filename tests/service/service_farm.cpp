#include "service_farm.h"

#include <sys/prctl.h>

#include <csignal>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <chrono>
#include <stdexcept>

namespace qb::test {

namespace {

QString tail(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return QString::fromUtf8(all.right(2000));
}

// A child that ends with the test program, even when the test program is killed.
void endWithParent(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool accepts(int port) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  return socket.waitForConnected(500);
}

}  // namespace

int freeLoopbackPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

ServiceProgram::ServiceProgram(QString program, QStringList arguments, QString logFile)
    : _program(std::move(program)),
      _arguments(std::move(arguments)),
      _logFile(std::move(logFile)) {}

ServiceProgram::~ServiceProgram() { kill(); }

void ServiceProgram::start(int port) {
  kill();
  _port = port;
  _process = std::make_unique<QProcess>();
  // A file, not a pipe: nobody reads the program's output while it runs, and a full pipe
  // would stop it.
  endWithParent(*_process);
  _process->setStandardOutputFile(_logFile, QIODevice::Append);
  _process->setStandardErrorFile(_logFile, QIODevice::Append);
  _process->start(_program, _arguments + QStringList{QStringLiteral("--listen"),
                                                     QStringLiteral("127.0.0.1:%1").arg(port)});
  if (!_process->waitForStarted(10'000)) {
    throw std::runtime_error("the service did not start: " + _process->errorString().toStdString());
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (_process->state() != QProcess::Running || _process->waitForFinished(0)) {
      _process.reset();
      throw std::runtime_error("the service ended at start: " + tail(_logFile).toStdString());
    }
    if (accepts(port)) return;
    QThread::msleep(50);
  }
  kill();
  throw std::runtime_error("the service did not listen: " + tail(_logFile).toStdString());
}

void ServiceProgram::kill() {
  if (!_process) return;
  _process->kill();
  _process->waitForFinished(10'000);
  _process.reset();
}

void ServiceProgram::terminate() {
  if (!_process) return;
  _process->terminate();
  if (!_process->waitForFinished(30'000)) _process->kill();
  _process->waitForFinished(10'000);
  _process.reset();
}

bool ServiceProgram::running() const { return _process && _process->state() == QProcess::Running; }

Balancer::Balancer(const std::vector<int>& servicePorts) {
  if (!_dir.isValid()) throw std::runtime_error("no temporary folder for HAProxy");
  _port = freeLoopbackPort();
  QString config = QStringLiteral(
                       "global\n"
                       "  maxconn 4096\n"
                       "defaults\n"
                       "  mode http\n"
                       "  option forwardfor\n"
                       "  option http-keep-alive\n"
                       "  timeout connect 2s\n"
                       "  timeout client 60s\n"
                       "  timeout server 60s\n"
                       "  timeout http-request 15s\n"
                       // A refused connection (a process just killed) goes to another process.
                       "  retries 3\n"
                       "  option redispatch 1\n"
                       "frontend tills\n"
                       "  bind 127.0.0.1:%1\n"
                       "  default_backend services\n"
                       "backend services\n"
                       "  balance roundrobin\n"
                       // Three missed checks, not one: a process busy with a queue of requests
                       // answers its check late and is not dead.
                       "  option httpchk GET /\n"
                       "  timeout check 3s\n"
                       "  default-server inter 500ms fastinter 200ms downinter 300ms fall 3 "
                       "rise 1\n")
                       .arg(_port);
  for (std::size_t i = 0; i < servicePorts.size(); ++i) {
    config += QStringLiteral("  server s%1 127.0.0.1:%2 check\n").arg(i + 1).arg(servicePorts[i]);
  }
  const QString path = _dir.path() + QStringLiteral("/haproxy.cfg");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
    throw std::runtime_error("cannot write the HAProxy configuration");
  }
  file.close();
  endWithParent(_process);
  _process.setStandardOutputFile(_dir.path() + QStringLiteral("/haproxy.log"));
  _process.setStandardErrorFile(_dir.path() + QStringLiteral("/haproxy.log"));
  // -db: in the foreground, so that it ends with this object.
  _process.start(QStringLiteral("haproxy"), {QStringLiteral("-db"), QStringLiteral("-f"), path});
  if (!_process.waitForStarted(10'000)) {
    throw std::runtime_error("HAProxy could not be started (apt-get install haproxy): " +
                             _process.errorString().toStdString());
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!accepts(_port)) {
    if (_process.state() != QProcess::Running || std::chrono::steady_clock::now() > until) {
      throw std::runtime_error("HAProxy did not listen: " +
                               tail(_dir.path() + QStringLiteral("/haproxy.log")).toStdString());
    }
    QThread::msleep(50);
  }
}

Balancer::~Balancer() {
  _process.terminate();
  if (!_process.waitForFinished(5'000)) _process.kill();
  _process.waitForFinished(5'000);
}

}  // namespace qb::test
