/*
 * Runs the end of a game once the snake has died: a box with the results, a remark if comments are
 * on, a wait for Enter, then the hall of fame. The remark comes from a table by level and by band
 * of the points made in that level, while the box and the hall of fame use the points of the whole
 * game. Everything is read from GameState, whose level goes back to 1 only at the very end, after
 * the box and the remark have used it.
 */
#include "play/game_over.h"

#include "halloffame/hall_of_fame.h"
#include "halloffame/score_file.h"
#include "pc/graph.h"
#include "pc/services.h"
#include "play/levels.h"
#include "screen/number_text.h"
#include "screen/press_enter.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "state/game_state.h"

namespace {

constexpr int BandCount = 6;  // A to F
constexpr int BandE = 4;
constexpr int BandF = 5;

// Rows of levels 1 to 9, bands A to F.
// clang-format off
constexpr CommentLines LevelComments[9][BandCount] = {
    {{"I guess you pushed", "the wrong button."},
     {"Why not try something", "else? Like bowling."},
     {"Getting better, but", "you're no champ."},
     {"You did fine.", "Try again."},
     {"You almost got", "maxscore this far."},
     {"4600 is maxscore in", "level 1. Call the author."}},
    {{"That was real", "clumsy of you."},
     {"You could've", "done better."},
     {"Good,but not", "good enough."},
     {"Keep up the", "good work."},
     {"You almost got", "maxscore this far."},
     {"4690 is maxscore.", "Call the author."}},
    {{"Ts ts, what were", "you thinking on."},
     {"Is it going to", "fast for you ?"},
     {"You're getting", "better.Try again."},
     {"That's was a nice", "try, but you failed."},
     {"You almost got", "maxscore this far."},
     {"Something is wrong.", "Call the author."}},
    {{"He he !", "You failed."},
     {"I hope you will", "not give up now."},
     {"It's a great game.", "Right ?!"},
     {"Too bad. Too bad.", "Giggle giggle."},
     {"You almost got", "maxscore this far."},
     {"Something is wrong.", "Call the author."}},
    {{"Well, if you hadn't", "disturbed."},
     {"Concentration is", "the key."},
     {"You are learning,", "my friend."},
     {"A good round. I", "almost got impressed."},
     {"You almost got", "maxscore this far."},
     {"Something is wrong", "Call the author."}},
    {{"Step aside and let", "your sister try."},
     {"Avoid biting", "yourself."},
     {"Looking good.", "Too bad you died."},
     {"I guess you like", "this game ?!"},
     {"You almost got", "maxscore this far."},
     {"Something is wrong.", "Call the author."}},
    {{"WHY did you", "THAT ?"},
     {"Your speed is to", "fast or to slow.!"},
     {"It's about time", "you register now."},
     {"I'm speechless.", ""},
     {"You almost got", "maxscore this far."},
     {"Something is wrong.", "Call the author."}},
    {{"You are supposed", "to touch the frame."},
     {"You got to level", "eight. And failed!"},
     {"Now.. WHAT was", "that ?"},
     {"You impressed me.", "Do it again !"},
     {"You almost got", "maxscore this far."},
     {"Something is wrong.", "Call the author."}},
    {{"How about pay for", "this fun game ?"},
     {"How about pay for", "this fun game ?"},
     {"How about pay for", "this fun game ?"},
     {"How about pay for", "this fun game ?"},
     {"You almost got", "maxscore this far."},
     {"Something is wrong.", "Call the author."}},
};
// clang-format on

// The most points a level can give; more than that means something went wrong.
constexpr std::int16_t LevelMaximum[9] = {4600, 4690, 4780, 4870, 4960, 5030, 5120, 5210, 5300};

// For level 10, whatever the points; the table has no row for it.
constexpr CommentLines ShareWareComment = {"SUPPORT SHAREWARE", "Register now !"};
// For level 0 and levels above 10.
constexpr CommentLines OtherLevelComment = {"It's about time", "you register."};

// Bands 0 to 3 take 1000 points each, so 2350 gives 2. The level must be 1 to 9, since it indexes
// LevelMaximum.
int Band(std::uint8_t level, std::int16_t levelPoints) {
  for (int band = 0; band < BandE; ++band) {
    if (levelPoints >= band * 1000 && levelPoints <= band * 1000 + 999) return band;
  }
  // In level 1, 4600 is still BandE and 4601 is BandF. Points below 0, which the hourglass penalty
  // can leave in a level, match no range and end in BandF too.
  if (levelPoints >= 4000 && levelPoints <= LevelMaximum[level - 1]) return BandE;
  return BandF;
}

}  // namespace

// The two tests turn away every level without a row, so level - 1 stays within 0 to 8 for both
// arrays.
CommentLines GameOverComment(std::uint8_t level, std::int16_t levelPoints) {
  if (level == 10) return ShareWareComment;
  if (level < 1 || level > 10) return OtherLevelComment;
  return LevelComments[level - 1][Band(level, levelPoints)];
}

void ShowGameOver() {
  // Coordinates count from the viewport the caller left selected; no region is chosen here until
  // the box is done with.
  PutImage(215, 100, SpriteSet.GameOverBox, NormalPut);
  const std::string pointsText = NumberText(GameState.points, 5);
  const std::string levelText = NumberText(GameState.level, 2);
  const std::string speedText = NumberText(GameState.speed, 2);
  SetTextStyle(SmallFont, HorizDir, 6);
  SetColor(11);
  OutTextXY(300, 135, pointsText);
  OutTextXY(292, 150, levelText);
  OutTextXY(388, 150, speedText);
  SetColor(14);

  if (GameState.commentsOn) {
    OutTextXY(225, 180, "Let's see now..");
    // Holds the first line for a second and a half of game time before the remark replaces it.
    DelayMs(1500);
    // Filled in the box's own red, which takes the text away.
    SetFillStyle(SolidFill, 12);
    Bar(225, 180, 395, 196);
    const CommentLines comment = GameOverComment(GameState.level, GameState.levelPoints);
    SetColor(14);
    SetTextStyle(SmallFont, HorizDir, 5);
    OutTextXY(225, 170, comment.first);
    // The second line may be empty, as for level 7 with 3000 to 3999 points.
    if (!comment.second.empty()) OutTextXY(225, 180, comment.second);
  }

  WaitForEnter();

  // Read again: the test for a place in the table works on what the file holds now.
  LoadHallOfFame();
  // Filled in by the search and used only when it finds a place.
  std::int16_t rank = 0;
  if (FindHallOfFameRank(static_cast<std::uint16_t>(GameState.points), rank)) {
    EnterHallOfFameName(rank);
  } else {
    ShowHallOfFame(false);
  }

  // ClearViewPort empties just the selected region, so each region is selected before its
  // clearing. PlayArea comes last and stays selected for the obstacles.
  SelectRegion(StatusBar);
  ClearViewPort();
  DrawStatusLabels();
  SelectRegion(PlayArea);
  ClearViewPort();
  // Set together with the layout drawn next, so that state and screen agree on level 1; points and
  // speed are not reset here.
  GameState.level = 1;
  DrawObstacles(1);
}
