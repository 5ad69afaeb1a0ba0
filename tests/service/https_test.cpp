// The service speaking HTTPS with a certificate and key given to it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>

#include "service/service.h"
#include "support/temp_app_data.h"

namespace qb::test {
namespace {

TEST(HttpsTest, AnswersOverTlsWithTheGivenCertificateAndRefusesPlainHttp) {
  TempAppData appData;
  // The certificate and key are written under the test's temporary data directory, and the service
  // is pointed at the same two paths below.
  const QString cert = appData.path() + QStringLiteral("/cert.pem");
  const QString key = appData.path() + QStringLiteral("/key.pem");
  QProcess openssl;
  // Merging the two output channels lets readAll() at the exit-code check show openssl's error
  // text from either stream.
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
  // RSA key generation can take a while, so the wait allows up to 60 seconds; a timeout ends the
  // test here.
  ASSERT_TRUE(openssl.waitForFinished(60'000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();

  service::ServiceOptions options;
  options.dataDir = (appData.path() + QStringLiteral("/service")).toStdString();
  // Port 0 leaves the choice of port to the system; the clients below read the chosen port from
  // service.port().
  options.listenPort = 0;
  options.certFile = cert.toStdString();
  options.keyFile = key.toStdString();
  service::Service service(options);
  service.start();
  // rfind with position 0 can only match at the start, so this is a starts-with check on the
  // origin.
  EXPECT_EQ(service.origin().rfind("https://127.0.0.1:", 0), 0u) << service.origin();

  // A client that trusts exactly this certificate gets the service's own JSON answers.
  httplib::SSLClient client("127.0.0.1", service.port());
  // This file is the only trust anchor, so the handshake succeeds only if the service presents
  // this exact self-signed certificate.
  client.set_ca_cert_path(cert.toStdString().c_str());
  client.enable_server_certificate_verification(true);
  auto me = client.Get("/api/auth/me");
  ASSERT_TRUE(me) << httplib::to_string(me.error());
  // A 401 with the service's JSON content type shows the request passed TLS and reached the
  // service's own handler rather than failing in transport.
  EXPECT_EQ(me->status, 401);
  EXPECT_EQ(me->get_header_value("Content-Type"), "application/json; charset=utf-8");

  // One that does not trust this certificate refuses the connection.
  httplib::SSLClient stranger("127.0.0.1", service.port());
  // The CA path names no file, so the client has no trust anchor and verification fails; Get then
  // returns an empty result.
  stranger.set_ca_cert_path("/nonexistent-ca.pem");
  stranger.enable_server_certificate_verification(true);
  EXPECT_FALSE(stranger.Get("/api/auth/me"));

  // Only forward-secret suites: a TLS 1.2 client offering RSA key exchange alone, or only
  // TLS 1.1, finds no common ground.
  auto handshake = [&service](const char* ciphers, int version) {
    // Opens a raw OpenSSL connection pinned to exactly one protocol version and the given cipher
    // list, and returns whether the handshake completes.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, version);
    SSL_CTX_set_max_proto_version(context, version);
    // Level 0 keeps the client's own OpenSSL defaults from rejecting TLS 1.1 or RSA key exchange
    // before they are offered. A refusal then has to come from the service.
    SSL_CTX_set_security_level(context, 0);
    SSL_CTX_set_cipher_list(context, ciphers);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(service.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool agreed = false;
    // If the TCP connect fails, no handshake is tried and agreed stays false.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      SSL* ssl = SSL_new(context);
      SSL_set_fd(ssl, fd);
      agreed = SSL_connect(ssl) == 1;
      SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(context);
    return agreed;
  };
  // The forward-secret ECDHE suite is the positive control: it shows the helper can succeed, so
  // the two refusals below are meaningful.
  EXPECT_TRUE(handshake("ECDHE-RSA-AES128-GCM-SHA256", TLS1_2_VERSION));
  // Both suites use RSA key exchange without ECDHE, so they offer no forward secrecy.
  EXPECT_FALSE(handshake("AES128-GCM-SHA256:AES256-SHA256", TLS1_2_VERSION));
  EXPECT_FALSE(handshake("ECDHE-RSA-AES128-SHA", TLS1_1_VERSION));

  // Plain HTTP to the TLS port gets no answer.
  httplib::Client plain("127.0.0.1", service.port());
  // A 5-second read timeout keeps the test from hanging if the TLS side waits for handshake bytes
  // that plain HTTP never sends.
  plain.set_read_timeout(5, 0);
  auto refused = plain.Get("/api/auth/me");
  // Passes either when no response arrives at all or when the reply is anything but the service's
  // own 401.
  EXPECT_TRUE(!refused || refused->status != 401);
  service.stop();
}

}  // namespace
}  // namespace qb::test
