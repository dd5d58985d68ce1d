// The watch of a session's games: what each clock step reports, by its length and by what
// the game's record holds then, in every phase of a game: before it, during it, after a
// death that waits for its name entry, and at the program's end.
#include "host/replay/game_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "halloffame/hall_of_fame.h"
#include "halloffame/score_file.h"
#include "play/snake.h"
#include "state/game_state.h"
#include "support/test_support.h"

namespace {

// A record as a new game leaves it when its head blinks.
void FreshRecord() {
  GameState = GameStateRecord{};
  GameState.level = 1;
  GameState.speed = 5;
  GameState.startSpeed = 5;
  GameState.initialLength = 50;
  GameState.snakeLength = 50;
  GameState.headPos = FixedStart;
  GameState.MaxX = 639;
  GameState.MaxY = 349;
}

// Every entry of the table holds `score`.
void TableOf(const char* score) {
  ClearHallOfFame();
  for (int i = 1; i <= HallOfFameSize; ++i) HallOfFame[i].scoreText.Assign(score);
}

// The snake dies with `points`, which the table below takes or not.
void Dies(std::int16_t points) {
  GameState.points = points;
  GameState.levelPoints = points;
  GameState.ratsEaten = 7;
  GameState.snakeLength = 260;
  GameState.gameOver = true;
}

// Public, for the cases' own steps.
class GameWatchTest : public ::testing::Test {
 public:
  void SetUp() override {
    testing_support::StartTestGraphics();
    FreshRecord();
    TableOf(" 1000");
  }

  // A game under way: its blink seen, the snake moving.
  void StartGame() {
    FreshRecord();
    Step(HeadBlinkMs);
    ASSERT_TRUE(watcher_.GameUnderWay());
    GameState.points = 20;
    GameState.ratsEaten = 1;
    Step(15);
  }

  // A game over with points the table takes, before its name entry.
  void DieIntoTheTable() {
    StartGame();
    Dies(1500);
    Step(1);
    ASSERT_TRUE(watcher_.TakeSettled().empty());
    ASSERT_TRUE(watcher_.GameUnderWay());
  }

  void Step(ClockMs length) {
    watcher_.Step(clock_, clock_ + length);
    clock_ += length;
  }

  GameWatcher watcher_;
  ClockMs clock_ = 1000;
};

struct RecordCase {
  const char* what;
  std::function<void()> change;  // from a fresh record
};

const std::vector<RecordCase>& RecordCases() {
  static const std::vector<RecordCase> cases = {
      {"a fresh record", [] {}},
      {"level 2 (a new level's blink)", [] { GameState.level = 2; }},
      {"points scored", [] { GameState.points = 10; }},
      {"a rat eaten", [] { GameState.ratsEaten = 1; }},
      {"a longer snake", [] { GameState.snakeLength = 80; }},
      {"the head elsewhere",
       [] {
         GameState.headPos = Position{318, 150};
       }},
      {"the game over", [] { GameState.gameOver = true; }},
  };
  return cases;
}

const ClockMs StepLengths[] = {
    1, 20, HeadBlinkMs - 1, HeadBlinkMs, HeadBlinkMs + 1, NameSavedPauseMs, 1500};

TEST_F(GameWatchTest, BeforeAGameOnlyTheBlinkOfAFreshRecordBeginsOne) {
  for (const RecordCase& record : RecordCases()) {
    for (const ClockMs length : StepLengths) {
      GameWatcher watcher;
      FreshRecord();
      record.change();
      watcher.Step(clock_, clock_ + length);
      const bool begins = std::string(record.what) == "a fresh record" && length == HeadBlinkMs;
      EXPECT_EQ(watcher.GameUnderWay(), begins) << record.what << ", a step of " << length;
      EXPECT_TRUE(watcher.TakeSettled().empty()) << record.what << ", a step of " << length;
    }
  }
}

TEST_F(GameWatchTest, DuringAGameNoStepLengthSettlesItWhileTheSnakeLives) {
  StartGame();
  for (const ClockMs length : StepLengths) {
    // A fresh-looking record in the middle of a game is not a new game either.
    FreshRecord();
    Step(length);
    EXPECT_TRUE(watcher_.GameUnderWay()) << "a step of " << length;
    EXPECT_TRUE(watcher_.TakeSettled().empty()) << "a step of " << length;
  }
}

TEST_F(GameWatchTest, ADeathOutsideTheTableIsSettledAtItsFirstStepWithTheRecordOfThatMoment) {
  StartGame();
  Dies(300);
  Step(1);
  const std::vector<GameResult> settled = watcher_.TakeSettled();
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].game, 1);
  EXPECT_EQ(settled[0].points, 300);
  EXPECT_EQ(settled[0].level, 1);
  EXPECT_EQ(settled[0].rats, 7);
  EXPECT_EQ(settled[0].length, 260);
  EXPECT_EQ(settled[0].end, GameEnd::Died);
  EXPECT_FALSE(settled[0].hallOfFame);
  EXPECT_EQ(settled[0].picture, PictureHash());
  EXPECT_FALSE(watcher_.GameUnderWay());
}

