#include "api/push_notification_service.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QPointer>

#include "api/errors.h"

namespace qb {

PushNotificationService& PushNotificationService::instance() {
  static PushNotificationService service;
  return service;
}

PushNotificationService::PushNotificationService() = default;

QCoro::Task<void> PushNotificationService::_waitForTurn(std::uint64_t ticket) {
  while (_finished < ticket) {
    auto next = qCoro(this, &PushNotificationService::registrationFinished);
    co_await std::move(next);
  }
}

QCoro::Task<void> PushNotificationService::registerWorkspace(ApiClient* client,
                                                             QString workspaceKey) {
  const auto ticket = _queued++;
  co_await _waitForTurn(ticket);
  try {
    co_await _register(client, std::move(workspaceKey));
  } catch (const std::exception& error) {
    // A failed registration must not hold up the ones behind it.
    qDebug().noquote() << QStringLiteral("Push registration failed: %1").arg(errorText(error));
  }
  ++_finished;
  emit registrationFinished();
}

QCoro::Task<void> PushNotificationService::suspend() {
  // No token-refresh subscription exists on this platform, so there is nothing to cancel
  // before or after the wait.
  co_await _waitForTurn(_queued);
}

QCoro::Task<void> PushNotificationService::unregister(ApiClient*) {
  co_await suspend();
  // No token was ever registered on this platform: no request to withdraw it.
}

QCoro::Task<void> PushNotificationService::_register(ApiClient*, QString) {
  // Messaging is never initialised on the desktop build.
  co_return;
}

}  // namespace qb
