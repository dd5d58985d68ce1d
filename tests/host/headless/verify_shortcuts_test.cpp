// The shortcuts of --verify: the headless host lets a key read that nothing can end jump
// to the next line of its script, and shows the replay check only the clock steps it looks
// at. The replay must be the very same as stepping every millisecond with every step seen:
// each demo of the fixtures and long sessions of the bot verify to the same results,
// pictures, clock and number of steps both ways.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/replay_verify.h"
#include "pc/host.h"
#include "shell/program.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::RunProgramFile;
using testing_support::RunResult;
using testing_support::WriteFileBytes;

// Reads two pipes to their ends at the same time.
void ReadBoth(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        fds[i].fd = -1;
        --open;
      } else {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
}

// Which shortcuts a run takes.
struct Shortcuts {
  bool skipKeyWaits;
  bool quietSteps;
};
constexpr Shortcuts None{false, false};
// Each on its own, and both, as --verify runs.
constexpr Shortcuts Taken[] = {{true, false}, {false, true}, {true, true}};

// `coilrush --verify DEMO` in a child process, the same code main runs, with or without
// its shortcuts.
RunResult VerifyInProcess(const std::string& demo, Shortcuts shortcuts) {
  RunResult result;
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    for (const int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    const int code = RunVerify(demo, shortcuts.skipKeyWaits, shortcuts.quietSteps);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }
  ::close(out[1]);
  ::close(err[1]);
  ReadBoth(out[0], err[0], result.out, result.err);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The same output and exit code with every choice of shortcuts as without any; the run
// without them is returned.
RunResult ExpectTheSameEveryWay(const std::string& demo, const std::string& what) {
  const RunResult stepped = VerifyInProcess(demo, None);
  EXPECT_NE(stepped.out.find("end games="), std::string::npos) << what << "\n" << stepped.out;
  for (const Shortcuts shortcuts : Taken) {
    const std::string how = what + (shortcuts.skipKeyWaits ? ", key waits skipped" : "") +
                            (shortcuts.quietSteps ? ", quiet steps" : "");
    const RunResult run = VerifyInProcess(demo, shortcuts);
    EXPECT_EQ(run.exitCode, stepped.exitCode) << how;
    EXPECT_EQ(run.out, stepped.out) << how;
    EXPECT_EQ(run.err, stepped.err) << how;
  }
  return stepped;
}

void ExpectTheSameEveryWayAndAgreement(const std::string& demo, const std::string& what) {
  const RunResult stepped = ExpectTheSameEveryWay(demo, what);
  EXPECT_EQ(stepped.exitCode, 0) << what << "\n" << stepped.err;
}

TEST(VerifyShortcuts, EveryDemoOfTheFixturesReplaysAsWhenSteppedThrough) {
  int demos = 0;
  for (const auto& entry : fs::directory_iterator(std::string(COILRUSH_FIXTURES) + "/demos")) {
    if (entry.path().extension() != ".txt") continue;
    ++demos;
    ExpectTheSameEveryWayAndAgreement(entry.path(), entry.path().filename());
  }
  EXPECT_GE(demos, 4);
  ExpectTheSameEveryWayAndAgreement(
      ReadFileBytes(std::string(COILRUSH_FIXTURES) + "/links/window_complete.link"),
      "the replay link");
}

// Long sessions: games ended every way, names entered, levels changed; the bot leaves each
// game-over screen at once, so its demos are edited to linger there as a player would.
TEST(VerifyShortcuts, LongSessionsOfTheBotReplayAsWhenSteppedThrough) {
  struct Session {
    int seed, speed, minutes;
    const char* end;
  };
  for (const Session& session :
       {Session{4, 20, 30, "quit"}, Session{9, 5, 60, "close"}, Session{6, 12, 20, "term"}}) {
    const std::string dir = MakeTempDir();
    const RunResult bot =
        RunProgramFile(COILRUSH_SESSION_BOT,
                       {"demo.txt", std::to_string(session.seed), std::to_string(session.speed),
                        std::to_string(session.minutes), session.end},
                       dir);
    ASSERT_NE(bot.exitCode, -1) << bot.err;
    const std::string what = "seed " + std::to_string(session.seed);
    ExpectTheSameEveryWayAndAgreement(dir + "/demo.txt", what);

    // Every Enter of the session a minute later: the game-over screens wait for it in key
    // reads (the notes no longer hold; both ways must disagree with them alike).
    std::string lingering;
    std::size_t from = 0;
    const std::string demo = ReadFileBytes(dir + "/demo.txt");
    for (std::size_t at; (at = demo.find("\nkey Enter\n", from)) != std::string::npos;) {
      lingering += demo.substr(from, at + 1 - from) + "wait 60000\n";
      from = at + 1;
    }
    lingering += demo.substr(from);
    WriteFileBytes(dir + "/lingering.txt", lingering);
    const RunResult stepped = ExpectTheSameEveryWay(dir + "/lingering.txt", what + ", lingering");
    EXPECT_NE(stepped.out.find("end games="), std::string::npos) << what;
  }
}

// With the comments off, the game-over box waits for Enter right after the snake's death:
// the check must settle the game over the box's picture, in a wait of a few milliseconds
// (Enter pressed again and again) or of a minute.
TEST(VerifyShortcuts, ADeathWithTheCommentsOffReplaysAsWhenSteppedThrough) {
  const std::string dir = MakeTempDir();
  const std::string start =
      "seed 3\ndate 1990-05-07\nwait 500\nkey Space\nwait 1500\nkey F4\n"
      "wait 20\nkey Right\n";
  std::string atOnce = start;
  for (int i = 0; i < 3000; ++i) atOnce += "wait 3\nkey Enter\n";
  WriteFileBytes(dir + "/at_once.txt", atOnce + "key Esc\n");
  WriteFileBytes(dir + "/later.txt", start + "wait 60000\nkey Enter\nwait 3000\nkey Esc\n");
  for (const char* demo : {"at_once.txt", "later.txt"}) {
    const RunResult stepped = ExpectTheSameEveryWay(dir + "/" + demo, demo);
    EXPECT_NE(stepped.out.find("end=died"), std::string::npos) << demo << "\n" << stepped.out;
  }
}

}  // namespace
