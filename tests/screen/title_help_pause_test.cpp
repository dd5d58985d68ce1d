// The title screen, the help page and the two waits (pause, help) that leave their key.
#include "screen/title_help_pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "pc/graph.h"
#include "pc/host.h"
#include "pc/services.h"
#include "screen/regions.h"
#include "screen/screen_fixture.h"
#include "screen/sprite_fixture.h"
#include "screen/sprites.h"

namespace {

using screen_test::CopyPage;
using screen_test::CountColour;
using screen_test::PageAt;

class TitleHelpPauseTest : public screen_test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    BuildSprites();
  }
};

// --- title screen -------------------------------------------------------------------------

TEST_F(TitleHelpPauseTest, TitleStarsAreDrawnXThenYThenColourAndNeverWhiteOrAtTheEdge) {
  constexpr std::uint32_t Seed = 4711;
  StartServices(nullptr, ServiceOptions{Seed, std::nullopt});
  SeedRandom();
  DrawTitleScreen();
  const auto title = CopyPage(0);

  // The same generator again: where each star should be, the last one drawn at a place
  // winning.
  StartServices(nullptr, ServiceOptions{Seed, std::nullopt});
  SeedRandom();
  std::vector<int> star(640 * 350, -1);
  for (int i = 0; i < 800; ++i) {
    const int x = RandomBelow(639);
    const int y = RandomBelow(349);
    const int c = RandomBelow(15);
    star[static_cast<std::size_t>(y * 640 + x)] = c;
  }
  int starsSeen = 0;
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 640 + x);
      const int p = title[i];
      ASSERT_NE(p, 15) << "white at (" << x << ", " << y << ")";
      if (x == 639 || y == 349) {
        ASSERT_EQ(p, 0) << "at (" << x << ", " << y << ")";
      }
      // Only the yellow and light red texts may cover a star or the black.
      if (p != 14 && p != 12) {
        ASSERT_EQ(p, std::max(star[i], 0)) << "at (" << x << ", " << y << ")";
      }
      starsSeen += star[i] > 0 && p == star[i];
    }
  }
  EXPECT_GT(starsSeen, 600);
}

// The horizontal extent of the text pixels of one colour in rows y1..y2, stars left out.
struct Extent {
  int left = 640, right = -1, top = 350, bottom = -1;
};
Extent TextExtent(const std::vector<std::uint8_t>& page, const std::vector<int>& star, int y1,
                  int y2, int colour) {
  Extent e;
  for (int y = y1; y <= y2; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 640 + x);
      if (page[i] != colour || star[i] == colour) continue;
      e.left = std::min(e.left, x);
      e.right = std::max(e.right, x);
      e.top = std::min(e.top, y);
      e.bottom = std::max(e.bottom, y);
    }
  }
  return e;
}

TEST_F(TitleHelpPauseTest, TitleTextsAreCentredInTheirBandsAndFitTheScreen) {
  StartServices(nullptr, ServiceOptions{99, std::nullopt});
  SeedRandom();
  std::vector<int> star(640 * 350, -1);
  for (int i = 0; i < 800; ++i) {
    const int x = RandomBelow(639);
    const int y = RandomBelow(349);
    star[static_cast<std::size_t>(y * 640 + x)] = RandomBelow(15);
  }
  StartServices(nullptr, ServiceOptions{99, std::nullopt});
  SeedRandom();
  DrawTitleScreen();
  const auto title = CopyPage(0);
  const struct {
    const char* what;
    int y1, y2, colour;
  } bands[] = {{"Welcome to play", 20, 69, 14},
               {"COILRUSH", 70, 159, 12},
               {"Shareware version 1.0", 160, 230, 14},
               {"credit line", 320, 348, 14}};
  for (const auto& band : bands) {
    SCOPED_TRACE(band.what);
    const Extent e = TextExtent(title, star, band.y1, band.y2, band.colour);
    ASSERT_LE(e.left, e.right) << "no text";
    EXPECT_GE(e.top, band.y1);
    EXPECT_LE(std::abs((e.left + e.right) - 2 * 320), 6) << e.left << " to " << e.right;
    EXPECT_GT(e.left, 0);
    EXPECT_LT(e.right, 639);
  }
  // The big name sits between the two lines, clear of "Shareware version 1.0".
  EXPECT_LT(TextExtent(title, star, 70, 159, 12).bottom, 160);
}

// --- help page ----------------------------------------------------------------------------

