#include "host/headless/headless_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "host/media/output_file.h"
#include "host/media/png_writer.h"
#include "host/media/wav_writer.h"

namespace {

class HeadlessHost final : public Host {
 public:
  explicit HeadlessHost(HeadlessOptions options) : options_(std::move(options)) {}

  void ClockAdvanced(ClockMs from, ClockMs to) override {
    if (options_.observer != nullptr) options_.observer->ClockStepped(from, to);
    if (to >= due_) {
      TakeDue(to);
    } else if (to >= quietUntil_) {
      BeQuiet(to);
    }
  }

  void WaitingForKey(ClockMs now) override {
    // No scripted key is left to end this wait, so reaching the end time is enough here, whatever
    // endAtScriptEnd says.
    if (next_ == options_.script.events.size() && now >= options_.script.endTime) {
      End(RunEnd::ScriptDone);
    }
  }

  // Nothing reaches the game before the next event's time (with none left, before the
  // script's end, where the run ends): the steps up to the millisecond before it are taken
  // at once.
  ClockMs SkipKeyWait(ClockMs now) override {
    if (!options_.skipKeyWaits) return now;
    const std::vector<ScriptEvent>& events = options_.script.events;
    const ClockMs due = next_ < events.size() ? events[next_].at : options_.script.endTime;
    if (due <= now + 1) return now;
    const ClockMs resume = due - 1;
    if (options_.observer != nullptr) options_.observer->KeyWaitSkipped(now, resume);
    return resume;
  }

  void SpeakerChanged(ClockMs now, std::uint16_t hz) override {
    if (!options_.audioOutPath.empty()) speaker_.push_back({now, hz});
  }

  void ProgramEnding(int code) override {
    // Told before the sound is written, since a failure there leaves through std::exit.
    if (options_.observer != nullptr) options_.observer->RunEnding(code, end_);
    const std::string& path = options_.audioOutPath;
    if (path.empty()) return;
    std::string reason;
    // Rendering hours of sound takes seconds: a signal meanwhile stops it.
    const auto signalled = [] { return PendingTerminationSignal() != 0; };
    if (!MakeFoldersFor(path, reason) ||
        !WriteSpeakerWav(path, speaker_, GameClockMs(), reason, signalled)) {
      std::fprintf(stderr, "coilrush: cannot write the sound file %s: %s\n", path.c_str(),
                   reason.c_str());
      // The exit procedures have run already; only the exit code is left to say it.
      std::fflush(stdout);
      const int signal = PendingTerminationSignal();
      // A signal gives 128 plus its number, so 130 for signal 2; any other failure gives the
      // output code.
      std::exit(signal != 0 ? 128 + signal : OutputFailureExitCode);
    }
  }

 private:
  // Hands the game what falls due by `to`: keys, shots, the close and the end of a script
  // that ends where its keys do; then works out when anything falls due next.
  void TakeDue(ClockMs to) {
    const std::vector<ScriptEvent>& events = options_.script.events;
    while (next_ < events.size() && events[next_].at <= to) {
      EndIfSignalled();  // thousands of shots may fall due at once
      const ScriptEvent& event = events[next_++];
      switch (event.kind) {
        case ScriptEvent::Kind::Key:
          PushKeystroke(event.key);  // a full buffer drops it, as the BIOS did
          break;
        case ScriptEvent::Kind::Shot:
          if (!options_.skipShots) TakeShot(event.path);
          break;
        case ScriptEvent::Kind::Close:
          End(RunEnd::Closed);
      }
    }
    const ClockMs endTime = options_.script.endTime;
    if (options_.endAtScriptEnd && next_ == events.size() && to > endTime) End(RunEnd::ScriptDone);
    if (next_ < events.size()) {
      due_ = events[next_].at;
    } else {
      due_ = options_.endAtScriptEnd && endTime < std::numeric_limits<ClockMs>::max()
                 ? endTime + 1
                 : std::numeric_limits<ClockMs>::max();
    }
    BeQuiet(to);
  }

  // Nothing happens before the next event, or before the script's end once the events are
  // used up, but the steps an observer must see.
  void BeQuiet(ClockMs now) {
    const std::vector<ScriptEvent>& events = options_.script.events;
    ClockMs until = next_ < events.size() ? events[next_].at : options_.script.endTime;
    RunObserver* const observer = options_.observer;
    if (observer != nullptr) {
      const ClockMs most = observer->LongestUnseenMs();
      if (most < until - std::min(until, now)) until = now + most;
      HostQuietExcept(observer->LongStepMs(), observer->Watched());
    }
    quietUntil_ = until;
    HostQuietUntil(until);
  }

  [[noreturn]] void End(RunEnd end) {
    // Set before ExitProgram, which does not return, so that ProgramEnding can pass the reason on.
    end_ = end;
    ExitProgram(0);
  }

  void TakeShot(const std::string& path) {
    std::string reason;
    if (!MakeFoldersFor(path, reason) || !WriteScreenshot(path, reason)) {
      std::fprintf(stderr, "coilrush: cannot write the screenshot %s: %s\n", path.c_str(),
                   reason.c_str());
      ExitProgram(OutputFailureExitCode);
    }
  }

  HeadlessOptions options_;
  std::size_t next_ = 0;
  ClockMs due_ = 0;         // no move before this brings anything due
  ClockMs quietUntil_ = 0;  // as last told to the services
  // Stays so when the game ends by itself or a screenshot fails.
  RunEnd end_ = RunEnd::ProgramEnded;
  std::vector<SpeakerEvent> speaker_;
};

}  // namespace

std::unique_ptr<Host> MakeHeadlessHost(HeadlessOptions options) {
  return std::make_unique<HeadlessHost>(std::move(options));
}
