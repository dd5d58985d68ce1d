/*
 * Runs the program from start-up to exit. InitGame sets the defaults, hooks the exit handler and
 * opens graphics; RunProgram then builds the pictures, waits on the title for a key and draws the
 * fixed parts of the screen. After that an outer loop resets the state and plays one game per
 * pass, while an inner loop calls PlayLoop until gameOver is set.
 */
#include "shell/program.h"

#include "halloffame/score_file.h"
#include "pc/graph.h"
#include "pc/services.h"
#include "play/hourglass.h"
#include "play/levels.h"
#include "play/play_loop.h"
#include "play/rats.h"
#include "play/snake.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "screen/title_help_pause.h"
#include "state/game_state.h"

constinit thread_local ExitProc PreviousExitProc = nullptr;

void InitGame() {
  GameState.ratsEaten = 0;
  GameState.startSpeed = 5;
  PreviousExitProc = GetExitProc();
  // The old handler is saved first because ExitHandler puts it back.
  SetExitProc(ExitHandler);
  SeedRandom();
  GameState.quitRequested = false;
  GameState.level = 1;
  GameState.initialLength = 50;
  GameState.hourglassTicks = 0;
  GameState.soundOn = true;
  GameState.commentsOn = true;
  GameState.levelPoints = 0;

  // Each registration is checked on its own; a refusal ends the program without a word.
  if (RegisterBGIdriver(LinkedDriver::EgaVga) < 0) ExitProgram(1);
  if (RegisterBGIfont(LinkedFont::Gothic) < 0) ExitProgram(1);
  if (RegisterBGIfont(LinkedFont::Small) < 0) ExitProgram(1);

  // EGAHi has the two pages needed here, one for play and one for building and help, only with
  // 256KB of video memory.
  int driver = EGA;
  int mode = EGAHi;
  InitGraph(driver, mode, "");
  if (GraphResult() != grOk) {
    WriteTextLine("Program aborted.");
    WriteTextLine("Program requires EGA 256KB or higher.");
    ExitProgram(1);
  }
  // EGAHi is 640 x 350, giving 639 and 349. SelectRegion and PlaceRat calculate from these, so
  // they must be set before either runs.
  GameState.MaxX = static_cast<std::int16_t>(GetMaxX());
  GameState.MaxY = static_cast<std::int16_t>(GetMaxY());
}

void ExitHandler() {
  SetExitProc(PreviousExitProc);
  CloseGraph();
  ClearTextScreen();
  ShowClosingNotice();
}

void ShowClosingNotice() {
  WriteTextLine("                         Thank you for playing COILRUSH.");
  WriteTextLine("");
  WriteTextLine("                     COILRUSH for today's computers: a port");
  WriteTextLine("                     of the snake game for DOS and the EGA.");
  WriteTextLine("                  Problems and ideas are welcome on the issue");
  WriteTextLine("                    tracker of the project you got it from.");
  WriteTextLine("");
  WriteTextLine("                           If you have any bugreports");
  WriteTextLine("                                       or");
  WriteTextLine("                                    comments");
  WriteTextLine("                                       or");
  WriteTextLine("                                   suggestions");
  WriteTextLine("                                 about COILRUSH");
  WriteTextLine("                                  please write.");
  WriteTextLine("                                   THANK YOU");
}

void ShutdownGame() {
  // A tone goes on until it is switched off, so the speaker is silenced first.
  SpeakerOff();
  RestoreCrtMode();
  CloseGraph();
  ClearTextScreen();
  ShowClosingNotice();
}

void RunProgram() {
  InitGame();

  ClearHallOfFame();
  CreateScoreFileIfMissing();
  LoadHallOfFame();

  // Must precede DrawHelpPage, which puts the rat sprite and then keeps page 1 for itself.
  BuildSprites();

  // The title is drawn while the blank page 1 is shown, so it appears all at once.
  SetVisualPage(1);
  DrawTitleScreen();
  SetVisualPage(0);
  DrawHelpPage();

  // The key that ends the title stays in the buffer and is flushed before the first
  // pass, so it never acts as a command.
  while (!KeyAvailable()) {
  }

  SelectRegion(WholeScreen);
  ClearViewPort();
  DrawFrame();
  DrawTitleBar();
  // Leaves PlayArea selected, which DrawTitleBar does not.
  DrawStatusLabels();
  DrawObstacles(GameState.level);

  do {
    GameState.gameOver = false;
    GameState.headPos = FixedStart;
    GameState.level = 1;
    GameState.points = 0;
    GameState.levelPoints = 0;
    GameState.ratsEaten = 0;
    GameState.snakeLength = GameState.initialLength;
    DrawFullHourglass();
    GameState.speed = GameState.startSpeed;
    // A change of 0 erases and redraws the same number; in the first game this puts the numbers
    // beside the bare labels.
    UpdatePointsField(static_cast<std::uint16_t>(GameState.points), 0);
    UpdateLengthField(GameState.snakeLength, GameState.snakeLength);
    UpdateLevelField(GameState.level, 0);
    UpdateSpeedField(GameState.speed, 0);
    UpdateRatsField(GameState.ratsEaten, 0);
    // Lays snakeLength elements on headPos, so both are set above. The head is erased again before
    // the rat looks for black ground.
    InitSnakeBody(GameState.snakeLength);
    PlaceFirstRat();
    // quitRequested is tested only after gameOver ends this loop, so a quit takes effect only once
    // gameOver is true as well.
    do {
      FlushKeyboard();
      PlayLoop(GameState.gameOver);
    } while (!GameState.gameOver);
  } while (!GameState.quitRequested);

  ShutdownGame();
  ExitProgram(0);
}
