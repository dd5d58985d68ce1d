// The Hall of Fame: the numeric value of a score text, the rank test, the box, the list and
// the name entry with its insertion and saving.
#include "halloffame/hall_of_fame.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "halloffame/score_file.h"
#include "pc/graph.h"
#include "pc/services.h"
#include "screen/regions.h"
#include "state/game_state.h"
#include "support/hof_screen.h"

namespace {

using namespace hof_testing;

TEST(ScoreTextValueTest, WholeNumbersOnlyModulo65536) {
  struct Case {
    std::string text;
    std::uint16_t value;
  };
  const std::vector<Case> cases = {
      {"1234", 1234},
      {"0", 0},
      {"", 0},
      {"     ", 0},
      {"  120", 120},
      {"120 ", 0},
      {"12a", 0},
      {"1 2", 0},
      {"+77", 77},
      {"-1", 65535},
      {"-0", 0},
      {"+", 0},
      {"-", 0},
      {" -500", 65036},
      {"65535", 65535},
      {"65536", 0},
      {"70000", 4464},
      {"99999", 34463},
      {"$FF", 255},
      {"$ff", 255},
      {"$7fFf", 32767},
      {"$10000", 0},
      {"-$1", 65535},
      {"$", 0},
      {"$G", 0},
      {"FF", 0},
      {"\t5", 0},
      {"5\r", 0},
      {"$ 1", 0},
      {"00042", 42},
      {std::string("1\0", 2), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ScoreTextValue(c.text), c.value) << '"' << c.text << '"';
}

class RankTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearHallOfFame(); }
  // Scores of entries 1..10, as texts.
  static void SetScores(const std::vector<std::string>& scores) {
    for (int i = 1; i <= 10; ++i)
      HallOfFame[i].scoreText.Assign(scores[static_cast<std::size_t>(i - 1)]);
  }
  static int Rank(std::uint16_t points) {
    std::int16_t rank = -99;
    return FindHallOfFameRank(points, rank) ? rank : (rank == -99 ? 0 : -1);
  }
};

TEST_F(RankTest, ResultTakesThePlaceOfTheFirstEntryItBeatsStrictly) {
  SetScores({"9000", "8000", "7000", "6000", "5000", "4000", "3000", "2000", "1000", "500"});
  const std::vector<std::pair<std::uint16_t, int>> cases = {
      {0, 0},    {499, 0},  {500, 0},  {501, 10}, {1000, 10}, {1001, 9},
      {7000, 4}, {7001, 3}, {9000, 2}, {9001, 1}, {65535, 1},
  };
  for (const auto& [points, rank] : cases) EXPECT_EQ(Rank(points), rank) << points << " points";
}

TEST_F(RankTest, BlankAndOddScoreTextsCountByTheirNumericValue) {
  // The default table: every entry counts 0, so anything above 0 is first.
  EXPECT_EQ(Rank(0), 0);
  EXPECT_EQ(Rank(1), 1);
  // Texts that are no whole number count 0; a negative one is a large unsigned value.
  SetScores({"-1", "12 ", "abc", "  300", "$100", "", "     ", "5", "5", "5"});
  EXPECT_EQ(Rank(1), 2);
  SetScores(std::vector<std::string>(10, "-1"));
  EXPECT_EQ(Rank(65535), 0);
  SetScores({"-1", "-1", "-1", "  300", "$100", "", "     ", "5", "5", "5"});
  EXPECT_EQ(Rank(300), 5);  // 300 does not beat "  300", beats "$100" (256)
  EXPECT_EQ(Rank(301), 4);
}

