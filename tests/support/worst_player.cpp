// A player that makes the demos hardest to verify: it plays the real program headless in
// one of a few styles, each as costly as a demo can be per millisecond, per keystroke or
// per game, up to the limits --verify takes, and records the session with the same
// recorder the window uses, so that its demo replays in agreement with its notes.
//
//   coilrush_worst_player OUT.txt STYLE LONGEST_MS MOST_KEYS MOST_GAMES
//
// It stops short of each limit (the session's time, its keystrokes, its games) by a small
// margin. STYLE:
//   title    the title screen, never left (the window closed at the end)
//   pause    a game paused at once      help      the help page shown at once
//   idle     a game never steered: the hourglass runs, its penalties fall
//   blocked  a game that dies at once, then its "Press enter" waits to the end
//   dieloop  games that die at once, one after the other, with comments and sound
//   hofloop  games that eat one rat, die and enter a name of twenty letters
//   zigzag   a game at speed 20 that goes from wall to wall, one U-turn a lane
//   typing   a name entry that takes every keystroke: a letter, a backspace, ...
//   all      the costliest of them one after the other: games that die at once up to the
//            last game but one, then the zigzag up to the keystrokes, then left unsteered
//            up to the time
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "host/replay/script.h"
#include "host/values.h"
#include "pc/host.h"
#include "pc/services.h"
#include "state/game_state.h"
#include "support/recorded_player.h"

namespace {

using Ms = ClockMs;
using namespace players;

constexpr Keystroke CtrlEnd{0, 117}, CtrlPgUp{0, 132};
constexpr Keystroke F1{0, 59}, F2{0, 60};
constexpr Keystroke Backspace{8, 0}, Letter{'W', 0};

enum class Style { Title, Pause, Help, Idle, Blocked, DieLoop, HofLoop, ZigZag, Typing, All };

struct Budget {
  Ms longestMs;
  std::size_t mostKeys;
  int mostGames;
};

class WorstPlayer final : public RecordedPlayer {
 public:
  WorstPlayer(Style style, Budget budget) : style_(style), budget_(budget) {}

  void WaitingForKey(Ms) override { waiting_ = true; }

 private:
  void Step(Ms from, Ms to) override {
    const bool waited = waiting_;
    waiting_ = false;
    if (to - from == 500) {  // the head's blink: a game or a level begins
      if (GameState.level == 1 && GameState.points == 0 && GameState.ratsEaten == 0) ++games_;
      heading_ = {};
      typed_ = 0;
      screen_ = 0;
      return;
    }
    Play(to, waited);
  }

  // Counted, for the limit on keystrokes.
  void Type(Keystroke key, Ms at) {
    Give(key, at);
    ++keys_;
  }

  // Time to stop: the next game would pass a limit, or this one comes near one.
  bool Spent(Ms now) const {
    // All keeps its last game, the one left unsteered, to the end of the time.
    const int lastGame = style_ == Style::All ? budget_.mostGames + 1 : budget_.mostGames;
    return now + 120'000 > budget_.longestMs || keys_ + 200 > budget_.mostKeys ||
           games_ >= lastGame;
  }

  void Play(Ms now, bool waited) {
    if (!leftTitle_) {
      if (style_ == Style::Title) {
        if (now + 1000 > budget_.longestMs) {
          Recorder().WindowClosed(now);
          ExitProgram(0);
        }
      } else if (now >= 100) {
        Type(Space, now);
        leftTitle_ = true;
      }
      return;
    }
    if (GameState.gameOver) {
      if (waited) GameOver(now);
      return;
    }
    if (games_ == 0) return;  // still setting up the first game
    if (Spent(now) || typingDone_) {
      if (!quitting_ || waited) Type(Esc, now);
      quitting_ = true;
      return;
    }
    switch (style_) {
      case Style::Title:
        break;
      case Style::Pause:
      case Style::Help:
        if (!once_) Type(style_ == Style::Pause ? F2 : F1, now);
        once_ = true;
        break;
      case Style::Idle:
        break;
      case Style::Blocked:
      case Style::DieLoop:
        // Straight up from the start: the frame, 50 steps away.
        if (heading_ == Keystroke{}) {
          Type(Up, now);
          heading_ = Up;
        }
        break;
      case Style::HofLoop:
      case Style::Typing:
        if (GameState.ratsEaten == 0) {
          Steer(now);
        } else if (heading_ != Up && heading_ != Down) {
          // A rat eaten: into the frame above or below, the nearer one.
          heading_ = GameState.headPos.y < 150 ? Up : Down;
          Type(heading_, now);
        }
        break;
      case Style::ZigZag:
        ZigZag(now);
        break;
      case Style::All:
        if (games_ < budget_.mostGames - 1) {
          if (heading_ == Keystroke{}) {
            Type(Up, now);
            heading_ = Up;
          }
        } else if (keys_ + 400 < budget_.mostKeys) {
          ZigZag(now);
        }
        break;
    }
  }

