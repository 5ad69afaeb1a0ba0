#include <gtest/gtest.h>

#include <algorithm>

#include "platform/secure_memory.h"

namespace qb {
namespace {

// The buffer that held the secret is kept and reads as zeros afterwards.
TEST(SecureMemory, WipedSecretsAreZeroedInPlaceAndEmpty) {
  std::string text = "correct horse battery staple";
  const std::size_t length = text.size();
  const char* const buffer = text.data();
  wipe(text);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(text.data(), buffer);
  EXPECT_TRUE(std::all_of(buffer, buffer + length, [](char c) { return c == 0; }));

  QByteArray bytes("decrypted backup text {\"users\":[]}");
  bytes.detach();
  const qsizetype size = bytes.size();
  const char* const bytesBuffer = bytes.constData();
  wipe(bytes);
  EXPECT_TRUE(bytes.isEmpty());
  ASSERT_EQ(bytes.constData(), bytesBuffer);
  EXPECT_TRUE(std::all_of(bytesBuffer, bytesBuffer + size, [](char c) { return c == 0; }));

  QString password = QStringLiteral("sign-up pässword 12");
  password.detach();
  const qsizetype characters = password.size();
  const QChar* const characterBuffer = password.constData();
  wipe(password);
  EXPECT_TRUE(password.isEmpty());
  ASSERT_EQ(password.constData(), characterBuffer);
  EXPECT_TRUE(std::all_of(characterBuffer, characterBuffer + characters,
                          [](QChar c) { return c.unicode() == 0; }));
}

// A buffer shared with another array is that array's: emptying this one leaves it intact.
TEST(SecureMemory, ASharedBufferIsLeftToItsOtherOwner) {
  const QByteArray other("shared secret");
  QByteArray copy = other;
  wipe(copy);
  EXPECT_TRUE(copy.isEmpty());
  EXPECT_EQ(other, "shared secret");
}

}  // namespace
}  // namespace qb
