// The title, play, help and pause screens as the real program shows them, driven through
// the headless host with scripts and read back from its screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pc/graph.h"
#include "play/hourglass.h"
#include "screen/regions.h"
#include "screen/screen_fixture.h"
#include "screen/sprite_fixture.h"
#include "screen/sprites.h"
#include "screen/title_help_pause.h"
#include "support/test_support.h"

namespace {

using testing_support::Picture;
using testing_support::ReadPng;

// Plays short scripts in the real program and checks its screenshots pixel by pixel, as palette
// indices. RunGame puts the fixed seed and date before a test's commands, runs them in a folder of
// their own and returns a GameRun, which reads the shots back by name. What the pictures should
// hold comes from sprite fixtures, golden pictures and the game's own drawing procedures, which
// InProcessPage runs inside the test process. Shots of one run are also compared with each other,
// to show that help and pause give the play screen back unchanged.
struct GameRun {
  testing_support::RunResult result;
  std::string dir;
  Picture Shot(const std::string& name) const { return ReadPng(dir + "/" + name); }
  bool HasShot(const std::string& name) const { return std::filesystem::exists(dir + "/" + name); }
};

// The program starts play about half a second after the title key; commands are given
// well after that.
constexpr std::string_view Header = "seed 2024\ndate 1990-05-07\n";
// With play starting about 500 ms after the key, the wait of 1500 leaves roughly a second in play
// before a test's own commands.
constexpr std::string_view ToPlay = "wait 200\nkey Space\nwait 1500\n";

// Header already holds the seed and date lines, so the body starts with its first command. The
// exit code is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value; after a failed run the caller still gets its GameRun.
GameRun RunGame(std::string_view body) {
  GameRun run;
  run.dir = testing_support::MakeTempDir();
  run.result = testing_support::RunScript(std::string(Header) + std::string(body), run.dir);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  return run;
}

// The same pictures drawn in this process, for comparing bands of the screen exactly.
std::vector<std::uint8_t> InProcessPage(int page, void (*draw)()) {
  // The order matters: GetMaxX and GetMaxY describe the graphics mode just started, and the
  // sprites are built before draw may use them. GameState is global, so it is reset to keep values
  // of an earlier test in this process out of the picture.
  testing_support::StartTestGraphics();
  GameState = GameStateRecord{};
  GameState.MaxX = static_cast<std::int16_t>(GetMaxX());
  GameState.MaxY = static_cast<std::int16_t>(GetMaxY());
  BuildSprites();
  draw();
  return screen_test::CopyPage(page);
}

::testing::AssertionResult RowsEqual(const Picture& shot, const std::vector<std::uint8_t>& page,
                                     int y1, int y2) {
  // The size comes first because the page is indexed with a fixed width of 640: pixel (5, 2) is
  // entry 2 * 640 + 5 = 1285. Both y1 and y2 belong to the band.
  if (shot.width != 640 || shot.height != 350) {
    return ::testing::AssertionFailure() << "shot is " << shot.width << " x " << shot.height;
  }
  for (int y = y1; y <= y2; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (shot.At(x, y) != page[static_cast<std::size_t>(y * 640 + x)]) {
        // The int{} makes the palette indices print as numbers; a std::uint8_t would go into the
        // stream as a character.
        return ::testing::AssertionFailure()
               << "differs at (" << x << ", " << y << "): " << int{shot.At(x, y)} << " against "
               << int{page[static_cast<std::size_t>(y * 640 + x)]};
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SamePicture(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) {
    return ::testing::AssertionFailure() << "sizes differ";
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) != b.At(x, y)) {
        return ::testing::AssertionFailure() << "differs at (" << x << ", " << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// --- title screen -------------------------------------------------------------------------

TEST(ScreenEndToEnd, TitleScreenStarsAreNeverWhiteNorOnTheLastColumnOrRow) {
  const GameRun run = RunGame("wait 300\nshot title.png\n");
  const Picture title = run.Shot("title.png");
  ASSERT_EQ(title.width, 640);
  ASSERT_EQ(title.height, 350);
  int lit = 0;
  int yellow = 0;
  int lightRed = 0;
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int p = title.At(x, y);
      // ASSERT ends the test at the first bad pixel; EXPECT could report up to 640 * 350 = 224,000
      // of them.
      ASSERT_NE(p, 15) << "white at (" << x << ", " << y << ")";
      if (x == 639 || y == 349) {
        ASSERT_EQ(p, 0) << "at (" << x << ", " << y << ")";
      }
      // A comparison adds 0 or 1. Yellow and light red pixels count in lit as well.
      lit += p != 0;
      yellow += p == 14;
      lightRed += p == 12;
    }
  }
  EXPECT_GT(lit, 700);  // stars (some of them black) and the texts
  EXPECT_GT(yellow, 500);
  EXPECT_GT(lightRed, 500);
  // The picture can be compared with a stored one because Header fixes the seed the stars come
  // from.
  testing_support::ExpectMatchesGolden(title, "screen_title");
}

// RunGame is not used here since its Header fixes the seed. The two scripts differ in nothing but
// the seeds 100 and 101, so the differing pixels come from there.
TEST(ScreenEndToEnd, EachSeedGivesItsOwnStars) {
  GameRun runs[2];
  for (int i = 0; i < 2; ++i) {
    runs[i].dir = testing_support::MakeTempDir();
    runs[i].result = testing_support::RunScript(
        "seed " + std::to_string(100 + i) + "\ndate 1990-05-07\nwait 300\nshot title.png\n",
        runs[i].dir);
    ASSERT_EQ(runs[i].result.exitCode, 0);
  }
  const Picture a = runs[0].Shot("title.png");
  const Picture b = runs[1].Shot("title.png");
  int differing = 0;
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) differing += a.At(x, y) != b.At(x, y);
  }
  EXPECT_GT(differing, 500);
}

