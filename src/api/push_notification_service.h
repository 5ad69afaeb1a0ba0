#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

namespace qb {

class ApiClient;

// Registers the signed-in workspace for push notifications, pauses that while users change
// and withdraws it at sign-out. Push delivery exists only on mobile platforms: on the
// desktop build no messaging is initialised, no token is requested and the service's
// device-token operations are never called. Registrations still run strictly one after
// another in call order, which the online root relies on.
class PushNotificationService : public QObject {
  Q_OBJECT

 public:
  // The one instance of the application; never disposed.
  static PushNotificationService& instance();

  PushNotificationService();

  // Queues a registration of the workspace after the ones already queued and finishes when
  // it has run. ("register" is a C++ keyword.)
  QCoro::Task<void> registerWorkspace(ApiClient* client, QString workspaceKey);

  // Finishes when every registration queued so far has run.
  QCoro::Task<void> suspend();

  // Suspends; with no token registered on this platform nothing is sent.
  QCoro::Task<void> unregister(ApiClient* client);

  // Push messaging is available on this platform (never on the desktop build).
  static constexpr bool platformSupported = false;

 signals:
  void registrationFinished();

 protected:
  // One registration's own work; on this platform it completes at once without effect.
  virtual QCoro::Task<void> _register(ApiClient* client, QString workspaceKey);

 private:
  QCoro::Task<void> _waitForTurn(std::uint64_t ticket);

  std::uint64_t _queued = 0;    // tickets handed out
  std::uint64_t _finished = 0;  // registrations that have run
};

}  // namespace qb
