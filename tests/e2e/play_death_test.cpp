// Deaths in the real program: off each side of the field, and biting the last visible
// segment. The picture must stay as it was before the deadly step until the game-over
// box comes (after the death sound).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play_driver.h"
#include "support/test_support.h"

using namespace play_e2e;
using testing_support::Picture;

namespace {

int CountInPlay(const Picture& picture, int color) {
  int n = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 632; ++x) n += PlayPixel(picture, x, y) == color;
  return n;
}

// The frame's four rings, all colour 10.
bool FrameIntact(const Picture& picture) {
  for (int i = 0; i <= 3; ++i) {
    for (int x = i; x <= 639 - i; ++x)
      if (picture.At(x, 21 + i) != 10 || picture.At(x, 328 - i) != 10) return false;
    for (int y = 21 + i; y <= 328 - i; ++y)
      if (picture.At(i, y) != 10 || picture.At(639 - i, y) != 10) return false;
  }
  return true;
}

// Shots during the death sound and after it, when the game-over box is up.
void ExpectDeathAsPlanned(const PlayScript& plan, const std::string& what) {
  const std::string dir = testing_support::MakeTempDir();
  const std::string text =
      plan.Text({{plan.clock() + 100, "dying.png"}, {plan.clock() + 540 + 200, "over.png"}});
  const testing_support::RunResult run = testing_support::RunScript(text, dir);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Picture dying = testing_support::ReadPng(dir + "/dying.png");
  EXPECT_EQ(SnakeCells(dying), plan.Visible()) << what;
  EXPECT_TRUE(FrameIntact(dying)) << what;
  EXPECT_EQ(CountInPlay(dying, 15), 0) << what << ": no game-over box yet";
  const Picture over = testing_support::ReadPng(dir + "/over.png");
  EXPECT_GT(CountInPlay(over, 15), 1000) << what << ": the game-over box";
}

}  // namespace

TEST(PlayDeath, LeavingTheFieldOnEachSideIsDeadly) {
  const struct {
    char d;
    int stepsToEdge;  // from (315, 150) to the last cell on that side
    Cell edge;
  } sides[] = {{'U', 50, {315, 0}},
               {'D', 49, {315, 297}},
               {'L', 63, {0, 150}},  // and on to x = -5, left of the screen's edge
               {'R', 62, {625, 150}}};
  for (const auto& side : sides) {
    PlayScript plan(1);
    plan.Go(side.d, side.stepsToEdge);
    ASSERT_EQ(plan.head(), side.edge);
    plan.ExpectDeathOnNextStep();
    plan.Run(1);
    plan.SetSeed(SeedWithRatClearOf(plan.path()));
    ExpectDeathAsPlanned(plan, std::string("going ") + side.d);
  }
}

TEST(PlayDeath, BitingTheLastVisibleSegmentIsDeadly) {
  // A rat makes the snake 75 long (speed 5), so 74 segments show: a closed loop of 74
  // cells then brings the head back onto the oldest of them, the one that would be
  // erased in that very step.
  const std::string dir = testing_support::MakeTempDir();
  PlayScript plan(1);
  plan.Go('R', 1);
  const std::string toRat = PathToRat(plan.Shoot(dir), plan.head(), plan.direction());
  ASSERT_FALSE(toRat.empty());
  plan.Follow(toRat, true);
  ASSERT_EQ(plan.length(), 75);

  const Picture now = plan.Shoot(dir);
  ASSERT_EQ(SnakeCells(now), plan.Visible());
  // Twenty cells one way, seventeen across, and back: the first free loop of the four
  // that start by turning left or right from here, 20 or 17 cells first.
  const char d = plan.direction();
  const char turns[2] = {d == 'U' || d == 'D' ? 'L' : 'U', d == 'U' || d == 'D' ? 'R' : 'D'};
  std::string loop;
  for (char side : turns) {
    for (int first : {20, 17}) {
      const int across = 37 - first;
      const std::string moves = std::string(static_cast<std::size_t>(first), d) +
                                std::string(static_cast<std::size_t>(across), side) +
                                std::string(static_cast<std::size_t>(first), Opposite(d)) +
                                std::string(static_cast<std::size_t>(across), Opposite(side));
      Cell c = plan.head();
      bool clear = true;
      for (std::size_t i = 0; i + 1 < moves.size() && clear; ++i) {
        c = Moved(c, moves[i]);
        for (int v = -1; v <= 3 && clear; ++v)
          for (int u = -1; u <= 5 && clear; ++u) {
            const int p = PlayPixel(now, c.x + u, c.y + v);
            const bool own = u >= 0 && u <= 4 && v >= 0 && v <= 2;
            clear = own ? p == 0 : p != 7 && p != 6 && p != 10;
          }
      }
      if (clear && loop.empty()) loop = moves;
    }
  }
  ASSERT_FALSE(loop.empty()) << "no room for the loop";
  plan.Follow(loop.substr(0, loop.size() - 1), false);
  plan.ExpectDeathOnNextStep();
  plan.Follow(loop.substr(loop.size() - 1), false);
  ASSERT_EQ(plan.Visible().size(), 74u);
  ExpectDeathAsPlanned(plan, "biting");
}

TEST(PlayDeath, AUTurnWhoseSideStepIsDeadlyMakesNoFinalStep) {
  // Down, then Home onto the line beside it and up to the line's first cell. PgUp's side
  // step right bites that cell; its final step up would have reached the start cell,
  // which was never drawn and is free, and so would have lived.
  PlayScript plan(1);
  plan.Go('D', 5);
  plan.Press("Home", "LU");
  plan.Run(3);
  ASSERT_EQ(plan.head(), (Cell{310, 153}));
  plan.ExpectDeathOnNextStep();
  plan.Press("PgUp", "R");
  plan.SetSeed(SeedWithRatClearOf(plan.path()));
  ExpectDeathAsPlanned(plan, "the side step of PgUp");
}
