// The one record of game variables, and the direction and command codes.
#pragma once

#include <cstdint>

struct Position {
  std::int16_t x;
  std::int16_t y;
};

struct GameStateRecord {
  std::uint8_t level;
  std::uint8_t speed;       // 0..20
  std::uint8_t startSpeed;  // 5
  std::uint16_t snakeLength;
  std::uint16_t initialLength;  // 50
  std::int16_t points;
  std::int16_t levelPoints;
  std::uint8_t ratsEaten;
  std::uint8_t ratsPlaced;
  std::uint16_t hourglassTicks;
  Position headPos;
  Position ratPos;
  Position prevRatPos;
  std::int16_t MaxX;  // 639
  std::int16_t MaxY;  // 349
  bool gameOver;
  bool quitRequested;
  bool soundOn;
  bool commentsOn;
};

// One record per thread: several games may run at once, each on a thread of its own.
extern constinit thread_local GameStateRecord GameState;

// A Direction is also the Command of the same number.
using Direction = std::uint8_t;
constexpr Direction DirIdle = 2;
constexpr Direction DirUp = 3;
constexpr Direction DirDown = 4;
constexpr Direction DirLeft = 5;
constexpr Direction DirRight = 6;

using Command = std::uint8_t;
constexpr Command CmdHelp = 0;
constexpr Command CmdPause = 1;
constexpr Command CmdIdle = 2;
constexpr Command CmdUp = 3;
constexpr Command CmdDown = 4;
constexpr Command CmdLeft = 5;
constexpr Command CmdRight = 6;
constexpr Command CmdHome = 7;
constexpr Command CmdPgUp = 8;
constexpr Command CmdEnd = 9;
constexpr Command CmdPgDn = 10;
constexpr Command CmdCtrlHome = 11;
constexpr Command CmdCtrlPgUp = 12;
constexpr Command CmdCtrlEnd = 13;
constexpr Command CmdCtrlPgDn = 14;
constexpr Command CmdQuit = 15;
constexpr Command CmdFaster = 16;
constexpr Command CmdSlower = 17;
constexpr Command CmdSound = 18;
constexpr Command CmdComments = 19;

constexpr std::uint16_t LevelUpLength = 500;
constexpr Position FixedStart = {315, 150};
