/*
 * Hands each clock step and key to the recorder before the player or the game gets it, so the demo
 * keeps their order. The recorder is used without a null check, so PlayRecorded sets it before it
 * starts the services with the player as host.
 */
#include "support/recorded_player.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/replay/replay_files.h"
#include "host/replay/script.h"
#include "host/values.h"
#include "pc/services.h"
#include "shell/program.h"

namespace players {

void RecordedPlayer::ClockAdvanced(ClockMs from, ClockMs to) {
  recorder_->ClockStepped(from, to);
  Step(from, to);
}

void RecordedPlayer::ProgramEnding(int code) {
  // When the recording cannot be finished, the process ends here with 3, without running exit
  // handlers.
  if (!recorder_->Finish(code, GameClockMs())) std::_Exit(3);
}

void RecordedPlayer::Give(Keystroke key, ClockMs at) {
  recorder_->KeyGiven(key, at);
  PushKeystroke(key);
}

int PlayRecorded(const char* program, const char* out, std::uint32_t seed, RecordedPlayer& player,
                 std::optional<CalendarDate> daily) {
  std::string reason;
  std::unique_ptr<DemoSink> sink = OpenDemoFile(out, reason);
  if (!sink) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, out, reason.c_str());
    return 2;
  }
  ServiceOptions options;
  options.seed = seed;
  options.date = daily ? daily : ParseDate("1990-05-07");
  player.Record(
      std::make_shared<SessionRecorder>(std::move(sink), seed, options.date, daily.has_value()));
  InstallTerminationSignals();
  StartServices(&player, options);
  RunProgram();
}

}  // namespace players
