/*
 * Paints the obstacles of a level and moves the game on to the next one. PlayLoop calls
 * ChangeLevel once the snake has reached LevelUpLength; it clears the play area, draws the new
 * layout, sets the head's start and places the first rat. The pixels themselves are the collision
 * map: RandomStart, PlaceRat and the snake's probe read them back with GetPixel, so the obstacles
 * must be on the active page before a start or a rat is chosen.
 */
#include "play/levels.h"

#include "pc/graph.h"
#include "pc/services.h"
#include "play/rats.h"
#include "play/snake.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "sound/effects.h"

namespace {

struct BlockPlace {
  std::uint8_t block;  // 1..8: ObstacleBlock1..ObstacleBlock8
  std::int16_t x;
  std::int16_t y;
};

constexpr BlockPlace Level2[] = {{4, 62, 37},   {4, 488, 37}, {4, 204, 124},
                                 {4, 346, 124}, {4, 62, 211}, {4, 488, 211}};

constexpr BlockPlace Level3[] = {{2, 72, 46},   {2, 72, 172},  {2, 184, 109}, {2, 296, 46},
                                 {2, 296, 172}, {2, 408, 109}, {2, 520, 46},  {2, 520, 172}};

constexpr BlockPlace Level4[] = {{1, 62, 29},  {1, 488, 29},  {1, 204, 83},  {1, 346, 83},
                                 {1, 62, 137}, {1, 488, 137}, {1, 204, 191}, {1, 346, 191},
                                 {1, 62, 245}, {1, 488, 245}};

constexpr BlockPlace Level5[] = {{3, 72, 29},   {3, 296, 29}, {3, 520, 29},  {3, 184, 83},
                                 {3, 408, 83},  {3, 72, 137}, {3, 520, 137}, {3, 184, 191},
                                 {3, 408, 191}, {3, 72, 245}, {3, 296, 245}, {3, 520, 245}};

constexpr BlockPlace Level6[] = {{5, 39, 35},   {5, 275, 35},  {5, 335, 35},  {5, 571, 35},  //
                                 {5, 39, 79},   {5, 98, 79},   {5, 216, 79},  {5, 275, 79},
                                 {5, 335, 79},  {5, 571, 79},                                 //
                                 {5, 39, 123},  {5, 157, 123}, {5, 275, 123}, {5, 335, 123},  //
                                 {5, 394, 123}, {5, 453, 123}, {5, 512, 123}, {5, 571, 123},  //
                                 {5, 39, 167},  {5, 275, 167}, {5, 335, 167}, {5, 571, 167},  //
                                 {5, 39, 211},  {5, 275, 211}, {5, 335, 211}, {5, 571, 211},  //
                                 {5, 39, 255},  {5, 275, 255}, {5, 335, 255}, {5, 571, 255}};

constexpr BlockPlace Level8[] = {
    {7, 325, 160}, {7, 325, 135}, {8, 325, 160}, {8, 325, 65}, {7, 205, 160}, {7, 205, 135},
    {8, 293, 160}, {8, 293, 65},  {7, 265, 265}, {7, 265, 27}, {8, 160, 110}, {8, 460, 110},
    {7, 30, 67},   {7, 30, 147},  {7, 30, 224},  {7, 500, 67}, {7, 500, 147}, {7, 500, 224},
    {8, 75, 30},   {8, 545, 30},  {8, 545, 189}, {8, 75, 189}};

const ImageBuffer& Block(std::uint8_t n) {
  switch (n) {
    case 1:
      return SpriteSet.ObstacleBlock1;
    case 2:
      return SpriteSet.ObstacleBlock2;
    case 3:
      return SpriteSet.ObstacleBlock3;
    case 4:
      return SpriteSet.ObstacleBlock4;
    case 5:
      return SpriteSet.ObstacleBlock5;
    case 6:
      return SpriteSet.ObstacleBlock6;
    case 7:
      return SpriteSet.ObstacleBlock7;
    default:
      // Stands for 8, but also catches a number outside 1..8.
      return SpriteSet.ObstacleBlock8;
  }
}

// NormalPut replaces the pixels below, so where random blocks overlap the later one covers the
// earlier; XORPut would mix their colours.
void PutBlock(std::uint8_t n, int x, int y) {
  PutImage(x, y, Block(n), NormalPut);
}

template <std::size_t N>
void PutLayout(const BlockPlace (&layout)[N]) {
  for (const BlockPlace& p : layout) PutBlock(p.block, p.x, p.y);
}

// Level 7: four rows of posts 71 pixels apart, rows of eight and of seven alternating.
void PutLevel7() {
  constexpr int rows[4] = {44, 108, 172, 236};
  for (int r = 0; r < 4; ++r) {
    const bool longRow = r % 2 == 0;
    // Short rows start 35 pixels further right, about half the spacing, so their posts face the
    // gaps: 96, 167 .. 522 against 61, 132 .. 558.
    const int first = longRow ? 61 : 96;
    const int count = longRow ? 8 : 7;
    for (int i = 0; i < count; ++i) PutBlock(6, first + 71 * i, rows[r]);
  }
}

// One random block; the corner's x is drawn before its y.
void PutRandomBlock(std::uint8_t n, std::uint16_t xRange, std::uint16_t yRange) {
  // Two statements fix the order of the draws; C++ leaves the order open for calls written as
  // arguments of one call.
  const int x = RandomBelow(xRange);
  const int y = RandomBelow(yRange);
  PutBlock(n, x, y);
}

void PutRandomLayout() {
  // One to five rounds of five blocks each, so 5 to 25 blocks.
  const int rounds = RandomBelow(5) + 1;
  for (int i = 0; i < rounds; ++i) {
    PutRandomBlock(3, 580, 264);
    PutRandomBlock(5, 540, 279);
    PutRandomBlock(6, 610, 269);
    PutRandomBlock(7, 520, 279);
    PutRandomBlock(8, 610, 209);
  }
}

// The 21 x 21 square around (x, y), column by column from the left, each from the top.
bool StartSquareIsBlack(int x, int y) {
  // Its left columns would lie left of the screen, where nothing can be read; the frame
  // column next to them would reject it anyway.
  if (x < 6) return false;
  // The head's 5 x 3 cell has its corner at (x, y), which leaves 10 clear pixels to the left and
  // above, 6 to the right and 8 below. A first step to the right probes x + 7 to x + 9, still
  // inside the square.
  for (int i = x - 10; i <= x + 10; ++i) {
    for (int j = y - 10; j <= y + 10; ++j) {
      if (GetPixel(i, j) != 0) return false;
    }
  }
  return true;
}

}  // namespace

