// Steering the snake in the real program: every kind of key, the U-turns, refused
// directions, speed keys, toggles and quitting. Each run is planned step by step by the
// driver's model, and the screenshot must show exactly the segments the model expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "play_driver.h"
#include "support/test_support.h"

using namespace play_e2e;
using testing_support::Picture;

namespace {

// Runs the plan with a seed whose rat is out of its way and compares the segments on
// screen after the last step with the model's.
Picture ExpectSnakeAsPlanned(PlayScript& plan) {
  plan.SetSeed(SeedWithRatClearOf(plan.path()));
  const Picture picture = plan.Shoot(testing_support::MakeTempDir());
  EXPECT_EQ(SnakeCells(picture), plan.Visible());
  return picture;
}

}  // namespace

TEST(PlaySteering, ArrowsAndLetterKeysSteerASpiral) {
  PlayScript plan(1);
  const struct {
    const char* key;
    char d;
  } legs[] = {{"Right", 'R'}, {"A", 'U'},    {"Left", 'L'},  {"z", 'D'},     {"Right", 'R'},
              {"a", 'U'},     {"Left", 'L'}, {"Z", 'D'},     {"Right", 'R'}, {"S", 'U'},
              {"Left", 'L'},  {"Down", 'D'}, {"Right", 'R'}, {"Up", 'U'}};
  int n = 2;
  for (std::size_t i = 0; i < std::size(legs); ++i) {
    plan.Press(legs[i].key, std::string(1, legs[i].d));
    plan.Run(n - 1);
    if (i % 2 == 1) n += 2;
  }
  ASSERT_EQ(plan.Visible().size(), 49u);
  ExpectSnakeAsPlanned(plan);
}

TEST(PlaySteering, TheOppositeDirectionIsRefusedUntilAnotherKeyArrives) {
  PlayScript plan(1);
  plan.Go('R', 4);
  plan.Press("Left", "R");  // refused: straight on
  plan.Run(4);              // and still refused on the passes without a key
  plan.Go('D', 3);
  plan.Press("Up", "D");
  plan.Run(2);
  ExpectSnakeAsPlanned(plan);
}

struct UTurnKey {
  const char* key;
  char side;
  char final;
};

class PlayUTurn : public ::testing::TestWithParam<UTurnKey> {};

TEST_P(PlayUTurn, TurnJogOrdinaryTurnAndRefusal) {
  const UTurnKey& k = GetParam();
  const std::string both{k.side, k.final};
  PlayScript plan(1);
  plan.Go(Opposite(k.final), 3);
  plan.Press(k.key, both);  // the 180-degree turn onto the line beside
  plan.Run(2);
  plan.Press(k.key, both);  // going the final way already: a one-cell jog
  plan.Run(2);
  plan.Go(k.side, 3);
  plan.Press(k.key, both);  // going the side step's way: an ordinary turn a cell later
  plan.Run(2);
  plan.Go(Opposite(k.side), 3);
  plan.Press(k.key, std::string(1, Opposite(k.side)));  // refused: straight on
  plan.Run(2);
  ExpectSnakeAsPlanned(plan);
}

INSTANTIATE_TEST_SUITE_P(AllEight, PlayUTurn,
                         ::testing::Values(UTurnKey{"Home", 'L', 'U'}, UTurnKey{"PgUp", 'R', 'U'},
                                           UTurnKey{"End", 'L', 'D'}, UTurnKey{"PgDn", 'R', 'D'},
                                           UTurnKey{"Ctrl-Home", 'U', 'L'},
                                           UTurnKey{"Ctrl-PgUp", 'U', 'R'},
                                           UTurnKey{"Ctrl-End", 'D', 'L'},
                                           UTurnKey{"Ctrl-PgDn", 'D', 'R'}),
                         [](const auto& param) {
                           std::string name = param.param.key;
                           std::erase(name, '-');
                           return name;
                         });

TEST(PlaySteering, UnlistedKeysRepeatTheLastMovementAndLeaveAStandingSnakeStanding) {
  PlayScript plan(1);
  plan.Setup({"x", "q", "F5"});  // before any direction: nothing moves
  plan.Go('D', 3);
  plan.Press("Home", "LU");
  plan.Press("x", "LU");  // the U-turn again, from going up: a jog
  plan.Run(3);
  ExpectSnakeAsPlanned(plan);
}

TEST(PlaySteering, SpeedKeysStopAtZeroAndTwenty) {
  const std::string dir = testing_support::MakeTempDir();
  {
    // One "-" more than it takes: the field must not be redrawn (it would show -1 over 0).
    PlayScript plan(1, 0);
    plan.Setup({"-", "-", "-", "-", "-", "-"});
    plan.Go('L', 30);
    const Picture picture = ExpectSnakeAsPlanned(plan);
    EXPECT_EQ(StatusBarOf(picture), ExpectedStatusBar(1, 0, 0, 50, 0));
  }
  {
    PlayScript plan(1, 20);
    std::vector<std::string> keys(16, "+");
    plan.Setup(keys);
    plan.Go('U', 20);
    plan.Go('R', 30);
    plan.Press("+", "");  // at 20 already
    plan.Run(5);
    const Picture picture = ExpectSnakeAsPlanned(plan);
    EXPECT_EQ(StatusBarOf(picture), ExpectedStatusBar(1, 20, 0, 50, 0));
  }
}

TEST(PlaySteering, TogglesWhileStandingFlipTheIconsAndTheSnakeStaysPut) {
  const std::string dir = testing_support::MakeTempDir();
  PlayScript plain(1);
  const Picture before = plain.Shoot(dir, 950);

  PlayScript off(1);
  off.Setup({"s", "F4"});
  const Picture toggled = off.Shoot(dir, 950);
  // The speaker bodies of both icons: yellow when on, bar red when off.
  EXPECT_EQ(before.At(6, 7), 14);
  EXPECT_EQ(before.At(51, 7), 14);
  EXPECT_EQ(toggled.At(6, 7), 12);
  EXPECT_EQ(toggled.At(51, 7), 12);
  EXPECT_TRUE(SnakeCells(toggled).empty());

  PlayScript back(1);
  back.Setup({"s", "F4", "F3", "F4", "+", "-"});
  const Picture restored = back.Shoot(dir, 950);
  EXPECT_EQ(restored.pixels, before.pixels);
}

TEST(PlaySteering, QuittingEndsAtOnceWithExitCodeZeroAndTheClosingNotice) {
  for (const char* key : {"Esc", "F10"}) {
    PlayScript plan(1);
    plan.Go('R', 5);
    const std::string dir = testing_support::MakeTempDir();
    const std::string text = plan.Text({{plan.clock() + 200, "late.png"}},
                                       {{plan.clock(), key}, {plan.clock() + 1, "Up"}});
    const testing_support::RunResult run = testing_support::RunScript(text, dir);
    EXPECT_EQ(run.exitCode, 0) << key << "\n" << run.err;
    EXPECT_NE(run.out.find("Thank you for playing COILRUSH."), std::string::npos) << key;
    EXPECT_NE(run.out.find("THANK YOU"), std::string::npos) << key;
    EXPECT_FALSE(std::filesystem::exists(dir + "/late.png")) << key << ": the game went on";
  }
}
