// Session tokens per origin and business in secure storage, with the cache that keeps
// repeated reads away from the keychain.
#include <gtest/gtest.h>

#include "api/service_host.h"
#include "api/session_store.h"
#include "api_test_support.h"
#include "support/await.h"

namespace qb::test {
namespace {

const QString kDefaultOrigin = urlOrigin(QUrl(defaultBaseUrl()));

// The cases show that the default origin with no slug or with "primary" gets the empty scope,
// while any other slug, or any other origin even with "primary", gets "origin|slug". The urlOrigin
// checks show that the host is lowercased, the default port 443 is dropped, a non-default port
// such as 8080 is kept, and the path and query are left out.
TEST(SessionStoreTest, ScopesNameTheOriginAndBusiness) {
  struct Case {
    QString origin;
    QString slug;
    QString scope;
  };
  const std::vector<Case> cases{
      {kDefaultOrigin, QString(), QString()},
      {kDefaultOrigin, QStringLiteral("primary"), QString()},
      {kDefaultOrigin, QStringLiteral("my-shop"), kDefaultOrigin + QStringLiteral("|my-shop")},
      {QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("primary"),
       QStringLiteral("http://127.0.0.1:8080|primary")},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(SessionStore::scopeFor(entry.origin, entry.slug), entry.scope)
        << entry.origin.toStdString() << " " << entry.slug.toStdString();
  }
  EXPECT_EQ(urlOrigin(QUrl(QStringLiteral("https://Example.com:443/api"))),
            QStringLiteral("https://example.com"));
  EXPECT_EQ(urlOrigin(QUrl(QStringLiteral("http://127.0.0.1:8080/api?x=1"))),
            QStringLiteral("http://127.0.0.1:8080"));
}

// The first write happens before any selectScope, so it lands under the bare key. Each later write
// lands under "tally_harbor_session_token:" followed by the selected scope.
TEST(SessionStoreTest, TokensLiveUnderTheScopeKeys) {
  auto storage = std::make_shared<InMemorySecureStorage>();
  SessionStore store(storage);
  await(store.write(QStringLiteral("default-token")));
  store.selectScope(kDefaultOrigin, QStringLiteral("my-shop"));
  await(store.write(QStringLiteral("shop-token")));
  store.selectScope(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("primary"));
  await(store.write(QStringLiteral("local-token")));

  EXPECT_EQ(storage->entries(),
            (QHash<QString, QString>{
                {QStringLiteral("tally_harbor_session_token"), QStringLiteral("default-token")},
                {QStringLiteral("tally_harbor_session_token:") + kDefaultOrigin +
                     QStringLiteral("|my-shop"),
                 QStringLiteral("shop-token")},
                {QStringLiteral("tally_harbor_session_token:http://127.0.0.1:9|primary"),
                 QStringLiteral("local-token")},
            }));

  // Switching back reads the other scope's token from storage.
  store.selectScope(kDefaultOrigin, QStringLiteral("primary"));
  // The cache still holds the local scope's token, so this read has to come from storage.
  EXPECT_EQ(await(store.read()), QStringLiteral("default-token"));
}

TEST(SessionStoreTest, ReadsGoToStorageOnlyOncePerScope) {
  auto storage = std::make_shared<InMemorySecureStorage>();
  await(storage->write(QStringLiteral("tally_harbor_session_token"), QStringLiteral("stored")));
  // The token is already in storage before the store exists, so the first read has to fetch it.
  SessionStore store(storage);

  // One storage read serves all three reads; the later two come from the cache.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(await(store.read()), QStringLiteral("stored"));
  EXPECT_EQ(storage->reads(), 1);

  await(store.clear());
  // Clearing removes the entry and caches its absence, so this read answers nullopt without
  // touching storage.
  EXPECT_EQ(await(store.read()), std::nullopt);
  EXPECT_EQ(storage->reads(), 1);
  EXPECT_FALSE(storage->entries().contains(QStringLiteral("tally_harbor_session_token")));

  // Selecting the same scope again keeps the cache; another scope drops it.
  store.selectScope(kDefaultOrigin, QStringLiteral("primary"));
  // The default origin with "primary" maps to the empty scope, the same one the store started in.
  await(store.read());
  EXPECT_EQ(storage->reads(), 1);
  store.selectScope(kDefaultOrigin, QStringLiteral("other"));
  EXPECT_EQ(await(store.read()), std::nullopt);
  // The second storage read belongs to the new "other" scope, where nothing was written.
  EXPECT_EQ(storage->reads(), 2);
}

TEST(SessionStoreTest, LastBusinessIsRememberedPerOrigin) {
  auto storage = std::make_shared<InMemorySecureStorage>();
  const auto origin = QStringLiteral("http://127.0.0.1:9");
  // lastBusiness and rememberBusiness are static and take the storage directly, so they never see
  // an instance's cache.
  EXPECT_EQ(await(SessionStore::lastBusiness(storage, origin)), std::nullopt);
  await(SessionStore::rememberBusiness(storage, origin, QStringLiteral("north")));
  EXPECT_EQ(await(SessionStore::lastBusiness(storage, origin)), QStringLiteral("north"));
  EXPECT_EQ(storage->entries().value(QStringLiteral("quillbase_last_business:") + origin),
            QStringLiteral("north"));
  // The remembered business is keyed by origin, so the default origin still has none.
  EXPECT_EQ(await(SessionStore::lastBusiness(storage, kDefaultOrigin)), std::nullopt);
}

// An unavailable keychain fails the operation; the token is kept nowhere else.
TEST(SessionStoreTest, AnUnavailableKeychainFailsTheOperation) {
  LoopbackServer server;
  auto storage = std::make_shared<InMemorySecureStorage>();
  auto client = loopbackClient(server, storage);
  // Sign-in answers with a token and a business slug, so the client would want to store the token
  // under the "north" scope.
  server.script("POST", "/api/auth/sign-in",
                {LoopbackReply::json(
                    200, R"({"user":{"id":1,"business_slug":"north"},"session_token":"tok"})")});
  server.script("GET", "/api/settings", {LoopbackReply::json(200, R"({"settings":{}})")});
  storage->setUnavailable(true);

  // The token arrived, but writing it to the unavailable storage throws, and sign-in fails with
  // SecureStorageError.
  EXPECT_THROW(await(client->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))),
               SecureStorageError);
  // The unsaved token is not used either, and a scoped request cannot be prepared.
  EXPECT_THROW(await(client->settings()), SecureStorageError);
  // Preparing the request fails before anything is sent, so the server never sees a settings
  // request.
  EXPECT_TRUE(server.requests("GET", "/api/settings").isEmpty());
  EXPECT_TRUE(storage->entries().isEmpty());

  storage->setUnavailable(false);
  await(client->settings());
  // Once storage works again, the request goes out without Authorization, because the token was
  // neither saved nor held in memory.
  EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));
}

}  // namespace
}  // namespace qb::test
