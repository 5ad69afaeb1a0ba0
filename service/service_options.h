#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <string>

namespace qb::service {

struct ServiceOptions {
  std::string dataDir;
  std::string database;  // a PostgreSQL address; empty: an SQLite file in dataDir
  std::string listenHost = "127.0.0.1";
  int listenPort = 8443;  // 0 picks a free port
  std::string certFile;
  std::string keyFile;
  int threads = 64;
  int keepAliveSeconds = 5;
  // Threads that read uploaded photos and PDF documents; 0 means one per processor core.
  int readers = 0;
  // The longest one reading may take before it ends as failed.
  std::chrono::milliseconds readingTimeLimit{180'000};
  // Idle days after which a session ends; every use moves the end forward.
  int sessionDays = 30;
  // Argon2id cost of password hashes; 0 means libsodium's interactive limits. Tests lower it.
  unsigned long long passwordOpsLimit = 0;
  std::size_t passwordMemLimit = 0;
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
