// Obstacle layouts (the fixed ones against their tables in tests/fixtures/layouts), the
// random layouts and start positions, and the change to the next level.
#include "play/levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/graph.h"
#include "pc/services.h"
#include "play/play_loop.h"
#include "play/rats.h"
#include "play/snake.h"
#include "play_support.h"
#include "screen/regions.h"
#include "screen/sprites.h"

using namespace play_testing;

namespace {

struct Rect {
  int x1, y1, x2, y2;
};

std::vector<std::vector<int>> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(COILRUSH_FIXTURES) + "/layouts/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::vector<int>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<int> row;
    int v = 0;
    while (fields >> v) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

std::vector<Rect> LayoutRects(int level) {
  std::map<int, std::pair<int, int>> sizes;
  for (const auto& row : ReadFixture("blocks.txt")) sizes[row.at(0)] = {row.at(1), row.at(2)};
  std::vector<Rect> rects;
  for (const auto& row : ReadFixture("level" + std::to_string(level) + ".txt")) {
    const auto [w, h] = sizes.at(row.at(0));
    rects.push_back({row.at(1), row.at(2), row.at(1) + w - 1, row.at(2) + h - 1});
  }
  return rects;
}

// The whole screen as it must look: `before` with the rectangles (play-area coordinates)
// filled in colour 10.
std::vector<std::uint8_t> WithBlocks(std::vector<std::uint8_t> screen,
                                     const std::vector<Rect>& rects) {
  for (const Rect& r : rects)
    for (int y = r.y1; y <= r.y2; ++y)
      for (int x = r.x1; x <= r.x2; ++x)
        screen[static_cast<std::size_t>((y + 25) * ScreenWidth + x + 4)] = 10;
  return screen;
}

bool PlayRectIs(int x1, int y1, int x2, int y2, int color) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (PlayPixel(x, y) != color) return false;
  return true;
}

}  // namespace

TEST(LayoutTest, FixedLayoutsArePixelExactAndLevelOneIsEmpty) {
  StartPlayScreen(nullptr);
  const auto empty = Screen();
  DrawObstacles(1);
  EXPECT_EQ(CountDifferences(Screen(), empty), 0) << "level 1";
  for (int level = 2; level <= 8; ++level) {
    StartPlayScreen(nullptr);
    // Whatever region was selected before, the layout goes into the play area.
    SelectRegion(StatusBar);
    DrawObstacles(static_cast<std::uint8_t>(level));
    EXPECT_EQ(CountDifferences(Screen(), WithBlocks(empty, LayoutRects(level))), 0)
        << "level " << level;
  }
}

TEST(LayoutTest, FixedLayoutsLeaveSixPixelsAroundTheFirstCell) {
  // The head's first cell is x 315..319, y 150..152; within 5 pixels of it nothing.
  for (int level = 2; level <= 8; ++level) {
    StartPlayScreen(nullptr, static_cast<std::uint8_t>(level));
    EXPECT_TRUE(PlayRectIs(310, 145, 324, 157, 0)) << "level " << level;
    int nearest = 1000;
    for (const Rect& r : LayoutRects(level)) {
      const int dx = std::max({r.x1 - 319, 315 - r.x2, 0});
      const int dy = std::max({r.y1 - 152, 150 - r.y2, 0});
      nearest = std::min(nearest, std::max(dx, dy));
    }
    EXPECT_GE(nearest, 6) << "level " << level;
  }
}

TEST(LayoutTest, LevelEightEnclosesACrossOfCorridorsAroundTheStart) {
  StartPlayScreen(nullptr, 8);
  // The vertical corridor, 19 wide, between walls at x 305 and 325.
  EXPECT_TRUE(PlayRectIs(306, 65, 324, 240, 0));
  EXPECT_TRUE(PlayRectIs(305, 65, 305, 145, 10));
  EXPECT_TRUE(PlayRectIs(305, 160, 305, 240, 10));
  EXPECT_TRUE(PlayRectIs(325, 65, 325, 145, 10));
  EXPECT_TRUE(PlayRectIs(325, 160, 325, 240, 10));
  // The horizontal one, 14 high, between walls at y 145 and 160.
  EXPECT_TRUE(PlayRectIs(205, 146, 425, 159, 0));
  EXPECT_TRUE(PlayRectIs(205, 145, 305, 145, 10));
  EXPECT_TRUE(PlayRectIs(325, 145, 425, 145, 10));
  EXPECT_TRUE(PlayRectIs(205, 160, 305, 160, 10));
  EXPECT_TRUE(PlayRectIs(325, 160, 425, 160, 10));
  // Both ends of the horizontal one are open.
  EXPECT_TRUE(PlayRectIs(204, 146, 204, 159, 0));
  EXPECT_TRUE(PlayRectIs(426, 146, 426, 159, 0));
}

