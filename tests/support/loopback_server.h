#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <chrono>
#include <deque>
#include <functional>
#include <utility>

class QTcpSocket;

namespace qb::test {

// One scripted answer of the loopback server.
struct LoopbackReply {
  int status = 200;
  QByteArray body;
  // Empty sends no Content-Type header at all.
  QByteArray contentType = "application/json; charset=utf-8";
  QList<std::pair<QByteArray, QByteArray>> headers;
  // Wait before anything is written.
  std::chrono::milliseconds delay{0};
  // Wait between the status line and headers and the body.
  std::chrono::milliseconds bodyDelay{0};
  // Close the connection without answering.
  bool drop = false;
  // Send no Content-Length and repeat `body` until the client goes away (a broken or
  // hostile server); stops by itself after 256 MiB.
  bool endless = false;

  static LoopbackReply json(int status, QByteArray body) {
    LoopbackReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
  }
};

// A request as the server received it.
struct RecordedRequest {
  QByteArray method;
  QByteArray target;                                 // path and query as sent
  QByteArray path;                                   // without the query
  QList<std::pair<QByteArray, QByteArray>> headers;  // in the order received
  QByteArray body;

  // The value of a header (case-insensitive name); empty when absent.
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
};

// A real HTTP/1.1 server on 127.0.0.1 for the online client's tests. It runs on the test's
// own event loop (no thread): each answer is scripted per method and path as a sequence
// whose last entry repeats; unscripted requests get 404. Every request is recorded.
class LoopbackServer : public QObject {
  Q_OBJECT

 public:
  LoopbackServer();
  ~LoopbackServer() override;

  // "http://127.0.0.1:{port}"
  QString origin() const;
  quint16 port() const;

  // Replaces the script of method and path (without the query).
  void script(const QByteArray& method, const QByteArray& path, std::deque<LoopbackReply> replies);
  // Answers every request of method and path by calling `handler` (after any script ends).
  void handle(const QByteArray& method, const QByteArray& path,
              std::function<LoopbackReply(const RecordedRequest&)> handler);

  const QList<RecordedRequest>& requests() const { return _requests; }
  QList<RecordedRequest> requests(const QByteArray& method, const QByteArray& path) const;
  void clearRequests() { _requests.clear(); }

 signals:
  void requestReceived();

 private:
  void _accept();
  void _read(QTcpSocket* socket);
  LoopbackReply _replyFor(const RecordedRequest& request);
  void _answer(QTcpSocket* socket, LoopbackReply reply);

  QTcpServer _server;
  QHash<QByteArray, std::deque<LoopbackReply>> _scripts;
  QHash<QByteArray, std::function<LoopbackReply(const RecordedRequest&)>> _handlers;
  QHash<QTcpSocket*, QByteArray> _buffers;
  QList<RecordedRequest> _requests;
};

}  // namespace qb::test
