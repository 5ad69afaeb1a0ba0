/*
 * Checks that randomId gives lower-case hex, two characters per requested byte and 32 by default,
 * with no repeats across 1000 calls.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "platform/secure_random.h"

namespace qb {
namespace {

TEST(RandomId, IsLowerCaseHexOfTheAskedLength) {
  const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
  for (int bytes : {1, 4, 16, 32}) {
    const QString id = randomId(bytes);
    EXPECT_EQ(id.size(), bytes * 2) << bytes;
    EXPECT_TRUE(hex.match(id).hasMatch()) << id.toStdString();
  }
  EXPECT_EQ(randomId().size(), 32);
}

TEST(RandomId, DoesNotRepeat) {
  QSet<QString> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(randomId());
  // A single repeat among the 1000 ids would shrink the set below 1000.
  EXPECT_EQ(seen.size(), 1000);
}

}  // namespace
}  // namespace qb
