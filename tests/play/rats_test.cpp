// Rats: where they may be placed, what eating one does, and what it is worth.
#include "play/rats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pc/graph.h"
#include "pc/services.h"
#include "play/snake.h"
#include "play_support.h"
#include "screen/regions.h"
#include "screen/sprites.h"

using namespace play_testing;

namespace {

// One rat shows 61 grey, 8 brown and 2 red pixels.
void ExpectRatsOnScreen(int rats) {
  EXPECT_EQ(CountPlayPixels(7), 61 * rats);
  EXPECT_EQ(CountPlayPixels(6), 8 * rats);
  EXPECT_EQ(CountPlayPixels(4), 2 * rats);
}

// The box a rat at (x, y) needs: its 10 x 19 image and one column and row more.
void ClearBox(int x, int y) {
  FillPlay(x, y, x + 10, y + 19, 0);
}

}  // namespace

TEST(PlaceRatTest, AcceptsABoxWithSomethingInsideAndDrawsTheRatOverIt) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    StartPlayScreen(nullptr, 1, seed);
    FillPlay(0, 0, 631, 299, 10);
    ClearBox(200, 100);
    PutPixel(205, 110, 10);  // inside, under the rat's grey body
    PutPixel(201, 101, 14);  // inside, on a black pixel of the image
    GameState.ratsPlaced = 1;
    std::int16_t x = 0;
    std::int16_t y = 0;
    PlaceRat(1, 1, x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(PlayPixel(205, 110), 10 ^ 7);
    EXPECT_EQ(PlayPixel(201, 101), 14);
  }
}

TEST(PlaceRatTest, NeverAcceptsABoxWhosePerimeterTouchesAnything) {
  // Two free boxes; the first has one pixel on its perimeter taken, in turn every
  // perimeter pixel in one of the colours found on the field. The rat always goes to
  // the second box.
  std::vector<std::pair<int, int>> perimeter;
  for (int i = 0; i <= 10; ++i) {
    perimeter.push_back({i, 0});
    perimeter.push_back({i, 19});
  }
  for (int j = 1; j <= 18; ++j) {
    perimeter.push_back({0, j});
    perimeter.push_back({10, j});
  }
  const int colors[] = {10, 14, 1, 7, 6, 4, 12, 11};
  int n = 0;
  for (const auto& [u, v] : perimeter) {
    StartPlayScreen(nullptr, 1, static_cast<std::uint32_t>(n + 1));
    FillPlay(0, 0, 631, 299, 10);
    ClearBox(100, 50);
    ClearBox(400, 200);
    PutPixel(100 + u, 50 + v, colors[n++ % 8]);
    GameState.ratsPlaced = 1;
    std::int16_t x = 0;
    std::int16_t y = 0;
    PlaceRat(1, 1, x, y);
    EXPECT_EQ(x, 400) << "perimeter pixel " << u << "," << v;
    EXPECT_EQ(y, 200) << "perimeter pixel " << u << "," << v;
  }
}

TEST(PlaceRatTest, RatsStayInsideThePlayAreaAndTheOldOneIsErased) {
  StartPlayScreen(nullptr, 1, 7);
  PlaceFirstRat();
  EXPECT_EQ(GameState.ratsPlaced, 1);
  EXPECT_EQ(GameState.prevRatPos.x, 1);
  EXPECT_EQ(GameState.prevRatPos.y, 1);
  // The first rat erases nothing at (1, 1).
  ExpectRatsOnScreen(1);
  int maxX = 0;
  int maxY = 0;
  GameState.ratsPlaced = 2;
  for (int n = 0; n < 300; ++n) {
    GameState.prevRatPos = GameState.ratPos;
    PlaceRat(GameState.prevRatPos.x, GameState.prevRatPos.y, GameState.ratPos.x,
             GameState.ratPos.y);
    maxX = std::max<int>(maxX, GameState.ratPos.x);
    maxY = std::max<int>(maxY, GameState.ratPos.y);
    ASSERT_LE(GameState.ratPos.x, 621);
    ASSERT_LE(GameState.ratPos.y, 280);
    ASSERT_GE(GameState.ratPos.x, 0);
    ASSERT_GE(GameState.ratPos.y, 0);
  }
  ExpectRatsOnScreen(1);
  EXPECT_GT(maxX, 500);
  EXPECT_GT(maxY, 200);
}

TEST(PlaceRatTest, TheNewPlaceIsSearchedWhileTheOldRatIsStillThere) {
  // Free ground 15 pixels wide: boxes at x 100 to 104 fit, but the old rat at x 100
  // lies on the left edge of all of them but its own.
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    StartPlayScreen(nullptr, 1, seed);
    FillPlay(0, 0, 631, 299, 10);
    FillPlay(100, 100, 114, 119, 0);
    SelectRegion(PlayArea);
    PutImage(100, 100, SpriteSet.RatSprite, XORPut);
    GameState.ratsPlaced = 2;
    std::int16_t x = 0;
    std::int16_t y = 0;
    PlaceRat(100, 100, x, y);
    EXPECT_EQ(x, 100) << seed;
    EXPECT_EQ(y, 100) << seed;
    ExpectRatsOnScreen(1);
    EXPECT_EQ(PlayPixel(104, 101), 6);  // its nose
  }
}

