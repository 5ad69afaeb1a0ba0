// The Qt HTTP client against a sender on a thread of its own, which writes as fast as the
// connection takes it (the loopback server shares the test's thread and cannot outrun it).
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "api/qt_http_client.h"
#include "support/await.h"

namespace qb::test {
namespace {

// Answers one request with a status line, no Content-Length and then `chunk` over and over,
// until the client goes away, stops reading for five seconds, or 1 GiB has gone out.
class FastSender {
 public:
  explicit FastSender(QByteArray chunk) : _chunk(std::move(chunk)) {
    _thread.reset(QThread::create([this] { run(); }));
    _thread->start();
    while (!_ready.load()) QThread::msleep(1);
  }
  ~FastSender() { _thread->wait(); }

  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port.load()); }
  // Bytes handed to the connection.
  qint64 sent() const { return _sent.load(); }
  void finish() { _thread->wait(); }

 private:
  void run() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    _port = server.serverPort();
    _ready = true;
    if (!server.waitForNewConnection(30000)) return;
    std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
    QByteArray head;
    while (!head.contains("\r\n\r\n") && socket->waitForReadyRead(30000)) head += socket->readAll();
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
    constexpr qint64 kStopAfter = qint64(1) << 30;
    while (_sent.load() < kStopAfter && socket->state() == QAbstractSocket::ConnectedState) {
      if (socket->write(_chunk) < 0) break;
      _sent += _chunk.size();
      while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(5000)) return;
      }
    }
  }

  QByteArray _chunk;
  std::unique_ptr<QThread> _thread;
  std::atomic<bool> _ready{false};
  std::atomic<quint16> _port{0};
  std::atomic<qint64> _sent{0};
};

// The answer is abandoned once past its cap, and the sender is held back meanwhile, even
// while this thread is busy elsewhere (here from the start until the sender stalls): what it
// got out is the cap plus what Qt and the connection buffer, not what it could write while
// this thread was not looking.
TEST(QtHttpClientTest, AFastSenderIsHeldToTheReplyCapWhileTheThreadIsBusy) {
  FastSender sender("[" + QByteArray(64 * 1024 - 1, ' '));
  QtHttpClient client;
  HttpRequest request;
  request.method = "GET";
  request.url = QUrl(sender.origin() + QStringLiteral("/flood"));
  request.maxResponseBytes = 1024 * 1024;
  request.timeout = std::chrono::seconds(60);
  QTimer busy;
  busy.setSingleShot(true);
  QObject::connect(&busy, &QTimer::timeout, [&] {
    // Busy from the start until the sender has begun and then stalled (100 ms without
    // progress), for at most two seconds.
    qint64 seen = -1;
    for (int waited = 0; waited < 2000 && (sender.sent() == 0 || sender.sent() != seen);
         waited += 100) {
      seen = sender.sent();
      QThread::msleep(100);
    }
  });
  busy.start(1);
  EXPECT_THROW(await(client.send(request)), HttpResponseTooLarge);
  sender.finish();
  EXPECT_GT(sender.sent(), request.maxResponseBytes);
  EXPECT_LT(sender.sent(), 48 * 1024 * 1024);
}

}  // namespace
}  // namespace qb::test
