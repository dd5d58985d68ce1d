// Several servers on one PostgreSQL serve one Hall of Fame: three coilrush-server processes
// on loopback ports take submissions from parallel clients, some of them the same demo
// sent to two servers at once; during the load servers are killed with SIGKILL and started
// again, and PostgreSQL itself is restarted once (the servers answer 503 meanwhile and
// connect again by themselves). Afterwards every session answered "stored" is on every
// server's board and plays back from each of them, no session is there twice, no demo was
// created twice, and the store passes its checks.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/server_harness.h"
#include "server/test_postgres.h"
#include "support/test_support.h"

namespace server_testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* Day = "2026-12-31";
constexpr int Servers = 3;
constexpr int Clients = 6;
constexpr int Submissions = 300;
// After these many sessions answered "stored": a server killed and started again, or
// PostgreSQL restarted.
constexpr std::array<int, 3> KillsAt = {40, 140, 220};
constexpr int DatabaseRestartAt = 90;

struct Tally {
  std::mutex mutex;
  std::map<std::string, std::string> stored;  // id -> the demo
  std::map<std::string, int> created;         // id -> its 201 answers
  int answers = 0;                            // 201 and 200
  int unavailable = 0;                        // 503
  int unavailableWhileAway = 0;               // 503 while PostgreSQL was stopped
  int cut = 0;                                // no answer: the server was killed
  int twice = 0;                              // demos sent to two servers at once
};

