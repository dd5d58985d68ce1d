#include "host/headless/replay_verify.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "halloffame/score_file.h"
#include "host/headless/headless_host.h"
#include "host/replay/replay_link.h"
#include "pc/files.h"
#include "pc/host.h"
#include "shell/program.h"
#include "state/game_state.h"

namespace {

// Thrown out of the game by the watcher when a limit is reached; caught below.
struct LimitReached {
  std::string what;
};

class ReplayWatcher final : public RunObserver {
 public:
  explicit ReplayWatcher(const ReplayLimits& limits)
      : limits_(limits), started_(std::chrono::steady_clock::now()) {}

  void ClockStepped(std::uint64_t from, std::uint64_t to) override {
    CountUnseenSteps(1);
    watcher_.Step(from, to);
    if (watcher_.Games() > VerifyLimits.mostGames) {
      throw LimitReached{"the demo plays more than " + std::to_string(VerifyLimits.mostGames) +
                         " games, more than --verify replays"};
    }
    Limit();
  }
  // The watcher looks only at long steps and at the steps of a game that is over.
  std::uint32_t LongStepMs() const override {
    return limits_.quietSteps ? GameWatcher::LongStepMs : 1;
  }
  const bool* Watched() const override { return &GameState.gameOver; }
  // The limits are looked at no later than at the step that passes the most steps (every
  // step takes at least 1 ms), and the machine's clock at least every LookEvery steps.
  std::uint64_t LongestUnseenMs() const override {
    std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (limits_.maxSteps != 0) {
      const std::uint64_t steps = watcher_.Steps();
      most = steps < limits_.maxSteps ? limits_.maxSteps - steps + 1 : 1;
    }
    if (limits_.maxTime.count() != 0) most = std::min<std::uint64_t>(most, LookEvery);
    return most;
  }

  void KeyWaitSkipped(std::uint64_t from, std::uint64_t to) override {
    CountUnseenSteps(0);
    watcher_.SkippedSteps(from, to);
    Limit();
  }

  void RunEnding(int, RunEnd end) override {
    CountUnseenSteps(0);
    watcher_.Finish(end == RunEnd::Closed ? GameEnd::Closed : GameEnd::Unfinished);
    picture_ = PictureHash();
    clock_ = GameClockMs();
  }

  const GameWatcher& Watcher() const { return watcher_; }
  std::uint64_t Picture() const { return picture_; }
  std::uint64_t Clock() const { return clock_; }

 private:
  void Limit() {
    const std::uint64_t steps = watcher_.Steps();
    if (limits_.maxSteps != 0 && steps > limits_.maxSteps) {
      throw LimitReached{"the replay takes more than " + std::to_string(limits_.maxSteps) +
                         " clock steps"};
    }
    // The machine's clock is read now and then only: it costs more than a step.
    if (limits_.maxTime.count() == 0 || ++calls_ < nextLook_) return;
    nextLook_ = calls_ + LookEvery;
    if (std::chrono::steady_clock::now() - started_ > limits_.maxTime) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limits_.maxTime);
      throw LimitReached{"the replay takes more than " +
                         (us.count() >= 1000 ? std::to_string(us.count() / 1000) + " ms"
                                             : std::to_string(us.count()) + " us")};
    }
  }

  // The steps since the last one seen, `beingSeen` of them (the one being seen now) aside,
  // which the watcher had no need to see.
  void CountUnseenSteps(std::uint64_t beingSeen) {
    const std::uint64_t moves = ClockMoves();
    const std::uint64_t unseen = moves - seenMoves_ - beingSeen;
    watcher_.CountUnseenSteps(unseen);
    calls_ += unseen;
    seenMoves_ = moves;
  }

  static constexpr std::uint64_t LookEvery = 1024;
  std::uint64_t calls_ = 0;  // steps, a skipped key wait as one
  std::uint64_t nextLook_ = LookEvery;
  std::uint64_t seenMoves_ = 0;

  ReplayLimits limits_;
  std::chrono::steady_clock::time_point started_;
  GameWatcher watcher_;
  std::uint64_t picture_ = 0;
  std::uint64_t clock_ = 0;
};

// The score file of the run, in memory, for as long as the run lasts.
class MemoryScoreFile {
 public:
  explicit MemoryScoreFile(const ReplayNotes& notes) {
    // Without table notes the game makes its fresh table, as it would in an empty folder.
    if (notes.table) files_.emplace(std::string(ScoreFileName), ScoreFileOfTable(*notes.table));
    SetMemoryFiles(&files_);
  }
  ~MemoryScoreFile() { SetMemoryFiles(nullptr); }
  MemoryScoreFile(const MemoryScoreFile&) = delete;
  MemoryScoreFile& operator=(const MemoryScoreFile&) = delete;

