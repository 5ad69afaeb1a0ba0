// The service speaking HTTPS with a certificate and key given to it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QProcess>
#include <QTemporaryDir>

#include "service/service.h"
#include "support/temp_app_data.h"

namespace qb::test {
namespace {

TEST(HttpsTest, AnswersOverTlsWithTheGivenCertificateAndRefusesPlainHttp) {
  TempAppData appData;
  const QString cert = appData.path() + QStringLiteral("/cert.pem");
  const QString key = appData.path() + QStringLiteral("/key.pem");
  QProcess openssl;
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
  ASSERT_TRUE(openssl.waitForFinished(60'000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();

  service::ServiceOptions options;
  options.dataDir = (appData.path() + QStringLiteral("/service")).toStdString();
  options.listenPort = 0;
  options.certFile = cert.toStdString();
  options.keyFile = key.toStdString();
  service::Service service(options);
  service.start();
  EXPECT_EQ(service.origin().rfind("https://127.0.0.1:", 0), 0u) << service.origin();

  // A client that trusts exactly this certificate gets the service's own JSON answers.
  httplib::SSLClient client("127.0.0.1", service.port());
  client.set_ca_cert_path(cert.toStdString().c_str());
  client.enable_server_certificate_verification(true);
  auto me = client.Get("/api/auth/me");
  ASSERT_TRUE(me) << httplib::to_string(me.error());
  EXPECT_EQ(me->status, 401);
  EXPECT_EQ(me->get_header_value("Content-Type"), "application/json; charset=utf-8");

  // One that does not trust this certificate refuses the connection.
  httplib::SSLClient stranger("127.0.0.1", service.port());
  stranger.set_ca_cert_path("/nonexistent-ca.pem");
  stranger.enable_server_certificate_verification(true);
  EXPECT_FALSE(stranger.Get("/api/auth/me"));

  // Plain HTTP to the TLS port gets no answer.
  httplib::Client plain("127.0.0.1", service.port());
  plain.set_read_timeout(5, 0);
  auto refused = plain.Get("/api/auth/me");
  EXPECT_TRUE(!refused || refused->status != 401);
  service.stop();
}

}  // namespace
}  // namespace qb::test
