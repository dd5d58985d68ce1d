// The game-over screen: the comment table, the box with its numbers and comment, the
// "Press enter" wait, the hand-over to the Hall of Fame and the screen left for the next game.
#include "play/game_over.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halloffame/hall_of_fame.h"
#include "halloffame/score_file.h"
#include "pc/graph.h"
#include "pc/services.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "state/game_state.h"
#include "support/hof_screen.h"

namespace {

using namespace hof_testing;

// Level and points are plain ints so the tables can be written without casts; ExpectComments
// narrows them, so a level must lie in 0 to 255 and points in -32768 to 32767 to arrive unchanged.
struct CommentCase {
  int level;
  int levelPoints;
  const char* first;
  const char* second;
};

// Runs each row through GameOverComment and compares both lines. The checks are EXPECTs with level
// and points in the message, so one wrong row does not hide the rows after it.
void ExpectComments(const std::vector<CommentCase>& cases) {
  for (const CommentCase& c : cases) {
    const CommentLines lines = GameOverComment(static_cast<std::uint8_t>(c.level),
                                               static_cast<std::int16_t>(c.levelPoints));
    EXPECT_EQ(lines.first, c.first) << "level " << c.level << ", " << c.levelPoints << " points";
    EXPECT_EQ(lines.second, c.second) << "level " << c.level << ", " << c.levelPoints << " points";
  }
}

// Each band is tried at its lowest and highest points, so a bound that is off by one shows the
// neighbour's text: 999 still belongs to the first band, 1000 to the second. Negative points lie
// in no band and share the text for scores above the maximum.
TEST(GameOverCommentTest, BandsIncludeBothBounds) {
  ExpectComments({
      {1, 0, "I guess you pushed", "the wrong button."},
      {1, 999, "I guess you pushed", "the wrong button."},
      {1, 1000, "Why not try something", "else? Like bowling."},
      {1, 1999, "Why not try something", "else? Like bowling."},
      {1, 2000, "Getting better, but", "you're no champ."},
      {1, 2999, "Getting better, but", "you're no champ."},
      {1, 3000, "You did fine.", "Try again."},
      {1, 3999, "You did fine.", "Try again."},
      {1, 4000, "You almost got", "maxscore this far."},
      {1, 4600, "You almost got", "maxscore this far."},
      {1, 4601, "4600 is maxscore in", "level 1. Call the author."},
      {1, 32767, "4600 is maxscore in", "level 1. Call the author."},
      {1, -1, "4600 is maxscore in", "level 1. Call the author."},
      {1, -32768, "4600 is maxscore in", "level 1. Call the author."},
  });
}

TEST(GameOverCommentTest, EveryLevelHasItsOwnMaximumAndItsOwnWrongScoreText) {
  // Indexed by level; entry 0 only fills the place, since the loop starts at 1.
  const int maximum[] = {0, 4600, 4690, 4780, 4870, 4960, 5030, 5120, 5210, 5300};
  // The texts differ in small ways that must be kept: level 5 has no full stop, and level 1
  // continues into a second line of its own.
  const char* wrongFirst[] = {"",
                              "4600 is maxscore in",
                              "4690 is maxscore.",
                              "Something is wrong.",
                              "Something is wrong.",
                              "Something is wrong",
                              "Something is wrong.",
                              "Something is wrong.",
                              "Something is wrong.",
                              "Something is wrong."};
  // The top band runs from 4000 to the level's own maximum. For level 2 that means 4690 still
  // reads "You almost got", while 4691 and -500 both give the wrong-score text.
  for (int level = 1; level <= 9; ++level) {
    const char* wrongSecond = level == 1 ? "level 1. Call the author." : "Call the author.";
    ExpectComments({
        {level, 4000, "You almost got", "maxscore this far."},
        {level, maximum[level], "You almost got", "maxscore this far."},
        {level, maximum[level] + 1, wrongFirst[level], wrongSecond},
        {level, -500, wrongFirst[level], wrongSecond},
    });
  }
  // 5050 lies above level 6's maximum of 5030 but below level 7's 5120, so it would get the
  // "almost" text if the level took its neighbour's limit.
  ExpectComments({{6, 5050, "Something is wrong.", "Call the author."}});
}

// One score from inside each band is enough here, as the bounds have their own test, which also
// covers level 1. Level 7 has an empty second line from 3000 to 3999, and level 9 keeps one text
// from 0 to 3999.
TEST(GameOverCommentTest, EveryCommentOfLevelsOneToNineReadsExactly) {
  ExpectComments({
      {2, 500, "That was real", "clumsy of you."},
      {2, 1500, "You could've", "done better."},
      {2, 2500, "Good,but not", "good enough."},
      {2, 3500, "Keep up the", "good work."},
      {3, 500, "Ts ts, what were", "you thinking on."},
      {3, 1500, "Is it going to", "fast for you ?"},
      {3, 2500, "You're getting", "better.Try again."},
      {3, 3500, "That's was a nice", "try, but you failed."},
      {4, 500, "He he !", "You failed."},
      {4, 1500, "I hope you will", "not give up now."},
      {4, 2500, "It's a great game.", "Right ?!"},
      {4, 3500, "Too bad. Too bad.", "Giggle giggle."},
      {5, 500, "Well, if you hadn't", "disturbed."},
      {5, 1500, "Concentration is", "the key."},
      {5, 2500, "You are learning,", "my friend."},
      {5, 3500, "A good round. I", "almost got impressed."},
      {6, 500, "Step aside and let", "your sister try."},
      {6, 1500, "Avoid biting", "yourself."},
      {6, 2500, "Looking good.", "Too bad you died."},
      {6, 3500, "I guess you like", "this game ?!"},
      {7, 500, "WHY did you", "THAT ?"},
      {7, 1500, "Your speed is to", "fast or to slow.!"},
      {7, 2500, "It's about time", "you register now."},
      {7, 3000, "I'm speechless.", ""},
      {7, 3999, "I'm speechless.", ""},
      {8, 500, "You are supposed", "to touch the frame."},
      {8, 1500, "You got to level", "eight. And failed!"},
      {8, 2500, "Now.. WHAT was", "that ?"},
      {8, 3500, "You impressed me.", "Do it again !"},
      {9, 0, "How about pay for", "this fun game ?"},
      {9, 999, "How about pay for", "this fun game ?"},
      {9, 1000, "How about pay for", "this fun game ?"},
      {9, 2999, "How about pay for", "this fun game ?"},
      {9, 3999, "How about pay for", "this fun game ?"},
  });
}

// The points run through negative, in-band and too-high values to show that they no longer choose
// the text. Level 10 has a text of its own; level 0 falls in with the levels from 11 up.
TEST(GameOverCommentTest, LevelTenAndAboveSayTheSameWhateverThePoints) {
  for (const int points : {-32768, -1, 0, 999, 3000, 4000, 4601, 5300, 32767}) {
    ExpectComments({{10, points, "SUPPORT SHAREWARE", "Register now !"}});
    for (const int level : {11, 12, 99, 100, 255, 0}) {
      ExpectComments({{level, points, "It's about time", "you register."}});
    }
  }
}

// The tests script their keys first and then call ShowGameOver, which returns only when the whole
// sequence is over. What was on screen in between is therefore recorded through the host's
// callbacks and compared afterwards.
class ShowGameOverTest : public HofScreenTest {
 protected:
  void SetUp() override {
    HofScreenTest::SetUp();
    CreateScoreFileIfMissing();
    LoadHallOfFame();
    DrawTitleBar();
    DrawStatusLabels();
    // These reference pictures must be taken here, after the bars are drawn and before the status
    // bar is changed below, because the final checks compare the screen with them.
    titleBar_ = Rect(0, 0, 639, 20);
    statusLabels_ = Rect(0, 329, 639, 349);
    // A changed status bar and something on the field: the screen must take both away.
    SelectRegion(StatusBar);
    SetColor(11);
    OutTextXY(300, 0, "4711");
    SelectRegion(PlayArea);
    SetFillStyle(SolidFill, 10);
    Bar(10, 10, 600, 280);
    // Stores the time and the whole screen at each wait, so waits_[i] and shots_[i] describe the
    // same moment.
    host_.onWait = [this](ClockMs now) {
      waits_.push_back(now);
      shots_.push_back(Screen());
    };
  }

