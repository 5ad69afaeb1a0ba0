#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace qb::test {

// What the proxy does to one request and its answer.
enum class ProxyFault {
  None,         // forwards both ways
  DropRequest,  // closes the client's connection without forwarding anything
  DropAnswer,   // forwards the request (the server acts on it), then closes the client's
                // connection without the answer
  DelayAnswer,  // forwards the request and holds the answer for `answerDelay`
  CutBody,      // forwards the answer's head and half of its body, then closes: the
                // declared length is never reached
  TruncateBody  // the same without the Content-Length header, so the half body looks
                // complete to the client
};

const char* faultName(ProxyFault fault);

// One request as the proxy saw it, with what it did.
struct ProxiedRequest {
  QByteArray method;
  QByteArray target;  // path and query as sent
  QByteArray path;    // without the query
  ProxyFault fault = ProxyFault::None;
};

// How often each fault happens when the faults are drawn at random; the rest pass.
struct FaultOdds {
  double dropRequest = 0;
  double dropAnswer = 0;
  double delayAnswer = 0;
  double cutBody = 0;
};

// A fault-injecting HTTP proxy on a free loopback port, in front of a real server (the
// loopback server, or the online service under test). Each request gets a connection of its
// own to the target, and each answer is sent with "Connection: close", so a fault touches
// exactly one request and the client never reuses a connection the proxy is about to cut.
// A request body is framed by its Content-Length (the client sends every body so); an
// answer ends when the target closes the connection.
//
// It runs on the thread that creates it (the test's event loop), like LoopbackServer. The
// fault of a request is decided when the request has fully arrived: first from the script,
// then by the chooser (none by default: everything passes).
class FaultProxy : public QObject {
  Q_OBJECT

 public:
  using Chooser = std::function<ProxyFault(const ProxiedRequest&)>;

  FaultProxy(QHostAddress targetHost, quint16 targetPort);
  ~FaultProxy() override;

  // "http://127.0.0.1:{port}"
  QString origin() const;
  quint16 port() const;

  // The faults of the next requests, in order; afterwards the chooser decides again.
  void script(std::deque<ProxyFault> faults);
  void setChooser(Chooser chooser);
  // A chooser that draws each request's fault with the given odds from a generator seeded
  // with `seed`, so a failing run can be repeated. `applies` limits the faults to some
  // requests (all when empty); the others pass.
  static Chooser randomFaults(FaultOdds odds, std::uint64_t seed, Chooser applies = {});
  // A chooser that gives `fault` to requests of `method` and `path` and lets others pass.
  static Chooser only(QByteArray method, QByteArray path, ProxyFault fault);

  // How long DelayAnswer holds an answer; set it above the client's limit.
  std::chrono::milliseconds answerDelay{2000};

  const QList<ProxiedRequest>& requests() const { return _requests; }
  int count(ProxyFault fault) const;

 private:
  struct Exchange;

  void _accept();
  void _readRequest(Exchange* exchange);
  void _forward(Exchange* exchange);
  void _answer(Exchange* exchange);
  void _send(Exchange* exchange, bool cut, bool keepLength);

  QTcpServer _server;
  QHostAddress _targetHost;
  quint16 _targetPort;
  std::deque<ProxyFault> _script;
  Chooser _chooser;
  QList<ProxiedRequest> _requests;
  std::vector<std::unique_ptr<Exchange>> _exchanges;
};

}  // namespace qb::test
