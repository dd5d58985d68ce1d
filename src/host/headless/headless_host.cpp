#include "host/headless/headless_host.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "host/png_writer.h"
#include "host/wav_writer.h"

namespace {

class HeadlessHost final : public Host {
 public:
  explicit HeadlessHost(HeadlessOptions options) : options_(std::move(options)) {}

  void ClockAdvanced(std::uint32_t from, std::uint32_t to) override {
    if (options_.observer != nullptr) options_.observer->ClockStepped(from, to);
    const std::vector<ScriptEvent>& events = options_.script.events;
    while (next_ < events.size() && events[next_].at <= to) {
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
    if (options_.endAtScriptEnd && next_ == events.size() && to > options_.script.endTime) {
      End(RunEnd::ScriptDone);
    }
  }

  void WaitingForKey(std::uint32_t now) override {
    if (next_ == options_.script.events.size() && now >= options_.script.endTime) {
      End(RunEnd::ScriptDone);
    }
  }

  void SpeakerChanged(std::uint32_t now, std::uint16_t hz) override {
    if (!options_.audioOutPath.empty()) speaker_.push_back({now, hz});
  }

  void ProgramEnding(int code) override {
    if (options_.observer != nullptr) options_.observer->RunEnding(code, end_);
    if (options_.audioOutPath.empty()) return;
    if (!WriteSpeakerWav(options_.audioOutPath, speaker_, GameClockMs())) {
      std::fprintf(stderr, "coilrush: cannot write the sound file %s\n",
                   options_.audioOutPath.c_str());
      // The exit procedures have run already; only the exit code is left to say it.
      std::fflush(stdout);
      std::exit(HeadlessOutputFailure);
    }
  }

 private:
  [[noreturn]] void End(RunEnd end) {
    end_ = end;
    ExitProgram(0);
  }

  void TakeShot(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    std::string error;
    if (!WriteScreenshot(path, error)) {
      std::fprintf(stderr, "coilrush: screenshot failed: %s\n", error.c_str());
      ExitProgram(HeadlessOutputFailure);
    }
  }

  HeadlessOptions options_;
  std::size_t next_ = 0;
  RunEnd end_ = RunEnd::ProgramEnded;
  std::vector<SpeakerEvent> speaker_;
};

}  // namespace

std::unique_ptr<Host> MakeHeadlessHost(HeadlessOptions options) {
  return std::make_unique<HeadlessHost>(std::move(options));
}
