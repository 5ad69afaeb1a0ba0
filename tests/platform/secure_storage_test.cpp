// The session storage where a PC has no keychain: an owner-only file instead.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/secure_storage.h"
#include "support/await.h"
#include "support/owner_only.h"

namespace qb::test {
namespace {

// A keychain that refuses access (it exists, but said no).
class RefusingKeychain final : public SecureStorage {
 public:
  QCoro::Task<std::optional<QString>> read(QString) override {
    throw SecureStorageError("Secure storage is unavailable: access denied.");
    co_return std::nullopt;
  }
  QCoro::Task<void> write(QString, QString) override {
    throw SecureStorageError("Secure storage is unavailable: access denied.");
    co_return;
  }
  QCoro::Task<void> remove(QString) override {
    throw SecureStorageError("Secure storage is unavailable: access denied.");
    co_return;
  }
};

TEST(FallbackSecureStorage, WithoutAKeychainTokensLiveInAnOwnerOnlyFile) {
  QB_SKIP_WITHOUT_ACCESS_LISTS();
  QTemporaryDir root;
  const QString path = root.filePath(QStringLiteral("Corvalent/Quillbase/session-tokens.json"));
  auto keychain = std::make_shared<InMemorySecureStorage>();
  keychain->setUnavailable(true);
  FallbackSecureStorage storage(keychain, path);

  EXPECT_EQ(await(storage.read(QStringLiteral("tally_harbor_session_token"))), std::nullopt);
  EXPECT_TRUE(storage.usingFile());
  await(storage.write(QStringLiteral("tally_harbor_session_token"), QStringLiteral("secret-1")));
  await(storage.write(QStringLiteral("quillbase_last_business:x"), QStringLiteral("harbor")));
  EXPECT_TRUE(ownerOnly(path, false));

  // Another start of the program reads them back; removing one keeps the other.
  FallbackSecureStorage again(keychain, path);
  EXPECT_EQ(await(again.read(QStringLiteral("tally_harbor_session_token"))), "secret-1");
  await(again.remove(QStringLiteral("tally_harbor_session_token")));
  EXPECT_EQ(await(again.read(QStringLiteral("tally_harbor_session_token"))), std::nullopt);
  EXPECT_EQ(await(again.read(QStringLiteral("quillbase_last_business:x"))), "harbor");
  EXPECT_TRUE(ownerOnly(path, false));
}

TEST(FallbackSecureStorage, AWorkingOrRefusingKeychainNeverFallsBackToTheFile) {
  QTemporaryDir root;
  const QString path = root.filePath(QStringLiteral("session-tokens.json"));
  auto keychain = std::make_shared<InMemorySecureStorage>();
  FallbackSecureStorage working(keychain, path);
  await(working.write(QStringLiteral("k"), QStringLiteral("v")));
  EXPECT_EQ(keychain->entries().value(QStringLiteral("k")), "v");
  EXPECT_FALSE(QFile::exists(path));

  FallbackSecureStorage refusing(std::make_shared<RefusingKeychain>(), path);
  EXPECT_THROW(await(refusing.write(QStringLiteral("k"), QStringLiteral("v"))), SecureStorageError);
  EXPECT_FALSE(refusing.usingFile());
  EXPECT_FALSE(QFile::exists(path));
}

#ifdef Q_OS_LINUX
// A Linux PC whose session has no D-Bus (a bare desktop, a server) has no keychain at all:
// the keychain library says only "Unknown error", and the session must still open.
TEST(FallbackSecureStorage, ALinuxSessionWithoutABusKeepsTokensInTheFile) {
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillbase-test-bus");
  QTemporaryDir root;
  const QString path = root.filePath(QStringLiteral("session-tokens.json"));
  FallbackSecureStorage storage(
      std::make_shared<KeychainSecureStorage>(QStringLiteral("quillbase-test")), path);
  await(storage.write(QStringLiteral("k"), QStringLiteral("v")));
  EXPECT_TRUE(storage.usingFile());
  EXPECT_EQ(await(storage.read(QStringLiteral("k"))), "v");
  EXPECT_TRUE(ownerOnly(path, false));
}
#endif

}  // namespace
}  // namespace qb::test
