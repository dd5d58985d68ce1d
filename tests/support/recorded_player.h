// What the programs that play the game on their own share (tests/support/session_bot.cpp,
// tests/support/worst_player.cpp): a host that gives keys as the window gives them, in
// its clock steps, and records the session with the window's recorder, so that its demo
// replays in agreement with its notes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "host/replay/session_recorder.h"
#include "pc/host.h"

namespace players {

inline constexpr Keystroke Up{0, 72}, Down{0, 80}, Left{0, 75}, Right{0, 77};
inline constexpr Keystroke Enter{13, 0}, Esc{27, 0}, Space{32, 0}, Faster{'+', 0}, Slower{'-', 0};

class RecordedPlayer : public Host {
 public:
  void ClockAdvanced(ClockMs from, ClockMs to) final;
  void WaitingForKey(ClockMs) override {}
  void SpeakerChanged(ClockMs, std::uint16_t) override {}
  void ProgramEnding(int code) final;

  void Record(std::shared_ptr<SessionRecorder> recorder) { recorder_ = std::move(recorder); }

 protected:
  // Every clock step, once the recorder has it: where the player gives its keys.
  virtual void Step(ClockMs from, ClockMs to) = 0;
  void Give(Keystroke key, ClockMs at);
  SessionRecorder& Recorder() { return *recorder_; }

 private:
  std::shared_ptr<SessionRecorder> recorder_;
};

// Runs the program with `player` (which lives to the end of the program), seeded with
// `seed` on 1990-05-07 (or the daily game of `daily`, the session recorded as one), and
// records the session into the demo file `out`. Returns 2 only when that file cannot be
// written; otherwise the program's end ends the process.
int PlayRecorded(const char* program, const char* out, std::uint32_t seed, RecordedPlayer& player,
                 std::optional<CalendarDate> daily = std::nullopt);

}  // namespace players