void DrawObstacles(std::uint8_t lvl) {
  SelectRegion(PlayArea);
  switch (lvl) {
    case 1:
      break;
    case 2:
      PutLayout(Level2);
      break;
    case 3:
      PutLayout(Level3);
      break;
    case 4:
      PutLayout(Level4);
      break;
    case 5:
      PutLayout(Level5);
      break;
    case 6:
      PutLayout(Level6);
      break;
    case 7:
      PutLevel7();
      break;
    case 8:
      PutLayout(Level8);
      break;
    // Reached from level 9 on, with a new random layout each time.
    default:
      PutRandomLayout();
      break;
  }
}

// Tries places until one is clear, with no limit on the tries. The play area must be selected and
// its obstacles drawn before the call, as ChangeLevel does.
void RandomStart() {
  for (;;) {
    const int x = RandomBelow(630);
    const int y = RandomBelow(299);
    if (StartSquareIsBlack(x, y)) {
      GameState.headPos = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
      return;
    }
  }
}

void ChangeLevel(std::int16_t& segments, Direction& direction, Command& pendingCommand) {
  if (GameState.soundOn) {
    PlayEffect(AlarmEffect);
    PlayEffect(AlarmEffect);
  }
  UpdateLevelField(GameState.level, +1);
  const std::uint8_t newLevel = static_cast<std::uint8_t>(GameState.level + 1);
  // Takes the old and the new length, unlike UpdateLevelField, which takes a difference. It needs
  // the old value, so it runs before snakeLength is overwritten.
  UpdateLengthField(GameState.snakeLength, GameState.initialLength);
  GameState.snakeLength = GameState.initialLength;
  SelectRegion(PlayArea);
  // Clears whichever region is selected, so PlayArea has to be selected first.
  ClearViewPort();
  DrawObstacles(newLevel);
  GameState.gameOver = false;
  if (newLevel < 9) {
    GameState.headPos = FixedStart;
  } else {
    RandomStart();
  }
  // StepSnake leaves the tail alone while this count is below snakeLength, so the snake grows out
  // of its start point: at length 50 the first 49 steps erase nothing.
  segments = 1;
  GameState.level = newLevel;
  // With both idle the snake stands still until a key gives it a direction.
  direction = DirIdle;
  pendingCommand = CmdIdle;
  GameState.levelPoints = 0;
  // Copies headPos into the whole body, so the start position and the reset length must be set by
  // now.
  InitSnakeBody(GameState.snakeLength);
  PlaceFirstRat();
  // InitSnakeBody waits half a second and PlayLoop checks for a key right after this call, so the
  // flush comes last.
  FlushKeyboard();
}
