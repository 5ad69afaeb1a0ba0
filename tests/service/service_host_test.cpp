#include <gtest/gtest.h>

#include "api/service_host.h"

namespace qb {
namespace {

TEST(ServiceHostTest, OnlyHttpsOrPlainHttpToThisComputerIsAccepted) {
  struct Case {
    const char* text;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8443", QStringLiteral("http://127.0.0.1:8443")},
      {" http://localhost:8443/ ", QStringLiteral("http://localhost:8443")},
      {"http://[::1]:8443", QStringLiteral("http://[::1]:8443")},
      {"http://127.8.9.10", QStringLiteral("http://127.8.9.10")},
      {"https://pos.harbor.example", QStringLiteral("https://pos.harbor.example")},
      {"http://192.168.1.20:8443", std::nullopt},
      {"http://pos.harbor.example", std::nullopt},
      {"ftp://127.0.0.1", std::nullopt},
      {"https://pos.harbor.example/api", std::nullopt},
      {"https://user:secret@pos.harbor.example", std::nullopt},
      {"127.0.0.1:8443", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(acceptedServiceHost(QString::fromUtf8(item.text)), item.expected) << item.text;
  }
}

}  // namespace
}  // namespace qb