  // The game-over box, the name entry (when the result earns a place) and the list.
  void GameOver(Ms now) {
    if (style_ == Style::Blocked && now + 60'000 < budget_.longestMs) return;
    const bool naming = screen_ == 1 && (style_ == Style::HofLoop || style_ == Style::Typing);
    if (!naming) {
      Type(Enter, now);
      ++screen_;
      return;
    }
    if (style_ == Style::Typing) {
      if (keys_ + 200 < budget_.mostKeys && now + 120'000 < budget_.longestMs) {
        Type(typed_++ % 2 == 0 ? Letter : Backspace, now);
        return;
      }
      typingDone_ = true;
    }
    if (style_ == Style::HofLoop && typed_ < 20) {
      Type(Letter, now);
      ++typed_;
      return;
    }
    Type(Enter, now);
    ++screen_;
  }

  // To the rat, as the session bot goes: along the row, then along the column.
  void Steer(Ms now) {
    const int dx = GameState.ratPos.x - GameState.headPos.x;
    const int dy = GameState.ratPos.y - GameState.headPos.y;
    Keystroke want = heading_;
    if (dx >= 5 || dx <= -5) {
      want = dx > 0 ? Right : Left;
    } else if (dy != 0) {
      want = dy > 0 ? Down : Up;
    }
    if (want == heading_ || want == Keystroke{}) return;
    // A turn back would be refused: round by a side first.
    if ((want == Left && heading_ == Right) || (want == Right && heading_ == Left)) {
      want = GameState.headPos.y < 150 ? Down : Up;
    } else if ((want == Up && heading_ == Down) || (want == Down && heading_ == Up)) {
      want = GameState.headPos.x < 315 ? Right : Left;
    }
    Type(want, now);
    heading_ = want;
  }

  // Right along the start's row, down a row and left, up again and right, and so on.
  void ZigZag(Ms now) {
    if (GameState.speed < 20) {
      if (now >= lastSpeedKey_ + 2) {
        Type(Faster, now);
        lastSpeedKey_ = now;
      }
      return;
    }
    const int x = GameState.headPos.x;
    if (heading_ == Keystroke{}) {
      Type(Right, now);
      heading_ = Right;
    } else if (heading_ == Right && x + 10 > 625) {
      Type(CtrlEnd, now);  // a step down, then left
      heading_ = Left;
    } else if (heading_ == Left && x - 10 < 0) {
      Type(CtrlPgUp, now);  // a step up, then right
      heading_ = Right;
    }
  }

  Style style_;
  Budget budget_;
  bool waiting_ = false;
  bool leftTitle_ = false;
  bool once_ = false;
  bool quitting_ = false;
  bool typingDone_ = false;
  int games_ = 0;
  int screen_ = 0;  // of the game-over screens: 0 the box, then the name entry or the list
  int typed_ = 0;
  std::size_t keys_ = 0;
  Keystroke heading_{};
  Ms lastSpeedKey_ = 0;
};

std::optional<Style> StyleNamed(std::string_view name) {
  constexpr std::pair<std::string_view, Style> Styles[] = {
      {"title", Style::Title},     {"pause", Style::Pause},     {"help", Style::Help},
      {"idle", Style::Idle},       {"blocked", Style::Blocked}, {"dieloop", Style::DieLoop},
      {"hofloop", Style::HofLoop}, {"zigzag", Style::ZigZag},   {"typing", Style::Typing},
      {"all", Style::All}};
  for (const auto& [known, style] : Styles) {
    if (known == name) return style;
  }
  return std::nullopt;
}

int Usage() {
  std::fputs(
      "usage: coilrush_worst_player OUT.txt title|pause|help|idle|blocked|dieloop|hofloop|"
      "zigzag|typing|all LONGEST_MS MOST_KEYS MOST_GAMES\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Usage();
  const std::optional<Style> style = StyleNamed(argv[2]);
  const char* end = nullptr;
  const unsigned long long longest = std::strtoull(argv[3], const_cast<char**>(&end), 10);
  const std::optional<std::uint32_t> keys = ParseUint32(argv[4]);
  const std::optional<std::uint32_t> games = ParseUint32(argv[5]);
  if (!style || end == argv[3] || *end != '\0' || !keys || !games) return Usage();

  static WorstPlayer player(*style, Budget{longest, *keys, static_cast<int>(*games)});
  return PlayRecorded("coilrush_worst_player", argv[1], 5, player);
}