  // The box as it should look: drawn on page 1 from the sprite, the three numbers, and the
  // comment lines (size 5) or one line at size 6 where "Let's see now.." stands.
  struct BoxTexts {
    const char* points;
    const char* level;
    const char* speed;
    // A null text is not drawn. For level 7 with 3500 points only the first line is given, and the
    // place of the second stays as the sprite left it.
    const char* first = nullptr;
    const char* second = nullptr;
    const char* waitLine = nullptr;
  };
  static std::vector<std::uint8_t> ExpectedBox(const BoxTexts& t) {
    // The expected box is built on page 1 so that page 0, which later checks still read, is not
    // painted over. Page 0 is made active again before returning.
    SetActivePage(1);
    SelectRegion(PlayArea);
    PutImage(215, 100, SpriteSet.GameOverBox, NormalPut);
    SetTextStyle(SmallFont, HorizDir, 6);
    SetColor(11);
    OutTextXY(300, 135, t.points);
    OutTextXY(292, 150, t.level);
    OutTextXY(388, 150, t.speed);
    SetColor(14);
    // Drawn before the style changes to size 5, since this line uses the same size 6 as the
    // numbers. It starts at the same point as the second comment line.
    if (t.waitLine != nullptr) OutTextXY(225, 180, t.waitLine);
    SetTextStyle(SmallFont, HorizDir, 5);
    if (t.first != nullptr) OutTextXY(225, 170, t.first);
    if (t.second != nullptr) OutTextXY(225, 180, t.second);
    SetActivePage(0);
    const auto page = PagePixels(1);
    return BoxIn(std::vector<std::uint8_t>(page.begin(), page.end()));
  }
  // Cuts the box out of a 640-pixel-wide screen picture, row by row. Both bounds are included,
  // giving 201 by 101 pixels, and PlayX and PlayY turn play-area coordinates into screen
  // coordinates.
  static std::vector<std::uint8_t> BoxIn(const std::vector<std::uint8_t>& shot) {
    std::vector<std::uint8_t> out;
    for (int y = PlayY + 100; y <= PlayY + 200; ++y) {
      for (int x = PlayX + 215; x <= PlayX + 415; ++x) {
        out.push_back(shot[static_cast<std::size_t>(y * 640 + x)]);
      }
    }
    return out;
  }
  // The first 21 rows, y 0 to 20, are the same area that titleBar_ holds.
  static std::vector<std::uint8_t> TitleBarIn(const std::vector<std::uint8_t>& shot) {
    return {shot.begin(), shot.begin() + 21 * 640};
  }

