// Records a session of play as a demo while it goes, so that a crash or a killed process
// loses at most the last second: the text is handed to its sink at most once a second of
// game clock, at every settled game result, before the host sleeps for input, and at the
// end; what the sink holds is a whole demo at every point (seed and date first, then the
// table the session started from, the keys, the result notes; see replay_notes.h).
//
// Shared by the hosts that record (the window; the page, with a sink of its own). The host
// calls ClockStepped on every clock step before it takes in input, KeyGiven for each key
// it gives the game, and Finish from ProgramEnding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/replay/game_watch.h"
#include "pc/host.h"

// Where a recorded demo is kept: a file of the replays folder, the --record file, the
// page's storage.
class DemoSink {
 public:
  virtual ~DemoSink() = default;
  // Keeps the next part of the demo. False with `reason` set when it cannot; the sink is
  // given no more parts then.
  virtual bool Append(std::string_view text, std::string& reason) = 0;
  // The session's best points so far and whether one of its games entered the Hall of
  // Fame (a replay file carries them in its name).
  virtual bool Summarize(std::uint16_t bestPoints, bool hallOfFame, std::string& reason) = 0;
  // The session is over and `whole` is its complete demo; `appendsFailed` when a part was
  // lost, so that a sink may write it whole once more. False with `reason` when the demo
  // is lost.
  virtual bool Finish(std::string_view whole, bool appendsFailed, std::string& reason) = 0;
  // The demo in messages: "the demo FILE", "the replay /PATH/replays/NAME", "the replays
  // folder /PATH/replays".
  virtual std::string Describe() const = 0;
  // True when the player asked for this demo (--record), so that losing it fails the run;
  // false when recording simply stops (the replays kept on the side).
  virtual bool Required() const = 0;
};

class SessionRecorder {
 public:
  // `date`: the date the game sees, fixed for the session; the date of today when empty.
  // `daily`: the session is the daily game of `date` (seed and date from daily_game.h);
  // the demo says so in its daily note.
  SessionRecorder(std::unique_ptr<DemoSink> sink, std::uint32_t seed,
                  std::optional<CalendarDate> date, bool daily = false);

  void ClockStepped(std::uint64_t from, std::uint64_t to);
  void KeyGiven(Keystroke key, std::uint64_t at);
  void ShotTaken(const std::string& name, std::uint64_t at);
  void WindowClosed(std::uint64_t at);
  // The host is about to sleep until input comes: what is waiting is written now.
  void Pause(std::uint64_t now);
  // The program ends with `exitCode` at clock `at`; the exit procedures have run. False
  // when a demo the player asked for could not be written (said on standard error).
  bool Finish(int exitCode, std::uint64_t at);

  // The demo so far, with what is not yet handed to the sink.
  const std::string& Text() const { return text_; }
  bool Active() const { return sink_ != nullptr; }

 private:
  void StartText();
  void Line(std::uint64_t at, std::string_view line);
  void WaitUntil(std::uint64_t at);
  // The result notes, at `at`; the session's best so far follows them.
  void NoteResults(const std::vector<GameResult>& results, std::uint64_t at);
  void Flush(std::uint64_t now);
  void Summarize();
  void Lost(const std::string& reason);

  std::unique_ptr<DemoSink> sink_;
  std::uint32_t seed_;
  std::optional<CalendarDate> date_;
  bool daily_ = false;
  GameWatcher watcher_;
  std::string text_;
  std::size_t handed_ = 0;       // bytes of text_ the sink has
  std::uint64_t textTime_ = 0;   // the script time at the end of text_
  std::uint64_t flushedAt_ = 0;  // the clock of the last hand-over
  bool started_ = false;
  bool closed_ = false;
  bool failed_ = false;
  std::uint16_t bestPoints_ = 0;
  bool hallOfFame_ = false;
};
