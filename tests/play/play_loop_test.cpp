// The play loop: the key table, the transition and U-turn tables, passes without steps,
// the toggles, and how the passes count hourglass ticks.
#include "play/play_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pc/graph.h"
#include "pc/services.h"
#include "play/snake.h"
#include "play_support.h"
#include "screen/regions.h"

using namespace play_testing;

namespace {

struct TypedKey {
  int afterSteps;
  std::string name;
};

struct PlayRun {
  std::string moves;
  std::uint16_t ticks;
  bool quit;
};

PlayRun Play(StepHost& host, const std::vector<TypedKey>& keys) {
  for (const TypedKey& k : keys) host.Type(k.afterSteps, KeyNamed(k.name));
  InitSnakeBody(GameState.snakeLength);
  PlayLoop(GameState.gameOver);
  return {host.Moves(), GameState.hourglassTicks, GameState.quitRequested};
}

class PlayLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { StartPlayScreen(&host); }
  StepHost host;
};

struct KeyCase {
  Keystroke key;
  Command expected;
};

}  // namespace

TEST(KeyToCommandTest, MapsPlainAndExtendedKeysAndDefaultsTheRest) {
  const KeyCase cases[] = {
      {Plain('H'), CmdHelp},
      {Plain('h'), CmdHelp},
      {Plain('P'), CmdPause},
      {Plain('p'), CmdPause},
      {Plain('A'), CmdUp},
      {Plain('a'), CmdUp},
      {Plain('S'), CmdUp},
      {Plain('Z'), CmdDown},
      {Plain('z'), CmdDown},
      {Plain('s'), CmdSound},
      {Plain(27), CmdQuit},
      {Plain('+'), CmdFaster},
      {Plain('-'), CmdSlower},
      {Extended(59), CmdHelp},
      {Extended(60), CmdPause},
      {Extended(61), CmdSound},
      {Extended(62), CmdComments},
      {Extended(68), CmdQuit},
      {Extended(72), CmdUp},
      {Extended(80), CmdDown},
      {Extended(75), CmdLeft},
      {Extended(77), CmdRight},
      {Extended(71), CmdHome},
      {Extended(73), CmdPgUp},
      {Extended(79), CmdEnd},
      {Extended(81), CmdPgDn},
      {Extended(119), CmdCtrlHome},
      {Extended(132), CmdCtrlPgUp},
      {Extended(117), CmdCtrlEnd},
      {Extended(118), CmdCtrlPgDn},
      // Not in the table: the default comes back.
      {Plain('x'), CmdLeft},
      {Plain('Q'), CmdLeft},
      {Plain('q'), CmdLeft},
      {Plain(13), CmdLeft},
      {Plain(' '), CmdLeft},
      {Plain('c'), CmdLeft},
      {Plain('d'), CmdLeft},
      {Plain('L'), CmdLeft},
      {Plain(char(72)), CmdHelp},
      {Plain(char(80)), CmdPause},
      {Plain(char(200)), CmdLeft},
      {Extended(63), CmdLeft},
      {Extended(67), CmdLeft},
      {Extended(27), CmdLeft},
      {Extended(104), CmdLeft},
      {Extended(115), CmdLeft},
      {Extended(116), CmdLeft},
      {Extended(141), CmdLeft},
      {Extended(0), CmdLeft},
      {Extended(255), CmdLeft},
      {Extended('s'), CmdLeft},
  };
  StartServices(nullptr, {});
  for (const KeyCase& c : cases) {
    ASSERT_TRUE(PushKeystroke(c.key));
    EXPECT_EQ(KeyToCommand(CmdLeft), c.expected)
        << "code " << int(c.key.code) << " scan " << int(c.key.scan);
    // Exactly one keystroke was read, both halves of an extended one.
    EXPECT_FALSE(KeyAvailable());
  }
  ASSERT_TRUE(PushKeystroke(Plain('x')));
  EXPECT_EQ(KeyToCommand(CmdHome), CmdHome);
}

// Each row of the transition table, and each U-turn in each of its four situations. The
// snake first takes a direction (the first key), then one command, then runs on without
// keys for a few passes; the steps it makes are the letters.
struct TransitionCase {
  const char* what;
  std::vector<TypedKey> keys;
  const char* moves;
};

