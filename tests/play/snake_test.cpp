// The snake's steps and its collision probe, which reads the screen's colours back.
#include "play/snake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "pc/graph.h"
#include "pc/services.h"
#include "play_support.h"
#include "screen/regions.h"
#include "screen/sprites.h"

using namespace play_testing;

namespace {

struct Pixel {
  int x, y;
};

// The probe rectangle of a step, in the order the probe reads it.
std::vector<Pixel> ProbeOrder(int x, int y, Direction d) {
  std::vector<Pixel> order;
  if (d == DirUp || d == DirDown) {
    const int top = d == DirUp ? y : y + 1;
    for (int i = x; i <= x + 4; ++i)
      for (int j = top; j <= top + 1; ++j) order.push_back({i, j});
  } else {
    const int left = d == DirLeft ? x : x + 2;
    for (int j = y; j <= y + 2; ++j)
      for (int i = left; i <= left + 2; ++i) order.push_back({i, j});
  }
  return order;
}

bool InRect(const std::vector<Pixel>& rect, int x, int y) {
  for (const Pixel& p : rect)
    if (p.x == x && p.y == y) return true;
  return false;
}

// A segment shows 7 yellow pixels (a plus sign) and 4 blue corners.
bool SegmentAt(Position p) {
  return PlayPixel(p.x + 2, p.y) == 14 && PlayPixel(p.x, p.y + 1) == 14 &&
         PlayPixel(p.x + 4, p.y + 1) == 14 && PlayPixel(p.x, p.y) == 1 &&
         PlayPixel(p.x + 4, p.y + 2) == 1;
}

constexpr Direction AllDirections[] = {DirUp, DirDown, DirLeft, DirRight};

class SnakeTest : public ::testing::Test {
 protected:
  void SetUp() override { StartPlayScreen(&host); }
  StepHost host;
};

}  // namespace

TEST_F(SnakeTest, ProbeClassifiesEachColourAtEveryPixelOfItsRectangle) {
  constexpr int x = 300, y = 150;
  const std::pair<int, ProbeResult> classes[] = {
      {10, ProbeDeadly}, {14, ProbeDeadly}, {1, ProbeDeadly}, {7, ProbeRat},   {6, ProbeRat},
      {4, ProbeFree},    {11, ProbeFree},   {12, ProbeFree},  {15, ProbeFree}, {2, ProbeFree}};
  for (Direction d : AllDirections) {
    EXPECT_EQ(ProbeHead(x, y, d), ProbeFree) << "empty field, direction " << int(d);
    for (const Pixel& p : ProbeOrder(x, y, d)) {
      for (const auto& [color, expected] : classes) {
        PutPixel(p.x, p.y, color);
        EXPECT_EQ(ProbeHead(x, y, d), expected)
            << "direction " << int(d) << " colour " << color << " at " << p.x << "," << p.y;
        PutPixel(p.x, p.y, 0);
      }
    }
  }
}

TEST_F(SnakeTest, ProbeReadsOnlyTheLeadingEdgeOfTheCell) {
  constexpr int x = 300, y = 150;
  for (Direction d : AllDirections) {
    const auto rect = ProbeOrder(x, y, d);
    // Everything of the cell and around it that is not the leading edge is deadly colour.
    for (int i = x - 1; i <= x + 5; ++i)
      for (int j = y - 1; j <= y + 3; ++j)
        if (!InRect(rect, i, j)) PutPixel(i, j, 10);
    EXPECT_EQ(ProbeHead(x, y, d), ProbeFree) << "direction " << int(d);
    FillPlay(x - 1, y - 1, x + 5, y + 3, 0);
  }
}

TEST_F(SnakeTest, FirstPixelMetInScanOrderDecidesBetweenRatAndDeadly) {
  constexpr int x = 200, y = 90;
  for (Direction d : AllDirections) {
    const auto order = ProbeOrder(x, y, d);
    for (std::size_t a = 0; a < order.size(); ++a) {
      for (std::size_t b = 0; b < order.size(); ++b) {
        if (a == b) continue;
        PutPixel(order[a].x, order[a].y, 7);   // rat
        PutPixel(order[b].x, order[b].y, 10);  // frame or obstacle
        EXPECT_EQ(ProbeHead(x, y, d), a < b ? ProbeRat : ProbeDeadly)
            << "direction " << int(d) << " rat at #" << a << " deadly at #" << b;
        // An ignored colour (the rat's red eye) before both changes nothing.
        if (a != 0 && b != 0) {
          PutPixel(order[0].x, order[0].y, 4);
          EXPECT_EQ(ProbeHead(x, y, d), a < b ? ProbeRat : ProbeDeadly);
        }
        FillPlay(x, y, x + 4, y + 2, 0);
      }
    }
  }
}