TEST(RatPointsTest, GrainsLeftSpeedAndLevelMakeThePoints) {
  StartPlayScreen(nullptr);
  const struct { int speed, level; } settings[] = {{0, 1}, {20, 1}, {5, 1}, {12, 9}, {20, 255}};
  for (const auto& s : settings) {
    GameState.speed = static_cast<std::uint8_t>(s.speed);
    GameState.level = static_cast<std::uint8_t>(s.level);
    for (int ticks = 0; ticks <= 6; ++ticks) {
      GameState.hourglassTicks = static_cast<std::uint16_t>(ticks);
      EXPECT_EQ(RatPoints(), s.speed + 2 * s.level + 82) << ticks;
    }
    for (int ticks = 497; ticks <= 503; ++ticks) {
      GameState.hourglassTicks = static_cast<std::uint16_t>(ticks);
      EXPECT_EQ(RatPoints(), s.speed + 2 * s.level + 11) << ticks;
    }
    GameState.hourglassTicks = 7;
    EXPECT_EQ(RatPoints(), s.speed + 2 * s.level + 81);
  }
  GameState.speed = 20;
  GameState.level = 1;
  GameState.hourglassTicks = 0;
  EXPECT_EQ(RatPoints(), 104);
  GameState.hourglassTicks = 503;
  EXPECT_EQ(RatPoints(), 33);
}

class EatRatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartPlayScreen(&host);
    // Numbers on display, as a game would have them.
    GameState.points = 1234;
    GameState.levelPoints = 200;
    GameState.ratsEaten = 7;
    GameState.snakeLength = 100;
    UpdatePointsField(0, 1234);
    UpdateRatsField(0, 7);
    UpdateLengthField(50, 100);
    PlaceFirstRat();
  }
  StepHost host;
};

TEST_F(EatRatTest, UpdatesTheFieldsCountersRatAndHourglassInOrder) {
  GameState.hourglassTicks = 70;  // ten grains gone: 62 left
  SelectRegion(TitleBar);
  PutPixel(620, 3, 12);  // a grain's worth of empty sand in the upper bulb
  SelectRegion(PlayArea);
  const Position old = GameState.ratPos;
  const auto clock = GameClockMs();
  EatRat();
  const int worth = TestSpeed + 10 + 2 + 62;
  EXPECT_EQ(GameState.points, 1234 + worth);
  EXPECT_EQ(GameState.levelPoints, 200 + worth);
  EXPECT_EQ(GameState.snakeLength, 100 + 30 - TestSpeed);
  EXPECT_EQ(GameState.ratsEaten, 8);
  EXPECT_EQ(GameState.ratsPlaced, 2);
  EXPECT_EQ(GameState.prevRatPos.x, old.x);
  EXPECT_EQ(GameState.prevRatPos.y, old.y);
  EXPECT_FALSE(GameState.ratPos.x == old.x && GameState.ratPos.y == old.y);
  EXPECT_EQ(GameState.hourglassTicks, 0);
  EXPECT_FALSE(GameState.gameOver);
  EXPECT_EQ(GameClockMs() - clock, 50u) << "sound off: a 50 ms pause";
  ExpectRatsOnScreen(1);
  EXPECT_EQ(ScreenPixel(620, 3), 11) << "the hourglass is full again";

  // The bar shows the new numbers exactly as a freshly drawn one would.
  const auto actual = Screen();
  StepHost other;
  StartPlayScreen(&other);
  UpdatePointsField(0, static_cast<std::int16_t>(1234 + worth));
  UpdateRatsField(0, 8);
  UpdateLengthField(50, 125);
  const auto fresh = Screen();
  for (int y = 329; y < 350; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 640 + x);
      ASSERT_EQ(actual[i], fresh[i]) << "status bar at " << x << "," << y;
    }
}

TEST_F(EatRatTest, TheSnakeGrowsByThirtyLessTheSpeed) {
  for (int speed : {0, 20}) {
    StepHost h;
    StartPlayScreen(&h);
    GameState.speed = static_cast<std::uint8_t>(speed);
    PlaceFirstRat();
    EatRat();
    EXPECT_EQ(GameState.snakeLength, 50 + 30 - speed);
  }
}

TEST_F(EatRatTest, PlaysTheEatEffectWhenSoundIsOn) {
  GameState.soundOn = true;
  const auto clock = GameClockMs();
  EatRat();
  EXPECT_EQ(GameClockMs() - clock, 60u);
  EXPECT_EQ(SpeakerFrequency(), 0);
}

TEST_F(EatRatTest, RatsEatenWrapsFrom255ToZero) {
  GameState.ratsEaten = 255;
  EatRat();
  EXPECT_EQ(GameState.ratsEaten, 0);
  EatRat();
  EXPECT_EQ(GameState.ratsEaten, 1);
}