class TransitionTest : public PlayLoopTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(TransitionTest, StepsAsTheTableSays) {
  const TransitionCase& c = GetParam();
  const PlayRun run = Play(host, c.keys);
  EXPECT_EQ(run.moves, c.moves) << c.what;
  EXPECT_TRUE(run.quit);
  EXPECT_FALSE(GameState.gameOver && !GameState.quitRequested);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, TransitionTest,
    ::testing::Values(
        TransitionCase{"up while going down is refused and stays refused",
                       {{0, "Down"}, {2, "Up"}, {5, "Esc"}},
                       "DDDDD"},
        TransitionCase{"up while standing", {{0, "Up"}, {3, "Esc"}}, "UUU"},
        TransitionCase{"up while going right", {{0, "Right"}, {2, "Up"}, {5, "Esc"}}, "RRUUU"},
        TransitionCase{"up while going left", {{0, "Left"}, {2, "Up"}, {5, "Esc"}}, "LLUUU"},
        TransitionCase{"up while going up", {{0, "Up"}, {2, "Up"}, {5, "Esc"}}, "UUUUU"},
        TransitionCase{
            "down while going up is refused", {{0, "Up"}, {2, "Down"}, {5, "Esc"}}, "UUUUU"},
        TransitionCase{"down while going left", {{0, "Left"}, {2, "Down"}, {5, "Esc"}}, "LLDDD"},
        TransitionCase{"down while standing", {{0, "z"}, {3, "Esc"}}, "DDD"},
        TransitionCase{
            "left while going right is refused", {{0, "Right"}, {2, "Left"}, {5, "Esc"}}, "RRRRR"},
        TransitionCase{"left while going up", {{0, "Up"}, {2, "Left"}, {5, "Esc"}}, "UULLL"},
        TransitionCase{
            "right while going left is refused", {{0, "Left"}, {2, "Right"}, {5, "Esc"}}, "LLLLL"},
        TransitionCase{"right while going down", {{0, "Down"}, {2, "Right"}, {5, "Esc"}}, "DDRRR"},
        TransitionCase{"letter keys steer like arrows",
                       {{0, "A"}, {2, "Left"}, {4, "Z"}, {6, "Left"}, {8, "S"}, {10, "Esc"}},
                       "UULLDDLLUU"},
        TransitionCase{"an unlisted key before the first direction leaves the snake standing",
                       {{0, "x"}, {0, "Q"}, {0, "Esc"}},
                       ""},
        TransitionCase{"an unlisted key repeats the last direction",
                       {{0, "Up"}, {2, "x"}, {4, "Esc"}},
                       "UUUU"},
        TransitionCase{"one keystroke is read per pass, in the order typed",
                       {{0, "Right"}, {2, "Up"}, {2, "Left"}, {5, "Esc"}},
                       "RRULL"},
        TransitionCase{"Ctrl-Home while going right is the 180-degree turn",
                       {{0, "Right"}, {2, "Ctrl-Home"}, {6, "Esc"}},
                       "RRULLL"}));

// For each U-turn: refused while going opposite to its side step; the 180-degree turn
// while going opposite to its final direction; a jog while going its final direction; an
// ordinary turn one cell later while going its side direction.
struct UTurnRow {
  const char* key;
  char side;
  char final;
  char refusing;
};

std::string Repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

std::string KeyForLetter(char c) {
  switch (c) {
    case 'U':
      return "Up";
    case 'D':
      return "Down";
    case 'L':
      return "Left";
    default:
      return "Right";
  }
}

char OppositeLetter(char c) {
  switch (c) {
    case 'U':
      return 'D';
    case 'D':
      return 'U';
    case 'L':
      return 'R';
    default:
      return 'L';
  }
}

class UTurnTest : public PlayLoopTest, public ::testing::WithParamInterface<UTurnRow> {};