TEST_F(SnakeTest, StepMovesOneCellDrawsTheHeadAndWaitsTheStepDelay) {
  const struct {
    Direction d;
    Position to;
  } cases[] = {
      {DirUp, {315, 147}}, {DirDown, {315, 153}}, {DirLeft, {310, 150}}, {DirRight, {320, 150}}};
  for (const auto& c : cases) {
    StartPlayScreen(&host);
    InitSnakeBody(GameState.snakeLength);
    const auto before = GameClockMs();
    bool gameOver = true;
    StepSnake(c.d, gameOver);
    EXPECT_FALSE(gameOver);
    EXPECT_EQ(GameState.headPos.x, c.to.x);
    EXPECT_EQ(GameState.headPos.y, c.to.y);
    EXPECT_EQ(BodyElement(1).x, c.to.x);
    EXPECT_EQ(BodyElement(2).x, FixedStart.x);
    EXPECT_EQ(BodyElement(2).y, FixedStart.y);
    EXPECT_EQ(GameClockMs() - before, StepMs);
    EXPECT_TRUE(SegmentAt(c.to));
    // The start cell itself is never drawn.
    EXPECT_EQ(PlayPixel(FixedStart.x + 2, FixedStart.y + 1), 0);
    EXPECT_EQ(CountPlayPixels(14), 7);
    EXPECT_EQ(drawnSegments, 2);
  }
}

TEST_F(SnakeTest, StepDelayFollowsTheSpeed) {
  for (int speed : {0, 7, 20}) {
    StartPlayScreen(&host);
    GameState.speed = static_cast<std::uint8_t>(speed);
    InitSnakeBody(GameState.snakeLength);
    const auto before = GameClockMs();
    bool gameOver = false;
    StepSnake(DirRight, gameOver);
    EXPECT_EQ(GameClockMs() - before, static_cast<std::uint32_t>(20 - speed)) << speed;
  }
}

TEST_F(SnakeTest, InitSnakeBodyBlinksTheHeadAndLeavesTheScreenAsItWas) {
  GameState.headPos = {100, 99};
  const auto before = Screen();
  const auto clock = GameClockMs();
  InitSnakeBody(7);
  EXPECT_EQ(GameClockMs() - clock, 500u);
  EXPECT_EQ(Screen(), before);
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(BodyElement(i).x, 100);
    EXPECT_EQ(BodyElement(i).y, 99);
  }
}

TEST_F(SnakeTest, FullGrownSnakeShowsOneSegmentLessThanItsLength) {
  GameState.snakeLength = 4;
  InitSnakeBody(4);
  bool gameOver = false;
  // The first length - 1 steps only draw; the length-th erases the first head drawn.
  for (int n = 1; n <= 3; ++n) {
    StepSnake(DirRight, gameOver);
    EXPECT_EQ(CountPlayPixels(14), 7 * n) << "after step " << n;
  }
  StepSnake(DirRight, gameOver);
  EXPECT_EQ(CountPlayPixels(14), 21);
  EXPECT_FALSE(SegmentAt({320, 150}));
  for (int n = 0; n < 20; ++n) StepSnake(DirDown, gameOver);
  EXPECT_FALSE(gameOver);
  EXPECT_EQ(CountPlayPixels(14), 21);
  EXPECT_EQ(CountPlayPixels(1), 12);
  EXPECT_EQ(drawnSegments, 4);
}

TEST_F(SnakeTest, MovingIntoTheLastVisibleSegmentIsDeadly) {
  // Round and round a square of four cells: with length 5 the four visible segments fill
  // it and the next step bites the oldest one, which would have been erased in that very
  // step; with length 4 only three show and the loop goes on for ever.
  const Direction loop[] = {DirRight, DirDown, DirLeft, DirUp};
  for (int length : {4, 5}) {
    StartPlayScreen(&host);
    GameState.snakeLength = static_cast<std::uint16_t>(length);
    InitSnakeBody(GameState.snakeLength);
    bool gameOver = false;
    int steps = 0;
    while (!gameOver && steps < 40) StepSnake(loop[steps++ % 4], gameOver);
    if (length == 4) {
      EXPECT_FALSE(gameOver);
    } else {
      EXPECT_TRUE(gameOver);
      EXPECT_EQ(steps, 5);
      EXPECT_EQ(GameState.headPos.x, 320);  // the first cell drawn, still on screen
      EXPECT_EQ(GameState.headPos.y, 150);
    }
  }
}

TEST_F(SnakeTest, DeathLeavesHeadOnTheDeadlyCellAndThePictureUnchanged) {
  GameState.snakeLength = 6;
  InitSnakeBody(6);
  bool gameOver = false;
  for (int n = 0; n < 3; ++n) StepSnake(DirRight, gameOver);
  // An obstacle right in front of the head.
  FillPlay(335, 140, 345, 160, 10);
  GameState.hourglassTicks = 99;
  const auto before = Screen();
  const auto clock = GameClockMs();
  const Position body2 = BodyElement(2);
  const std::int16_t drawn = drawnSegments;
  StepSnake(DirRight, gameOver);
  EXPECT_TRUE(gameOver);
  EXPECT_EQ(GameState.headPos.x, 335);
  EXPECT_EQ(GameState.headPos.y, 150);
  EXPECT_EQ(BodyElement(1).x, 330);  // not shifted
  EXPECT_EQ(BodyElement(2).x, body2.x);
  EXPECT_EQ(drawnSegments, drawn);
  EXPECT_EQ(GameState.hourglassTicks, 0);
  EXPECT_EQ(GameClockMs(), clock);  // no step delay (and no sound: it is off)
  EXPECT_EQ(Screen(), before);
}