TEST(SeveralServers, ShareOneBoardThroughKillsAndADatabaseRestart) {
  if (TestPostgres::BinDir().empty()) {
    GTEST_SKIP() << "PostgreSQL is not installed here (Debian's postgresql package): several "
                    "servers on one database are not tested";
  }
  TestPostgres postgres;
  ASSERT_TRUE(postgres.Running()) << postgres.Error();
  const std::string url = postgres.Database("hof");
  ASSERT_FALSE(url.empty());
  const std::string scratch = testing_support::MakeTempDir();
  const std::string demo = BotDemo(std::string("daily:") + Day, 20, 1);
  const std::vector<std::string> options = {
      "--database", url,       "--pretend-today", Day,         "--submissions-per-minute",
      "1000000",    "--burst", "1000000",         "--workers", "2",
      "--queue",    "1000"};

  std::array<std::unique_ptr<ServerProcess>, Servers> servers;
  std::array<std::atomic<int>, Servers> ports{};  // 0 while a server is down
  for (int i = 0; i < Servers; ++i) {
    servers[i] = std::make_unique<ServerProcess>(GivenStore(), scratch, options);
    ASSERT_NE(servers[i]->Port(), 0) << servers[i]->Log();
    ports[i] = servers[i]->Port();
  }

  Tally tally;
  std::atomic<bool> away{false};
  std::atomic<bool> stop{false};
  std::atomic<int> next{0};
  // Sends one demo to `first` and the others in turn until it is answered "stored";
  // what else is answered is counted (503, cut off) or a failure.
  const auto send = [&](const std::string& text, int first) {
    for (int attempt = 0; attempt < 400 && !stop; ++attempt) {
      const int port = ports[(first + attempt) % Servers];
      if (port == 0) continue;
      const Response answer = Submit(static_cast<std::uint16_t>(port), "Crowd", text);
      {
        const std::lock_guard lock(tally.mutex);
        if (answer.status == 201 || answer.status == 200) {
          const json body = json::parse(answer.body, nullptr, false);
          const std::string id = body["id"];
          EXPECT_TRUE(tally.stored.emplace(id, text).first->second == text) << id;
          if (answer.status == 201) ++tally.created[id];
          ++tally.answers;
          return;
        }
        if (answer.status == 503) {
          ++tally.unavailable;
          if (away) ++tally.unavailableWhileAway;
        } else if (answer.status == 0) {
          ++tally.cut;
        } else {
          ADD_FAILURE() << "answered " << answer.status << ": " << answer.body;
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!stop) ADD_FAILURE() << "a submission was never answered stored";
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < Clients; ++c) {
    clients.emplace_back([&, c] {
      for (int n = next++; n < Submissions && !stop; n = next++) {
        const std::string text = demo + "# submission " + std::to_string(n) + "\n";
        if (n % 4 != 0) {
          send(text, (n + c) % Servers);
          continue;
        }
        // The same demo to two servers at the same moment.
        std::thread other([&] { send(text, (n + 1) % Servers); });
        send(text, n % Servers);
        other.join();
        const std::lock_guard lock(tally.mutex);
        ++tally.twice;
      }
    });
  }

  const auto answered = [&] {
    const std::lock_guard lock(tally.mutex);
    return tally.answers;
  };
  const auto until = Clock::now() + std::chrono::minutes(4);
  const auto waitFor = [&](int answers) {
    while (answered() < answers && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  int kills = 0, restarts = 0, databaseRestarts = 0;
  bool restarted = false;
  for (const int at : KillsAt) {
    if (!restarted && at > DatabaseRestartAt) {
      waitFor(DatabaseRestartAt);
      away = true;
      postgres.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const bool started = postgres.Start();
      away = false;
      ASSERT_TRUE(started) << postgres.Error();
      ++databaseRestarts;
      restarted = true;
      for (auto& server : servers) EXPECT_TRUE(server->Running()) << server->Log();
    }
    waitFor(at);
    const int which = kills % Servers;
    ports[which] = 0;
    servers[which]->Stop(SIGKILL);
    ++kills;
    servers[which] = std::make_unique<ServerProcess>(GivenStore(), scratch, options);
    ASSERT_NE(servers[which]->Port(), 0) << servers[which]->Log();
    ports[which] = servers[which]->Port();
    ++restarts;
  }
  waitFor(Submissions);
  if (Clock::now() >= until) {
    stop = true;
    ADD_FAILURE() << "the load did not end in time";
  }
  for (std::thread& client : clients) client.join();
  std::printf(
      "several servers: %d servers, %d submissions (%d of them to two servers at once), %d "
      "answered stored (%zu sessions), %d answered 503 (%d while PostgreSQL was stopped), %d cut "
      "off; %d kills and %d restarts of a server, %d restart of PostgreSQL\n",
      Servers, Submissions, tally.twice, tally.answers, tally.stored.size(), tally.unavailable,
      tally.unavailableWhileAway, tally.cut, kills, restarts, databaseRestarts);
  EXPECT_EQ(kills, static_cast<int>(KillsAt.size()));
  EXPECT_EQ(databaseRestarts, 1);
  EXPECT_GT(tally.unavailableWhileAway, 0) << "the servers answered 503 while it was away";
  EXPECT_EQ(tally.stored.size(), static_cast<std::size_t>(Submissions));
  for (const auto& [id, count] : tally.created) EXPECT_LE(count, 1) << id << " created twice";

  // Every board read again since the last commit: then each server shows the same rows.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  json first;
  for (int i = 0; i < Servers; ++i) {
    const std::uint16_t port = servers[i]->Port();
    const Response board = Get(port, std::string("/api/v1/boards/daily/") + Day + "?limit=1000");
    ASSERT_EQ(board.status, 200) << board.body;
    const json rows = json::parse(board.body)["rows"];
    std::set<std::string> sessions;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r]["rank"], r + 1);
      if (r > 0) {
        EXPECT_LE(rows[r]["points"], rows[r - 1]["points"]);
      }
      EXPECT_TRUE(sessions.insert(rows[r]["session"].get<std::string>()).second)
          << rows[r]["session"] << " is on the board twice";
    }
    for (const auto& [id, text] : tally.stored) {
      EXPECT_TRUE(sessions.count(id)) << id << " answered stored, not on server " << i;
      const Response replay = Get(port, "/replays/" + id);
      EXPECT_TRUE(replay.status == 200 && replay.body == text) << id << " on server " << i;
    }
    if (i == 0) {
      first = rows;
    } else {
      EXPECT_EQ(rows, first) << "server " << i << "'s board differs from server 0's";
    }
  }
  for (auto& server : servers) EXPECT_EQ(server->Stop(SIGTERM), 0) << server->Log();
  std::string report;
  EXPECT_TRUE(PostgresStoreIsSound(postgres, "hof", report)) << report;
}

}  // namespace
}  // namespace server_testing