 private:
  MemoryFiles files_;
};

}  // namespace

ReplayCheck CheckReplay(std::string_view demoText, const ReplayLimits& limits,
                        std::string_view source) {
  ReplayCheck check;
  if (!ParseDemo(demoText, check.demo, check.notes, check.error, &VerifyLimits, source)) {
    return check;
  }
  // Without them the game would take the time of day and today: no replay of the session.
  if (!check.demo.seed || !check.demo.date) {
    check.error = std::string(source) + ":1: a demo to verify needs its seed and date lines";
    return check;
  }

  ServiceOptions options;
  options.seed = check.demo.seed;
  options.date = check.demo.date;
  ReplayWatcher watcher(limits);
  HeadlessOptions headless;
  headless.script = check.demo;
  headless.skipShots = true;
  headless.endAtScriptEnd = true;
  headless.skipKeyWaits = limits.skipKeyWaits;
  headless.observer = &watcher;
  const std::unique_ptr<Host> host = MakeHeadlessHost(std::move(headless));
  const MemoryScoreFile scoreFile(check.notes);
  int code = 0;
  try {
    code = RunContained(host.get(), options, RunProgram);
  } catch (const LimitReached& limit) {
    check.outcome = ReplayCheck::Outcome::TooSlow;
    check.error = limit.what;
    check.steps = watcher.Watcher().Steps();
    return check;
  }
  check.results = watcher.Watcher().Results();
  check.picture = watcher.Picture();
  check.clock = watcher.Clock();
  check.steps = watcher.Watcher().Steps();
  check.exitCode = code;
  // Stopped from outside (Ctrl-C, a signal): the replay did not get to the demo's end,
  // which is no disagreement; the signal's code stands.
  if (code != 0) {
    check.outcome = ReplayCheck::Outcome::Stopped;
    return check;
  }
  check.differences = CompareResults(check.notes, check.results, check.picture);
  check.outcome =
      check.differences.empty() ? ReplayCheck::Outcome::Agrees : ReplayCheck::Outcome::Disagrees;
  return check;
}

int RunVerify(const std::string& demoArgument, bool skipKeyWaits, bool quietSteps) {
  std::string text, error;
  if (!ReadDemoArgument(demoArgument, text, error)) {
    std::fprintf(stderr, "coilrush: %s\n", error.c_str());
    return 2;
  }
  ReplayLimits limits;
  limits.skipKeyWaits = skipKeyWaits;
  limits.quietSteps = quietSteps;
  const ReplayCheck check = CheckReplay(text, limits, DemoSourceName(demoArgument));
  if (check.outcome == ReplayCheck::Outcome::Malformed) {
    std::fprintf(stderr, "%s\n", check.error.c_str());
    return 2;
  }
  // Refused as a demo past the limits is: its message alone.
  if (check.outcome == ReplayCheck::Outcome::TooSlow) {
    std::fprintf(stderr, "coilrush: %s\n", check.error.c_str());
    return 2;
  }
  for (const GameResult& result : check.results) {
    std::printf("result %s\n", ResultFields(result).c_str());
  }
  std::printf("end games=%zu picture=%s clock=%llu steps=%llu\n", check.results.size(),
              HashText(check.picture).c_str(), static_cast<unsigned long long>(check.clock),
              static_cast<unsigned long long>(check.steps));
  std::fflush(stdout);
  for (const std::string& difference : check.differences) {
    std::fprintf(stderr, "coilrush: the demo disagrees with its replay: %s\n", difference.c_str());
  }
  std::fflush(stderr);
  // The last line: what the check found, in words.
  const auto count = [](std::size_t n, const std::string& what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  std::string verdict;
  int code = 0;
  switch (check.outcome) {
    case ReplayCheck::Outcome::Agrees:
      if (check.notes.results.empty() && !check.notes.end) {
        verdict = "nothing to check, the demo holds no results";
      } else {
        const std::size_t results = check.notes.results.size();
        verdict = "the demo checks out, its " + count(results, "result") +
                  (check.notes.end ? " and its end agree" : (results == 1 ? " agrees" : " agree")) +
                  " with its replay";
      }
      break;
    case ReplayCheck::Outcome::Disagrees:
      verdict = "the demo does not check out, " + count(check.differences.size(), "difference") +
                " with its replay (on standard error)";
      code = VerifyDisagreementExitCode;
      break;
    case ReplayCheck::Outcome::Stopped:
      verdict = "not checked, the replay was stopped before the demo's end";
      code = check.exitCode;
      break;
    case ReplayCheck::Outcome::Malformed:
    case ReplayCheck::Outcome::TooSlow:
      code = 2;
      break;
  }
  std::printf("verdict: %s\n", verdict.c_str());
  std::fflush(stdout);
  return code;
}
