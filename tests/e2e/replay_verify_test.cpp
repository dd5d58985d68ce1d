// --verify and --replay-link on the real program: every demo of the fixtures replays in
// agreement with its notes; long sessions the bot plays verify, also killed half-way,
// closed or ended by a signal, and from another Hall of Fame than the fresh one; a demo
// whose keys were edited is caught; nothing of the player's is read or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::RunCoilrush;
using testing_support::RunProgramFile;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

std::vector<std::string> Lines(const std::string& text, std::string_view prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// The demo's own result notes and the replay's result lines, without their prefixes.
std::vector<std::string> Notes(const std::string& demo) {
  return Lines(demo, "# result ");
}
std::vector<std::string> Replayed(const RunResult& run) {
  return Lines(run.out, "result ");
}

// A session of the bot in `dir`: seed, speed, minutes, how it ends, and a clock value to
// kill itself at (0: none). The demo's text.
std::string BotSession(const std::string& dir, int seed, int speed, int minutes,
                       const std::string& end, int killAt = 0) {
  std::vector<std::string> args = {"demo.txt", std::to_string(seed), std::to_string(speed),
                                   std::to_string(minutes), end};
  if (killAt != 0) args.push_back(std::to_string(killAt));
  const RunResult run = RunProgramFile(COILRUSH_SESSION_BOT, args, dir);
  EXPECT_EQ(run.exitCode, killAt != 0 ? 128 + 9 : end == "term" ? 128 + 15 : 0) << run.err;
  return ReadFileBytes(dir + "/demo.txt");
}

RunResult Verify(const std::string& demo, const std::string& dir) {
  return RunCoilrush({"--verify", demo}, dir);
}

TEST(ReplayVerify, EveryDemoOfTheFixturesReplaysAsItsNotesSay) {
  const std::string dir = MakeTempDir();
  int demos = 0;
  for (const auto& entry : fs::directory_iterator(std::string(COILRUSH_FIXTURES) + "/demos")) {
    if (entry.path().extension() != ".txt") continue;
    ++demos;
    const std::string name = entry.path().filename();
    const RunResult run = Verify(entry.path(), dir);
    EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.err;
    EXPECT_EQ(run.err, "") << name;
    const std::vector<std::string> notes = Notes(ReadFileBytes(entry.path()));
    const std::vector<std::string> replayed = Replayed(run);
    ASSERT_GE(replayed.size(), notes.size()) << name;
    for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(replayed[i], notes[i]) << name;
    EXPECT_EQ(Lines(run.out, "end games=").size(), 1u) << name << "\n" << run.out;
    // The last line says it in words (a demo from before the notes has none to check).
    const std::string verdict = notes.empty() ? "verdict: nothing to check, the demo holds no "
                                                "results\n"
                                              : " with its replay\n";
    EXPECT_TRUE(run.out.ends_with(verdict)) << name << "\n" << run.out;
    EXPECT_EQ(Lines(run.out, "verdict: ").size(), 1u) << run.out;
  }
  EXPECT_GE(demos, 4);
  EXPECT_TRUE(fs::is_empty(dir)) << "--verify wrote files";
}

TEST(ReplayVerify, AnHourOfPlayVerifiesAndAnEditedKeyIsCaught) {
  const std::string dir = MakeTempDir();
  const std::string demo = BotSession(dir, 3, 8, 60, "quit");
  const std::vector<std::string> notes = Notes(demo);
  ASSERT_GE(notes.size(), 10u) << "a long session has many games";
  EXPECT_NE(demo.find(" hof=yes "), std::string::npos);

  // Verified where the player's own Hall of Fame lies: it is neither read nor changed.
  const std::string player = MakeTempDir();
  WriteFileBytes(player + "/COILRUSH.SCO", "  999\r\n 9\r\nTHE PLAYER\r\n1990/01/01\r\n");
  const RunResult run = Verify(dir + "/demo.txt", player);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Replayed(run), notes);
  const std::vector<std::string> end = Lines(run.out, "end games=");
  ASSERT_EQ(end.size(), 1u);
  EXPECT_NE(end[0].find(" clock=36"), std::string::npos) << end[0];  // an hour and a bit
  EXPECT_EQ(ReadFileBytes(player + "/COILRUSH.SCO"), "  999\r\n 9\r\nTHE PLAYER\r\n1990/01/01\r\n");
  EXPECT_EQ(fs::directory_iterator(player)->path().filename(), "COILRUSH.SCO");

  // One direction key 300 ms later, one taken out: the replay is another game.
  std::string moved = demo;
  const std::size_t key = moved.find("\nkey Left\n", moved.size() / 3);
  ASSERT_NE(key, std::string::npos);
  const std::size_t wait = moved.rfind("\nwait ", key);
  const std::size_t waitEnd = moved.find('\n', wait + 1);
  const int ms = std::stoi(moved.substr(wait + 6, waitEnd - wait - 6));
  moved.replace(wait + 6, waitEnd - wait - 6, std::to_string(ms + 300));
  std::string removed = demo;
  removed.erase(key, 9);
  for (const std::string& edited : {moved, removed}) {
    WriteFileBytes(dir + "/edited.txt", edited);
    const RunResult tampered = Verify(dir + "/edited.txt", dir);
    EXPECT_EQ(tampered.exitCode, 4) << tampered.out;
    EXPECT_TRUE(tampered.err.starts_with("coilrush: the demo disagrees with its replay: game "))
        << tampered.err;
  }
  // A changed result note, too.
  std::string claimed = demo;
  const std::size_t points = claimed.find(" points=", claimed.find("# result game=2 "));
  // One character, not a string: GCC 12 in Release reports a false -Wrestrict for
  // inserting a string literal (GCC bug 105329).
  claimed.insert(points + 8, 1, '1');
  WriteFileBytes(dir + "/claimed.txt", claimed);
  const RunResult boast = Verify(dir + "/claimed.txt", dir);
  EXPECT_EQ(boast.exitCode, 4);
  EXPECT_NE(boast.err.find("game 2: points 1"), std::string::npos) << boast.err;
  EXPECT_TRUE(
      boast.out.ends_with("\nverdict: the demo does not check out, 1 difference with its "
                          "replay (on standard error)\n"))
      << boast.out;
}

