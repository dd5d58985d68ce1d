// coilrush-server: the world Hall of Fame. Submitted demos are replayed on a pool of
// worker threads with the game's own code, stored, and ranked; the boards, the page and
// the game's web bundle are served over HTTP. SIGTERM (or Ctrl-C) stops it cleanly: no
// new connection or request is taken, the submissions under way are finished and
// answered, then the database is closed.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/replay/daily_game.h"
#include "host/server/boards.h"
#include "host/server/http_server.h"
#include "host/server/moderation.h"
#include "host/server/postgres_storage.h"
#include "host/server/rate_limiter.h"
#include "host/server/server_config.h"
#include "host/server/server_log.h"
#include "host/server/server_options.h"
#include "host/server/session_writer.h"
#include "host/server/sqlite_storage.h"
#include "host/server/static_files.h"
#include "host/server/work_queue.h"
#include "host/server/world_server.h"
#include "host/values.h"

#ifndef COILRUSH_VERSION
#define COILRUSH_VERSION "unknown"
#endif
#ifndef COILRUSH_SERVER_WEB_DIR
#define COILRUSH_SERVER_WEB_DIR ""
#endif

namespace {

constexpr int UsageExitCode = 2;
constexpr int FailureExitCode = 1;
// How long a clean stop waits for the last answers to be taken.
constexpr std::chrono::seconds StopGrace{10};

// As many descriptors as the system lets this process have: each connection takes one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> commandLine(argv + (argc > 0 ? 1 : 0), argv + argc);
  ServerOptions options;
  std::string error;
  // The configuration file's settings go before the command line's, which win.
  const std::string configFile = ConfigFileArgument(commandLine);
  std::vector<ConfigSetting> settingsOfFile;
  if (!configFile.empty() && !ReadServerConfig(configFile, settingsOfFile, error)) {
    std::fprintf(stderr, "coilrush-server: %s\n", error.c_str());
    return UsageExitCode;
  }
  const std::vector<std::string> merged = MergeServerArguments(settingsOfFile, commandLine);
  const std::vector<std::string_view> args(merged.begin(), merged.end());
  if (!ParseServerOptions(args, options, error)) {
    std::fprintf(stderr, "coilrush-server: %s\n%s",
                 ConfigError(configFile, settingsOfFile, error).c_str(), ServerUsageText().c_str());
    return UsageExitCode;
  }
  if (options.mode == ServerOptions::Mode::Help) {
    std::fputs(ServerUsageText().c_str(), stdout);
    return 0;
  }
  if (options.mode == ServerOptions::Mode::Version) {
    std::puts("coilrush-server " COILRUSH_VERSION);
    return 0;
  }
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(options.listenAddress, ec);
  if (ec) {
    std::fprintf(stderr, "coilrush-server: --listen needs an IP address, not \"%s\"\n%s",
                 options.listenAddress.c_str(), ServerUsageText().c_str());
    return UsageExitCode;
  }
  ::signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();

  const unsigned workers =
      options.workers != 0 ? options.workers : std::max(1u, std::thread::hardware_concurrency());
  const bool shared = !options.database.empty();
  // A shared database: a connection for each thread that may read at once, up to a few.
  std::unique_ptr<Storage> storage =
      shared
          ? OpenPostgresStorage(options.database, std::min(workers + options.ioThreads, 8u), error)
          : OpenSqliteStorage(options.dataDir, error);
  if (!storage) {
    std::fprintf(stderr, "coilrush-server: %s\n", error.c_str());
    return FailureExitCode;
  }
  // The database is the whole store: nothing is kept in a folder beside it (a service may
  // name its state folder all the same).
  if (shared && !options.dataDir.empty()) {
    LogLine("--data " + options.dataDir + " is not used: the store is the database");
  }
  if (options.mode == ServerOptions::Mode::RemoveSession ||
      options.mode == ServerOptions::Mode::ReleaseName) {
    return Moderate(*storage, options, std::time(nullptr));
  }
  StaticFiles web;
  const std::string webDir = options.webDir.empty() ? COILRUSH_SERVER_WEB_DIR : options.webDir;
  const bool haveWeb = !webDir.empty() && web.Load(webDir, error);
  if (!haveWeb) {
    if (!options.webDir.empty()) {
      std::fprintf(stderr, "coilrush-server: --web %s: %s\n", webDir.c_str(), error.c_str());
      return UsageExitCode;
    }
    LogLine("no web bundle" + (webDir.empty() ? std::string() : " in " + webDir) +
            ": /play/ is not served (make web builds it; --web DIR names it)");
  }

