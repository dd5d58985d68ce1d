#include "host/headless/replay_verify.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/headless/headless_host.h"
#include "host/replay/game_watch.h"
#include "host/replay/replay_files.h"
#include "host/replay/replay_link.h"
#include "host/replay/replay_notes.h"
#include "host/replay/script.h"

namespace {

constexpr int RefusedExitCode = 2;  // as for a malformed demo

class ReplayVerifier final : public RunObserver {
 public:
  ReplayVerifier(ReplayNotes notes, std::FILE* out) : notes_(std::move(notes)), out_(out) {}

  void ClockStepped(std::uint64_t from, std::uint64_t to) override {
    watcher_.Step(from, to);
    if (watcher_.Games() > VerifyLimits.mostGames) Refuse();
  }
  void KeyWaitSkipped(std::uint64_t from, std::uint64_t to) override {
    watcher_.SkippedSteps(from, to);
  }

  void RunEnding(int code, RunEnd end) override {
    if (refused_) {
      std::fprintf(stderr,
                   "coilrush: the demo plays more than %d games, more than --verify replays\n",
                   VerifyLimits.mostGames);
      return;
    }
    watcher_.Finish(end == RunEnd::Closed ? GameEnd::Closed : GameEnd::Unfinished);
    const std::uint64_t picture = PictureHash();
    for (const GameResult& result : watcher_.Results()) {
      std::fprintf(out_, "result %s\n", ResultFields(result).c_str());
    }
    std::fprintf(out_, "end games=%zu picture=%s clock=%llu steps=%llu\n",
                 watcher_.Results().size(), HashText(picture).c_str(),
                 static_cast<unsigned long long>(GameClockMs()),
                 static_cast<unsigned long long>(watcher_.Steps()));
    std::fflush(out_);
    // Stopped from outside (Ctrl-C, a signal): the replay did not get to the demo's end,
    // which is no disagreement; the signal's code stands.
    if (code != 0) {
      Verdict("not checked, the replay was stopped before the demo's end");
      return;
    }
    const std::vector<std::string> differences =
        CompareResults(notes_, watcher_.Results(), picture);
    for (const std::string& difference : differences) {
      std::fprintf(stderr, "coilrush: the demo disagrees with its replay: %s\n",
                   difference.c_str());
    }
    if (!differences.empty()) {
      std::fflush(stderr);
      Verdict("the demo does not check out, " + Count(differences.size(), "difference") +
              " with its replay (on standard error)");
      std::exit(VerifyDisagreementExitCode);
    }
    if (notes_.results.empty() && !notes_.end) {
      Verdict("nothing to check, the demo holds no results");
    } else {
      Verdict("the demo checks out, its " + Count(notes_.results.size(), "result") +
              (notes_.end ? " and its end agree"
                          : (notes_.results.size() == 1 ? " agrees" : " agree")) +
              " with its replay");
    }
  }

 private:
  static std::string Count(std::size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  }
  // The last line: what the check found, in words.
  void Verdict(const std::string& words) {
    std::fprintf(out_, "verdict: %s\n", words.c_str());
    std::fflush(out_);
  }
  // Ends the replay as a demo that is refused: its message alone, exit code 2.
  [[noreturn]] void Refuse() {
    refused_ = true;
    ExitProgram(RefusedExitCode);
  }

  ReplayNotes notes_;
  bool refused_ = false;
  std::FILE* out_;
  GameWatcher watcher_;
};

// The game's text screen (the closing notice) is no part of a check's output: standard
// output goes to /dev/null, and the results to where it went before.
std::FILE* TakeStandardOutput() {
  std::fflush(stdout);
  const int kept = ::dup(STDOUT_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (kept < 0 || null < 0) return stdout;
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  std::FILE* out = ::fdopen(kept, "w");
  return out != nullptr ? out : stdout;
}

}  // namespace

bool PrepareVerify(const std::string& demo, ServiceOptions& options, std::unique_ptr<Host>& host,
                   std::string& error, bool skipKeyWaits) {
  std::string text;
  HeadlessOptions headless;
  ReplayNotes notes;
  if (!LoadDemoArgument(demo, text, headless.script, notes, error, &VerifyLimits)) return false;
  // Without them the game would take the time of day and today: no replay of the session.
  if (!headless.script.seed || !headless.script.date) {
    error = DemoSourceName(demo) + ":1: a demo to verify needs its seed and date lines";
    return false;
  }
  // Lives to the end of the program, and removes its folder then.
  static PrivateScoreFolder folder;
  if (!folder.Create(notes.table, error)) {
    error = "coilrush: " + error;
    return false;
  }

  options.seed = headless.script.seed;
  options.date = headless.script.date;
  static std::unique_ptr<ReplayVerifier> verifier;
  verifier = std::make_unique<ReplayVerifier>(std::move(notes), TakeStandardOutput());
  headless.skipShots = true;
  headless.endAtScriptEnd = true;
  headless.skipKeyWaits = skipKeyWaits;
  headless.observer = verifier.get();
  host = MakeHeadlessHost(std::move(headless));
  return true;
}