class HallOfFameTest : public HofScreenTest {
 protected:
  // The measures the box and the list are laid out by.
  struct Measures {
    int titleWidth, m6, h6, promptH, m5, h5;
  };
  static Measures Measure() {
    Measures out{};
    SetTextStyle(SmallFont, HorizDir, 6);
    out.titleWidth = TextWidth("Welcome to COILRUSH's Hall of Fame.");
    out.m6 = TextWidth("M");
    out.h6 = TextHeight("Welcome to COILRUSH's Hall of Fame.");
    out.promptH = TextHeight("What's your name, great snake ?");
    SetTextStyle(SmallFont, HorizDir, 5);
    out.m5 = TextWidth("M");
    out.h5 = TextHeight("M");
    return out;
  }

  // Runs the name entry for `rank` with these keys (then Enter on the list).
  void EnterName(std::int16_t rank, const std::vector<Keystroke>& keys) {
    for (const Keystroke& k : keys) host_.Type(k);
    host_.Type(EnterKey);  // ends the name
    host_.Type(EnterKey);  // the list's "Press enter"
    const int extraBefore = host_.extraEnters;
    EnterHallOfFameName(rank);
    EXPECT_EQ(host_.KeysLeft(), 0u);
    EXPECT_EQ(host_.extraEnters, extraBefore);
  }

  static std::vector<Keystroke> Keys(const std::string& text) {
    std::vector<Keystroke> keys;
    for (const char c : text) keys.push_back({static_cast<std::uint8_t>(c), 0});
    return keys;
  }
};

TEST_F(HallOfFameTest, BoxHasAFourPixelWhiteFrameAtTheSidesAndThreeAboveAndBelow) {
  const Measures m = Measure();
  SelectRegion(PlayArea);
  DrawHallOfFameBox(137, 95);
  const int x = PlayX + 137, y = PlayY + 95;
  const int right = x + m.titleWidth + 2 * m.m6;
  const int bottom = y + 10 * m.h6;
  const int midY = (y + bottom) / 2;
  const int midX = (x + right) / 2;
  // Left and right: 4 white columns, then the red field.
  EXPECT_EQ(Count(x - 4, midY, x - 1, midY, 15), 4);
  EXPECT_EQ(Count(right + 1, midY, right + 4, midY, 15), 4);
  EXPECT_EQ(Count(x, y + 2 * m.h6, right, bottom, 12),
            (right - x + 1) * (bottom - y - 2 * m.h6 + 1));
  // Top and bottom: 3 white rows.
  EXPECT_EQ(Count(midX, y - 3, midX, y - 1, 15), 3);
  EXPECT_EQ(Count(midX, bottom + 1, midX, bottom + 3, 15), 3);
  // Nothing outside the frame.
  EXPECT_EQ(Count(x - 5, y - 4, right + 5, y - 4, 0), right - x + 11);
  EXPECT_EQ(Count(x - 5, bottom + 4, right + 5, bottom + 4, 0), right - x + 11);
  EXPECT_EQ(Count(x - 5, y, x - 5, bottom, 0), bottom - y + 1);
  EXPECT_EQ(Count(right + 5, y, right + 5, bottom, 0), bottom - y + 1);
  // The yellow title on the first text row, starting one "M" in; the rest of the field red.
  EXPECT_GT(Count(x + m.m6, y, right - m.m6, y + m.h6, 14), 0);
  EXPECT_EQ(Count(x, y, x + m.m6 - 1, bottom, 14), 0);
  // Left set: colour 14, the small font at size 6 and a solid fill of colour 12.
  EXPECT_EQ(GetColor(), 14);
  EXPECT_EQ(TextWidth("M"), m.m6);
  Bar(0, 0, 0, 0);
  EXPECT_EQ(GetPixel(0, 0), 12);
}

