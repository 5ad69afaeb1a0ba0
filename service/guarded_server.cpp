/*
 * Replaces httplib's per-connection handling. Each accepted socket is admitted through a
 * per-address ConnectionGate, switched to non-blocking mode, and served through a GuardedStream
 * whose reads and writes wait only until deadlines taken from ConnectionLimits. Guarded runs the
 * keep-alive loop itself and, for TLS, the handshake. While a connection is served, a thread-local
 * pointer names its stream, so request handlers on that thread can move the body deadline or ask
 * for a close through headersReceived and closeAfterAnswer.
 */
#include "service/guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qb::service {

namespace {

using SteadyClock = std::chrono::steady_clock;

class GuardedStream;
// Set by Guarded::loop for the length of one connection on this thread; it is null outside that
// loop, and the free functions below do nothing then.
thread_local GuardedStream* tCurrent = nullptr;

std::string peerAddress(int sock) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // On failure the address is empty, and every such connection shares the gate's count under the
  // empty key.
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  }
  return text;
}

void endpoint(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int result = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                          : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  // On failure ip and port keep whatever the caller had in them.
  if (result != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// Waits until `sock` is ready for `events` or `deadline` passes.
bool waitFor(int sock, short events, SteadyClock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return false;
    pollfd entry{sock, events, 0};
    // Polls in slices of at most a second, so EINTR and clock changes are rechecked: with 2500 ms
    // left it polls 1000, 1000, then about 500 ms.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A connection's stream over a non-blocking socket (and TLS session): every read waits at
// most until the request's deadline, so a request that arrives too slowly ends there.
class GuardedStream : public httplib::Stream {
 public:
  // limits is held by reference; it belongs to the Guarded server, which outlives each stream.
  GuardedStream(int sock, SSL* ssl, const ConnectionLimits& limits)
      : _sock(sock), _ssl(ssl), _limits(limits) {}

  void startRequest() { _deadline = SteadyClock::now() + _limits.headers; }
  void headersReceived() { _deadline = SteadyClock::now() + _limits.body; }
  // Bytes already buffered here, or decrypted and held by OpenSSL, never show on the socket, so
  // polling alone would wait for data that is already in.
  bool pending() const { return _begin < _end || (_ssl && SSL_pending(_ssl) > 0); }

  bool is_readable() const override { return pending() || waitFor(_sock, POLLIN, _deadline); }
  // Each call gets a fresh write window, unlike reads, which share the request's deadline.
  bool is_writable() const override {
    return waitFor(_sock, POLLOUT, SteadyClock::now() + _limits.write);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (_begin == _end) {
      const ssize_t n = fill();
      if (n <= 0) return n;
    }
    // Example: 16 KiB buffered and a 4 KiB request hands out 4 KiB and leaves 12 KiB for the next
    // calls, without touching the socket.
    const std::size_t n = std::min(size, _end - _begin);
    std::memcpy(ptr, _buffer + _begin, n);
    _begin += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    // One deadline for the whole buffer: a client that keeps taking a few bytes cannot stretch the
    // write beyond _limits.write.
    const auto deadline = SteadyClock::now() + _limits.write;
    std::size_t sent = 0;
    while (sent < size) {
      ssize_t n;
      if (_ssl) {
        // SSL_write takes an int length, so each call sends at most 1 GiB.
        n = SSL_write(_ssl, ptr + sent,
                      static_cast<int>(std::min<std::size_t>(size - sent, 1 << 30)));
        if (n <= 0) {
          const int error = SSL_get_error(_ssl, static_cast<int>(n));
          if (error == SSL_ERROR_WANT_WRITE && waitFor(_sock, POLLOUT, deadline)) continue;
          // A TLS write may need to read from the peer first, so both directions are waited for.
          if (error == SSL_ERROR_WANT_READ && waitFor(_sock, POLLIN, deadline)) continue;
          return -1;
        }
      } else {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // signal.
        n = ::send(_sock, ptr + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0) {
          if ((errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) &&
              waitFor(_sock, POLLOUT, deadline)) {
            continue;
          }
          return -1;
        }
      }
      sent += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    endpoint(_sock, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    endpoint(_sock, false, ip, port);
  }
  socket_t socket() const override { return _sock; }

 private:
  ssize_t fill() {
    // Only called when the buffer is empty, so resetting both indexes loses nothing.
    _begin = _end = 0;
    for (;;) {
      ssize_t n;
      if (_ssl) {
        n = SSL_read(_ssl, _buffer, sizeof _buffer);
        if (n <= 0) {
          const int error = SSL_get_error(_ssl, static_cast<int>(n));
          if (error == SSL_ERROR_WANT_READ && waitFor(_sock, POLLIN, _deadline)) continue;
          if (error == SSL_ERROR_WANT_WRITE && waitFor(_sock, POLLOUT, _deadline)) continue;
          // A clean TLS close from the peer reads as end of stream (0), like recv returning 0.
          if (error == SSL_ERROR_ZERO_RETURN) return 0;
          _closing = true;
          return -1;
        }
      } else {
        n = ::recv(_sock, _buffer, sizeof _buffer, 0);
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (waitFor(_sock, POLLIN, _deadline)) continue;
            // Only a deadline that ran out marks the connection closing; other receive errors just
            // end the read with -1.
            _closing = true;
          }
          return -1;
        }
      }
      _end = static_cast<std::size_t>(n);
      return n;
    }
  }

  int _sock;
  SSL* _ssl;
  const ConnectionLimits& _limits;
  // Until startRequest sets it, the deadline has already passed, so reads find only what is
  // buffered.
  SteadyClock::time_point _deadline = SteadyClock::now();
  char _buffer[16 * 1024];
  std::size_t _begin = 0;
  std::size_t _end = 0;
  // Set when the request ran out of time or its body was left unread: httplib answers such
  // a request (400) and would wait for the next one on the same connection.
  bool _closing = false;

 public:
  void markClosing() { _closing = true; }
  bool closing() const { return _closing; }
};

// Holds a connection's place at its address for its life.
class ConnectionScope {
 public:
  // _entered is declared after _address, so _address is built before enter() receives it.
  ConnectionScope(ConnectionGate& gate, std::string address)
      : _gate(gate), _address(std::move(address)), _entered(_gate.enter(_address)) {}
  ~ConnectionScope() {
    if (_entered) _gate.leave(_address);
  }
  ConnectionScope(const ConnectionScope&) = delete;
  ConnectionScope& operator=(const ConnectionScope&) = delete;
  bool entered() const { return _entered; }

 private:
  ConnectionGate& _gate;
  std::string _address;
  bool _entered;
};

// Lets widenListenQueue reach the Guarded template from a plain httplib::Server reference,
// whatever its Base.
class ListenQueue {
 public:
  virtual ~ListenQueue() = default;
  virtual void widen() = 0;
};

// What both servers share: admission, the stream and the keep-alive loop of httplib's own
// process_server_socket, with the deadlines of ConnectionLimits.
template <typename Base>
class Guarded : public Base, public ListenQueue {
 public:
  template <typename... Args>
  explicit Guarded(ConnectionLimits limits, Args&&... args)
      : Base(std::forward<Args>(args)...),
        _limits(limits),
        _gate(limits.perAddress, limits.balancer) {}

  // Listening again on a listening socket only changes the length of its queue.
  void widen() override {
    // svr_sock_ is httplib's listening socket; before bind it is INVALID_SOCKET and nothing is
    // changed.
    const socket_t sock = this->svr_sock_;
    if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool served = false;
    bool unread = false;
    {
      // The scope ends before the lingering close, so a connection that is only being drained no
      // longer counts against its address.
      ConnectionScope scope(_gate, peerAddress(sock));
      if (scope.entered()) {
        // Non-blocking, so no recv, send or SSL call can block; every wait goes through waitFor
        // and its deadline.
        const int flags = ::fcntl(sock, F_GETFL, 0);
        ::fcntl(sock, F_SETFL, flags | O_NONBLOCK);
        served = serve(sock, unread);
      }
    }
    if (unread) lingeringClose(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }

  // Closing a socket with unread data resets the connection, and the client may lose the
  // answer it was sent (a 413 while it still sends its body). The answer is out; take what
  // the client still sends for up to 2 seconds or 2 MiB, then close.
  static void lingeringClose(int sock) {
    ::shutdown(sock, SHUT_WR);
    const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    std::size_t drained = 0;
    char buffer[16 * 1024];
    // Stops at 2 MiB drained, after 2 seconds, at the peer's end of stream, or on any error other
    // than EAGAIN or EINTR.
    while (drained < 2u * 1024 * 1024 && waitFor(sock, POLLIN, deadline)) {
      const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      if (n > 0) drained += static_cast<std::size_t>(n);
    }
  }

  bool serve(int sock, bool& unread);

  bool loop(GuardedStream& stream, int sock, bool& unread) {
    bool served = false;
    // keep_alive_max_count_ caps the requests on one connection; count == 1 tells process_request
    // the request is the last, so its answer closes the connection.
    std::size_t count = this->keep_alive_max_count_;
    tCurrent = &stream;
    while (this->svr_sock_ != INVALID_SOCKET && count > 0 &&
           (stream.pending() || waitFor(sock, POLLIN, SteadyClock::now() + _limits.keepAlive))) {
      stream.startRequest();
      bool closed = false;
      served = this->process_request(stream, count == 1, closed, nullptr);
      if (!served || closed || stream.closing()) break;
      --count;
    }
    // A closing stream may still hold unread bytes, so process_and_close_socket drains them before
    // closing.
    unread = stream.closing();
    tCurrent = nullptr;
    return served;
  }

  ConnectionLimits _limits;
  ConnectionGate _gate;
};

template <>
bool Guarded<httplib::Server>::serve(int sock, bool& unread) {
  GuardedStream stream(sock, nullptr, _limits);
  return loop(stream, sock, unread);
}

template <>
bool Guarded<httplib::SSLServer>::serve(int sock, bool& unread) {
  // Each connection gets its own SSL object from the server's context; if it cannot be made, the
  // connection is closed unserved.
  SSL* ssl = SSL_new(ssl_context());
  if (!ssl) return false;
  SSL_set_fd(ssl, sock);
  bool served = false;
  // The handshake is held to the time of a request's headers.
  const auto deadline = SteadyClock::now() + _limits.headers;
  for (;;) {
    const int result = SSL_accept(ssl);
    if (result == 1) {
      GuardedStream stream(sock, ssl, _limits);
      served = loop(stream, sock, unread);
      // Sends close_notify once without waiting for the peer's reply.
      SSL_shutdown(ssl);
      break;
    }
    const int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_WANT_READ && waitFor(sock, POLLIN, deadline)) continue;
    if (error == SSL_ERROR_WANT_WRITE && waitFor(sock, POLLOUT, deadline)) continue;
    break;
  }
  SSL_free(ssl);
  // Clears this thread's OpenSSL error queue, so errors from this connection do not show up for
  // the next one served on the same thread.
  ERR_clear_error();
  return served;
}

}  // namespace

bool ConnectionGate::enter(const std::string& address) {
  std::lock_guard<std::mutex> lock(_mutex);
  // The unlimited address is admitted without a count, so leave() finds no entry for it.
  if (!_unlimited.empty() && address == _unlimited) return true;
  int& open = _open[address];
  if (open >= _perAddress) {
    // With perAddress 0 or below, operator[] has just made an entry of 0; erasing it stops refused
    // addresses from filling the map.
    if (open == 0) _open.erase(address);
    return false;
  }
  ++open;
  return true;
}

void ConnectionGate::leave(const std::string& address) {
  std::lock_guard<std::mutex> lock(_mutex);
  const auto found = _open.find(address);
  if (found == _open.end()) return;  // the unlimited address is not counted
  // Entries are removed at zero, so the map holds only addresses with open connections.
  if (--found->second <= 0) _open.erase(found);
}

void widenListenQueue(httplib::Server& server) {
  // A server not made by makeGuardedServer fails the cast, and nothing changes.
  if (auto* queue = dynamic_cast<ListenQueue*>(&server)) queue->widen();
}

void headersReceived() {
  if (tCurrent) tCurrent->headersReceived();
}

void closeAfterAnswer() {
  if (tCurrent) tCurrent->markClosing();
}

std::unique_ptr<httplib::Server> makeGuardedServer(const std::string& certFile,
                                                   const std::string& keyFile,
                                                   ConnectionLimits limits) {
  // With no certificate the server is plain HTTP and keyFile is not used.
  if (certFile.empty()) return std::make_unique<Guarded<httplib::Server>>(limits);
  auto server =
      std::make_unique<Guarded<httplib::SSLServer>>(limits, certFile.c_str(), keyFile.c_str());
  if (!server->is_valid()) throw std::runtime_error("The certificate or key cannot be read.");
  SSL_CTX* context = server->ssl_context();
  // TLS 1.3 suites all have forward secrecy; of TLS 1.2 only the ECDHE ones with AEAD.
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // This list governs TLS 1.2 only; OpenSSL sets TLS 1.3 suites separately.
  if (SSL_CTX_set_cipher_list(context, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL") != 1) {
    throw std::runtime_error("The TLS suites cannot be set.");
  }
  // The server's suite order wins over the client's, and renegotiation is refused.
  SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
  return server;
}

}  // namespace qb::service
