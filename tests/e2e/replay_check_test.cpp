// The replay check in process (what the world Hall of Fame server runs for each
// submission): the same lines as the real `coilrush --verify`, demo after demo in one
// process and in any order, no file touched, and the limits on its work.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/headless/replay_verify.h"
#include "host/replay/daily_game.h"
#include "host/replay/replay_notes.h"
#include "host/values.h"
#include "pc/files.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::RunCoilrush;
using testing_support::RunProgramFile;

struct Demo {
  std::string name;
  std::string text;
  std::string verified;  // the real program's result and end lines
  int exitCode = 0;
};

// What --verify prints for this check.
std::string Printed(const ReplayCheck& check) {
  std::string out;
  for (const GameResult& result : check.results) out += "result " + ResultFields(result) + "\n";
  out += "end games=" + std::to_string(check.results.size()) +
         " picture=" + HashText(check.picture) + " clock=" + std::to_string(check.clock) +
         " steps=" + std::to_string(check.steps) + "\n";
  return out;
}

// The fixtures, sessions of the bot (ended every way, killed, from a full table) and an
// edited one, each with what the real program says of it.
const std::vector<Demo>& Demos() {
  static const std::vector<Demo> demos = [] {
    std::vector<Demo> all;
    for (const auto& entry : fs::directory_iterator(std::string(COILRUSH_FIXTURES) + "/demos")) {
      if (entry.path().extension() == ".txt") {
        all.push_back({entry.path().filename(), ReadFileBytes(entry.path()), "", 0});
      }
    }
    struct Bot {
      const char* seed;
      const char* speed;
      const char* minutes;
      const char* end;
      const char* killAt;
    };
    for (const Bot& bot :
         {Bot{"4", "20", "3", "quit", nullptr}, Bot{"8", "5", "5", "close", nullptr},
          Bot{"9", "12", "4", "term", nullptr}, Bot{"10", "9", "4", "quit", "150000"},
          Bot{"daily:2026-12-20", "8", "2", "quit", nullptr}}) {
      const std::string dir = MakeTempDir();
      std::vector<std::string> args = {"demo.txt", bot.seed, bot.speed, bot.minutes, bot.end};
      if (bot.killAt != nullptr) args.push_back(bot.killAt);
      RunProgramFile(COILRUSH_SESSION_BOT, args, dir);
      all.push_back({std::string("bot seed ") + bot.seed, ReadFileBytes(dir + "/demo.txt"), "", 0});
    }
    std::string edited = all.back().text;
    edited.insert(edited.find(" points=", edited.find("# result game=1 ")) + 8, 1, '7');
    all.push_back({"edited", edited, "", 0});
    const std::string dir = MakeTempDir();
    for (Demo& demo : all) {
      testing_support::WriteFileBytes(dir + "/demo.txt", demo.text);
      const testing_support::RunResult run = RunCoilrush({"--verify", "demo.txt"}, dir);
      // Its lines but the verdict in words, which a check leaves to its caller.
      demo.verified = run.out.substr(0, run.out.find("verdict: "));
      demo.exitCode = run.exitCode;
    }
    return all;
  }();
  return demos;
}

void ExpectAsVerified(const Demo& demo, const ReplayCheck& check) {
  EXPECT_EQ(Printed(check), demo.verified) << demo.name;
  const ReplayCheck::Outcome expected =
      demo.exitCode == 0 ? ReplayCheck::Outcome::Agrees : ReplayCheck::Outcome::Disagrees;
  EXPECT_EQ(check.outcome, expected) << demo.name;
  EXPECT_EQ(check.differences.empty(), demo.exitCode == 0) << demo.name;
}