TEST(LayoutTest, RandomLayoutsPutFiveBlocksARoundInTheirOrderWithXDrawnFirst) {
  // The expected picture replays the same random numbers in the same order.
  const std::pair<int, std::pair<int, int>> blocks[] = {
      {3, {580, 264}}, {5, {540, 279}}, {6, {610, 269}}, {7, {520, 279}}, {8, {610, 209}}};
  std::map<int, std::pair<int, int>> sizes;
  for (const auto& row : ReadFixture("blocks.txt")) sizes[row.at(0)] = {row.at(1), row.at(2)};
  std::map<int, int> roundsSeen;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    for (int level : {9, 0, 200, 255}) {
      StartPlayScreen(nullptr, 1, seed);
      const auto empty = Screen();
      DrawObstacles(static_cast<std::uint8_t>(level));
      const auto drawn = Screen();

      StartServices(nullptr, ServiceOptions{seed, std::nullopt});
      SeedRandom();
      std::vector<Rect> rects;
      const int rounds = RandomBelow(5) + 1;
      ++roundsSeen[rounds];
      for (int i = 0; i < rounds; ++i) {
        for (const auto& [block, range] : blocks) {
          const int x = RandomBelow(static_cast<std::uint16_t>(range.first));
          const int y = RandomBelow(static_cast<std::uint16_t>(range.second));
          const auto [w, h] = sizes.at(block);
          rects.push_back({x, y, x + w - 1, y + h - 1});
          EXPECT_LE(x + w - 1, 621);
          EXPECT_LE(y + h - 1, 288);
        }
      }
      ASSERT_EQ(CountDifferences(drawn, WithBlocks(empty, rects)), 0)
          << "seed " << seed << " level " << level;
    }
  }
  EXPECT_EQ(roundsSeen.size(), 5u);  // 1 to 5 rounds all happen
}

TEST(RandomStartTest, AcceptsOnlyAnAllBlackSquareAroundTheHead) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    StartPlayScreen(nullptr, 1, seed);
    // Everything is taken but one 21 x 21 hole around (300, 150)...
    FillPlay(0, 0, 631, 299, 10);
    FillPlay(290, 140, 310, 160, 0);
    // ...and a strip along the left edge, frame included, where only squares reaching
    // past the screen's left edge would find black: those are never taken.
    SelectRegion(WholeScreen);
    SetFillStyle(SolidFill, 0);
    Bar(0, 25, 19, 324);
    SelectRegion(PlayArea);
    RandomStart();
    EXPECT_EQ(GameState.headPos.x, 300) << seed;
    EXPECT_EQ(GameState.headPos.y, 150) << seed;
  }
}

TEST(RandomStartTest, StartsStayInsideTheFieldAndOffTheObstacles) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    StartPlayScreen(nullptr, 1, seed);
    DrawObstacles(9);
    RandomStart();
    const int x = GameState.headPos.x;
    const int y = GameState.headPos.y;
    EXPECT_GE(x, 10);
    EXPECT_LE(x, 621);
    EXPECT_GE(y, 10);
    EXPECT_LE(y, 289);
    EXPECT_TRUE(PlayRectIs(x - 10, y - 10, x + 10, y + 10, 0)) << seed;
  }
}

class ChangeLevelTest : public ::testing::Test {
 protected:
  // A level nearly done: a long snake on screen, a rat, scores and counters set.
  void Prepare(std::uint8_t level) {
    StartPlayScreen(&host, level);
    GameState.points = 4321;
    GameState.levelPoints = 987;
    GameState.ratsEaten = 33;
    GameState.hourglassTicks = 44;
    UpdatePointsField(0, 4321);
    UpdateRatsField(0, 33);
    InitSnakeBody(GameState.snakeLength);
    PlaceFirstRat();
    bool dead = false;
    for (int n = 0; n < 12; ++n) StepSnake(DirUp, dead);
    ASSERT_FALSE(dead);
    ASSERT_EQ(GameState.ratsEaten, 33) << "the rat was in the way";
    UpdateLengthField(GameState.snakeLength, 505);
    GameState.snakeLength = 505;
  }
  StepHost host;
};