// --- play screen --------------------------------------------------------------------------

void DrawStartBars() {
  SelectRegion(WholeScreen);
  ClearViewPort();
  DrawFrame();
  DrawTitleBar();
  DrawStatusLabels();
  DrawFullHourglass();
  // The numbers must be the ones a new game starts with: 0 points, length 50, level 1, speed 5 and
  // no rats. If the program's starting values change, these have to follow, or the comparison of
  // the bars fails.
  UpdatePointsField(0, 0);
  UpdateLengthField(50, 50);
  UpdateLevelField(1, 0);
  UpdateSpeedField(5, 0);
  UpdateRatsField(0, 0);
}

TEST(ScreenEndToEnd, PlayScreenAfterTheFirstKeyShowsFrameBarsIconsAndNumbers) {
  const GameRun run = RunGame(std::string(ToPlay) + "shot play.png\n");
  const Picture play = run.Shot("play.png");
  ASSERT_EQ(play.width, 640);

  // The frame: four nested light green rectangles around the play area.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("rectangle " + std::to_string(i));
    // Rectangle i lies i pixels further in on all four sides: for i = 0 it runs from (0, 21) to
    // (639, 328), for i = 3 from (3, 24) to (636, 325).
    for (int x = i; x <= 639 - i; ++x) {
      ASSERT_EQ(play.At(x, 21 + i), 10) << x;
      ASSERT_EQ(play.At(x, 328 - i), 10) << x;
    }
    for (int y = 21 + i; y <= 328 - i; ++y) {
      ASSERT_EQ(play.At(i, y), 10) << y;
      ASSERT_EQ(play.At(639 - i, y), 10) << y;
    }
  }

  // The icons on the red bar, in the colours the XOR put gives them.
  auto onBar = [&](int x, int y) {
    // A second XOR with the bar's colour 12 gives back the sprite's own pixel: yellow 14 ^ 12 = 2,
    // bare bar 12 ^ 12 = 0. The inner lambda captures x and y by value because it is used after
    // onBar has returned.
    return [&play, x, y](int u, int v) { return play.At(x + u, y + v) ^ 12; };
  };
  EXPECT_TRUE(
      sprite_fixture::Matches(sprite_fixture::LoadPicture("SoundIcon"), 28, 17, onBar(5, 2)));
  // TextWidth measures in this process, so graphics must be started and the small font chosen
  // before the width of the comments icon can be worked out.
  testing_support::StartTestGraphics();
  SetTextStyle(SmallFont, HorizDir, 3);
  const int commentsWidth = TextWidth("Bla bla") + 20;
  EXPECT_TRUE(sprite_fixture::Matches(sprite_fixture::LoadPicture("CommentsIcon"), commentsWidth,
                                      16, onBar(50, 2)));
  EXPECT_EQ(play.At(5, 2 + 5), 14) << "speaker yellow";
  EXPECT_EQ(play.At(50, 2 + 5), 14) << "comments speaker yellow";
  EXPECT_EQ(play.At(615 + 2, 1), 11) << "hourglass outline light cyan";
  EXPECT_EQ(play.At(615 + 1, 1 + 5), 0) << "hourglass post black";
  EXPECT_EQ(play.At(615 + 11, 1 + 2), 11) << "sand in the upper half";

  // Both bars, with the five starting numbers, exactly as the bars' operations draw them.
  const auto bars = InProcessPage(0, DrawStartBars);
  // Rows 0 to 20 end just above the frame, and rows 329 to 349 begin just below it. The upper band
  // includes the hourglass, drawn full in the expected page, so the shot has to be taken before
  // any sand has visibly run.
  EXPECT_TRUE(RowsEqual(play, bars, 0, 20)) << "title bar";
  EXPECT_TRUE(RowsEqual(play, bars, 329, 349)) << "status bar";
  int cyan = 0;
  for (int y = 329; y <= 349; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int p = play.At(x, y);
      // On the status bar nothing but the bar's 12 and the colours 14 and 11 may appear.
      ASSERT_TRUE(p == 12 || p == 14 || p == 11) << p << " at (" << x << ", " << y << ")";
      cyan += p == 11;
    }
  }
  EXPECT_GT(cyan, 40) << "the numbers 1, 5, 0, 50 and 0";
  testing_support::ExpectMatchesGolden(play, "screen_play");
}