TEST(ReplayCheck, DemoAfterDemoInOneProcessAndInAnyOrderAsTheProgramVerifiesThem) {
  const std::vector<Demo>& demos = Demos();
  ASSERT_GE(demos.size(), 9u);
  EXPECT_EQ(demos.back().exitCode, VerifyDisagreementExitCode);
  // Nothing is read or written on disk: the folder of the file layer stays empty.
  const std::string folder = MakeTempDir();
  SetFileFolder(folder, false);
  std::vector<std::size_t> order(demos.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int pass = 0; pass < 3; ++pass) {
    for (const std::size_t i : order) ExpectAsVerified(demos[i], CheckReplay(demos[i].text));
    std::reverse(order.begin(), order.end());
    std::rotate(order.begin(), order.begin() + 2, order.end());
  }
  SetFileFolder("");
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(ReplayCheck, ChecksOnSeveralThreadsAtOnceGiveTheSameLines) {
  // Each thread runs the game on records of its own: side by side, in different orders,
  // every check is what the program says of its demo.
  const std::vector<Demo>& demos = Demos();
  constexpr int Threads = 6;
  std::vector<std::vector<std::string>> printed(Threads);
  std::vector<std::vector<std::size_t>> orders(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    for (std::size_t i = 0; i < demos.size() * 2; ++i) {
      orders[t].push_back((i * (2 * t + 1) + static_cast<std::size_t>(t)) % demos.size());
    }
    threads.emplace_back([&, t] {
      for (const std::size_t i : orders[t])
        printed[t].push_back(Printed(CheckReplay(demos[i].text)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < Threads; ++t) {
    for (std::size_t k = 0; k < orders[t].size(); ++k) {
      EXPECT_EQ(printed[t][k], demos[orders[t][k]].verified) << demos[orders[t][k]].name;
    }
  }
}

TEST(ReplayCheck, ADailySessionSaysItsDayAndPlaysItsGame) {
  const auto daily = std::find_if(Demos().begin(), Demos().end(), [](const Demo& demo) {
    return demo.name.ends_with("2026-12-20");
  });
  ASSERT_NE(daily, Demos().end());
  const ReplayCheck check = CheckReplay(daily->text);
  ExpectAsVerified(*daily, check);
  const DailyGame game = DailyGameOf(*ParseDate("2026-12-20"));
  EXPECT_EQ(check.notes.daily, game.date);
  EXPECT_EQ(check.demo.seed, game.seed);
  EXPECT_EQ(check.demo.date, game.date);
}

TEST(ReplayCheck, AMalformedDemoRunsNothing) {
  const ReplayCheck bad = CheckReplay("seed 1\ndate 1990-05-07\nkey Nothing\n");
  EXPECT_EQ(bad.outcome, ReplayCheck::Outcome::Malformed);
  EXPECT_EQ(bad.error, "demo:3: unknown key name \"Nothing\"");
  EXPECT_EQ(bad.steps, 0u);
  const ReplayCheck undated = CheckReplay("seed 1\nwait 5\n");
  EXPECT_EQ(undated.error, "demo:1: a demo to verify needs its seed and date lines");
  // The check after them is whole.
  ExpectAsVerified(Demos().front(), CheckReplay(Demos().front().text));
}

TEST(ReplayCheck, TheLimitsStopTheReplayAndTheNextCheckIsWhole) {
  const Demo& demo = Demos().back();
  ReplayLimits steps;
  steps.maxSteps = 1000;
  const ReplayCheck stopped = CheckReplay(demo.text, steps);
  EXPECT_EQ(stopped.outcome, ReplayCheck::Outcome::TooSlow);
  EXPECT_EQ(stopped.error, "the replay takes more than 1000 clock steps");
  ExpectAsVerified(demo, CheckReplay(demo.text));

  // A limit of time that any replay passes once the clock is first looked at.
  ReplayLimits time;
  time.maxTime = std::chrono::microseconds(1);
  const ReplayCheck slow = CheckReplay(demo.text, time);
  EXPECT_EQ(slow.outcome, ReplayCheck::Outcome::TooSlow);
  EXPECT_EQ(slow.error, "the replay takes more than 1 us");
  ExpectAsVerified(demo, CheckReplay(demo.text));

  // The limits of --verify hold in every check: more than a day of game clock is refused
  // before anything runs.
  const ReplayCheck longer = CheckReplay("seed 1\ndate 1990-05-07\nwait 4000000000\n", steps);
  EXPECT_EQ(longer.outcome, ReplayCheck::Outcome::Malformed);
  EXPECT_EQ(longer.error, "demo:3: the demo lasts longer than 1 day, more than --verify replays");
  EXPECT_EQ(longer.steps, 0u);
}

// The check is shown only the steps it looks at; the limits must stop it all the same, at
// the very step at which they stop a check shown every step, even in a long stretch of
// steps that it is not shown: a game paused for 20 hours, where each millisecond is a step.
TEST(ReplayCheck, TheLimitsStopAQuietReplayAsTheyStopOneShownEveryStep) {
  constexpr std::uint64_t PauseMs = 20ull * 60 * 60 * 1000;
  const std::string paused =
      "seed 3\ndate 1990-05-07\nwait 500\nkey Space\nwait 1500\nkey p\n"
      "wait " +
      std::to_string(PauseMs) + "\nkey p\nwait 1000\nkey Esc\n";
  for (const std::uint64_t maxSteps : {1000ull, 100'000ull, 3'000'000ull}) {
    ReplayLimits limits;
    limits.maxSteps = maxSteps;
    ReplayCheck checks[2];
    for (const bool quiet : {false, true}) {
      limits.quietSteps = quiet;
      checks[quiet] = CheckReplay(paused, limits);
      EXPECT_EQ(checks[quiet].outcome, ReplayCheck::Outcome::TooSlow) << maxSteps;
      EXPECT_EQ(checks[quiet].steps, maxSteps + 1) << maxSteps << (quiet ? ", quiet" : "");
    }
    EXPECT_EQ(checks[true].error, checks[false].error);
  }

  // The machine's clock is looked at within the pause, long before its end.
  ReplayLimits time;
  time.maxTime = std::chrono::milliseconds(1);
  const ReplayCheck slow = CheckReplay(paused, time);
  EXPECT_EQ(slow.outcome, ReplayCheck::Outcome::TooSlow);
  EXPECT_EQ(slow.error, "the replay takes more than 1 ms");
  EXPECT_LT(slow.steps, PauseMs / 2);
}

}  // namespace
