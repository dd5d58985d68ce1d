// The hourglass: its sand picture grain by grain, the tick rule in the play loop, and
// the time-out penalty.
#include "play/hourglass.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/graph.h"
#include "pc/services.h"
#include "play/play_loop.h"
#include "play/snake.h"
#include "play_support.h"
#include "screen/regions.h"
#include "screen/sprites.h"

using namespace play_testing;

namespace {

// The band table: grains first..last of band b clear the upper pixel (upperBase + k, b + 1)
// and fill the lower pixel (lowerBase + k, 19 - b).
struct Band {
  int first, last, upperBase, lowerBase;
};
constexpr Band Bands[8] = {{1, 16, 617, 618},  {17, 30, 602, 603}, {31, 42, 589, 590},
                           {43, 52, 578, 579}, {53, 60, 569, 570}, {61, 66, 562, 563},
                           {67, 70, 557, 558}, {71, 72, 554, 555}};

// The title bar as it must look after `grains` grains, from the full picture.
std::vector<std::uint8_t> AfterGrains(std::vector<std::uint8_t> full, int grains) {
  for (int b = 1; b <= 8; ++b) {
    const Band& band = Bands[b - 1];
    for (int k = band.first; k <= band.last && k <= grains; ++k) {
      full[static_cast<std::size_t>((b + 1) * 640 + band.upperBase + k)] = 12;
      full[static_cast<std::size_t>((19 - b) * 640 + band.lowerBase + k)] = 11;
    }
  }
  return full;
}

void Drain(int fromGrain, int toGrain) {
  for (int k = fromGrain; k <= toGrain; ++k) {
    // Only the ticks that are multiples of 7 drain; any other value draws the same grain.
    GameState.hourglassTicks = static_cast<std::uint16_t>(7 * k + (k % 3 == 0 ? 6 : 0));
    DrainGrain();
  }
}

}  // namespace

TEST(HourglassTest, FullHourglassIsSandAboveAndEmptyBelow) {
  StartPlayScreen(nullptr);
  // Upper bulb rows y 2..9 inside x 617+b..635-b; lower rows y 18..11 inside 618+b..634-b.
  int sand = 0;
  int empty = 0;
  for (int b = 1; b <= 8; ++b) {
    for (int x = 617 + b; x <= 635 - b; ++x) sand += ScreenPixel(x, 1 + b) == 11;
    for (int x = 618 + b; x <= 634 - b; ++x) empty += ScreenPixel(x, 19 - b) == 12;
    // The outline beside each row is untouched: grey on red shows light cyan.
    EXPECT_EQ(ScreenPixel(616 + b, 1 + b), 11) << b;
    EXPECT_EQ(ScreenPixel(617 + b, 19 - b), 11) << b;
  }
  EXPECT_EQ(sand, 80);
  EXPECT_EQ(empty, 64);
  // Drawing it selects the play area again.
  SelectRegion(TitleBar);
  DrawFullHourglass();
  PutPixel(0, 0, 14);
  EXPECT_EQ(PlayPixel(0, 0), 14);
}

TEST(HourglassTest, PictureAfter0_7_71And72Grains) {
  StartPlayScreen(nullptr);
  const auto full = Screen();
  EXPECT_EQ(CountDifferences(Screen(), AfterGrains(full, 0)), 0);

  Drain(1, 7);
  EXPECT_EQ(CountDifferences(Screen(), AfterGrains(full, 7)), 0);
  for (int x = 618; x <= 624; ++x) EXPECT_EQ(ScreenPixel(x, 2), 12);
  for (int x = 619; x <= 625; ++x) EXPECT_EQ(ScreenPixel(x, 18), 11);

  Drain(8, 71);
  EXPECT_EQ(CountDifferences(Screen(), AfterGrains(full, 71)), 0);
  // The lower bulb is full; above, the rightmost pixel of every row and one more grain.
  for (int b = 1; b <= 8; ++b)
    for (int x = 618 + b; x <= 634 - b; ++x) EXPECT_EQ(ScreenPixel(x, 19 - b), 11);
  int sand = 0;
  for (int b = 1; b <= 8; ++b)
    for (int x = 617 + b; x <= 635 - b; ++x) sand += ScreenPixel(x, 1 + b) == 11;
  EXPECT_EQ(sand, 9);
  EXPECT_EQ(ScreenPixel(626, 9), 11);

  Drain(72, 72);
  EXPECT_EQ(CountDifferences(Screen(), AfterGrains(full, 72)), 0);
  EXPECT_EQ(ScreenPixel(626, 9), 12);
  EXPECT_EQ(ScreenPixel(627, 11), 11);  // on the outline
  for (int b = 1; b <= 8; ++b) EXPECT_EQ(ScreenPixel(635 - b, 1 + b), 11) << b;

  // Grain numbers outside 1..72 draw nothing; a full hourglass is full again.
  const auto drained = Screen();
  for (int ticks : {0, 6, 511, 600, 65535}) {
    GameState.hourglassTicks = static_cast<std::uint16_t>(ticks);
    DrainGrain();
  }
  EXPECT_EQ(CountDifferences(Screen(), drained), 0);
  // The last grain of each band fell on the outline, which shows the sand's colour
  // anyway: refilled, the hourglass is exactly as at the start.
  DrawFullHourglass();
  EXPECT_EQ(CountDifferences(Screen(), full), 0);
}