TEST_P(UTurnTest, RefusedTurnedJoggedAndOrdinary) {
  const UTurnRow& row = GetParam();
  ASSERT_EQ(row.refusing, OppositeLetter(row.side));
  const struct {
    const char* what;
    char going;
    bool refused;
  } situations[] = {{"refused", row.refusing, true},
                    {"180-degree turn", OppositeLetter(row.final), false},
                    {"jog", row.final, false},
                    {"ordinary turn", row.side, false}};
  for (const auto& s : situations) {
    StepHost h;
    StartPlayScreen(&h);
    const PlayRun run = Play(h, {{0, KeyForLetter(s.going)}, {2, row.key}, {6, "Esc"}});
    const std::string expected =
        s.refused ? Repeat(s.going, 6)
                  : Repeat(s.going, 2) + row.side + row.final + Repeat(row.final, 2);
    EXPECT_EQ(run.moves, expected) << row.key << ", " << s.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllEight, UTurnTest,
    ::testing::Values(UTurnRow{"Home", 'L', 'U', 'R'}, UTurnRow{"PgUp", 'R', 'U', 'L'},
                      UTurnRow{"End", 'L', 'D', 'R'}, UTurnRow{"PgDn", 'R', 'D', 'L'},
                      UTurnRow{"Ctrl-Home", 'U', 'L', 'D'}, UTurnRow{"Ctrl-PgUp", 'U', 'R', 'D'},
                      UTurnRow{"Ctrl-End", 'D', 'L', 'U'}, UTurnRow{"Ctrl-PgDn", 'D', 'R', 'U'}));

TEST_F(PlayLoopTest, UnlistedKeyAfterAUTurnRepeatsTheUTurnFromTheNewDirection) {
  // Home taken while going down turns up; the next unlisted key repeats Home, which
  // going up is a jog to the left.
  const PlayRun run = Play(host, {{0, "Down"}, {2, "Home"}, {4, "x"}, {8, "Esc"}});
  EXPECT_EQ(run.moves, "DDLULUUU");
}

TEST_F(PlayLoopTest, RightIntoTheOldLineAfterAUTurnIsDeadly) {
  // After Home taken while going down, the old line runs right beside the head. (The
  // steps are made directly: a death in PlayLoop goes on into the game-over screen.)
  InitSnakeBody(GameState.snakeLength);
  bool gameOver = false;
  for (int n = 0; n < 4; ++n) StepSnake(DirDown, gameOver);
  StepSnake(DirLeft, gameOver);
  StepSnake(DirUp, gameOver);
  ASSERT_FALSE(gameOver);
  StepSnake(DirRight, gameOver);
  EXPECT_TRUE(gameOver);
  EXPECT_EQ(GameState.headPos.x, FixedStart.x);
  EXPECT_EQ(GameState.headPos.y, FixedStart.y + 9);
}

TEST_F(PlayLoopTest, UpRightAfterTheCtrlUTurnsWithAnUpSideStepIsRefused) {
  // Ctrl-Home or Ctrl-PgUp followed at once by Up: the snake goes straight on, and the Up
  // stays refused until another key arrives. A pass without a step in between (a speed
  // key) leaves the U-turn the last movement, so the Up is refused all the same.
  for (const char* key : {"Ctrl-Home", "Ctrl-PgUp"}) {
    for (bool speedKeyFirst : {false, true}) {
      StepHost h;
      StartPlayScreen(&h);
      const bool leftward = std::string(key) == "Ctrl-Home";
      const char* going = leftward ? "Right" : "Left";
      std::vector<TypedKey> keys = {{0, going}, {2, key}, {4, "Up"}, {7, "Down"}, {9, "Esc"}};
      if (speedKeyFirst) keys.insert(keys.begin() + 2, {4, "+"});
      const PlayRun run = Play(h, keys);
      const char f = leftward ? 'L' : 'R';
      EXPECT_EQ(run.moves,
                std::string(1, OppositeLetter(f)) + OppositeLetter(f) + 'U' + f + f + f + f + "DD")
          << key << (speedKeyFirst ? ", + before Up" : "");
    }
  }
}

TEST_F(PlayLoopTest, UpOnceTheFinalDirectionHasBeenTakenIsAccepted) {
  // One pass without a key after Ctrl-Home makes the final direction the last command.
  const PlayRun run = Play(host, {{0, "Right"}, {2, "Ctrl-Home"}, {5, "Up"}, {7, "Esc"}});
  EXPECT_EQ(run.moves, "RRULLUU");
}

TEST_F(PlayLoopTest, NoOtherDirectionIsRefusedAfterTheUTurnsOfItsSideStep) {
  const struct {
    const char* going;
    const char* uturn;
    const char* then;
    const char* moves;
  } cases[] = {
      {"Right", "Ctrl-End", "Down", "RRDLDD"},  // side step down, then Down
      {"Left", "Ctrl-PgDn", "Down", "LLDRDD"},
      {"Down", "Home", "Left", "DDLULL"},  // side step left, then Left
      {"Up", "End", "Left", "UULDLL"},
      {"Down", "PgUp", "Right", "DDRURR"},  // side step right, then Right
      {"Up", "PgDn", "Right", "UURDRR"},
  };
  for (const auto& c : cases) {
    StepHost h;
    StartPlayScreen(&h);
    const PlayRun run = Play(h, {{0, c.going}, {2, c.uturn}, {4, c.then}, {6, "Esc"}});
    EXPECT_EQ(run.moves, c.moves) << c.uturn << " then " << c.then;
  }
}

TEST_F(PlayLoopTest, SpeedKeysChangeTheSpeedOnceAndTheSnakeGoesOn) {
  const PlayRun run = Play(host, {{0, "Up"}, {2, "+"}, {4, "+"}, {6, "-"}, {8, "Esc"}});
  EXPECT_EQ(run.moves, "UUUUUUUU");
  EXPECT_EQ(GameState.speed, TestSpeed + 1);
  // Steps wait 15, 14 and 13 ms in turn, never less: each key changed the speed once.
  EXPECT_EQ(host.steps[1].clock - host.steps[0].clock, 15u);
  EXPECT_EQ(host.steps[3].clock - host.steps[2].clock, 14u);
  EXPECT_EQ(host.steps[5].clock - host.steps[4].clock, 13u);
  EXPECT_EQ(host.steps[7].clock - host.steps[6].clock, 14u);
}

TEST_F(PlayLoopTest, SpeedStopsAtTwentyAndAtZeroWithoutRedrawingTheField) {
  for (const auto& [start, key] : {std::pair{20, "+"}, std::pair{0, "-"}}) {
    StepHost h;
    StartPlayScreen(&h);
    UpdateSpeedField(GameState.speed, static_cast<std::int16_t>(start - GameState.speed));
    GameState.speed = static_cast<std::uint8_t>(start);
    const auto page = PagePixels(0);
    const std::vector<std::uint8_t> before(page.begin(), page.end());
    Play(h, {{0, key}, {0, key}, {0, "Esc"}});
    EXPECT_EQ(GameState.speed, start);
    const auto after = PagePixels(0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << key;
    EXPECT_TRUE(h.steps.empty());
  }
}

TEST_F(PlayLoopTest, SpeedAndTogglesWhileStandingLeaveTheSnakeStanding) {
  const auto page = PagePixels(0);
  const std::vector<std::uint8_t> before(page.begin(), page.end());
  const PlayRun run = Play(host, {{0, "+"}, {0, "s"}, {0, "F4"}, {0, "-"}, {0, "F3"}, {0, "F4"}});
  EXPECT_EQ(run.moves, "");
  EXPECT_EQ(run.ticks, 0);
  EXPECT_EQ(GameState.speed, TestSpeed);
  EXPECT_FALSE(GameState.soundOn);
  EXPECT_TRUE(GameState.commentsOn);
  const auto after = PagePixels(0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

TEST_F(PlayLoopTest, TogglesFlipTheSettingAndXorTheIcon) {
  const struct {
    const char* key;
    bool* setting;
    int iconX;
  } cases[] = {{"s", &GameState.soundOn, 5},
               {"F3", &GameState.soundOn, 5},
               {"F4", &GameState.commentsOn, 50}};
  for (const auto& c : cases) {
    StepHost h;
    StartPlayScreen(&h);
    const bool was = *c.setting;
    // A yellow pixel of the icon on the red bar: the speaker's body, or the same body of
    // the comments icon.
    const int x = c.iconX + 1;
    const int y = 2 + 5;
    ASSERT_EQ(ScreenPixel(x, y), 14);
    // Going right, toggle once: the snake goes on, the icon is gone.
    Play(h, {{0, "Right"}, {2, c.key}, {4, "Esc"}});
    EXPECT_EQ(*c.setting, !was) << c.key;
    EXPECT_EQ(ScreenPixel(x, y), 12) << c.key;
    EXPECT_EQ(h.Moves(), "RRRR");
  }
  // Twice puts it back.
  StepHost h;
  StartPlayScreen(&h);
  const auto page = PagePixels(0);
  const std::vector<std::uint8_t> before(page.begin(), page.end());
  Play(h, {{0, "F4"}, {0, "F4"}, {0, "s"}, {0, "F3"}});
  EXPECT_TRUE(GameState.commentsOn);
  EXPECT_FALSE(GameState.soundOn);
  const auto after = PagePixels(0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

TEST_F(PlayLoopTest, PassesCountHourglassTicksOnceTheSnakeHasMoved) {
  // Standing: no ticks. Then four steps, a speed pass, a toggle pass, a help pass, a pause
  // pass and a U-turn pass of two steps: one tick each. The quit pass counts none.
  const PlayRun run = Play(host, {{0, "x"},
                                  {0, "+"},
                                  {0, "Right"},
                                  {2, "-"},
                                  {2, "s"},
                                  {2, "h"},
                                  {2, "p"},
                                  {2, "Right"},
                                  {4, "Ctrl-PgDn"},
                                  {4, "Esc"}});
  EXPECT_EQ(run.moves, "RRRRDR");
  // Passes after the first direction: Right, Right, -, s, h, p, Right, Right, U-turn.
  EXPECT_EQ(run.ticks, 9);
}

TEST_F(PlayLoopTest, PauseAndHelpHoldTheSnakeAndTheKeyThatEndsThemIsTheNextCommand) {
  for (const char* key : {"p", "F2", "h", "F1"}) {
    StepHost h;
    StartPlayScreen(&h);
    // Going up, pause or help; the snake stands still until the next key, an arrow,
    // which then steers it.
    const PlayRun run = Play(h, {{0, "Up"}, {2, key}, {3, "Left"}, {5, "Esc"}});
    EXPECT_EQ(run.moves, "UULLL") << key;
    EXPECT_EQ(BackgroundColor(), 0);
    EXPECT_EQ(VisualPage(), 0);
  }
}

TEST_F(PlayLoopTest, TheKeyThatEndsAPauseActsAsEveryKeyDoes) {
  // Going up, paused after two steps; the key that ends the pause is typed only once the
  // game waits, and it is the command of the next pass. Each pause pass counts a tick.
  const struct {
    const char* what;
    std::vector<TypedKey> keys;
    const char* moves;
    std::uint16_t ticks;
  } cases[] = {
      {"F2 pauses again, until the arrow",
       {{0, "Up"}, {2, "p"}, {2, "F2"}, {3, "Left"}, {5, "Esc"}},
       "UULLL",
       7},
      {"an unlisted key resumes the last movement",
       {{0, "Up"}, {2, "p"}, {3, "x"}, {5, "Esc"}},
       "UUUUU",
       6},
      {"Esc quits", {{0, "Up"}, {2, "p"}, {3, "Esc"}}, "UU", 3},
  };
  for (const auto& c : cases) {
    StepHost h;
    StartPlayScreen(&h);
    const PlayRun run = Play(h, c.keys);
    EXPECT_EQ(run.moves, c.moves) << c.what;
    EXPECT_EQ(run.ticks, c.ticks) << c.what;
    EXPECT_TRUE(run.quit) << c.what;
  }
}

TEST_F(PlayLoopTest, QuitEndsAtOnceWithoutATick) {
  for (const char* key : {"Esc", "F10"}) {
    StepHost h;
    StartPlayScreen(&h);
    const PlayRun run = Play(h, {{0, "Right"}, {3, key}, {3, "Up"}});
    EXPECT_EQ(run.moves, "RRR");
    EXPECT_EQ(run.ticks, 3);
    EXPECT_TRUE(GameState.gameOver);
    EXPECT_TRUE(GameState.quitRequested);
  }
}
