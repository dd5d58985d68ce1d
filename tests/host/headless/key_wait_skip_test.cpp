// The headless host lets a key read that nothing can end jump to the next line of its
// script. The replay must be the very same as stepping every millisecond: each demo of the
// fixtures and long sessions of the bot verify to the same results, pictures, clock and
// number of steps both ways.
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

// `coilrush --verify DEMO` in a child process, the same code main runs, with the key reads
// skipped or stepped through.
RunResult VerifyInProcess(const std::string& demo, bool skipKeyWaits) {
  RunResult result;
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    for (const int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    const int code = RunVerify(demo, skipKeyWaits);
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

void ExpectTheSameBothWays(const std::string& demo, const std::string& what) {
  const RunResult stepped = VerifyInProcess(demo, false);
  const RunResult skipped = VerifyInProcess(demo, true);
  EXPECT_EQ(stepped.exitCode, 0) << what << "\n" << stepped.err;
  EXPECT_NE(stepped.out.find("end games="), std::string::npos) << what << "\n" << stepped.out;
  EXPECT_EQ(skipped.exitCode, stepped.exitCode) << what;
  EXPECT_EQ(skipped.out, stepped.out) << what;
  EXPECT_EQ(skipped.err, stepped.err) << what;
}

TEST(KeyWaitSkip, EveryDemoOfTheFixturesReplaysAsWhenSteppedThrough) {
  int demos = 0;
  for (const auto& entry : fs::directory_iterator(std::string(COILRUSH_FIXTURES) + "/demos")) {
    if (entry.path().extension() != ".txt") continue;
    ++demos;
    ExpectTheSameBothWays(entry.path(), entry.path().filename());
  }
  EXPECT_GE(demos, 4);
  ExpectTheSameBothWays(
      ReadFileBytes(std::string(COILRUSH_FIXTURES) + "/links/window_complete.link"),
      "the replay link");
}

// Long sessions: games ended every way, names entered, levels changed; the bot leaves each
// game-over screen at once, so its demos are edited to linger there as a player would.
TEST(KeyWaitSkip, LongSessionsOfTheBotReplayAsWhenSteppedThrough) {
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
    ExpectTheSameBothWays(dir + "/demo.txt", what);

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
    const RunResult stepped = VerifyInProcess(dir + "/lingering.txt", false);
    const RunResult skipped = VerifyInProcess(dir + "/lingering.txt", true);
    EXPECT_EQ(skipped.exitCode, stepped.exitCode) << what;
    EXPECT_EQ(skipped.out, stepped.out) << what;
    EXPECT_EQ(skipped.err, stepped.err) << what;
    EXPECT_NE(stepped.out.find("end games="), std::string::npos) << what;
  }
}

}  // namespace