TEST_F(SnakeTest, StepsOffEachSideOfTheFieldAreDeadly) {
  const struct {
    Position from;
    Direction d;
    Position dead;
  } cases[] = {
      {{315, 0}, DirUp, {315, -3}},
      {{315, 297}, DirDown, {315, 300}},
      {{0, 150}, DirLeft, {-5, 150}},  // the probe's first column lies left of the screen
      {{625, 150}, DirRight, {630, 150}},
  };
  for (const auto& c : cases) {
    StartPlayScreen(&host);
    GameState.headPos = c.from;
    InitSnakeBody(GameState.snakeLength);
    bool gameOver = false;
    StepSnake(c.d, gameOver);
    EXPECT_TRUE(gameOver) << c.from.x << "," << c.from.y;
    EXPECT_EQ(GameState.headPos.x, c.dead.x);
    EXPECT_EQ(GameState.headPos.y, c.dead.y);
    // The edge cell itself is free ground: the step into it lives.
    StartPlayScreen(&host);
    GameState.headPos = {static_cast<std::int16_t>(2 * c.from.x - c.dead.x),
                         static_cast<std::int16_t>(2 * c.from.y - c.dead.y)};
    InitSnakeBody(GameState.snakeLength);
    StepSnake(c.d, gameOver);
    EXPECT_FALSE(gameOver) << "into the edge cell " << c.from.x << "," << c.from.y;
  }
}

TEST_F(SnakeTest, RatAheadIsEatenAndTheSnakeGrowsWithoutErasingItsTail) {
  GameState.snakeLength = 3;
  InitSnakeBody(3);
  bool gameOver = false;
  for (int n = 0; n < 4; ++n) StepSnake(DirRight, gameOver);  // fully grown: 2 visible
  ASSERT_EQ(CountPlayPixels(14), 14);
  // A rat whose grey body lies in the next cell's leading columns.
  GameState.ratPos = {340, 140};
  GameState.ratsPlaced = 1;
  SelectRegion(PlayArea);
  PutImage(GameState.ratPos.x, GameState.ratPos.y, SpriteSet.RatSprite, XORPut);
  StepSnake(DirRight, gameOver);
  EXPECT_FALSE(gameOver);
  EXPECT_EQ(GameState.snakeLength, 3 + 30 - TestSpeed);
  EXPECT_EQ(GameState.ratsEaten, 1);
  // The old rat is gone, a new one is somewhere else, and the tail stayed.
  EXPECT_FALSE(GameState.ratPos.x == 340 && GameState.ratPos.y == 140);
  EXPECT_EQ(CountPlayPixels(7), 61);  // one rat's grey
  EXPECT_EQ(CountPlayPixels(14), 21);
  for (int n = 0; n < 5; ++n) StepSnake(DirUp, gameOver);
  ASSERT_EQ(GameState.ratsEaten, 1);  // the new rat was not in the way
  EXPECT_EQ(CountPlayPixels(14), 7 * 8);
}

TEST_F(SnakeTest, BodyMovesAsIfEveryElementTookTheOneBeforeIt) {
  // The body against the plain array it stands for, whose every step copies elements
  // length-1 .. 1 one place on: along a closed path through every cell of the field, with
  // the snake growing now and then by up to 30, as eating makes it. Elements up to the
  // drawn segments (the tail erased is among them) must agree at every step.
  std::vector<Direction> path(125, DirRight);
  for (int row = 1; row <= 99; ++row) {
    path.push_back(DirDown);
    path.insert(path.end(), 124, row % 2 == 1 ? DirLeft : DirRight);
  }
  path.push_back(DirLeft);
  path.insert(path.end(), 99, DirUp);

  GameState.headPos = {0, 0};
  GameState.snakeLength = 3;
  InitSnakeBody(GameState.snakeLength);
  std::vector<Position> plain(SnakeBodySize + 1, GameState.headPos);
  std::uint32_t random = 12345;
  bool gameOver = false;
  for (std::size_t n = 0; n < 3 * path.size(); ++n) {
    random = random * 1103515245 + 12345;
    if (random % 97 == 0 && GameState.snakeLength < 470) {
      GameState.snakeLength = static_cast<std::uint16_t>(GameState.snakeLength + 1 + random % 30);
    }
    StepSnake(path[n % path.size()], gameOver);
    ASSERT_FALSE(gameOver) << "step " << n;
    for (int i = GameState.snakeLength; i >= 2; --i) plain[i] = plain[i - 1];
    plain[1] = GameState.headPos;
    const int checked = std::min<int>(drawnSegments, GameState.snakeLength);
    for (int i = 1; i <= checked; ++i) {
      ASSERT_EQ(BodyElement(i).x, plain[i].x) << "step " << n << " element " << i;
      ASSERT_EQ(BodyElement(i).y, plain[i].y) << "step " << n << " element " << i;
    }
  }
  EXPECT_GT(GameState.snakeLength, 300);
}
