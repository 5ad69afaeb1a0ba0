#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <string>

namespace qb::service {

// How long and how many connections a client may hold. The server's pool has a fixed number
// of threads and a connection holds one from its first byte to its last, so a client that
// drips its request a byte at a time, or opens connections by the dozen, would otherwise
// keep every thread from the tills.
struct ConnectionLimits {
  // Connections one address may hold at once; more are closed as they arrive.
  int perAddress = 16;
  // From a request's first byte to the end of its headers.
  std::chrono::milliseconds headers{10'000};
  // From the end of the headers to the end of the body (8 MiB imports over a slow line).
  std::chrono::milliseconds body{120'000};
  // Waiting for the client to take part of an answer.
  std::chrono::milliseconds write{10'000};
  // An idle connection waiting for its next request.
  std::chrono::milliseconds keepAlive{5'000};
  // The load balancer's address, when the service runs behind one: its connections carry
  // many clients (it limits them itself), and it names each request's client in
  // X-Forwarded-For. Empty: no balancer, every peer is a client.
  std::string balancer;
};

struct ServiceOptions {
  std::string dataDir;
  std::string database;  // a PostgreSQL address; empty: an SQLite file in dataDir
  std::string listenHost = "127.0.0.1";
  int listenPort = 8443;  // 0 picks a free port
  std::string certFile;
  std::string keyFile;
  // The address people reach the service at ("https://shop.example"), for links the service
  // hands out; empty: the listening address.
  std::string publicAddress;
  int threads = 64;
  // Connections per address and the time a request may take to arrive.
  ConnectionLimits connections;
  // Threads that read uploaded photos and PDF documents; 0 means one per processor core.
  int readers = 0;
  // The longest one reading may take before it ends as failed.
  std::chrono::milliseconds readingTimeLimit{180'000};
  // How long a reader's claim on a job lasts without renewal: a job whose process died is
  // read again by another process this long after its last renewal.
  std::chrono::milliseconds readingLease{60'000};
  // Idle days after which a session ends; every use moves the end forward.
  int sessionDays = 30;
  // Days after sign-in when a session ends however often it is used.
  int sessionLifetimeDays = 90;
  // Argon2id cost of password hashes; 0 means libsodium's interactive limits. Tests lower it.
  unsigned long long passwordOpsLimit = 0;
  std::size_t passwordMemLimit = 0;
  // Password hashes that run at once, and how many more may wait for one.
  int passwordWorkers = 2;
  int passwordQueue = 16;
  // Receipts and estimates drawn at once, and how many more may wait for one.
  int documentWorkers = 3;
  int documentQueue = 16;
};

// What the command line asked for: options to run with, or a text to print and an exit code.
struct ParsedCommandLine {
  std::optional<ServiceOptions> options;
  std::string message;
  int exitCode = 0;
};

ParsedCommandLine parseCommandLine(int argc, char** argv);
std::string usageText();
// True for 127.0.0.0/8, ::1 and "localhost": the only places plain HTTP may listen on.
bool loopbackHost(const std::string& host);

}  // namespace qb::service
