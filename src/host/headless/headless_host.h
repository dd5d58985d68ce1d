// The headless host: no window, no real time. The game runs on its clock alone, as fast
// as the machine goes; the keys of a script become available at their script time and
// screenshots are taken when the clock reaches theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/replay/script.h"
#include "pc/host.h"

// How a headless run came to its end.
enum class RunEnd {
  ProgramEnded,  // the program ended by itself (the player quit, a signal)
  Closed,        // the script's close line
  ScriptDone,    // the script had nothing left
};

// Watches a headless run (the replay check of --verify).
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Every clock step that it must see, before the step's keys are given: every step at
  // which something falls due for the host, every step of at least LongStepMs, every step
  // while *Watched() is true, and a step at least every LongestUnseenMs() of the clock. Of
  // the others it hears nothing; ClockMoves() counts them.
  virtual void ClockStepped(ClockMs from, ClockMs to) = 0;
  virtual std::uint32_t LongStepMs() const = 0;
  virtual const bool* Watched() const = 0;  // null for no such flag
  // Asked each time the host goes quiet (at a step where something fell due, or where the
  // last such bound ran out): how far the clock may go from there before it hears of a
  // step again, for bounds it keeps on the steps or on the time they take.
  virtual ClockMs LongestUnseenMs() const = 0;
  // The steps of 1 ms from `from` to `to` were skipped while the game was blocked in a key
  // read with nothing due (nothing in the game changed meanwhile): what ClockStepped(t,
  // t + 1) for every t from `from` up to `to` would have seen.
  virtual void KeyWaitSkipped(ClockMs from, ClockMs to) = 0;
  // The program ends with `code`; the exit procedures have run. May end the process with
  // a code of its own.
  virtual void RunEnding(int code, RunEnd end) = 0;
};

struct HeadlessOptions {
  Script script;
  std::string audioOutPath;  // --audio-out: the speaker as a WAV file; empty for none
  // --verify: shot lines are passed over, and the run ends as soon as the clock passes
  // the script's end (a demo of a killed session ends where its keys were written, not
  // where the game next waits for a key).
  bool skipShots = false;
  bool endAtScriptEnd = false;
  // A key read that nothing can end before the script's next line jumps there instead of
  // stepping every millisecond, which gives the same run. Off only to prove that.
  bool skipKeyWaits = true;
  RunObserver* observer = nullptr;  // not owned; outlives the run
};

std::unique_ptr<Host> MakeHeadlessHost(HeadlessOptions options);
