/*
 * Runs an HTTP/1.1 test server on the loopback address inside the caller's event loop. Accepted
 * sockets feed _read, which splits the byte stream into requests using the header end and
 * Content-Length, records each request, and asks _replyFor for an answer from the per-route
 * scripts or handlers. _answer then writes that reply, delaying the head or the body, aborting the
 * connection, or streaming the body over and over. Every written head carries Connection: close.
 */
#include "support/loopback_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <stdexcept>

namespace qb::test {
namespace {

// Routes are keyed as the method, a space and the path, for example "GET /items"; the query is
// never part of the key.
QByteArray routeKey(const QByteArray& method, const QByteArray& path) {
  return method + ' ' + path;
}

// Codes not listed get the generic phrase "Status".
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 422:
      return "Unprocessable Entity";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

}  // namespace

// If a header appears more than once, its first value is returned.
QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
  for (const auto& entry : headers) {
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

LoopbackServer::LoopbackServer() {
  // Port 0 lets the system pick a free port; port() and origin() report the one it picked.
  if (!_server.listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("The loopback server could not listen");
  }
  connect(&_server, &QTcpServer::newConnection, this, &LoopbackServer::_accept);
}

LoopbackServer::~LoopbackServer() { _server.close(); }

QString LoopbackServer::origin() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort());
}

quint16 LoopbackServer::port() const { return _server.serverPort(); }

void LoopbackServer::script(const QByteArray& method, const QByteArray& path,
                            std::deque<LoopbackReply> replies) {
  _scripts.insert(routeKey(method, path), std::move(replies));
}

void LoopbackServer::handle(const QByteArray& method, const QByteArray& path,
                            std::function<LoopbackReply(const RecordedRequest&)> handler) {
  _handlers.insert(routeKey(method, path), std::move(handler));
}

QList<RecordedRequest> LoopbackServer::requests(const QByteArray& method,
                                                const QByteArray& path) const {
  QList<RecordedRequest> matching;
  for (const auto& request : _requests) {
    if (request.method == method && request.path == path) matching.append(request);
  }
  return matching;
}

void LoopbackServer::_accept() {
  while (auto* socket = _server.nextPendingConnection()) {
    // Making the server the parent deletes sockets that are still open when the server is
    // destroyed.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      // Dropping the buffer keeps a later socket at the same address from inheriting a partial
      // request.
      _buffers.remove(socket);
      socket->deleteLater();
    });
  }
}

void LoopbackServer::_read(QTcpSocket* socket) {
  auto& buffer = _buffers[socket];
  buffer += socket->readAll();
  // Handles several requests that arrive in one read. It returns as soon as no complete request is
  // buffered and keeps the rest for the next readyRead.
  for (;;) {
    const auto headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    // Splitting on the line feed and trimming each line also strips the carriage return.
    const auto lines = buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    const auto requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    // A target of "/items?page=2" gives the path "/items"; a target without '?' is the whole path.
    request.path = request.target.left(
        request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const auto line = lines[i].trimmed();
      const auto colon = line.indexOf(':');
      // Lines with no colon, or with a colon as the first character, are skipped.
      if (colon <= 0) continue;
      const auto name = line.left(colon).trimmed();
      const auto value = line.mid(colon + 1).trimmed();
      request.headers.append({name, value});
      if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
        contentLength = value.toLongLong();
    }
    const auto bodyStart = headerEnd + 4;
    // For example, a header end at 100 with Content-Length 10 needs 114 buffered bytes before the
    // request is taken.
    if (buffer.size() < bodyStart + contentLength) return;
    request.body = buffer.mid(bodyStart, contentLength);
    buffer.remove(0, bodyStart + contentLength);
    // The request is recorded before the signal, so requestReceived listeners already find it in
    // requests().
    _requests.append(request);
    auto reply = _replyFor(request);
    emit requestReceived();
    _answer(socket, std::move(reply));
  }
}

LoopbackReply LoopbackServer::_replyFor(const RecordedRequest& request) {
  const auto key = routeKey(request.method, request.path);
  auto script = _scripts.find(key);
  // An empty script falls through to the handler, and then to the 404 reply.
  if (script != _scripts.end() && !script->empty()) {
    auto reply = script->front();
    // The last entry repeats unless a handler takes over after it.
    if (script->size() > 1 || _handlers.contains(key)) script->pop_front();
    return reply;
  }
  if (auto handler = _handlers.find(key); handler != _handlers.end()) return (*handler)(request);
  return LoopbackReply::json(404, R"({"error":"Not found"})");
}

void LoopbackServer::_answer(QTcpSocket* socket, LoopbackReply reply) {
  // The QPointer lets the delayed writers notice that the socket was deleted after it
  // disconnected.
  QPointer<QTcpSocket> target(socket);
  auto writeBody = [target, reply] {
    if (!target) return;
    if (reply.endless && !reply.body.isEmpty()) {
      constexpr qint64 kStopAfter = qint64(256) * 1024 * 1024;
      // The counter is shared because the lambda is copied into the signal connection, and every
      // copy must add to the same total.
      auto sent = std::make_shared<qint64>(0);
      auto more = [target, body = reply.body, sent](qint64) {
        if (!target || target->state() != QAbstractSocket::ConnectedState) return;
        if (*sent >= kStopAfter) {
          target->disconnectFromHost();
          return;
        }
        // Keep a few chunks queued; the next one goes when those are written.
        while (target->bytesToWrite() < 4 * body.size() && *sent < kStopAfter) {
          target->write(body);
          *sent += body.size();
        }
      };
      // Each bytesWritten signal refills the queue. The socket is the context, so the connection
      // goes away with it.
      QObject::connect(target, &QTcpSocket::bytesWritten, target, more);
      // Writes the first chunks; without this call no bytesWritten would ever fire.
      more(0);
      return;
    }
    target->write(reply.body);
    target->flush();
    target->disconnectFromHost();
  };
  auto writeHead = [target, reply, writeBody] {
    if (!target) return;
    if (reply.drop) {
      target->abort();
      return;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    // An endless body has no length, so the client can only find its end when the connection
    // closes.
    if (!reply.endless) head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    target->write(head);
    target->flush();
    if (reply.bodyDelay.count() > 0) {
      QTimer::singleShot(reply.bodyDelay, target, writeBody);
    } else {
      writeBody();
    }
  };
  if (reply.delay.count() > 0) {
    // With the socket as context, the timer does not fire if the socket is destroyed first.
    QTimer::singleShot(reply.delay, socket, writeHead);
  } else {
    writeHead();
  }
}

}  // namespace qb::test