TEST_F(ChangeLevelTest, LaysOutTheNextLevelAndKeepsTheScore) {
  Prepare(1);
  PushKeystroke(KeyNamed("Up"));
  PushKeystroke(KeyNamed("Left"));
  const auto before = Screen();
  std::int16_t segments = 77;
  Direction direction = DirUp;
  Command pending = CmdHome;
  GameState.gameOver = true;
  const auto clock = GameClockMs();
  ChangeLevel(segments, direction, pending);

  EXPECT_EQ(GameState.level, 2);
  EXPECT_EQ(GameState.snakeLength, 50);
  EXPECT_EQ(segments, 1);
  EXPECT_EQ(direction, DirIdle);
  EXPECT_EQ(pending, CmdIdle);
  EXPECT_FALSE(GameState.gameOver);
  EXPECT_EQ(GameState.levelPoints, 0);
  EXPECT_EQ(GameState.points, 4321);
  EXPECT_EQ(GameState.ratsEaten, 33);
  EXPECT_EQ(GameState.speed, TestSpeed);
  EXPECT_EQ(GameState.hourglassTicks, 44);
  EXPECT_EQ(GameState.ratsPlaced, 1);
  EXPECT_EQ(GameState.headPos.x, FixedStart.x);
  EXPECT_EQ(GameState.headPos.y, FixedStart.y);
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(BodyElement(i).y, FixedStart.y);
  EXPECT_FALSE(KeyAvailable()) << "keys typed during the change are discarded";
  // With sound off only the head's blink takes time.
  EXPECT_EQ(GameClockMs() - clock, 500u);

  // The title bar, hourglass included, is left alone.
  const auto actual = Screen();
  for (std::size_t i = 0; i < 21 * 640; ++i) ASSERT_EQ(actual[i], before[i]) << "title bar";
  // The play area holds the level-2 layout and the new rat, nothing else.
  SelectRegion(PlayArea);
  PutImage(GameState.ratPos.x, GameState.ratPos.y, SpriteSet.RatSprite, XORPut);
  const auto withoutRat = Screen();
  PutImage(GameState.ratPos.x, GameState.ratPos.y, SpriteSet.RatSprite, XORPut);
  std::vector<std::uint8_t> cleared = withoutRat;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 632; ++x) cleared[static_cast<std::size_t>((y + 25) * 640 + x + 4)] = 0;
  EXPECT_EQ(CountDifferences(withoutRat, WithBlocks(cleared, LayoutRects(2))), 0);

  // The status bar reads level 2 and length 50, as if freshly drawn.
  StepHost other;
  StartPlayScreen(&other, 2);
  UpdatePointsField(0, 4321);
  UpdateRatsField(0, 33);
  const auto fresh = Screen();
  for (int y = 329; y < 350; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 640 + x);
      ASSERT_EQ(actual[i], fresh[i]) << "status bar at " << x << "," << y;
    }
}

TEST_F(ChangeLevelTest, PlaysTheAlarmTwiceWhenSoundIsOn) {
  Prepare(1);
  GameState.soundOn = true;
  std::int16_t segments = 5;
  Direction direction = DirUp;
  Command pending = CmdUp;
  const auto clock = GameClockMs();
  ChangeLevel(segments, direction, pending);
  EXPECT_EQ(GameClockMs() - clock, 2 * 416u + 500u);
}

TEST_F(ChangeLevelTest, FromLevelEightOnTheLayoutAndStartAreRandom) {
  Prepare(8);
  std::int16_t segments = 5;
  Direction direction = DirUp;
  Command pending = CmdUp;
  ChangeLevel(segments, direction, pending);
  EXPECT_EQ(GameState.level, 9);
  const int x = GameState.headPos.x;
  const int y = GameState.headPos.y;
  EXPECT_GE(x, 10);
  EXPECT_LE(x, 621);
  EXPECT_GE(y, 10);
  EXPECT_LE(y, 289);
  // No obstacle in the square around the start (the rat may have been put there since).
  for (int j = y - 10; j <= y + 10; ++j)
    for (int i = x - 10; i <= x + 10; ++i) EXPECT_NE(PlayPixel(i, j), 10) << i << "," << j;
  for (int i = 1; i <= 50; ++i) EXPECT_EQ(BodyElement(i).x, x);
}

TEST_F(ChangeLevelTest, TheLevelChangesWhenPlayLoopIsCalledAgainAfterReaching500) {
  StartPlayScreen(&host);
  GameState.snakeLength = 490;
  // A rat just right of the start: the fifth step eats it and the length passes 500.
  GameState.ratsPlaced = 1;
  GameState.ratPos = {340, 140};
  SelectRegion(PlayArea);
  PutImage(340, 140, SpriteSet.RatSprite, XORPut);
  host.Type(0, KeyNamed("Right"));
  InitSnakeBody(GameState.snakeLength);
  PlayLoop(GameState.gameOver);
  EXPECT_FALSE(GameState.gameOver);
  EXPECT_EQ(GameState.level, 1);
  EXPECT_EQ(GameState.snakeLength, 490 + 30 - TestSpeed);
  EXPECT_EQ(host.Moves(), "RRRRR");
  // The pass that ate the rat still counted its tick.
  EXPECT_EQ(GameState.hourglassTicks, 1);

  // The next call begins with the level change; keys typed meanwhile do not steer.
  PushKeystroke(KeyNamed("Down"));
  host.Type(5, KeyNamed("Esc"));
  PlayLoop(GameState.gameOver);
  EXPECT_TRUE(GameState.quitRequested);
  EXPECT_EQ(GameState.level, 2);
  EXPECT_EQ(GameState.snakeLength, 50);
  EXPECT_EQ(GameState.headPos.x, FixedStart.x);
  EXPECT_EQ(GameState.headPos.y, FixedStart.y);
  EXPECT_EQ(GameState.hourglassTicks, 1);
}
