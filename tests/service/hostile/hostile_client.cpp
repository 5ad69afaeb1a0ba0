// A hostile client against the real service program: every attack goes over a raw socket to
// a running quillbase-service, and after each one the process must still be there, its
// memory within bounds, and a till's ordinary request answered within a second throughout.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "models/json.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kOwnerEmail = "owner@hostile.example";
constexpr const char* kAttacker = "127.0.0.2";
constexpr const char* kTill = "127.0.0.1";

struct Reply {
  int status = 0;  // 0: no answer (connection refused, reset or closed)
  std::string headers;
  std::string body;

  Json json() const { return Json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const auto at = headers.find(key);
    if (at == std::string::npos) return {};
    const auto end = headers.find("\r\n", at + key.size());
    return headers.substr(at + key.size(), end - at - key.size());
  }
};

// One TCP connection to the service, closed with the object.
class Connection {
 public:
  // From `from`, a loopback address: the attacks come from 127.0.0.2, the till from
  // 127.0.0.1, as from two PCs (the service limits connections per address).
  explicit Connection(int port, const char* from = kAttacker) {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(_fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
    int one = 1;
    if (_fd >= 0) ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool open() const { return _fd >= 0; }

  // False once the service stopped taking what is sent (it answered and closed).
  bool send(const std::string& data) {
    std::size_t sent = 0;
    while (open() && sent < data.size()) {
      const ssize_t n = ::send(_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return open();
  }

  // Reads one answer (headers and a Content-Length body) within `limit`.
  Reply receive(std::chrono::milliseconds limit = 30s) {
    Reply reply;
    const auto deadline = Clock::now() + limit;
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t wanted = std::string::npos;
    while (open()) {
      if (headerEnd == std::string::npos) {
        headerEnd = data.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
          reply.headers = data.substr(0, headerEnd + 2);
          reply.status = std::atoi(data.c_str() + 9);
          const std::string length = reply.header("Content-Length");
          wanted = headerEnd + 4 + (length.empty() ? 0 : std::stoul(length));
        }
      }
      if (wanted != std::string::npos && data.size() >= wanted) {
        reply.body = data.substr(headerEnd + 4, wanted - headerEnd - 4);
        return reply;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd waiting{_fd, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[65536];
      const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    reply.status = reply.status != 0 && wanted == std::string::npos ? reply.status : 0;
    return reply;
  }

  // True when the service closed this connection within `limit`.
  bool closedWithin(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (open()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd waiting{_fd, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
    return true;
  }

  void close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }

 private:
  int _fd = -1;
};

std::string request(const std::string& method, const std::string& path, const std::string& body,
                    const std::string& token = {}, const std::string& extraHeaders = {}) {
  std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!token.empty()) text += "Authorization: Bearer " + token + "\r\n";
  text += extraHeaders;
  if (!body.empty() || method == "POST" || method == "PUT") {
    text +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return text + "\r\n" + body;
}

Reply exchange(int port, const std::string& text, std::chrono::milliseconds limit = 30s,
               const char* from = kAttacker) {
  Connection connection(port, from);
  connection.send(text);
  return connection.receive(limit);
}

// The service program on an SQLite data folder, with its real password cost.
class ServiceProgram {
 public:
  void start() {
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->start(QStringLiteral(QB_SERVICE_PROGRAM),
                    {QStringLiteral("--data"), _dir.path(), QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0")});
    ASSERT_TRUE(_process->waitForStarted(10'000));
    static const QRegularExpression listening(
        QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    while (_port == 0) {
      ASSERT_TRUE(_process->waitForReadyRead(30'000)) << output.toStdString();
      output += _process->readAllStandardOutput();
      const auto match = listening.match(QString::fromUtf8(output));
      if (match.hasMatch()) _port = match.captured(1).toInt();
    }
  }
  ~ServiceProgram() {
    if (!_process) return;
    _process->kill();
    _process->waitForFinished(10'000);
  }

  int port() const { return _port; }
  bool alive() const {
    return _process && _process->state() == QProcess::Running &&
           ::kill(static_cast<pid_t>(_process->processId()), 0) == 0;
  }
  // A line of /proc/{pid}/status in MiB: "VmRSS" now, "VmHWM" the peak so far.
  long long memoryMiB(const char* field) const {
    QFile status(QStringLiteral("/proc/%1/status").arg(_process->processId()));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith(field)) {
        return line.mid(line.indexOf(':') + 1).trimmed().split(' ').front().toLongLong() / 1024;
      }
    }
    return -1;
  }

 private:
  QTemporaryDir _dir;
  std::unique_ptr<QProcess> _process;
  int _port = 0;
};

// A till asking for its user every 100 ms on fresh connections while an attack runs,
// keeping the slowest answer and any answer that was not 200.
class TillProbe {
 public:
  TillProbe(int port, std::string token) : _port(port), _token(std::move(token)) {
    _thread = std::thread([this] {
      while (!_stop) {
        const auto started = Clock::now();
        const Reply reply = exchange(_port, request("GET", "/api/auth/me", {}, _token), 5s, kTill);
        const auto took = Clock::now() - started;
        {
          std::lock_guard<std::mutex> lock(_mutex);
          _slowest = std::max(_slowest, took);
          if (reply.status != 200) ++_failures;
          ++_answers;
        }
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~TillProbe() { finish(); }

  void finish() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
  }
  std::chrono::milliseconds slowest() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(_slowest);
  }
  int failures() const { return _failures; }
  int answers() const { return _answers; }

 private:
  int _port;
  std::string _token;
  std::atomic<bool> _stop{false};
  std::thread _thread;
  std::mutex _mutex;
  Clock::duration _slowest{};
  int _failures = 0;
  int _answers = 0;
};

class HostileClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program = new ServiceProgram;
    program->start();
    const Json signUp = {{"business_name", "Hostile Hardware"},
                         {"name", "Owner"},
                         {"email", kOwnerEmail},
                         {"phone", ""},
                         {"password", kPassword}};
    const Reply reply =
        exchange(program->port(), request("POST", "/api/businesses", signUp.dump()));
    ASSERT_EQ(reply.status, 201) << reply.body;
    const Json signIn = {{"email", kOwnerEmail},
                         {"password", kPassword},
                         {"business_slug", reply.json().value("slug", std::string())}};
    const Reply signedIn =
        exchange(program->port(), request("POST", "/api/auth/sign-in", signIn.dump()));
    token = signedIn.json().value("session_token", std::string());
    ASSERT_FALSE(token.empty()) << signedIn.body;
    baselineMiB = program->memoryMiB("VmRSS");
    RecordProperty("baseline_mib", std::to_string(baselineMiB));
  }
  static void TearDownTestSuite() {
    delete program;
    program = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->alive());
    probe = std::make_unique<TillProbe>(program->port(), token);
  }

  // What must hold after every attack.
  void TearDown() override {
    std::this_thread::sleep_for(300ms);
    probe->finish();
    EXPECT_TRUE(program->alive()) << "the service process died";
    EXPECT_GT(probe->answers(), 0);
    EXPECT_EQ(probe->failures(), 0) << "the till's requests were refused during the attack";
    EXPECT_LT(probe->slowest(), 1000ms) << "the till waited during the attack";
    RecordProperty("peak_mib", std::to_string(program->memoryMiB("VmHWM")));
    RecordProperty("slowest_till_ms", std::to_string(probe->slowest().count()));
    // The program's own start-up size plus two password checks at 64 MiB each and room.
    EXPECT_LT(program->memoryMiB("VmHWM"), baselineMiB + 320) << "peak memory";
    EXPECT_LT(program->memoryMiB("VmRSS"), baselineMiB + 200) << "memory kept";
  }

  int port() const { return program->port(); }

  static inline ServiceProgram* program = nullptr;
  static inline std::string token;
  static inline long long baselineMiB = 0;
  std::unique_ptr<TillProbe> probe;
};

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(HostileClientTest, DeeplyNestedBodiesAreRefusedWith400BeforeAnythingIsBuilt) {
  // 200 KB of nesting is over the sign-in's size limit; the same shape within it, and within
  // a sale's limit for a signed-in till, is refused for its depth.
  struct Case {
    std::string path;
    std::string body;
    std::string token;
    int status;
  };
  const std::vector<Case> cases = {
      {"/api/auth/sign-in", nested(100'000), "", 413},
      {"/api/auth/sign-in", R"({"email":)" + nested(2'000) + R"(,"password":"x"})", "", 400},
      {"/api/auth/sign-in", nested(65), "", 400},
      {"/api/sales/checkout", nested(30'000), token, 400},
      {"/api/sales/checkout", R"({"lines":)" + nested(20'000) + "}", token, 400},
  };
  for (const Case& attack : cases) {
    const Reply reply = exchange(port(), request("POST", attack.path, attack.body, attack.token));
    EXPECT_EQ(reply.status, attack.status) << attack.path << ": " << reply.body;
    EXPECT_TRUE(reply.json().contains("error")) << reply.body;
    ASSERT_TRUE(program->alive());
  }
  // Nesting within the limit is still an ordinary (wrong) sign-in.
  const Reply shallow =
      exchange(port(), request("POST", "/api/auth/sign-in",
                               R"({"email":"nobody@example.com","password":"wrong password","x":)" +
                                   nested(10) + "}"));
  EXPECT_EQ(shallow.status, 401) << shallow.body;
}

TEST_F(HostileClientTest, WithoutATokenNoBodyIsReadAndTheAnswerComesAtOnce) {
  // 1.33 MB object of distinct keys: quadratic to insert into an ordered object.
  std::string keys = "{";
  for (int i = 0; keys.size() < 1'330'000; ++i) keys += "\"k" + std::to_string(i) + "\":0,";
  keys.back() = '}';
  for (const char* path : {"/api/products", "/api/imports/preview", "/api/sales/checkout"}) {
    Connection connection(port());
    const auto started = Clock::now();
    // Only the headers go out: the answer must not wait for the body.
    std::string text = request("POST", path, keys);
    connection.send(text.substr(0, text.find("\r\n\r\n") + 4));
    const Reply reply = connection.receive(5s);
    EXPECT_EQ(reply.status, 401) << path << ": " << reply.body;
    EXPECT_LT(Clock::now() - started, 1s) << path;
  }
  // Sign-in needs no token, but its body is held to a few kilobytes.
  const Reply signIn = exchange(port(), request("POST", "/api/auth/sign-in", keys));
  EXPECT_EQ(signIn.status, 413) << signIn.body;
}

TEST_F(HostileClientTest, ManyKeysFromASignedInTillParseInLinearTime) {
  // Within a sale's 64 KiB: thousands of distinct keys answer as an ordinary refusal.
  std::string keys = "{";
  for (int i = 0; keys.size() < 60'000; ++i) keys += "\"k" + std::to_string(i) + "\":0,";
  keys.back() = '}';
  const auto started = Clock::now();
  const Reply reply = exchange(port(), request("POST", "/api/sales/checkout", keys, token));
  EXPECT_EQ(reply.status / 100, 4) << reply.body;
  EXPECT_LT(Clock::now() - started, 1s);
}

TEST_F(HostileClientTest, ChunkedBodiesAreHeldToTheSameLimits) {
  // 50 MB in 64 KiB chunks: refused after the route's limit, not read whole.
  const std::string chunk(64 * 1024, ' ');
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  const std::string framed = std::string(size) + chunk + "\r\n";
  struct Case {
    std::string method, path, token;
    int status;
  };
  const std::vector<Case> cases = {{"POST", "/api/auth/sign-in", "", 413},
                                   {"POST", "/api/sales/checkout", token, 413},
                                   {"POST", "/api/imports/preview", token, 413},
                                   {"GET", "/api/products", token, 404},
                                   {"POST", "/api/no-such-route", token, 404}};
  for (const Case& attack : cases) {
    Connection connection(port());
    connection.send(attack.method + " " + attack.path +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + attack.token +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::size_t sent = 0;
    while (sent < 50u * 1024 * 1024 && connection.send(framed)) sent += chunk.size();
    const Reply reply = connection.receive(10s);
    // The largest limit (imports, 8 MiB), what is taken after the answer and what the
    // sockets' buffers hold, far below what was offered.
    EXPECT_LT(sent, 16u * 1024 * 1024) << attack.path << ": the service kept reading";
    if (reply.status != 0) {
      EXPECT_EQ(reply.status, attack.status) << attack.path;
    }
    ASSERT_TRUE(program->alive());
  }
}

TEST_F(HostileClientTest, AnImportOfTinyValuesIsRefusedBeforeItFillsMemory) {
  // 8 MiB of "[]," is millions of values; a real import is a file in Base64 or rows.
  std::string body = R"({"filename":"list.csv","rows":[)";
  while (body.size() < 8 * 1024 * 1024 - 16) body += "[],";
  body.back() = ']';
  body += "}";
  const Reply reply = exchange(port(), request("POST", "/api/imports/commit", body, token));
  EXPECT_EQ(reply.status, 413) << reply.body;
}

TEST_F(HostileClientTest, ParallelSignInsWaitForAFewPasswordChecksOrAreToldToComeBack) {
  const std::string wrong =
      Json{{"email", kOwnerEmail}, {"password", "not the password at all"}}.dump();
  std::vector<std::thread> clients;
  std::mutex mutex;
  std::vector<Reply> replies;
  for (int i = 0; i < 16; ++i) {
    clients.emplace_back([&] {
      Reply reply = exchange(port(), request("POST", "/api/auth/sign-in", wrong));
      std::lock_guard<std::mutex> lock(mutex);
      replies.push_back(std::move(reply));
    });
  }
  for (std::thread& client : clients) client.join();
  ASSERT_EQ(replies.size(), 16u);
  for (const Reply& reply : replies) {
    // 401 for a checked password; 503 with Retry-After past the queue; 429 once the
    // account's free failures are spent.
    EXPECT_TRUE(reply.status == 401 || reply.status == 503 || reply.status == 429)
        << reply.status << " " << reply.body;
    if (reply.status != 401) {
      EXPECT_FALSE(reply.header("Retry-After").empty());
    }
  }
}

TEST_F(HostileClientTest, SlowClientsHoldNoMoreThanTheirShareForNoLongerThanTheLimit) {
  // 70 connections from one address, each dripping its headers a byte at a time.
  std::vector<std::unique_ptr<Connection>> slow;
  for (int i = 0; i < 70; ++i) {
    slow.push_back(std::make_unique<Connection>(port()));
    slow.back()->send("POST /api/auth/sign-in HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  const auto started = Clock::now();
  std::vector<bool> closed(slow.size(), false);
  while (Clock::now() - started < 60s) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (closed[i]) continue;
      // A byte of a header that never ends, then a look whether the service closed.
      closed[i] = !slow[i]->send("X") || slow[i]->closedWithin(1ms);
    }
    if (std::count(closed.begin(), closed.end(), true) == static_cast<long>(slow.size())) break;
    std::this_thread::sleep_for(500ms);
  }
  // Those past the address's share were closed as they came; the rest when their headers
  // had not arrived within the limit.
  EXPECT_EQ(std::count(closed.begin(), closed.end(), true), static_cast<long>(slow.size()));
  // The 10 seconds headers may take, and the checks' own pace; generous, since a loaded
  // machine (other suites beside it) slows both sides. What matters is that they end.
  EXPECT_LT(Clock::now() - started, 45s);
}

// Last: it shuts sign-in for this address.
TEST_F(HostileClientTest, ZGuessingPasswordsShutsTheAccountEvenForTheRightOne) {
  const std::string victim = "victim@hostile.example";
  const Json signUp = {{"business_name", "Victim Paints"},
                       {"name", "Victim"},
                       {"email", victim},
                       {"phone", ""},
                       {"password", kPassword}};
  ASSERT_EQ(exchange(port(), request("POST", "/api/businesses", signUp.dump())).status, 201);
  int refusedForGuessing = 0;
  for (int i = 0; i < 30; ++i) {
    const Json guess = {{"email", victim}, {"password", "guess number " + std::to_string(i)}};
    const Reply reply = exchange(port(), request("POST", "/api/auth/sign-in", guess.dump()));
    ASSERT_TRUE(reply.status == 401 || reply.status == 429) << reply.body;
    if (reply.status == 429) ++refusedForGuessing;
  }
  EXPECT_GE(refusedForGuessing, 20);
  const Json right = {{"email", victim}, {"password", kPassword}};
  const Reply reply = exchange(port(), request("POST", "/api/auth/sign-in", right.dump()));
  EXPECT_EQ(reply.status, 429) << reply.body;
  EXPECT_NE(reply.json().value("error", std::string()).find("Too many attempts"), std::string::npos)
      << reply.body;
  EXPECT_GT(std::stoi(reply.header("Retry-After")), 0);
}

}  // namespace
}  // namespace qb::test

#endif
