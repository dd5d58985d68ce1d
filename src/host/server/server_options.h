// The command line of coilrush-server. Every option has a table entry (its name, what it
// takes, what it means), and the usage text is printed from that table.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/server/client_address.h"

struct ServerOptions {
  // RemoveSession, ReleaseName: a moderator's change to the store, then the end.
  enum class Mode { Serve, RemoveSession, ReleaseName, Help, Version };
  Mode mode = Mode::Serve;
  std::string dataDir;    // the SQLite store's folder
  std::string database;   // or a PostgreSQL URL
  std::string moderated;  // --remove's session id, --release-name's name (as stored)
  std::string listenAddress = "127.0.0.1";
  std::uint16_t listenPort = 8080;
  std::string webDir;    // empty: the built-in default
  unsigned workers = 0;  // 0: one per processor
  unsigned ioThreads = 1;
  std::size_t queueLength = 64;
  std::size_t maxBodyBytes = 1024 * 1024;
  std::size_t maxDemoBytes = 2 * 1024 * 1024;
  std::size_t maxHeaderBytes = 8 * 1024;
  std::chrono::milliseconds requestTime{10'000};
  std::size_t maxConnections = 1000;
  std::size_t maxUploads = 64;
  unsigned submissionsPerMinute = 6;
  unsigned submissionBurst = 10;
  std::uint64_t maxReplaySteps = 100'000'000;
  std::chrono::milliseconds maxReplayTime{5'000};
  std::string corsOrigin;         // empty: no other origin
  TrustedProxies trustedProxies;  // empty: X-Forwarded-For is never believed
  // For tests: the UTC day taken as today (the day's noon is the server's time); empty for
  // the machine's clock.
  std::string pretendToday;
};

// The arguments after the program name; false with `error` set (one line).
bool ParseServerOptions(std::span<const std::string_view> args, ServerOptions& options,
                        std::string& error);

std::string ServerUsageText();
