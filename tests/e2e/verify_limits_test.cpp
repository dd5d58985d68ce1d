// --verify of a demo that a stranger may have made to keep it busy: a demo up to each of
// its limits verifies, one past it is refused before anything runs; the hardest demos
// within the limits (played by tests/support/worst_player.cpp) and the largest links
// verify in a few seconds. The time is only asserted loosely here, and not at all under
// the sanitizers; bench/verify_bench.cpp measures it.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "host/headless/replay_verify.h"
#include "host/replay/replay_link.h"
#include "support/test_support.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::RunCoilrush;
using testing_support::RunProgramFile;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

#ifdef COILRUSH_SANITIZED
constexpr bool Timed = false;
#else
constexpr bool Timed = true;
#endif
// A loose bound: the benchmark sees at most about 3 s on a developer's machine.
constexpr auto Loosely = std::chrono::seconds(20);

struct TimedRun {
  RunResult run;
  std::chrono::duration<double> took{};
};

TimedRun Verify(const std::string& demo, const std::string& dir) {
  const auto start = std::chrono::steady_clock::now();
  TimedRun timed;
  timed.run = RunCoilrush({"--verify", demo}, dir);
  timed.took = std::chrono::steady_clock::now() - start;
  return timed;
}

const std::string Start = "seed 1\ndate 1990-05-07\n";
// Out of the title, into a game, and up into the frame: the rest of the demo is the
// "Press enter" wait of the game-over box, which costs nothing to replay.
const std::string ToGameOver = Start + "wait 100\nkey Space\nwait 700\nkey Up\nwait 2000\n";
constexpr ClockMs ToGameOverMs = 2800;