// --- help ---------------------------------------------------------------------------------

TEST(ScreenEndToEnd, HelpPageShowsYellowOnBlueAndThePlayScreenComesBackUnchanged) {
  const GameRun run = RunGame(std::string(ToPlay) +
                              "shot before.png\n"
                              "key F1\nwait 300\nshot help.png\n"
                              // F1 leaves the help page and, read as the next command, opens
                              // it again.
                              "wait 100\nkey F1\nwait 300\nshot again.png\n"
                              "wait 100\nkey Space\nwait 300\nshot after.png\n");
  const Picture help = run.Shot("help.png");
  ASSERT_EQ(help.width, 640);
  auto page1 = InProcessPage(1, [] { DrawHelpPage(); });
  // The copied page holds the indices as drawn, while the shot has 1 where black shows blue, so
  // the copy is converted before the two are compared.
  for (auto& p : page1) {
    if (p == 0) p = 1;  // black shows blue while the help is up
  }
  EXPECT_TRUE(RowsEqual(help, page1, 0, 349));
  int blue = 0;
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      ASSERT_NE(help.At(x, y), 0) << "black at (" << x << ", " << y << ")";
      blue += help.At(x, y) == 1;
    }
  }
  EXPECT_GT(blue, 640 * 350 / 2);
  EXPECT_TRUE(SamePicture(run.Shot("again.png"), help));
  // This relies on the play screen standing still: the script gives no direction key, so nothing
  // may differ between the two shots.
  EXPECT_TRUE(SamePicture(run.Shot("after.png"), run.Shot("before.png")));
  testing_support::ExpectMatchesGolden(help, "screen_help");
}

// --- pause --------------------------------------------------------------------------------

TEST(ScreenEndToEnd, PauseLabelShowsOnTheTitleBarUntilAKeyAndGoesAgain) {
  const GameRun run = RunGame(std::string(ToPlay) +
                              "shot before.png\n"
                              "key F2\nwait 300\nshot paused.png\n"
                              // F2 ends the pause and, read as the next command, pauses again.
                              "wait 100\nkey F2\nwait 300\nshot again.png\n"
                              "wait 100\nkey Space\nwait 300\nshot after.png\n");
  const Picture before = run.Shot("before.png");
  const Picture paused = run.Shot("paused.png");
  ASSERT_EQ(paused.width, 640);
  const auto label = sprite_fixture::LoadPicture("PauseLabel");
  // XOR of the two shots cancels whatever lay under the label and leaves the label's own pixels.
  // It is 61 by 21 pixels from (540, 0), which is exactly the block skipped in the loop below.
  EXPECT_TRUE(sprite_fixture::Matches(
      label, 61, 21, [&](int u, int v) { return paused.At(540 + u, v) ^ before.At(540 + u, v); }));
  EXPECT_EQ(paused.At(540, 0), 14) << "the plate shows yellow on the red bar";
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (x >= 540 && x <= 600 && y <= 20) continue;
      ASSERT_EQ(paused.At(x, y), before.At(x, y)) << "at (" << x << ", " << y << ")";
    }
  }
  EXPECT_TRUE(SamePicture(run.Shot("again.png"), paused));
  EXPECT_TRUE(SamePicture(run.Shot("after.png"), before));
}

// The key that ends a pause or the help page is the next command: Esc quits at once.
TEST(ScreenEndToEnd, EscEndingPauseOrHelpQuitsTheGame) {
  for (const char* key : {"F2", "F1"}) {
    SCOPED_TRACE(key);
    // The shot waiting.png proves that the script got as far as the pause or help page, so a
    // missing never.png can be put down to Esc. The long last wait keeps the script from running
    // out right after it.
    const GameRun run = RunGame(std::string(ToPlay) + "key " + key +
                                "\nwait 300\nshot waiting.png\nkey Esc\nwait 300\nshot never.png\n"
                                "wait 5000\n");
    EXPECT_TRUE(run.HasShot("waiting.png"));
    EXPECT_FALSE(run.HasShot("never.png")) << "Esc did not quit";
    // The search minds upper and lower case, so a line with "Thank you" does not satisfy it.
    EXPECT_NE(run.result.out.find("THANK YOU"), std::string::npos);
  }
}

}  // namespace
