// A player for long sessions: plays the real program headless, steering the snake to each
// rat round what lies in its way one step ahead (it grows, changes level, and dies when
// cornered), leaves every game-over screen with a name and Enter,
// and records the session with the same recorder the window uses. Tests and benchmarks
// get long, varied, real sessions from it without a timing model of the game.
//
//   coilrush_session_bot OUT.txt SEED SPEED MINUTES END [KILL_AT_MS]
//
// SEED: the random seed (the date is 1990-05-07), or daily:YYYY-MM-DD for the daily game
// of that day (its seed and date, and the demo's daily note).
// SPEED: the speed it plays at (0..20; 20 makes a clock step of every millisecond).
// END: how the session ends after MINUTES of game clock: quit (Esc in a game), close (the
// window closed), term (SIGTERM). KILL_AT_MS: the process kills itself (SIGKILL) when the
// clock reaches it, as a crash would, leaving what the recorder had written.
#include <signal.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/replay/daily_game.h"
#include "host/replay/script.h"
#include "host/values.h"
#include "pc/host.h"
#include "pc/services.h"
#include "play/snake.h"
#include "state/game_state.h"
#include "support/recorded_player.h"

namespace {

using Ms = ClockMs;
using namespace players;

constexpr Keystroke NameLetter{'B', 0};

enum class Ending { Quit, Close, Term };

class BotHost final : public RecordedPlayer {
 public:
  BotHost(int speed, Ms endAt, Ending ending, Ms killAt)
      : speed_(speed), endAt_(endAt), ending_(ending), killAt_(killAt) {}

 private:
  void Step(Ms from, Ms to) override {
    if (killAt_ != 0 && to >= killAt_) ::raise(SIGKILL);
    // The head's blink before a game or level: the keys typed in it are flushed.
    if (to - from == 500) {
      heading_ = {};
      return;
    }
    Play(to);
  }

  void Play(Ms now) {
    if (!leftTitle_) {
      if (now >= 100) {
        Give(Space, now);
        leftTitle_ = true;
      }
      return;
    }
    if (GameState.gameOver) {
      // The game-over box, the name entry and the list all end with Enter.
      if (now >= lastEnter_ + 700) {
        Give(NameLetter, now);
        Give(Enter, now);
        lastEnter_ = now;
      }
      heading_ = {};
      return;
    }
    // The end, once the time is up and a game is on (an Esc that meets a full buffer is
    // typed again).
    if (now >= endAt_ && (!ended_ || (ending_ == Ending::Quit && now >= ended_ + 100))) {
      ended_ = now;
      switch (ending_) {
        case Ending::Quit:
          Give(Esc, now);
          return;
        case Ending::Close:
          Recorder().WindowClosed(now);
          ExitProgram(0);
        case Ending::Term:
          ::raise(SIGTERM);  // ends the program after this step, as in the window
          return;
      }
    }
    if (GameState.speed != speed_ && now >= lastSpeedKey_ + 40) {
      Give(GameState.speed < speed_ ? Faster : Slower, now);
      lastSpeedKey_ = now;
      return;
    }
    Steer(now);
  }

  // To the rat: along the row until the rat's column is reached, then along the column,
  // never back on itself, out of the field or into what the game's own probe finds
  // deadly one step ahead; cornered, it dies, so games still end now and then.
  void Steer(Ms now) {
    const int x = GameState.headPos.x;
    const int y = GameState.headPos.y;
    const int dx = GameState.ratPos.x - x;
    const int dy = GameState.ratPos.y - y;
    Keystroke toRat = heading_;
    if (dx >= 5 || dx <= -5) {
      toRat = dx > 0 ? Right : Left;
    } else if (dy != 0) {
      toRat = dy > 0 ? Down : Up;
    }
    Keystroke want = heading_ == Keystroke{} ? Up : heading_;
    for (const Keystroke d : {toRat, heading_, Up, Right, Down, Left}) {
      if (d == Keystroke{} || d == Opposite(heading_) || !Safe(d, x, y)) continue;
      want = d;
      break;
    }
    if (want == heading_) return;
    Give(want, now);
    heading_ = want;
  }

  static bool Safe(Keystroke d, int x, int y) {
    if (Leaves(d, x, y)) return false;
    const int nx = x + (d == Right ? 5 : d == Left ? -5 : 0);
    const int ny = y + (d == Down ? 3 : d == Up ? -3 : 0);
    const Direction direction = d == Up     ? DirUp
                                : d == Down ? DirDown
                                : d == Left ? DirLeft
                                            : DirRight;
    return ProbeHead(static_cast<std::int16_t>(nx), static_cast<std::int16_t>(ny), direction) !=
           ProbeDeadly;
  }

  static Keystroke Opposite(Keystroke d) {
    if (d == Up) return Down;
    if (d == Down) return Up;
    if (d == Left) return Right;
    if (d == Right) return Left;
    return {};
  }

  static bool Leaves(Keystroke d, int x, int y) {
    return (d == Up && y - 3 < 0) || (d == Down && y + 3 > 297) || (d == Left && x - 5 < 0) ||
           (d == Right && x + 5 > 625);
  }

  int speed_;
  Ms endAt_;
  Ending ending_;
  Ms killAt_;
  bool leftTitle_ = false;
  Ms ended_ = 0;
  Keystroke heading_{};
  Ms lastEnter_ = 0;
  Ms lastSpeedKey_ = 0;
};

int Usage() {
  std::fputs(
      "usage: coilrush_session_bot OUT.txt SEED|daily:Y-M-D SPEED MINUTES quit|close|term "
      "[KILL_AT_MS]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) return Usage();
  const std::string_view seedText = argv[2];
  std::optional<CalendarDate> daily;
  if (seedText.starts_with("daily:")) {
    daily = ParseDate(seedText.substr(6));
    if (!daily) return Usage();
  }
  const std::optional<std::uint32_t> seed =
      daily ? std::optional<std::uint32_t>(DailyGameOf(*daily).seed) : ParseUint32(seedText);
  const std::optional<std::uint32_t> speed = ParseUint32(argv[3]);
  const std::optional<std::uint32_t> minutes = ParseUint32(argv[4]);
  const std::string_view end = argv[5];
  const std::optional<std::uint32_t> killAt = argc == 7 ? ParseUint32(argv[6]) : 0u;
  if (!seed || !speed || *speed > 20 || !minutes || !killAt ||
      (end != "quit" && end != "close" && end != "term")) {
    return Usage();
  }
  const Ending ending = end == "quit"    ? Ending::Quit
                        : end == "close" ? Ending::Close
                                         : Ending::Term;

  // Lives until the program ends: RunProgram never returns.
  static BotHost host(static_cast<int>(*speed), Ms{*minutes} * 60'000, ending, *killAt);
  return PlayRecorded("coilrush_session_bot", argv[1], *seed, host, daily);
}