TEST(HourglassTest, TimeOutTakes500PointsButNeverGoesBelowZero) {
  const struct {
    int points, levelPoints;
    int pointsAfter, levelPointsAfter;
  } cases[] = {
      {499, 300, 0, 0}, {499, -700, 0, 0},    {500, 200, 0, -300},
      {500, 500, 0, 0}, {1234, 0, 734, -500}, {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    StepHost host;
    StartPlayScreen(&host);
    GameState.points = static_cast<std::int16_t>(c.points);
    GameState.levelPoints = static_cast<std::int16_t>(c.levelPoints);
    UpdatePointsField(0, static_cast<std::int16_t>(c.points));
    GameState.hourglassTicks = 504;
    const auto clock = GameClockMs();
    HourglassTimeOut();
    EXPECT_EQ(GameState.points, c.pointsAfter) << c.points;
    EXPECT_EQ(GameState.levelPoints, c.levelPointsAfter) << c.points << " " << c.levelPoints;
    EXPECT_EQ(GameState.hourglassTicks, 0);
    EXPECT_EQ(GameClockMs() - clock, 50u) << "sound off: a 50 ms pause";

    // The field shows the new points, never a negative number.
    const auto actual = Screen();
    StepHost other;
    StartPlayScreen(&other);
    UpdatePointsField(0, static_cast<std::int16_t>(c.pointsAfter));
    const auto fresh = Screen();
    for (std::size_t i = 329 * 640; i < 350 * 640; ++i)
      ASSERT_EQ(actual[i], fresh[i]) << "status bar, " << c.points << " points";
  }
}

TEST(HourglassTest, TimeOutPlaysTheAlarmWithSoundOn) {
  StepHost host;
  StartPlayScreen(&host);
  GameState.soundOn = true;
  const auto clock = GameClockMs();
  HourglassTimeOut();
  EXPECT_EQ(GameClockMs() - clock, 416u);
}

class HourglassPlayTest : public ::testing::Test {
 protected:
  void SetUp() override { StartPlayScreen(&host); }
  // Whether grain 1 had moved when each step began.
  std::vector<bool> FirstGrainGone() const {
    std::vector<bool> gone;
    for (const StepRecord& s : host.steps) gone.push_back(s.firstGrainGone);
    return gone;
  }
  StepHost host;
};

TEST_F(HourglassPlayTest, FirstGrainMovesSixPassesAfterAnEatenRat) {
  GameState.ratsPlaced = 1;
  GameState.ratPos = {340, 140};  // eaten by the fifth step right
  SelectRegion(PlayArea);
  PutImage(340, 140, SpriteSet.RatSprite, XORPut);
  host.Type(0, KeyNamed("Right"));
  host.Type(14, KeyNamed("Esc"));
  InitSnakeBody(GameState.snakeLength);
  PlayLoop(GameState.gameOver);
  ASSERT_EQ(GameState.ratsEaten, 1);
  ASSERT_EQ(host.steps.size(), 14u);
  // Pass 5 eats (and is tick 1); tick 7 is the end of pass 11, so step 12 is the first
  // to begin with the grain gone.
  const auto gone = FirstGrainGone();
  for (std::size_t i = 0; i < gone.size(); ++i) EXPECT_EQ(gone[i], i >= 11) << "step " << i + 1;
  EXPECT_EQ(GameState.hourglassTicks, 14 - 4);
}

TEST_F(HourglassPlayTest, FirstGrainMovesSevenPassesAfterATimeOut) {
  GameState.hourglassTicks = 500;
  GameState.points = 800;
  UpdatePointsField(0, 800);
  // A rat out of the snake's way, which the time-out leaves where it is.
  GameState.ratsPlaced = 1;
  GameState.ratPos = {100, 200};
  SelectRegion(PlayArea);
  PutImage(100, 200, SpriteSet.RatSprite, XORPut);
  const auto ratBefore = Screen();
  host.Type(0, KeyNamed("Up"));
  host.Type(13, KeyNamed("Esc"));
  InitSnakeBody(GameState.snakeLength);
  PlayLoop(GameState.gameOver);
  ASSERT_EQ(host.steps.size(), 13u);
  EXPECT_EQ(GameState.ratPos.x, 100);
  EXPECT_EQ(GameState.ratPos.y, 200);
  const auto ratAfter = Screen();
  for (int y = 225; y < 245; ++y)
    for (int x = 104; x < 115; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 640 + x);
      ASSERT_EQ(ratAfter[i], ratBefore[i]) << "the rat's place at " << x << "," << y;
    }
  // Pass 4 reaches tick 504: the last grain, the time-out and a full hourglass. Tick 7
  // after it ends pass 11.
  const auto gone = FirstGrainGone();
  for (std::size_t i = 0; i < gone.size(); ++i) EXPECT_EQ(gone[i], i >= 11) << "step " << i + 1;
  EXPECT_EQ(GameState.points, 300);
  EXPECT_EQ(GameState.hourglassTicks, 13 - 4);
  EXPECT_EQ(host.steps[4].hourglassTicks, 0);
}

TEST_F(HourglassPlayTest, StandsStillUntilTheFirstDirection) {
  host.Type(0, KeyNamed("+"));
  host.Type(0, KeyNamed("x"));
  host.Type(0, KeyNamed("F4"));
  InitSnakeBody(GameState.snakeLength);
  PlayLoop(GameState.gameOver);
  EXPECT_EQ(GameState.hourglassTicks, 0);
}
