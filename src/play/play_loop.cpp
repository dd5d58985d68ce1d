#include "play/play_loop.h"

#include "pc/graph.h"
#include "pc/services.h"
#include "play/game_over.h"
#include "play/hourglass.h"
#include "play/levels.h"
#include "play/snake.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "screen/title_help_pause.h"

namespace {

// The state of one PlayLoop call; drawnSegments lives beside the body (snake.h).
struct PassState {
  Direction direction;
  Command lastCommand;
  Command pendingCommand;
};

struct UTurn {
  Direction side;
  Direction final;
  Direction refusedWhile;  // the direction opposite to the side step
};

// Indexed by command - CmdHome.
constexpr UTurn UTurnTable[8] = {
    {DirLeft, DirUp, DirRight},    // Home
    {DirRight, DirUp, DirLeft},    // PgUp
    {DirLeft, DirDown, DirRight},  // End
    {DirRight, DirDown, DirLeft},  // PgDn
    {DirUp, DirLeft, DirDown},     // Ctrl-Home
    {DirUp, DirRight, DirDown},    // Ctrl-PgUp
    {DirDown, DirLeft, DirUp},     // Ctrl-End
    {DirDown, DirRight, DirUp},    // Ctrl-PgDn
};

Direction Opposite(Direction d) {
  switch (d) {
    case DirUp:
      return DirDown;
    case DirDown:
      return DirUp;
    case DirLeft:
      return DirRight;
    case DirRight:
      return DirLeft;
    default:
      return DirIdle;
  }
}

// One step; true when the snake died in it. A refused command steps in the current
// direction, which is never idle once a direction has been taken.
bool Step(Direction d, bool& gameOver) {
  if (d < DirUp || d > DirRight) return false;
  StepSnake(d, gameOver);
  return gameOver;
}

void ToggleIcon(bool& setting, const ImageBuffer& icon, int x) {
  SelectRegion(TitleBar);
  setting = !setting;
  PutImage(x, 2, icon, XORPut);
  SelectRegion(PlayArea);
}

// Carries out pendingCommand for one pass. Returns false when PlayLoop must return at
// once: the snake died (the game-over screen has run) or the player quit.
bool CarryOut(PassState& s, bool& gameOver) {
  const Direction cur = s.direction;
  const Command cmd = s.pendingCommand;
  switch (cmd) {
    case CmdUp:
    case CmdDown:
    case CmdLeft:
    case CmdRight: {
      // Up is refused too right after the two U-turns whose side step is up, as in the
      // original game (see docs/FIDELITY.md).
      const bool refused =
          cur == Opposite(cmd) ||
          (cmd == CmdUp && (s.lastCommand == CmdCtrlHome || s.lastCommand == CmdCtrlPgUp));
      if (refused) {
        if (Step(cur, gameOver)) break;
        return true;
      }
      if (Step(cmd, gameOver)) break;
      s.direction = cmd;
      s.lastCommand = cmd;
      return true;
    }
    case CmdHome:
    case CmdPgUp:
    case CmdEnd:
    case CmdPgDn:
    case CmdCtrlHome:
    case CmdCtrlPgUp:
    case CmdCtrlEnd:
    case CmdCtrlPgDn: {
      const UTurn& turn = UTurnTable[cmd - CmdHome];
      if (cur == turn.refusedWhile) {
        if (Step(cur, gameOver)) break;
        return true;
      }
      if (Step(turn.side, gameOver)) break;
      if (Step(turn.final, gameOver)) break;
      s.direction = turn.final;
      s.lastCommand = cmd;
      s.pendingCommand = turn.final;
      return true;
    }
    case CmdQuit:
      gameOver = true;
      GameState.quitRequested = true;
      return false;
    case CmdPause:
      PauseGame();
      return true;
    case CmdHelp:
      ShowHelp();
      return true;
    case CmdFaster:
      if (GameState.speed < 20) {
        UpdateSpeedField(GameState.speed, +1);
        ++GameState.speed;
      }
      s.pendingCommand = cur;
      return true;
    case CmdSlower:
      if (GameState.speed > 0) {
        UpdateSpeedField(GameState.speed, -1);
        --GameState.speed;
      }
      s.pendingCommand = cur;
      return true;
    case CmdSound:
      ToggleIcon(GameState.soundOn, SpriteSet.SoundIcon, 5);
      s.pendingCommand = cur;
      return true;
    case CmdComments:
      ToggleIcon(GameState.commentsOn, SpriteSet.CommentsIcon, 50);
      s.pendingCommand = cur;
      return true;
    default:  // CmdIdle
      return true;
  }
  ShowGameOver();
  return false;
}

}  // namespace

Command KeyToCommand(Command defaultCommand) {
  const std::uint8_t c = ReadKeyChar();
  if (c == 0) {
    switch (ReadKeyChar()) {
      case 59:
        return CmdHelp;
      case 60:
        return CmdPause;
      case 61:
        return CmdSound;
      case 62:
        return CmdComments;
      case 68:
        return CmdQuit;
      case 72:
        return CmdUp;
      case 80:
        return CmdDown;
      case 75:
        return CmdLeft;
      case 77:
        return CmdRight;
      case 71:
        return CmdHome;
      case 73:
        return CmdPgUp;
      case 79:
        return CmdEnd;
      case 81:
        return CmdPgDn;
      case 119:
        return CmdCtrlHome;
      case 132:
        return CmdCtrlPgUp;
      case 117:
        return CmdCtrlEnd;
      case 118:
        return CmdCtrlPgDn;
      default:
        return defaultCommand;
    }
  }
  switch (c) {
    case 'H':
    case 'h':
      return CmdHelp;
    case 'P':
    case 'p':
      return CmdPause;
    case 'A':
    case 'a':
    case 'S':
      return CmdUp;
    case 'Z':
    case 'z':
      return CmdDown;
    case 's':
      return CmdSound;
    case 27:
      return CmdQuit;
    case '+':
      return CmdFaster;
    case '-':
      return CmdSlower;
    default:
      return defaultCommand;
  }
}

void PlayLoop(bool& gameOver) {
  drawnSegments = 1;
  PassState s{DirIdle, CmdIdle, CmdIdle};
  for (;;) {
    if (GameState.snakeLength >= LevelUpLength) {
      ChangeLevel(drawnSegments, s.direction, s.pendingCommand);
    }
    if (KeyAvailable()) s.pendingCommand = KeyToCommand(s.lastCommand);
    // Passes without a key repeat the pending command; a key is read only at the top.
    do {
      if (!CarryOut(s, gameOver)) return;
      HourglassTick(s.lastCommand);
    } while (!KeyAvailable() && GameState.snakeLength < LevelUpLength);
    if (gameOver || GameState.snakeLength >= LevelUpLength) return;
  }
}