std::string Repeated(const std::string& line, std::size_t times) {
  std::string out;
  out.reserve(line.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += line;
  return out;
}

std::string Link(const std::string& demo) {
  std::string link, error;
  EXPECT_TRUE(MakeReplayLink(demo, DefaultLinkBase, link, error)) << error;
  return link;
}

TEST(VerifyLimits, ADemoUpToEachLimitVerifiesAndOnePastItIsRefused) {
  const std::string dir = MakeTempDir();
  const std::string day = std::to_string(VerifyLimits.longestMs - ToGameOverMs);
  const std::size_t keys = VerifyLimits.mostKeys;
  std::string results;
  for (int game = 1; game <= VerifyLimits.mostGames + 1; ++game) {
    results += "# result game=" + std::to_string(game) +
               " points=0 level=1 rats=0 length=50 end=died hof=no picture=0123456789abcdef\n";
  }
  const std::string lastResult = "# result game=" + std::to_string(VerifyLimits.mostGames + 1);
  struct Case {
    const char* what;
    std::string demo;
    int exitCode;
    std::string error;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {"a day", ToGameOver + "wait " + day + "\n", 0, ""},
      {"a day and a millisecond", ToGameOver + "wait " + day + "\nwait 1\n", 2,
       "demo.txt:9: the demo lasts longer than 1 day, more than --verify replays"},
      {"a day in the longest waits", Start + "wait 4294967295\n", 2, "demo.txt:3: the demo lasts"},
      {"the keystrokes", Start + Repeated("key a\n", keys), 0, ""},
      {"one keystroke more", Start + Repeated("key a\n", keys) + "key a\n", 2,
       "demo.txt:" + std::to_string(keys + 3) + ": the demo holds more than 50000 keystrokes"},
      {"one more in a text line", Start + Repeated("key a\n", keys - 3) + "text abcd\n", 2,
       "demo.txt:" + std::to_string(keys) + ": the demo holds more than 50000 keystrokes"},
      {"the screenshots count too", Start + Repeated("shot x.png\n", keys) + "close\n", 2,
       "demo.txt:" + std::to_string(keys + 3) + ": the demo holds more than 50000 keystrokes"},
      // The results a demo claims; its replay has none of them, which is a disagreement.
      {"the games", Start + results.substr(0, results.find(lastResult)), 4, "coilrush: the demo"},
      {"one game more", Start + results, 2,
       "demo.txt:" + std::to_string(VerifyLimits.mostGames + 3) + ": result note: game=1001, more"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir + "/demo.txt", c.demo);
    const TimedRun verified = Verify("demo.txt", dir);
    EXPECT_EQ(verified.run.exitCode, c.exitCode) << c.what << "\n" << verified.run.err;
    EXPECT_TRUE(verified.run.err.starts_with(c.error)) << c.what << "\n" << verified.run.err;
    if (c.exitCode == 2) {
      EXPECT_EQ(verified.run.out, "") << c.what;
    }
    if (Timed) {
      EXPECT_LT(verified.took, Loosely) << c.what;
    }
  }
  // A replay link carries the same limits: a link of a million of the longest waits.
  const TimedRun link = Verify(Link(Start + Repeated("wait 4294967295\n", 1'000'000)), dir);
  EXPECT_EQ(link.run.exitCode, 2);
  EXPECT_TRUE(link.run.err.starts_with("demo:3: the demo lasts longer than 1 day")) << link.run.err;
  // The other readers of demos take them whole: a demo too long to verify still plays.
  WriteFileBytes(dir + "/demo.txt", cases[1].demo);
  const RunResult asLink = RunCoilrush({"--replay-link", "demo.txt"}, dir);
  EXPECT_EQ(asLink.exitCode, 0) << asLink.err;
}

// Games beyond the limit that no note announces: the replay stops when game 1,001 begins.
TEST(VerifyLimits, AReplayThatBeginsOneGameTooManyIsRefused) {
  for (const int games : {VerifyLimits.mostGames, VerifyLimits.mostGames + 1}) {
    // A folder of its own: without its table notes the demo replays from the fresh table.
    const std::string dir = MakeTempDir();
    const RunResult played =
        RunProgramFile(COILRUSH_WORST_PLAYER,
                       {"demo.txt", "dieloop", std::to_string(VerifyLimits.longestMs),
                        std::to_string(VerifyLimits.mostKeys), std::to_string(games)},
                       dir);
    ASSERT_EQ(played.exitCode, 0) << played.err;
    // Without its notes, which would refuse it before it runs.
    std::string demo;
    std::istringstream lines(ReadFileBytes(dir + "/demo.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("#")) demo += line + "\n";
    }
    WriteFileBytes(dir + "/keys.txt", demo);
    const TimedRun verified = Verify("keys.txt", dir);
    if (games == VerifyLimits.mostGames) {
      EXPECT_EQ(verified.run.exitCode, 0) << verified.run.err;
      EXPECT_NE(verified.run.out.find("end games=1000 "), std::string::npos) << verified.run.out;
    } else {
      EXPECT_EQ(verified.run.exitCode, 2) << verified.run.out;
      EXPECT_EQ(verified.run.err,
                "coilrush: the demo plays more than 1000 games, more than --verify replays\n");
      EXPECT_EQ(verified.run.out, "");
    }
    if (Timed) {
      EXPECT_LT(verified.took, Loosely);
    }
  }
}

// The hardest demos: each plays up to the limits in the way that costs the most per
// millisecond, per keystroke or per game, and the last one all of them in turn. Each
// verifies in agreement with its notes.
class HardestDemo : public ::testing::TestWithParam<const char*> {};

TEST_P(HardestDemo, VerifiesWithinAFewSeconds) {
  const std::string dir = MakeTempDir();
  // Under the sanitizers a tenth of each limit: their time is not what is tested there.
  const ClockMs longest = Timed ? VerifyLimits.longestMs : VerifyLimits.longestMs / 10;
  const std::size_t keys = Timed ? VerifyLimits.mostKeys : VerifyLimits.mostKeys / 10;
  const int games = Timed ? VerifyLimits.mostGames : VerifyLimits.mostGames / 10;
  const RunResult played = RunProgramFile(COILRUSH_WORST_PLAYER,
                                          {"demo.txt", GetParam(), std::to_string(longest),
                                           std::to_string(keys), std::to_string(games)},
                                          dir);
  ASSERT_EQ(played.exitCode, 0) << played.err;
  const TimedRun verified = Verify("demo.txt", dir);
  EXPECT_EQ(verified.run.exitCode, 0) << verified.run.err;
  EXPECT_NE(verified.run.out.find("end games="), std::string::npos) << verified.run.out;
  if (Timed) {
    EXPECT_LT(verified.took, Loosely);
  }
  // Each is a demo that may be shared: its link is within a link's size.
  const RunResult link = RunCoilrush({"--replay-link", "demo.txt"}, dir);
  EXPECT_EQ(link.exitCode, 0) << link.err;
}

INSTANTIATE_TEST_SUITE_P(Styles, HardestDemo,
                         ::testing::Values("title", "pause", "help", "idle", "blocked", "dieloop",
                                           "hofloop", "zigzag", "typing", "all"));

// Links that unpack to the 16 MiB a demo may hold, of the lines that cost the most to
// read: parsed in one pass without copying lines, each in well under a second.
TEST(VerifyLimits, TheLargestLinksAreReadQuickly) {
  const std::string dir = MakeTempDir();
  const std::size_t most = MaxLinkDemoBytes - Start.size();
  const auto filled = [&](const std::string& line) {
    return Start + Repeated(line, most / line.size());
  };
  struct Case {
    const char* what;
    std::string demo;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"newlines", filled("\n"), 0},
      {"empty comments", filled("#\n"), 0},
      {"blank lines", filled(" \t \r\n"), 0},
      {"waits of nothing", filled("wait 0\n"), 0},
      {"comments that are no notes", filled("# result of my best game\n"), 0},
      {"one comment line", Start + "#" + std::string(most - 2, 'x') + "\n", 0},
      {"a note of many fields", Start + "# end games=1" + Repeated(" a=1", most / 4 - 8) + "\n", 2},
      {"a table note of escapes",
       Start + "# table rank=1 name=\"" + Repeated("\\x41", most / 4 - 8) + "\"\n", 2},
  };
  for (const Case& c : cases) {
    const std::string link = Link(c.demo);
    ASSERT_LT(link.size(), 128u * 1024) << c.what << ": a command-line argument holds that much";
    const TimedRun verified = Verify(link, dir);
    EXPECT_EQ(verified.run.exitCode, c.exitCode) << c.what << "\n" << verified.run.err;
    if (Timed) {
      EXPECT_LT(verified.took, std::chrono::seconds(3)) << c.what;
    }
  }
  // A note of a million different fields, from a file: each key is looked for only among
  // a few dozen (a key given twice used to be searched for among all of them).
  std::string fields = Start + "# result game=1";
  for (int i = 0; i < 1'000'000; ++i) fields += " k" + std::to_string(i) + "=1";
  WriteFileBytes(dir + "/fields.txt", fields + "\n");
  const TimedRun verified = Verify("fields.txt", dir);
  EXPECT_EQ(verified.run.exitCode, 2);
  EXPECT_EQ(verified.run.err, "fields.txt:3: result note: a note holds at most 64 fields\n");
  if (Timed) {
    EXPECT_LT(verified.took, std::chrono::seconds(3));
  }
}

// A script's longest wait, after a death, where the game waits for Enter: skipped, not
// stepped through a millisecond at a time (about a minute in a release build before).
TEST(VerifyLimits, AScriptsLongestWaitForAKeyTakesNoTime) {
  const std::string dir = MakeTempDir();
  const TimedRun run = [&] {
    const auto start = std::chrono::steady_clock::now();
    TimedRun timed;
    timed.run = testing_support::RunScript(
        ToGameOver +
            "wait 4294967295\nwait 4294967295\nkey Enter\nwait 10\nkey Enter\n"
            "wait 1000\nkey Esc\n",
        dir);
    timed.took = std::chrono::steady_clock::now() - start;
    return timed;
  }();
  EXPECT_EQ(run.run.exitCode, 0) << run.run.err;
  EXPECT_LT(run.took, Timed ? std::chrono::seconds(5) : std::chrono::seconds(60));
}

}  // namespace