// A band of rows and the yellow in it.
struct Band {
  int top, bottom;
};
std::vector<Band> YellowBands(const std::vector<std::uint8_t>& page, int y1, int y2) {
  std::vector<Band> bands;
  for (int y = y1; y <= y2; ++y) {
    const auto row = page.begin() + y * ScreenWidth;
    const bool yellow = std::find(row, row + ScreenWidth, 14) != row + ScreenWidth;
    if (yellow && (bands.empty() || bands.back().bottom != y - 1)) bands.push_back({y, y});
    if (yellow) bands.back().bottom = y;
  }
  return bands;
}
// The first yellow column at or right of x0 in the band's rows; 640 when there is none.
int FirstYellowFrom(const std::vector<std::uint8_t>& page, const Band& band, int x0) {
  int first = ScreenWidth;
  for (int y = band.top; y <= band.bottom; ++y) {
    for (int x = x0; x < first; ++x) {
      if (page[static_cast<std::size_t>(y * ScreenWidth + x)] == 14) first = x;
    }
  }
  return first;
}
int LastYellow(const std::vector<std::uint8_t>& page, const Band& band) {
  int last = -1;
  for (int y = band.top; y <= band.bottom; ++y) {
    for (int x = ScreenWidth - 1; x > last; --x) {
      if (page[static_cast<std::size_t>(y * ScreenWidth + x)] == 14) last = x;
    }
  }
  return last;
}

// The page's layout, not its words (the golden picture of the help page holds those): the
// heading centred at the top, three lines of commands at 65, 80 and 95 and the twelve
// steering keys from 125 every 15 pixels, each a key at the left margin and its meaning
// in a column of its own, all on page 1, yellow on black, above a row of rats.
TEST_F(TitleHelpPauseTest, HelpPageLaysOutItsLinesInColumnsAboveARowOfRatsOnPageOne) {
  screen_test::PaintPattern(0, 5);
  const auto page0 = CopyPage(0);
  DrawHelpPage();
  EXPECT_EQ(ActivePage(), 0);
  EXPECT_TRUE(CopyPage(0) == page0) << "the help page drew on page 0";
  const auto help = CopyPage(1);
  for (int y = 0; y < 310; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      const int p = help[static_cast<std::size_t>(y * 640 + x)];
      ASSERT_TRUE(p == 0 || p == 14) << "colour " << p << " at (" << x << ", " << y << ")";
    }
  }

  const std::vector<Band> heading = YellowBands(help, 0, 50);
  ASSERT_EQ(heading.size(), 1u);
  EXPECT_GE(heading[0].top, 10);
  const int left = FirstYellowFrom(help, heading[0], 0);
  const int right = LastYellow(help, heading[0]);
  EXPECT_LE(std::abs(left + right - 2 * 320), 2) << left << " to " << right;

  const std::vector<Band> lines = YellowBands(help, 51, 309);
  std::vector<int> tops;
  for (const Band& b : lines) tops.push_back(b.top);
  std::vector<int> expected = {65, 80, 95};
  for (int y = 125; y <= 290; y += 15) expected.push_back(y);
  ASSERT_EQ(tops, expected);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Band& line = lines[i];
    SCOPED_TRACE("the line at " + std::to_string(line.top));
    EXPECT_LT(line.bottom, line.top + 15) << "into the next line";
    const int key = FirstYellowFrom(help, line, 0);
    EXPECT_GE(key, 10);
    EXPECT_LE(key, 12);
    // The meaning starts in its column, clear of the key before it.
    const int column = i < 3 ? 40 : 120;
    const int meaning = FirstYellowFrom(help, line, column - 10);
    EXPECT_GE(meaning, column);
    EXPECT_LE(meaning, column + 2);
    EXPECT_LE(LastYellow(help, line), 630) << "the line runs off the screen";
  }
  // Speed up and slow down share the first two lines, in two columns of their own.
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("the line at " + std::to_string(lines[i].top));
    const int key = FirstYellowFrom(help, lines[i], 150);
    EXPECT_GE(key, 190);
    EXPECT_LE(key, 192);
    const int meaning = FirstYellowFrom(help, lines[i], 200);
    EXPECT_GE(meaning, 205);
    EXPECT_LE(meaning, 207);
  }
  EXPECT_EQ(FirstYellowFrom(help, lines[2], 150), ScreenWidth) << "F10 has no second pair";

  const auto rat = sprite_fixture::LoadPicture("RatSprite");
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE("rat " + std::to_string(i));
    EXPECT_TRUE(sprite_fixture::PageMatches(rat, help.data(), 10 * i, 310, 10));
  }
  EXPECT_EQ(CountColour(1, 0, 329, 639, 349, 0), 640 * 21);
}

// The bars' texts rely on the justification the help page leaves: left and top.
TEST_F(TitleHelpPauseTest, HelpPageLeavesTextJustifiedLeftAndTop) {
  DrawHelpPage();
  SetColor(14);
  OutTextXY(200, 100, "Points");
  const auto drawn = CopyPage(0);
  ClearViewPort();
  SetTextJustify(LeftText, TopText);
  OutTextXY(200, 100, "Points");
  EXPECT_TRUE(CopyPage(0) == drawn);
}

// --- pause and help waits -----------------------------------------------------------------