TEST(ReplayVerify, TheLastLineIsTheVerdictInWords) {
  const std::string dir = MakeTempDir();
  const std::string demos = std::string(COILRUSH_FIXTURES) + "/demos/";
  EXPECT_TRUE(Verify(demos + "window_complete.txt", dir)
                  .out.ends_with("\nverdict: the demo checks out, its 2 results and its end "
                                 "agree with its replay\n"));
  EXPECT_TRUE(Verify(demos + "window_killed.txt", dir)
                  .out.ends_with("\nverdict: the demo checks out, its 1 result agrees with its "
                                 "replay\n"));
  // A script of keys alone carries nothing to hold its replay to.
  WriteFileBytes(dir + "/plain.txt", "seed 1\ndate 1990-05-07\nwait 100\nkey Esc\n");
  const RunResult plain = Verify(dir + "/plain.txt", dir);
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_TRUE(plain.out.ends_with("\nverdict: nothing to check, the demo holds no results\n"))
      << plain.out;
}

// A demo's text less the comment line that says when its session started.
std::string WithoutStartTime(std::string demo) {
  const std::size_t at = demo.find("# COILRUSH session started ");
  if (at != std::string::npos) demo.erase(at, demo.find('\n', at) + 1 - at);
  return demo;
}

TEST(ReplayVerify, ASessionKilledHalfWayVerifiesUpToTheKill) {
  const std::string full = MakeTempDir();
  const std::string killed = MakeTempDir();
  // The two runs may start in different seconds: their start comments are left out.
  const std::string whole = WithoutStartTime(BotSession(full, 11, 10, 6, "quit"));
  const std::string part = WithoutStartTime(BotSession(killed, 11, 10, 6, "quit", 200'000));
  // What was written is the whole session's beginning, cut at a line, with no end note.
  EXPECT_EQ(whole.compare(0, part.size() - 1, part, 0, part.size() - 1), 0);
  EXPECT_EQ(part.back(), '\n');
  EXPECT_EQ(part.find("# end "), std::string::npos);
  const std::vector<std::string> notes = Notes(part);
  ASSERT_GE(notes.size(), 2u);

  const RunResult run = Verify(killed + "/demo.txt", killed);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> replayed = Replayed(run);
  ASSERT_EQ(replayed.size(), notes.size() + 1) << run.out;
  for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(replayed[i], notes[i]);
  EXPECT_NE(replayed.back().find(" end=unfinished "), std::string::npos) << replayed.back();
  // Up to the kill, give or take the second that may be lost.
  const std::string end = Lines(run.out, "end games=").at(0);
  const long clock = std::stol(end.substr(end.find(" clock=") + 7));
  EXPECT_GE(clock, 199'000) << end;
  EXPECT_LE(clock, 200'001) << end;
  // The whole session's results begin with the same games.
  const std::vector<std::string> all = Notes(whole);
  for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(all.at(i), notes[i]);
}

TEST(ReplayVerify, ClosedAndSignalledSessionsEndTheirReplayWhereTheyEnded) {
  for (const std::string end : {"close", "term"}) {
    const std::string dir = MakeTempDir();
    const std::string demo = BotSession(dir, 5, 14, 3, end);
    // The close line, and after it only the notes of the end.
    const std::size_t close = demo.find("\nclose\n");
    ASSERT_NE(close, std::string::npos) << end;
    EXPECT_EQ(demo.find("\nkey ", close), std::string::npos) << end;
    EXPECT_EQ(demo.find("\nwait ", close), std::string::npos) << end;
    const RunResult run = Verify(dir + "/demo.txt", dir);
    ASSERT_EQ(run.exitCode, 0) << end << ": " << run.err;
    EXPECT_EQ(Replayed(run), Notes(demo)) << end;
    EXPECT_NE(Replayed(run).back().find(" end=closed "), std::string::npos) << end;
  }
}

TEST(ReplayVerify, ASessionReplaysAgainstTheHallOfFameItStartedFrom) {
  // The bot's table is full: whether a game gets in depends on it.
  const std::string dir = MakeTempDir();
  fs::copy_file(std::string(COILRUSH_FIXTURES) + "/scorefiles/full_table.sco",
                dir + "/COILRUSH.SCO");
  const std::string demo = BotSession(dir, 2, 16, 6, "quit");
  EXPECT_NE(demo.find("# table rank=1 score=\"9000\""), std::string::npos);
  const std::vector<std::string> notes = Notes(demo);
  const auto in = std::count_if(notes.begin(), notes.end(),
                                [](const std::string& n) { return n.find(" hof=yes ") != n.npos; });
  const auto out = std::count_if(notes.begin(), notes.end(), [](const std::string& n) {
    return n.find(" hof=no ") != n.npos && n.find(" points=0 ") == n.npos;
  });
  EXPECT_GT(in, 0);
  EXPECT_GT(out, 0) << "some scoring games stay out of the full table";

  const std::string fresh = MakeTempDir();
  const RunResult run = Verify(dir + "/demo.txt", fresh);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Replayed(run), notes);
  // Without its table the same keys make another session.
  std::string untabled;
  for (const std::string& line : Lines(demo, "")) {
    if (!line.starts_with("# table ")) untabled += line + "\n";
  }
  WriteFileBytes(fresh + "/untabled.txt", untabled);
  EXPECT_EQ(Verify(fresh + "/untabled.txt", fresh).exitCode, 4);
}

TEST(ReplayVerify, MalformedOrUnreadableDemosAreRefused) {
  const std::string dir = MakeTempDir();
  struct Case {
    std::string demo;  // the file's text; empty: no file
    std::string message;
  };
  const std::vector<Case> cases = {
      {"seed 1\nwait soon\n", "demo.txt:2: wait needs a whole number of milliseconds\n"},
      {"seed 1\n# result game=1 points=1\n", "demo.txt:2: result note: no level=\n"},
      {"date 1990-05-07\nwait 5\n", "demo.txt:1: a demo to verify needs its seed and date lines\n"},
      {"seed 1\nwait 5\n", "demo.txt:1: a demo to verify needs its seed and date lines\n"},
      {"", "coilrush: cannot read the demo missing.txt: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const std::string name = c.demo.empty() ? "missing.txt" : "demo.txt";
    if (!c.demo.empty()) WriteFileBytes(dir + "/" + name, c.demo);
    const RunResult run = Verify(name, dir);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
  const RunResult link = Verify("https://example.org/#demo=eNorTk1NUTDkKk", dir);
  EXPECT_EQ(link.exitCode, 2);
  EXPECT_EQ(link.err,
            "coilrush: the replay link cannot be played: it is cut short (the end of the replay is "
            "missing)\n");
}

TEST(ReplayVerify, AReplayLinkVerifiesAsItsDemoDoes) {
  const std::string dir = MakeTempDir();
  const std::string demo = std::string(COILRUSH_FIXTURES) + "/demos/window_complete.txt";
  const RunResult made = RunCoilrush({"--replay-link", demo}, dir);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_TRUE(made.out.starts_with("index.html#demo=")) << made.out;
  ASSERT_EQ(made.out.back(), '\n');
  const std::string link = made.out.substr(0, made.out.size() - 1);
  const RunResult run = Verify(link, dir);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, Verify(demo, dir).out);
  // As the page takes it: other fields of the fragment before the demo.
  const RunResult fielded =
      Verify("index.html#seed=1&" + link.substr(std::string("index.html#").size()), dir);
  EXPECT_EQ(fielded.exitCode, 0) << fielded.err;
  EXPECT_EQ(fielded.out, run.out);

  const RunResult based =
      RunCoilrush({"--replay-link", demo, "--base", "https://example.org/coilrush/"}, dir);
  EXPECT_EQ(based.out, "https://example.org/coilrush/" + made.out.substr(10));
  // A link's demo makes the same link again.
  EXPECT_EQ(RunCoilrush({"--replay-link", link}, dir).out, made.out);
  WriteFileBytes(dir + "/bad.txt", "key Nowhere\n");
  const RunResult bad = RunCoilrush({"--replay-link", "bad.txt"}, dir);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err, "bad.txt:1: unknown key name \"Nowhere\"\n");
  EXPECT_EQ(bad.out, "");
}

}  // namespace
