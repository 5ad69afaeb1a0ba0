// Push registration on the desktop build: strict call order, and nothing ever sent.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include "api/push_notification_service.h"
#include "api_test_support.h"
#include "support/await.h"

namespace qb::test {
namespace {

// The shared instance is driven through register, suspend, register again and unregister on a real
// client. On the desktop build each step must be a no-op, so the loopback server records no
// request and secure storage is neither read nor written.
TEST(PushNotificationServiceTest, SigningInSwitchingAndSigningOutSendNothing) {
  LoopbackServer server;
  auto storage = std::make_shared<InMemorySecureStorage>();
  auto client = loopbackClient(server, storage);
  auto& push = PushNotificationService::instance();
  await(push.registerWorkspace(client.get(), QStringLiteral("north")));
  await(push.suspend());
  await(push.registerWorkspace(client.get(), QStringLiteral("south")));
  await(push.unregister(client.get()));
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(storage->writes(), 0);
  EXPECT_EQ(storage->reads(), 0);
}

// A service whose registrations take a while, to see the order they run in.
class SlowPushService : public PushNotificationService {
 public:
  // Markers written by _register, so the test can see whether registrations interleave and whether
  // suspend resolves before or after them.
  QStringList events;

 protected:
  // Each call appends a start marker, sleeps 30 ms, then appends an end marker. If two
  // registrations overlapped, two starts would appear before the first end.
  QCoro::Task<void> _register(ApiClient*, QString workspaceKey) override {
    events.append(QStringLiteral("start ") + workspaceKey);
    const auto pause = 30ms;
    co_await QCoro::sleepFor(pause);
    events.append(QStringLiteral("end ") + workspaceKey);
  }
};

// Both registrations are started without awaiting. The expected list requires a to end before b
// starts, and suspend to resolve only after both have ended.
TEST(PushNotificationServiceTest, RegistrationsRunInOrderAndSuspendWaitsForThem) {
  SlowPushService push;
  auto first = push.registerWorkspace(nullptr, QStringLiteral("a"));
  auto second = push.registerWorkspace(nullptr, QStringLiteral("b"));
  await(push.suspend());
  push.events.append(QStringLiteral("suspended"));
  EXPECT_EQ(push.events, (QStringList{QStringLiteral("start a"), QStringLiteral("end a"),
                                      QStringLiteral("start b"), QStringLiteral("end b"),
                                      QStringLiteral("suspended")}));
  await(std::move(first));
  await(std::move(second));
}

}  // namespace
}  // namespace qb::test
