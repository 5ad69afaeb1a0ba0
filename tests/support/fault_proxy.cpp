/*
 * Each client connection becomes an Exchange: the request is buffered until its head and its
 * Content-Length body have arrived, then one fault is taken from the script or the chooser and
 * recorded in _requests. Unless the request is dropped, it goes out with a rewritten head over a
 * new connection to the target, and the answer is gathered until that connection ends. _answer
 * then applies the fault, and _send writes the result back and closes the client. Exchanges live
 * as long as the proxy, and their QPointer fields let each step notice a socket that is already
 * gone.
 */
#include "support/fault_proxy.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <random>
#include <stdexcept>

namespace qb::test {

// Readable name of a fault for test messages; "?" covers values outside the enum.
const char* faultName(ProxyFault fault) {
  switch (fault) {
    case ProxyFault::None:
      return "none";
    case ProxyFault::DropRequest:
      return "drop request";
    case ProxyFault::DropAnswer:
      return "drop answer";
    case ProxyFault::DelayAnswer:
      return "delay answer";
    case ProxyFault::CutBody:
      return "cut body";
    case ProxyFault::TruncateBody:
      return "truncate body";
  }
  return "?";
}

namespace {

constexpr QByteArrayView kHeadEnd = "\r\n\r\n";

// Compares the text before the first colon, trimmed and ignoring case; a line with no colon or one
// at position 0 never matches.
bool isHeader(const QByteArray& line, const QByteArray& name) {
  const auto colon = line.indexOf(':');
  return colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

// `head` (without the blank line that ends it) with every header named in `drop` removed and
// "Connection: close" added.
QByteArray closingHead(const QByteArray& head, const QList<QByteArray>& drop) {
  const QList<QByteArray> lines = head.split('\n');
  QByteArray result;
  for (qsizetype index = 0; index < lines.size(); ++index) {
    // Lines are split on '\n', so a trailing '\r' is removed here and "\r\n" is added back when
    // the line is kept.
    const QByteArray line = lines[index].endsWith('\r') ? lines[index].chopped(1) : lines[index];
    bool dropped = false;
    // index 0 is the request or status line, which is kept even if it looks like a header.
    for (const QByteArray& name : drop) dropped = dropped || (index > 0 && isHeader(line, name));
    if (!dropped) result += line + "\r\n";
  }
  return result + "Connection: close\r\n\r\n";
}

}  // namespace

// Per-connection state: record indexes the request's entry in _requests, forwarded stops further
// reads once the request is complete, and answered keeps the end handler from running twice, since
// both disconnected and errorOccurred can fire.
struct FaultProxy::Exchange {
  QPointer<QTcpSocket> client;
  QPointer<QTcpSocket> upstream;
  QByteArray request;
  QByteArray answer;
  qsizetype record = -1;
  ProxyFault fault = ProxyFault::None;
  bool forwarded = false;
  bool answered = false;
};

FaultProxy::FaultProxy(QHostAddress targetHost, quint16 targetPort)
    : _targetHost(std::move(targetHost)), _targetPort(targetPort) {
  // Port 0 lets the system choose a free port, which port() and origin() then report.
  if (!_server.listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("The fault proxy could not listen");
  }
  connect(&_server, &QTcpServer::newConnection, this, &FaultProxy::_accept);
}

FaultProxy::~FaultProxy() {
  _server.close();
  // The sockets' last signals must not reach exchanges that are going away.
  for (const auto& exchange : _exchanges) {
    // A socket already freed by deleteLater reads as null through its QPointer and is skipped.
    for (QTcpSocket* socket : {exchange->client.data(), exchange->upstream.data()}) {
      if (!socket) continue;
      socket->disconnect(this);
      socket->abort();
      delete socket;
    }
  }
}

QString FaultProxy::origin() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
}

quint16 FaultProxy::port() const { return _server.serverPort(); }

void FaultProxy::script(std::deque<ProxyFault> faults) { _script = std::move(faults); }

void FaultProxy::setChooser(Chooser chooser) { _chooser = std::move(chooser); }

FaultProxy::Chooser FaultProxy::randomFaults(FaultOdds odds, std::uint64_t seed, Chooser applies) {
  auto generator = std::make_shared<std::mt19937_64>(seed);
  // One draw in [0,1) walks the odds in order; with dropRequest 0.1 and dropAnswer 0.2, a draw of
  // 0.25 passes the first (0.25 ≥ 0.1), leaves 0.15 < 0.2 and gives DropAnswer, and a draw above
  // the sum of all odds passes. Requests that `applies` excludes consume no draw, and copies of
  // the chooser share one generator.
  return [odds, generator, applies = std::move(applies)](const ProxiedRequest& request) {
    if (applies && applies(request) == ProxyFault::None) return ProxyFault::None;
    double draw = std::uniform_real_distribution<double>(0, 1)(*generator);
    for (const auto& [chance, fault] : {std::pair{odds.dropRequest, ProxyFault::DropRequest},
                                        std::pair{odds.dropAnswer, ProxyFault::DropAnswer},
                                        std::pair{odds.delayAnswer, ProxyFault::DelayAnswer},
                                        std::pair{odds.cutBody, ProxyFault::CutBody}}) {
      if (draw < chance) return fault;
      draw -= chance;
    }
    return ProxyFault::None;
  };
}

FaultProxy::Chooser FaultProxy::only(QByteArray method, QByteArray path, ProxyFault fault) {
  return
      [method = std::move(method), path = std::move(path), fault](const ProxiedRequest& request) {
        return request.method == method && request.path == path ? fault : ProxyFault::None;
      };
}

int FaultProxy::count(ProxyFault fault) const {
  int matching = 0;
  for (const ProxiedRequest& request : _requests) matching += request.fault == fault ? 1 : 0;
  return matching;
}

void FaultProxy::_accept() {
  // Drains every queued connection, as one newConnection signal can stand for several.
  while (QTcpSocket* socket = _server.nextPendingConnection()) {
    socket->setParent(this);
    auto& exchange = _exchanges.emplace_back(std::make_unique<Exchange>());
    exchange->client = socket;
    Exchange* current = exchange.get();
    connect(socket, &QTcpSocket::readyRead, this, [this, current] { _readRequest(current); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

// Runs on each readyRead and returns until the whole request is in: with the blank line at offset
// 100 and Content-Length 20 it needs 124 bytes, and any extra bytes are cut off.
void FaultProxy::_readRequest(Exchange* exchange) {
  if (!exchange->client || exchange->forwarded) return;
  exchange->request += exchange->client->readAll();
  const auto headEnd = exchange->request.indexOf(kHeadEnd);
  if (headEnd < 0) return;
  const QList<QByteArray> lines = exchange->request.left(headEnd).split('\n');
  // A request without Content-Length is taken to have an empty body.
  qsizetype length = 0;
  for (const QByteArray& line : lines) {
    if (isHeader(line, "Content-Length"))
      length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
  }
  if (exchange->request.size() < headEnd + 4 + length) return;
  exchange->request.truncate(headEnd + 4 + length);
  exchange->forwarded = true;

  ProxiedRequest request;
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  request.method = requestLine.value(0);
  request.target = requestLine.value(1);
  const auto query = request.target.indexOf('?');
  request.path = query < 0 ? request.target : request.target.left(query);
  if (!_script.empty()) {
    request.fault = _script.front();
    _script.pop_front();
  } else if (_chooser) {
    request.fault = _chooser(request);
  }
  exchange->fault = request.fault;
  exchange->record = _requests.size();
  _requests.append(request);

  // The connection is cut before anything goes to the target, so the target never sees this
  // request.
  if (exchange->fault == ProxyFault::DropRequest) {
    exchange->client->abort();
    return;
  }
  _forward(exchange);
}

void FaultProxy::_forward(Exchange* exchange) {
  const auto headEnd = exchange->request.indexOf(kHeadEnd);
  const QByteArray sent = closingHead(exchange->request.left(headEnd), {"Connection"}) +
                          exchange->request.mid(headEnd + 4);
  auto* upstream = new QTcpSocket(this);
  exchange->upstream = upstream;
  // The request is written only once the connection is up.
  connect(upstream, &QTcpSocket::connected, upstream, [upstream, sent] { upstream->write(sent); });
  connect(upstream, &QTcpSocket::readyRead, this,
          [exchange, upstream] { exchange->answer += upstream->readAll(); });
  // The target closes the connection after its answer ("Connection: close"); a refused or
  // broken connection ends the exchange the same way, with whatever arrived.
  auto done = [this, exchange, upstream] {
    if (exchange->answered) return;
    exchange->answered = true;
    exchange->answer += upstream->readAll();
    upstream->deleteLater();
    _answer(exchange);
  };
  connect(upstream, &QTcpSocket::disconnected, this, done);
  connect(upstream, &QTcpSocket::errorOccurred, this, done);
  upstream->connectToHost(_targetHost, _targetPort);
}

void FaultProxy::_answer(Exchange* exchange) {
  if (!exchange->client) return;
  switch (exchange->fault) {
    case ProxyFault::DropAnswer:
      exchange->client->abort();
      return;
    case ProxyFault::DelayAnswer:
      // After the delay the answer is sent normally; _send returns early if the client has gone in
      // the meantime.
      QTimer::singleShot(answerDelay, this, [this, exchange] { _send(exchange, false, true); });
      return;
    case ProxyFault::CutBody:
      _send(exchange, true, true);
      return;
    case ProxyFault::TruncateBody:
      _send(exchange, true, false);
      return;
    default:
      _send(exchange, false, true);
      return;
  }
}

// With cut, a 1000-byte body is sent as 500 bytes; without keepLength, Content-Length is removed
// so the client reads until the connection closes.
void FaultProxy::_send(Exchange* exchange, bool cut, bool keepLength) {
  QTcpSocket* client = exchange->client;
  if (!client || client->state() != QAbstractSocket::ConnectedState) return;
  const auto headEnd = exchange->answer.indexOf(kHeadEnd);
  if (headEnd < 0) {
    // No answer (the target is down or closed early): the client sees the connection end.
    client->write(exchange->answer);
    client->disconnectFromHost();
    return;
  }
  QByteArray body = exchange->answer.mid(headEnd + 4);
  if (cut) body.truncate(body.size() / 2);
  QList<QByteArray> drop{"Connection"};
  if (!keepLength) drop.append("Content-Length");
  client->write(closingHead(exchange->answer.left(headEnd), drop) + body);
  // Sends what is queued, then closes.
  client->disconnectFromHost();
}

}  // namespace qb::test
