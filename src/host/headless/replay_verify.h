// Replaying a demo to check it, as `coilrush --verify DEMO` and the world Hall of Fame
// server do: the headless host on the game clock, as fast as the machine goes, with no
// screenshots, no window, no files (the score file is held in memory and starts with the
// table the demo's notes hold, the table the session started from) and no output. The
// replay's results are then held against the demo's own notes.
//
// --verify prints one line per game and a last line with the final picture's hash:
//
//   result game=1 points=1104 level=2 rats=23 length=380 end=died hof=yes picture=HEX
//   end games=1 picture=HEX clock=MS steps=N
//   verdict: the demo checks out, its 1 result and its end agree with its replay
//
// Exit code 0 when the demo replays to its end in agreement with its notes, 2 when it is
// malformed, lacks its seed or date line or passes the limits below, 4 when its notes
// disagree with the replay (each difference on standard error), 128 + the signal when it
// was stopped (Ctrl-C).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/replay/game_watch.h"
#include "host/replay/replay_notes.h"
#include "host/replay/script.h"

inline constexpr int VerifyDisagreementExitCode = 4;

// The most a demo may hold for --verify, so that no demo keeps it busy for long: a day of
// game clock (a game left unsteered that long costs about 2 s to replay), 50,000
// keystrokes (a game at speed 20 turning from wall to wall costs about 20 us a key), and
// 1,000 games (each game's end costs about 0.1 ms, half of it the picture's hash). A demo
// beyond them is refused before anything runs, or, for the games its notes do not
// announce, when its game 1,001 begins.
inline constexpr DemoLimits VerifyLimits{24 * 60 * 60 * 1000, 50'000, 1'000};

// Bounds on the work of one replay besides VerifyLimits, which always hold; zero is no
// bound.
struct ReplayLimits {
  std::uint64_t maxSteps = 0;                     // clock steps of the game
  std::chrono::steady_clock::duration maxTime{};  // time on the machine's clock
  // A key read that nothing can end before the demo's next line jumps there, which gives
  // the same replay; false steps through every millisecond of it, to prove that.
  bool skipKeyWaits = true;
  // The check is shown only the clock steps it looks at (and counts the others), which
  // gives the same check; false shows it every step, to prove that.
  bool quietSteps = true;
};

struct ReplayCheck {
  enum class Outcome {
    Agrees,     // replayed to its end; the notes agree
    Disagrees,  // replayed to its end; `differences` says where the notes differ
    Malformed,  // nothing ran: `error` is "demo:LINE: what is wrong" (also past VerifyLimits)
    TooSlow,    // stopped at a limit: `error` says which (more games than VerifyLimits, or
                // the steps or the time of ReplayLimits)
    Stopped,    // stopped by a termination signal: `exitCode` is 128 + the signal
  };
  Outcome outcome = Outcome::Malformed;
  std::string error;
  Script demo;  // as parsed: its seed and date
  ReplayNotes notes;
  std::vector<GameResult> results;  // the replay's, in game order
  std::uint64_t picture = 0;        // the final picture's hash
  std::uint64_t clock = 0;          // the game clock at the end
  std::uint64_t steps = 0;
  std::vector<std::string> differences;
  int exitCode = 0;
};

// Replays the demo's text on the calling thread as a contained run (the process goes on
// whatever the demo does) and checks it. Every replay of the same text gives the same
// check, whatever ran before it. `source` names the demo in the messages of a malformed
// one: "SOURCE:LINE: ...".
ReplayCheck CheckReplay(std::string_view demoText, const ReplayLimits& limits = {},
                        std::string_view source = "demo");

// --verify: the demo (a file or a replay link) read, checked and its lines printed;
// returns the exit code. `skipKeyWaits` and `quietSteps` as in ReplayLimits.
int RunVerify(const std::string& demoArgument, bool skipKeyWaits = true, bool quietSteps = true);
