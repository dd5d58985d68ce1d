// Nothing answered "stored" is lost: the server is killed with SIGKILL at random moments
// while clients send it submissions, and started again on the same store, over and over;
// afterwards every session that was answered 201 or 200 is there, with its demo, and the
// store passes its own integrity check. COILRUSH_KILLS sets the number of kills (200 by
// default; more for a soak), COILRUSH_KILL_SEED the random seed (printed).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/server_harness.h"
#include "support/test_support.h"

namespace server_testing {
namespace {

int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

class Durability : public testing::TestWithParam<BackEnd> {
 protected:
  void SetUp() override {
    if (const std::string why = GetParam().missing(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(Durability, EveryStoredAnswerSurvivesKillsAndTheStoreStaysSound) {
  const int kills = FromEnvironment("COILRUSH_KILLS", 200);
  const unsigned seed =
      static_cast<unsigned>(FromEnvironment("COILRUSH_KILL_SEED", std::random_device{}()));
  std::printf("kill test: %d kills, seed %u (COILRUSH_KILL_SEED)\n", kills, seed);
  std::mt19937 random(seed);
  const std::string scratch = testing_support::MakeTempDir();
  const std::string demo = BotDemo("2", 15, 1);
  const std::vector<std::string> options = {"--submissions-per-minute",
                                            "1000000",
                                            "--burst",
                                            "1000000",
                                            "--workers",
                                            "2",
                                            "--queue",
                                            "1000"};

  std::mutex mutex;
  std::map<std::string, std::string> stored;  // id -> the demo sent
  std::atomic<int> next{0};
  int answered = 0, refused = 0, cut = 0;
  for (int kill = 0; kill < kills; ++kill) {
    ServerProcess server(GetParam(), scratch, options);
    ASSERT_NE(server.Port(), 0) << server.Log();
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
      clients.emplace_back([&] {
        while (!stop) {
          const std::string text = demo + "# submission " + std::to_string(next++) + "\n";
          const Response answer = Submit(server.Port(), "K", text);
          const std::lock_guard lock(mutex);
          if (answer.status == 201 || answer.status == 200) {
            const auto body = nlohmann::json::parse(answer.body, nullptr, false);
            stored[body["id"].get<std::string>()] = text;
            ++answered;
          } else if (answer.status == 0) {
            ++cut;  // the kill came first: the client was told nothing
            return;
          } else {
            ++refused;
            ADD_FAILURE() << "an answer other than stored: " << answer.status << " " << answer.body;
            return;
          }
        }
      });
    }
    // Once the load is flowing (a first answer of this round has come), at a random moment.
    std::size_t before = 0;
    int cutBefore = 0;
    {
      const std::lock_guard lock(mutex);
      before = stored.size();
      cutBefore = cut;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto until = started + std::chrono::seconds(60);
    for (;;) {
      {
        const std::lock_guard lock(mutex);
        if (stored.size() > before || cut > cutBefore) break;
      }
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Up to twice the time the first answer took: the kill falls anywhere in the replays,
    // commits and answers of the next ones, in a fast build or a slow one.
    const auto first = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::this_thread::sleep_for(
        std::chrono::microseconds(random() % (2 * static_cast<unsigned>(first.count()) + 1)));
    server.Stop(SIGKILL);
    stop = true;
    for (std::thread& client : clients) client.join();
  }
  std::printf("kill test: %d kills, %d answered stored (%zu sessions), %d cut off, %d refused\n",
              kills, answered, stored.size(), cut, refused);
  EXPECT_GE(stored.size(), static_cast<std::size_t>(kills)) << "the load reached the server";

  std::string report;
  EXPECT_TRUE(GetParam().integrity(scratch, report)) << report;
  ServerProcess server(GetParam(), scratch, options);
  std::size_t missing = 0;
  for (const auto& [id, text] : stored) {
    const Response kept = Get(server.Port(), "/replays/" + id);
    if (kept.status != 200 || kept.body != text) ++missing;
  }
  EXPECT_EQ(missing, 0u) << "of " << stored.size() << " sessions answered stored";
  const auto board =
      nlohmann::json::parse(Get(server.Port(), "/api/v1/boards/all?limit=1000").body);
  EXPECT_FALSE(board["rows"].empty());
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  EXPECT_TRUE(GetParam().integrity(scratch, report)) << report;
}

std::string BackEndName(const testing::TestParamInfo<BackEnd>& backEnd) {
  return backEnd.param.name;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Durability, testing::ValuesIn(BackEnds()), BackEndName);

}  // namespace
}  // namespace server_testing