TEST_F(GameWatchTest, AfterADeathIntoTheTableEachStepLengthAndRecordReportsItsOwnOutcome) {
  struct Case {
    ClockMs length;
    bool fresh;        // the record a new game leaves
    bool settled;      // the game's result comes out at this step
    bool hallOfFame;   // with a name entered
    bool nextStarted;  // and the next game has begun
  };
  const Case cases[] = {
      {1, false, false, false, false},
      {20, false, false, false, false},
      {1500, false, false, false, false},  // the game-over box's "Let's see now.."
      {HeadBlinkMs, false, false, false, false},
      {NameSavedPauseMs - 1, false, false, false, false},
      {NameSavedPauseMs + 1, false, false, false, false},
      {NameSavedPauseMs, false, true, true, false},
      {NameSavedPauseMs, true, true, true, false},
      // No name came (the entry was left): the next game's blink settles it without one.
      {HeadBlinkMs, true, true, false, true},
      {HeadBlinkMs + 1, true, false, false, false},
  };
  for (const Case& c : cases) {
    watcher_ = GameWatcher();
    DieIntoTheTable();
    if (c.fresh) FreshRecord();
    Step(c.length);
    const std::string what =
        "a step of " + std::to_string(c.length) + (c.fresh ? " on a fresh record" : "");
    const std::vector<GameResult> settled = watcher_.TakeSettled();
    ASSERT_EQ(settled.size(), c.settled ? 1u : 0u) << what;
    if (c.settled) {
      // The result is the record at the death, whatever the screens did since.
      EXPECT_EQ(settled[0].game, 1) << what;
      EXPECT_EQ(settled[0].points, 1500) << what;
      EXPECT_EQ(settled[0].rats, 7) << what;
      EXPECT_EQ(settled[0].length, 260) << what;
      EXPECT_EQ(settled[0].end, GameEnd::Died) << what;
      EXPECT_EQ(settled[0].hallOfFame, c.hallOfFame) << what;
    }
    EXPECT_EQ(watcher_.GameUnderWay(), !c.settled || c.nextStarted) << what;
  }
}

TEST_F(GameWatchTest, TheEndOfTheProgramSettlesWhatIsUnderWayByWhatTheRecordSays) {
  struct Case {
    const char* what;
    std::function<void(GameWatchTest&)> before;
    GameEnd running;
    int settled;  // results that the end adds
    GameEnd end;
    bool hallOfFame;
  };
  const Case cases[] = {
      {"on the title", [](GameWatchTest&) {}, GameEnd::Closed, 0, GameEnd::Died, false},
      {"in a game", [](GameWatchTest& t) { t.StartGame(); }, GameEnd::Closed, 1, GameEnd::Closed,
       false},
      {"in a game, a killed session's replay", [](GameWatchTest& t) { t.StartGame(); },
       GameEnd::Unfinished, 1, GameEnd::Unfinished, false},
      {"after Esc",
       [](GameWatchTest& t) {
         t.StartGame();
         GameState.gameOver = true;
         GameState.quitRequested = true;
       },
       GameEnd::Closed, 1, GameEnd::Quit, false},
      {"at a death with no step left",
       [](GameWatchTest& t) {
         t.StartGame();
         GameState.gameOver = true;
       },
       GameEnd::Closed, 1, GameEnd::Died, false},
      {"before the name entry", [](GameWatchTest& t) { t.DieIntoTheTable(); }, GameEnd::Closed, 1,
       GameEnd::Died, false},
      {"between games",
       [](GameWatchTest& t) {
         t.StartGame();
         Dies(300);
         t.Step(1);
         t.watcher_.TakeSettled();
       },
       GameEnd::Closed, 0, GameEnd::Died, false},
  };
  for (const Case& c : cases) {
    watcher_ = GameWatcher();
    FreshRecord();
    c.before(*this);
    watcher_.Finish(c.running);
    const std::vector<GameResult> settled = watcher_.TakeSettled();
    ASSERT_EQ(static_cast<int>(settled.size()), c.settled) << c.what;
    if (c.settled == 1) {
      EXPECT_EQ(settled[0].end, c.end) << c.what;
      EXPECT_EQ(settled[0].hallOfFame, c.hallOfFame) << c.what;
    }
    EXPECT_FALSE(watcher_.GameUnderWay()) << c.what;
  }
}

TEST_F(GameWatchTest, GamesAreNumberedInTheOrderTheyBeginAndEveryStepIsCounted) {
  StartGame();
  Dies(300);
  Step(1);
  FreshRecord();
  Step(HeadBlinkMs);
  Dies(1200);
  Step(1);
  Step(NameSavedPauseMs);
  const std::vector<GameResult>& results = watcher_.Results();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].game, 1);
  EXPECT_FALSE(results[0].hallOfFame);
  EXPECT_EQ(results[1].game, 2);
  EXPECT_EQ(results[1].points, 1200);
  EXPECT_TRUE(results[1].hallOfFame);
  EXPECT_EQ(watcher_.Steps(), 6u);
  EXPECT_EQ(watcher_.TakeSettled().size(), 2u);
  EXPECT_TRUE(watcher_.TakeSettled().empty());
}

}  // namespace