TEST_F(HallOfFameTest, ListDrawsTenRowsOnePixelFurtherApartThanTheFontHeight) {
  PutScoreFile(Fixture("full_table.sco"));
  LoadHallOfFame();
  const Measures m = Measure();
  std::vector<std::uint8_t> shown;
  host_.onWait = [&shown](ClockMs) { shown = Screen(); };
  host_.Type(EnterKey);
  ShowHallOfFame(false);
  ASSERT_FALSE(shown.empty());

  // The same texts drawn on page 1 at the places the list puts them.
  SetActivePage(1);
  SelectRegion(WholeScreen);
  ClearViewPort();
  SelectRegion(PlayArea);
  SetFillStyle(SolidFill, 12);
  const int r = 137 + m.titleWidth + 2 * m.m6;
  Bar(137, 95, r, 95 + 10 * m.h6);
  SetColor(14);
  SetTextStyle(SmallFont, HorizDir, 6);
  OutTextXY(137 + m.m6, 95, "Welcome to COILRUSH's Hall of Fame.");
  SetTextStyle(SmallFont, HorizDir, 5);
  for (int i = 1; i <= 10; ++i) {
    const HofEntry& e = HallOfFame[i];
    const int y = 90 + (i + 1) * m.h5 + i;
    OutTextXY(137 + m.m5, y, std::to_string(i));
    OutTextXY(137 + 3 * m.m5, y, e.nameText.View());
    OutTextXY(137 + 24 * m.m5, y, e.scoreText.View());
    OutTextXY(137 + 30 * m.m5, y, e.levelText.View());
    OutTextXY(137 + 33 * m.m5, y, e.dateText.View());
  }
  SetActivePage(0);
  const auto expected = PagePixels(1);
  int differing = 0;
  for (int y = PlayY + 95; y <= PlayY + 95 + 10 * m.h6; ++y) {
    for (int x = PlayX + 137; x <= PlayX + r; ++x) {
      const auto at = static_cast<std::size_t>(y * 640 + x);
      differing += shown[at] != expected[at];
    }
  }
  EXPECT_EQ(differing, 0);
  // Rows are drawn in yellow on red, and the list leaves the play area selected.
  EXPECT_GT(Count(PlayX + 137, PlayY + 95 + m.h6, PlayX + r, PlayY + 95 + 10 * m.h6, 14), 500);
  PutPixel(0, 0, 9);
  EXPECT_EQ(PagePixels(0)[PlayY * 640 + PlayX], 9);
}