  void ExpectReadyForTheNextGame() {
    EXPECT_EQ(GameState.level, 1);
    // 632 * 300 is the whole field, so a single pixel left in another colour fails the check. It
    // has to come before the PutPixel below, which colours a corner of that field.
    EXPECT_EQ(Count(PlayX, PlayY, 635, 324, 0), 632 * 300) << "the play field is cleared";
    EXPECT_EQ(Rect(0, 329, 639, 349), statusLabels_) << "the status bar shows only its labels";
    EXPECT_EQ(Rect(0, 0, 639, 20), titleBar_) << "the Press enter label is gone";
    PutPixel(0, 0, 9);
    EXPECT_EQ(PagePixels(0)[PlayY * 640 + PlayX], 9) << "the play area is selected";
    // A scripted key still left would mean that the sequence ended early or skipped a wait.
    EXPECT_EQ(host_.KeysLeft(), 0u);
    EXPECT_EQ(host_.extraEnters, 0);
  }

  std::vector<std::uint8_t> titleBar_;
  std::vector<std::uint8_t> statusLabels_;
  std::vector<ClockMs> waits_;
  std::vector<std::vector<std::uint8_t>> shots_;
};

TEST_F(ShowGameOverTest, WithCommentsTheBoxSaysLetsSeeNowForOneAndAHalfSecondsThenTheComment) {
  GameState.points = 12345;
  // The comment follows levelPoints, not points: 3500 picks level 7's 3000 to 3999 band, while
  // 12345 is what the box and the table show.
  GameState.levelPoints = 3500;
  GameState.level = 7;
  GameState.speed = 20;
  const ClockMs start = GameClockMs();
  std::vector<std::uint8_t> duringDelay;
  host_.onAdvance = [&](ClockMs from, ClockMs to) {
    // Keeps the screen of the first clock advance from the start, when the box is up but the
    // comment is not yet there.
    if (from == start && duringDelay.empty()) duringDelay = Screen();
    // Fails if an advance beginning at the start ends anywhere but 1500 ms later, so the key at
    // 700 ms must not cut the delay short.
    EXPECT_FALSE(from == start && to != start + 1500) << "the first wait is the comment delay";
  };
  host_.PressAt(start + 700, EnterKey);  // typed during the delay: flushed, not taken
  host_.Type(EnterKey);                  // the game-over box
  host_.Type("ANNA");                    // 12345 points enter the empty table
  host_.Type(EnterKey);
  host_.Type(EnterKey);  // the list
  ShowGameOver();
  // One wait for the box, five for the four letters and their Enter, and one for the list; the key
  // flushed during the delay adds none.
  ASSERT_EQ(waits_.size(), 7u);
  EXPECT_EQ(waits_[0], start + 1500);
  EXPECT_EQ(BoxIn(duringDelay),
            ExpectedBox({"12345", "7", "20", nullptr, nullptr, "Let's see now.."}));
  // Level 7 with 3000 to 3999 points has no second line.
  EXPECT_EQ(BoxIn(shots_[0]), ExpectedBox({"12345", "7", "20", "I'm speechless."}));
  EXPECT_NE(TitleBarIn(shots_[0]), titleBar_) << "Press enter is shown";
  ExpectReadyForTheNextGame();
  EXPECT_EQ(EntryTexts(1).score, "12345");
  EXPECT_EQ(EntryTexts(1).level, "7");
}

TEST_F(ShowGameOverTest, WithoutCommentsEnterIsAskedForAtOnceAndOtherKeysAreIgnored) {
  GameState.commentsOn = false;
  GameState.points = 0;
  GameState.levelPoints = 0;
  GameState.level = 1;
  GameState.speed = 5;
  const std::string before = ScoreFileBytes();
  const ClockMs start = GameClockMs();
  host_.Type("x");
  host_.Type(Keystroke{27, 0});
  host_.Type(Keystroke{0, 59});  // F1
  host_.Type(Keystroke{' ', 0});
  host_.Type(EnterKey);  // the game-over box
  host_.Type(EnterKey);  // 0 points never enter: straight to the list
  ShowGameOver();
  // Four ignored keys, the Enter that closes the box and the Enter that leaves the list.
  ASSERT_EQ(waits_.size(), 6u);
  EXPECT_EQ(waits_[0], start);
  // The first five pictures were taken while the box waited for its Enter, so an ignored key that
  // changed the box or the label would show in the next one.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(BoxIn(shots_[static_cast<std::size_t>(i)]), ExpectedBox({"0", "1", "5"})) << i;
    EXPECT_EQ(TitleBarIn(shots_[static_cast<std::size_t>(i)]), TitleBarIn(shots_[0])) << i;
  }
  EXPECT_NE(TitleBarIn(shots_[0]), titleBar_);
  ExpectReadyForTheNextGame();
  EXPECT_EQ(ScoreFileBytes(), before);
}