// A host that types one key after the game has waited `waitsBeforeKey` times, and looks at
// the screen as it is while the game waits.
class TypingHost : public Host {
 public:
  TypingHost(int waitsBeforeKey, Keystroke key) : waitsLeft_(waitsBeforeKey), key_(key) {}
  void ClockAdvanced(ClockMs, ClockMs) override {}
  void WaitingForKey(ClockMs now) override {
    ++waits;
    if (waits == 1) {
      seenWhileWaiting = CopyPage(VisualPage());
      visualWhileWaiting = VisualPage();
      backgroundWhileWaiting = BackgroundColor();
    }
    if (--waitsLeft_ == 0) {
      PushKeystroke(key_);
      typedAt = now;
    }
  }
  void SpeakerChanged(ClockMs, std::uint16_t) override {}
  void ProgramEnding(int) override {}

  int waits = 0;
  std::uint32_t typedAt = 0;
  std::vector<std::uint8_t> seenWhileWaiting;
  int visualWhileWaiting = -1;
  int backgroundWhileWaiting = -1;

 private:
  int waitsLeft_;
  Keystroke key_;
};

// The play screen as start-up leaves it, with page 0 active and shown.
void DrawPlayScreen() {
  DrawHelpPage();
  SelectRegion(WholeScreen);
  ClearViewPort();
  DrawFrame();
  DrawTitleBar();
  DrawStatusLabels();
}

TEST_F(TitleHelpPauseTest, PauseShowsTheLabelUntilAKeyAndLeavesTheKeyUnread) {
  DrawPlayScreen();
  const auto play = CopyPage(0);
  TypingHost host(25, Keystroke{0, 60});  // F2
  StartServices(&host, ServiceOptions{});
  PauseGame();
  EXPECT_EQ(host.waits, 25);
  EXPECT_GE(GameClockMs(), host.typedAt);
  // While paused: the green plate with red "PAUSE" shows yellow and red on the bar.
  const auto label = sprite_fixture::LoadPicture("PauseLabel");
  ASSERT_FALSE(host.seenWhileWaiting.empty());
  EXPECT_TRUE(sprite_fixture::Matches(label, 61, 21, [&](int u, int v) {
    return host.seenWhileWaiting[static_cast<std::size_t>(v * 640 + 540 + u)] ^ 12;
  }));
  EXPECT_EQ(host.seenWhileWaiting[static_cast<std::size_t>(0 * 640 + 540)], 14);
  // Afterwards the bar is as before, play drawing goes to the play area, and F2 waits to
  // be read as the next command.
  EXPECT_TRUE(CopyPage(0) == play);
  ASSERT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_EQ(ReadKeyChar(), 60);
  PutPixel(0, 0, 13);
  EXPECT_EQ(PageAt(0, 4, 25), 13);
}

TEST_F(TitleHelpPauseTest, HelpShowsPageOneOnBlueUntilAKeyAndLeavesTheKeyUnread) {
  DrawPlayScreen();
  SelectRegion(PlayArea);
  const auto play = CopyPage(0);
  const auto help = CopyPage(1);
  TypingHost host(40, Keystroke{0, 59});  // F1
  StartServices(&host, ServiceOptions{});
  ShowHelp();
  EXPECT_EQ(host.waits, 40);
  EXPECT_EQ(host.visualWhileWaiting, 1);
  EXPECT_EQ(host.backgroundWhileWaiting, 1);
  EXPECT_TRUE(host.seenWhileWaiting == help);
  EXPECT_EQ(VisualPage(), 0);
  EXPECT_EQ(BackgroundColor(), 0);
  EXPECT_EQ(ActivePage(), 0);
  EXPECT_TRUE(CopyPage(0) == play);
  EXPECT_TRUE(CopyPage(1) == help);
  ASSERT_TRUE(KeyAvailable());
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_EQ(ReadKeyChar(), 59);
}

// A key already waiting ends either wait at once; it is still the next key read.
TEST_F(TitleHelpPauseTest, KeyAlreadyWaitingEndsPauseAndHelpAtOnce) {
  DrawPlayScreen();
  SelectRegion(PlayArea);
  const auto play = CopyPage(0);
  const struct {
    const char* what;
    void (*wait)();
  } waits[] = {{"pause", PauseGame}, {"help", ShowHelp}};
  for (const auto& w : waits) {
    SCOPED_TRACE(w.what);
    TypingHost host(1000000, Keystroke{27, 0});
    StartServices(&host, ServiceOptions{});
    ASSERT_TRUE(PushKeystroke(Keystroke{27, 0}));
    w.wait();
    EXPECT_EQ(host.waits, 0);
    EXPECT_EQ(GameClockMs(), 0u);
    EXPECT_TRUE(CopyPage(0) == play);
    EXPECT_EQ(VisualPage(), 0);
    EXPECT_EQ(BackgroundColor(), 0);
    ASSERT_TRUE(KeyAvailable());
    EXPECT_EQ(ReadKeyChar(), 27);
  }
}

}  // namespace
