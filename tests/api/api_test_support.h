#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <chrono>
#include <memory>

#include "api/api_client.h"
#include "platform/secure_storage.h"
#include "support/loopback_server.h"

namespace qb::test {

using namespace std::chrono_literals;

// Exposes the request layer to the tests.
class TestApiClient : public ApiClient {
 public:
  using ApiClient::_headers;
  using ApiClient::_request;
  using ApiClient::ApiClient;
};

// A client of the loopback server's "/api" with limits in milliseconds. Read and write
// limits stay well above what a loopback answer needs on a loaded machine; the tests that
// want a time-out shorten them.
inline std::unique_ptr<TestApiClient> loopbackClient(const LoopbackServer& server,
                                                     std::shared_ptr<SecureStorage> storage) {
  auto client = std::make_unique<TestApiClient>(server.origin() + QStringLiteral("/api"), nullptr,
                                                std::move(storage));
  client->readTimeout = 5s;
  client->writeTimeout = 5s;
  client->longTimeout = 5s;
  client->retryStep = 5ms;
  client->pollInterval = 5ms;
  client->readingDeadline = 60s;
  return client;
}

inline QByteArray json(const Json& value) { return QByteArray::fromStdString(value.dump()); }

inline Json bodyOf(const RecordedRequest& request) {
  return Json::parse(request.body.toStdString());
}

// Collects what goes to the debug output while it lives.
class DebugCapture {
 public:
  DebugCapture() {
    lines().clear();
    _previous = qInstallMessageHandler(&DebugCapture::handler);
  }
  ~DebugCapture() { qInstallMessageHandler(_previous); }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }

 private:
  static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    lines().append(message);
  }
  QtMessageHandler _previous;
};

}  // namespace qb::test