// Level 123 appears as "12" because the field holds two characters, yet the comment is still
// chosen by the full level. The 4000 level points would give "You almost got" on levels 1 to 9.
TEST_F(ShowGameOverTest, NumbersAreCutToTheirFieldsAndLevelsAboveTenGetTheLastRow) {
  GameState.points = -5;
  GameState.levelPoints = 4000;
  GameState.level = 123;
  GameState.speed = 0;
  host_.Type(EnterKey);
  host_.Type(EnterKey);
  host_.Type(EnterKey);
  ShowGameOver();
  ASSERT_GE(waits_.size(), 1u);
  EXPECT_EQ(BoxIn(shots_[0]), ExpectedBox({"-5", "12", "0", "It's about time", "you register."}));
  ExpectReadyForTheNextGame();
}

TEST_F(ShowGameOverTest, PlaceInTheTableIsFoundInWhatTheFileHoldsNow) {
  // The table in memory is empty, but another game has meanwhile saved a full one.
  PutScoreFile(Fixture("full_table.sco"));
  GameState.commentsOn = false;
  // 600 beats just the last entry of the saved table. Placed by the empty table in memory it would
  // come first, and the comparison of the earlier entries below would fail.
  GameState.points = 600;
  GameState.level = 3;
  host_.Type(EnterKey);
  host_.Type("Z");
  host_.Type(EnterKey);
  host_.Type(EnterKey);
  ShowGameOver();
  ExpectReadyForTheNextGame();
  const std::string file = ScoreFileBytes();
  const std::string old = Fixture("full_table.sco");
  // Searching from the end finds where the last entry begins, even if the same digits occur
  // earlier in the file.
  const std::size_t lastEntry = old.rfind("500\r\n");
  EXPECT_EQ(file.substr(0, lastEntry), old.substr(0, lastEntry));
  // The new entry replaces the old last one, and the text must end there: score, level, name
  // padded with spaces and date, each on its own line.
  EXPECT_EQ(file.substr(lastEntry), "600\r\n3\r\nZ                   \r\n1990/5/7\r\n");
}

}  // namespace