TEST_F(HallOfFameTest, NameEntryTakesLettersBlanksAndTheSixSignsBetweenThem) {
  struct Case {
    const char* what;
    std::vector<Keystroke> keys;  // Enter is added
    std::string name;
  };
  auto keys = [](std::initializer_list<std::vector<Keystroke>> parts) {
    std::vector<Keystroke> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<Case> cases = {
      {"two backspaces", keys({Keys("ABC"), {BackspaceKey, BackspaceKey}, Keys("D")}), "AD"},
      {"digits and punctuation are ignored", Keys("1A2b.,!?@{|}~-+=9c0"), "Abc"},
      {"signs 91 to 96 and blanks", Keys("[\\]^_` x z"), "[\\]^_` x z"},
      {"Enter with nothing typed", {}, ""},
      {"backspace at the start does nothing", keys({{BackspaceKey, BackspaceKey}, Keys("X")}), "X"},
      {"twenty characters, then no more", Keys("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
       "ABCDEFGHIJKLMNOPQRST"},
      {"backspace still works after twenty",
       keys({Keys("ABCDEFGHIJKLMNOPQRSTUVW"), {BackspaceKey}, Keys("z!")}), "ABCDEFGHIJKLMNOPQRSz"},
      {"extended keys type the letter of their scan code",
       {{0, 72}, {0, 75}, {0, 77}, {0, 80}, {0, 59}, {0, 119}},
       "HKMPw"},
      {"other control codes", {{27, 0}, {9, 0}, {127, 0}, {200, 0}, {10, 0}, {'Q', 0}}, "Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutScoreFile(Fixture("default_1990-05-07.sco"));
    LoadHallOfFame();
    GameState.points = 1234;
    GameState.level = 2;
    EnterName(1, c.keys);
    std::string name = c.name;
    name.resize(20, ' ');
    EXPECT_EQ(EntryTexts(1).name, name);
    LoadHallOfFame();
    EXPECT_EQ(EntryTexts(1).name, name) << "as saved";
  }
}

TEST_F(HallOfFameTest, BackspaceErasesTheCharacterFromTheScreen) {
  const Measures m = Measure();
  const int x1 = PlayX + 137 + m.m6;
  const int yn = PlayY + 95 + 3 * m.promptH;
  const int x2 = x1 + 20 * m.m6;
  std::vector<std::vector<std::uint8_t>> rows;  // the name row at every wait for a key
  host_.onWait = [&](ClockMs) { rows.push_back(Rect(x1, yn, x2, yn + m.h6)); };
  EnterName(1, {{'A', 0}, {'B', 0}, {'C', 0}, BackspaceKey, BackspaceKey, {'D', 0}});
  ASSERT_EQ(rows.size(), 8u);

  // "AD" typed straight, on the red field of page 1.
  SetActivePage(1);
  SelectRegion(WholeScreen);
  SetFillStyle(SolidFill, 12);
  Bar(x1, yn, x2, yn + m.h6);
  SetTextStyle(SmallFont, HorizDir, 6);
  SetColor(14);
  OutTextXY(x1, yn, "A");
  OutTextXY(x1 + TextWidth("A"), yn, "D");
  SetActivePage(0);
  const auto page1 = PagePixels(1);
  std::vector<std::uint8_t> ad;
  for (int y = yn; y <= yn + m.h6; ++y) {
    for (int x = x1; x <= x2; ++x) ad.push_back(page1[static_cast<std::size_t>(y * 640 + x)]);
  }
  EXPECT_EQ(rows[5], rows[1]) << "after ABC and two backspaces the row is as after A";
  EXPECT_NE(rows[3], rows[1]);
  EXPECT_EQ(rows[6], ad) << "then D follows A";
}

// The prompt and the typed name stay up during the second after Enter; then both go, and
// the list stands on the box exactly as if it had been drawn on a fresh one.
TEST_F(HallOfFameTest, PromptAndNameStayForASecondThenLeaveNoTraceUnderTheList) {
  const Measures m = Measure();
  const int right = 137 + m.titleWidth + 2 * m.m6;
  const int bottom = 95 + 10 * m.h6;
  // The red field of the box, in screen coordinates, out of a whole page.
  auto field = [&](std::span<const std::uint8_t> page) {
    std::vector<std::uint8_t> out;
    for (int y = PlayY + 95; y <= PlayY + bottom; ++y) {
      for (int x = PlayX + 137; x <= PlayX + right; ++x) {
        out.push_back(page[static_cast<std::size_t>(y * 640 + x)]);
      }
    }
    return out;
  };
  auto clearScreen = [] {
    SelectRegion(WholeScreen);
    ClearViewPort();
    SelectRegion(PlayArea);
  };
  for (const std::string name : {"ANNA", "WWWWWWWWWWWWWWWWWWWW", "[\\]^_` x z"}) {
    SCOPED_TRACE(name);
    ClearHallOfFame();
    clearScreen();
    GameState.points = 1234;
    GameState.level = 2;
    std::vector<std::uint8_t> duringDelay;
    std::vector<std::uint8_t> list;
    host_.onAdvance = [&](ClockMs from, ClockMs to) {
      if (to - from == 1000) duringDelay = Screen();
    };
    host_.onWait = [&](ClockMs) { list = Screen(); };  // the last wait is the list's
    EnterName(1, Keys(name));
    host_.onAdvance = nullptr;
    host_.onWait = nullptr;
    ASSERT_FALSE(duringDelay.empty());

    // Box, title, prompt and name, drawn straight on page 1.
    SetActivePage(1);
    clearScreen();
    SetFillStyle(SolidFill, 12);
    Bar(137, 95, right, bottom);
    SetColor(14);
    SetTextStyle(SmallFont, HorizDir, 6);
    OutTextXY(137 + m.m6, 95, "Welcome to COILRUSH's Hall of Fame.");
    OutTextXY(137 + m.m6, 95 + m.promptH, "What's your name, great snake ?");
    int x = 137 + m.m6;
    for (const char c : name) {
      const std::string typed(1, c);
      OutTextXY(x, 95 + 3 * m.promptH, typed);
      x += TextWidth(typed);
    }
    SetActivePage(0);
    EXPECT_EQ(field(duringDelay), field(PagePixels(1))) << "during the second after Enter";

    // The same table listed on a fresh box.
    clearScreen();
    std::vector<std::uint8_t> plain;
    host_.onWait = [&](ClockMs) { plain = Screen(); };
    host_.Type(EnterKey);
    ShowHallOfFame(false);
    host_.onWait = nullptr;
    EXPECT_EQ(list, plain) << "the list after the name entry";
  }
}

TEST_F(HallOfFameTest, NewEntryIsInsertedAtItsRankAndTheOnesBelowMoveDown) {
  struct Case {
    std::int16_t points;
    std::uint8_t level;
    int rank;
  };
  for (const Case& c : {Case{7000, 6, 4}, Case{501, 1, 10}, Case{-1, 12, 1}}) {
    SCOPED_TRACE(c.points);
    PutScoreFile(Fixture("full_table.sco"));
    LoadHallOfFame();
    std::vector<Texts> before;
    for (int i = 1; i <= 10; ++i) before.push_back(EntryTexts(i));
    GameState.points = c.points;
    GameState.level = c.level;
    std::int16_t rank = 0;
    ASSERT_TRUE(FindHallOfFameRank(static_cast<std::uint16_t>(c.points), rank));
    ASSERT_EQ(rank, c.rank);
    EnterName(rank, Keys("NEW"));
    std::vector<Texts> after = before;
    after.insert(after.begin() + (c.rank - 1),
                 Texts{std::to_string(static_cast<std::uint16_t>(c.points)), "NEW                 ",
                       "1990/5/7", std::to_string(c.level).substr(0, 2)});
    after.pop_back();
    ExpectTable(after);
    ClearHallOfFame();
    LoadHallOfFame();
    ExpectTable(after);
  }
}

TEST_F(HallOfFameTest, EntryCarriesTodaysDateAndIsSavedThenTheListWaitsAfterOneSecond) {
  SetDate(1990, 12, 24);
  PutScoreFile(Fixture("default_1990-05-07.sco"));
  LoadHallOfFame();
  GameState.points = 120;
  GameState.level = 123;
  std::vector<ClockMs> waits;
  std::vector<std::string> files;
  host_.onWait = [&](ClockMs now) {
    waits.push_back(now);
    files.push_back(ScoreFileBytes());
  };
  EnterName(1, Keys("ANNA"));
  ASSERT_EQ(waits.size(), 6u);
  // Enter on the name (read 1 ms into its wait), then one second until the list waits.
  EXPECT_EQ(waits[5] - waits[4], 1001u);
  EXPECT_EQ(files[4], Fixture("default_1990-05-07.sco")) << "not saved before Enter";
  // The new entry first; the nine blank entries of the old file move down.
  const std::string expected = "120\r\n12\r\nANNA                \r\n1990/12/24\r\n" +
                               Fixture("default_1990-05-07.sco").substr(0, 43 * 9);
  EXPECT_EQ(files[5], expected);
}

TEST_F(HallOfFameTest, FailedSaveKeepsTheNewEntryForTheList) {
  PutScoreFile(Fixture("full_table.sco"));
  LoadHallOfFame();
  ASSERT_EQ(::chmod(std::string(ScoreFileName).c_str(), 0444), 0);
  GameState.points = 9999;
  EnterName(1, Keys("ZED"));
  EXPECT_EQ(EntryTexts(1).name, "ZED                 ");
  EXPECT_EQ(ScoreFileBytes(), Fixture("full_table.sco"));
}

}  // namespace
