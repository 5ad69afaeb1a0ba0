/*
 * Turns the service's command line into a ServiceOptions value, or into a text and an exit code
 * for the caller to print. parseCommandLine reads the arguments in pairs, checks each value as it
 * stores it, and returns at the first error. Checks that involve several options run once after
 * the loop, so they see the final values: the data folder is required, the certificate comes with
 * its key, plain HTTP listens only on loopback, and the database needs its scheme. usageText is
 * appended to every error and is the whole answer to --help. loopbackHost is shared with the
 * loopback check.
 */
#include "service/service_options.h"

#include <QHostAddress>
#include <charconv>

namespace qb::service {

std::string usageText() {
  return "Usage: quillbase-service --data DIR [--database postgresql://...]\n"
         "                         [--listen HOST:PORT] [--cert FILE --key FILE]\n"
         "                         [--readers N] [--public-address URL]\n"
         "                         [--balancer ADDRESS] [--reading-lease SECONDS]\n"
         "\n"
         "The Quillbase online service: the server of online workspaces.\n"
         "\n"
         "  --data DIR          Folder for the service's files: the SQLite database\n"
         "                      (quillbase-service.sqlite) when no --database is given, and\n"
         "                      downloads/windows/latest.json, the update manifest.\n"
         "  --database ADDRESS  Keep the data in PostgreSQL instead, e.g.\n"
         "                      postgresql://quillbase@db.example/quillbase\n"
         "  --listen HOST:PORT  Address to listen on (default 127.0.0.1:8443).\n"
         "  --cert FILE         TLS certificate chain (PEM); with --key the service speaks\n"
         "  --key FILE          HTTPS. Without them it speaks plain HTTP, and then only on a\n"
         "                      loopback address (127.0.0.1, ::1 or localhost).\n"
         "  --readers N         Threads reading uploaded photos and PDF documents\n"
         "                      (default: one per processor core).\n"
         "  --public-address URL  The address people reach this service at, e.g.\n"
         "                      https://shop.example; invitation and business links use it\n"
         "                      (default: the listening address).\n"
         "  --balancer ADDRESS  The IP address of the load balancer in front of several\n"
         "                      service processes (e.g. 127.0.0.1 for HAProxy on this host):\n"
         "                      its connections are not limited per address, and the client\n"
         "                      address of its requests is the last entry of X-Forwarded-For.\n"
         "  --reading-lease SECONDS  How long a reading job stays claimed by a process that\n"
         "                      stopped renewing it, before another takes it over (default 60).\n"
         "  --help              Show this text.\n";
}

// "localhost" is accepted by name because QHostAddress parses only numeric addresses. Any other
// name fails to parse and counts as not loopback, so no other host name can listen without TLS.
bool loopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  QHostAddress address;
  if (!address.setAddress(QString::fromStdString(host))) return false;
  return address.isLoopback();
}

ParsedCommandLine parseCommandLine(int argc, char** argv) {
  ServiceOptions options;
  // Every error exits with code 2 and has the usage text after a blank line.
  auto fail = [](std::string message) {
    return ParsedCommandLine{std::nullopt, message + "\n\n" + usageText(), 2};
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help wins wherever it appears, unless an earlier argument has already failed, because errors
    // return at once.
    if (arg == "--help" || arg == "-h") return {std::nullopt, usageText(), 0};
    // Every option takes a value. An option given twice keeps its last value.
    const bool takesValue = arg == "--data" || arg == "--database" || arg == "--listen" ||
                            arg == "--cert" || arg == "--key" || arg == "--readers" ||
                            arg == "--public-address" || arg == "--balancer" ||
                            arg == "--reading-lease";
    if (!takesValue) return fail("Unknown option: " + arg);
    // An option at the very end with nothing after it is refused rather than read past argv.
    if (i + 1 >= argc) return fail(arg + " needs a value.");
    const std::string value = argv[++i];
    if (arg == "--data") options.dataDir = value;
    if (arg == "--database") options.database = value;
    if (arg == "--cert") options.certFile = value;
    if (arg == "--key") options.keyFile = value;
    if (arg == "--public-address") {
      if (value.rfind("https://", 0) != 0 && value.rfind("http://", 0) != 0) {
        return fail("--public-address takes an http:// or https:// address.");
      }
      options.publicAddress = value;
      while (options.publicAddress.size() > 8 && options.publicAddress.back() == '/') {
        options.publicAddress.pop_back();
      }
    }
    if (arg == "--balancer") {
      QHostAddress address;
      if (!address.setAddress(QString::fromStdString(value))) {
        return fail("--balancer takes an IP address.");
      }
      // Stored in QHostAddress's own text form rather than as typed. clientAddress compares it as
      // a plain string with the peer's address.
      options.connections.balancer = address.toString().toStdString();
    }
    if (arg == "--reading-lease") {
      int seconds = 0;
      // from_chars must use up the whole text, so "60s", " 60" and "+60" are refused, as is any
      // number outside 1 to 3600.
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error != std::errc() || end != value.data() + value.size() || seconds < 1 ||
          seconds > 3600) {
        return fail("--reading-lease needs a number of seconds from 1 to 3600.");
      }
      options.readingLease = std::chrono::seconds(seconds);
    }
    if (arg == "--readers") {
      int readers = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), readers);
      if (error != std::errc() || end != value.data() + value.size() || readers < 1 ||
          readers > 256) {
        return fail("--readers needs a number from 1 to 256.");
      }
      options.readers = readers;
    }
    if (arg == "--listen") {
      // The last colon splits host from port, so IPv6 works with or without brackets. "[::1]:9000"
      // and "::1:9000" both give host "::1" and port 9000. Brackets are stripped because
      // loopbackHost needs the bare address.
      const auto colon = value.rfind(':');
      if (colon == std::string::npos) return fail("--listen needs HOST:PORT.");
      std::string host = value.substr(0, colon);
      if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
      }
      int port = -1;
      const std::string portText = value.substr(colon + 1);
      auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
      // Port 0 is accepted. An empty host, as in ":8443", is not.
      if (error != std::errc() || end != portText.data() + portText.size() || port < 0 ||
          port > 65535 || host.empty()) {
        return fail("--listen needs HOST:PORT.");
      }
      options.listenHost = host;
      options.listenPort = port;
    }
  }
  if (options.dataDir.empty()) return fail("--data is required.");
  if (options.certFile.empty() != options.keyFile.empty()) {
    return fail("--cert and --key go together.");
  }
  if (options.certFile.empty() && !loopbackHost(options.listenHost)) {
    return fail("Without --cert and --key the service only listens on a loopback address.");
  }
  if (!options.database.empty() && options.database.rfind("postgresql://", 0) != 0 &&
      options.database.rfind("postgres://", 0) != 0) {
    return fail("--database takes a postgresql:// address.");
  }
  // Success carries an empty message and exit code 0.
  return {options, {}, 0};
}

}  // namespace qb::service