  // The server's clock: the machine's, or a day given for tests.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  if (!options.pretendToday.empty()) {
    const std::time_t noon = UtcDayStart(*ParseDate(options.pretendToday)) + 12 * 60 * 60;
    now = [noon] { return noon; };
  }
  // Other servers store into a shared database too: what this one keeps of the boards is
  // read again when it is older than that.
  Boards boards(*storage, shared ? Boards::SharedStoreMaxAge : std::chrono::milliseconds(0));
  try {
    boards.Page(now());
  } catch (const StorageError& failure) {
    std::fprintf(stderr, "coilrush-server: %s\n", failure.what());
    return FailureExitCode;
  }
  SessionWriter writer(
      *storage, [&boards](const std::vector<StoreOutcome>& outcomes) { boards.Changed(outcomes); });
  WorkQueue queue(workers, options.queueLength);
  RateLimiter limiter(options.submissionsPerMinute, options.submissionBurst);
  WorldSettings settings;
  settings.maxDemoBytes = options.maxDemoBytes;
  settings.replayLimits.maxSteps = options.maxReplaySteps;
  settings.replayLimits.maxTime = options.maxReplayTime;
  settings.corsOrigin = options.corsOrigin;
  settings.trustedProxies = options.trustedProxies;
  settings.now = now;
  WorldServer world(*storage, boards, queue, writer, limiter, haveWeb ? &web : nullptr, settings);

  boost::asio::io_context context(static_cast<int>(options.ioThreads));
  HttpLimits limits;
  limits.maxHeaderBytes = options.maxHeaderBytes;
  limits.maxBodyBytes = options.maxBodyBytes;
  limits.requestTime = options.requestTime;
  limits.maxConnections = options.maxConnections;
  limits.maxUploads = options.maxUploads;
  HttpServer server(context, world, limits);
  if (!server.Listen({address, options.listenPort}, error)) {
    std::fprintf(stderr, "coilrush-server: %s\n", error.c_str());
    return FailureExitCode;
  }

  // The I/O threads run until the stop is over, also while the last answers are still
  // being made and nothing is under way on the connections.
  auto running = boost::asio::make_work_guard(context);
  std::thread stopper;
  boost::asio::signal_set signals(context, SIGTERM, SIGINT);
  signals.async_wait([&](const boost::system::error_code& failure, int signal) {
    if (failure) return;
    LogLine(std::string("stopping (") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
            "): finishing the submissions under way");
    server.Stop();
    // Waits apart from the I/O threads, which must go on to write the last answers.
    stopper = std::thread([&] {
      queue.Drain();
      writer.Drain();
      const auto until = std::chrono::steady_clock::now() + StopGrace;
      while (server.Connections() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      running.reset();
      context.stop();
    });
  });

  const boost::asio::ip::tcp::endpoint local = server.Local();
  const std::string host = local.address().is_v6() ? "[" + local.address().to_string() + "]"
                                                   : local.address().to_string();
  LogLine("the world Hall of Fame on http://" + host + ":" + std::to_string(local.port()) + "/ (" +
          (shared ? "the database " + PostgresUrlForLog(options.database)
                  : "data in " + options.dataDir) +
          ", " + std::to_string(workers) + " replay worker" + (workers == 1 ? "" : "s") + ")");

  std::vector<std::thread> threads;
  for (unsigned i = 1; i < options.ioThreads; ++i) {
    threads.emplace_back([&] {
      ::pthread_setname_np(::pthread_self(), "io");
      context.run();
    });
  }
  context.run();
  for (std::thread& thread : threads) thread.join();
  if (stopper.joinable()) stopper.join();
  queue.Drain();
  writer.Drain();
  LogLine("stopped; the database is closed");
  return 0;
}
