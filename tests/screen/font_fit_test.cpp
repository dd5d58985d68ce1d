// Every text layout of the game, computed from TextWidth and TextHeight the way the screens
// compute it, must fit its place; and the pixels the text really draws must stay inside
// that place too (the metrics alone would not show a glyph that spills out of its cell).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/fonts.h"
#include "pc/graph.h"
#include "play/game_over.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "state/game_state.h"
#include "support/test_support.h"

namespace {

using fonts::Face;

int Width(Face face, int size, std::string_view text) {
  return fonts::TextWidth(face, size, text);
}
int Height(Face face, int size) {
  return fonts::TextHeight(face, size);
}

// A rectangle of pixels, both corners included.
struct Box {
  int x1, y1, x2, y2;
  bool Empty() const { return x1 > x2; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.x1 << ", " << b.y1 << ")-(" << b.x2 << ", " << b.y2 << ")";
}

bool Inside(const Box& inner, const Box& outer) {
  return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 &&
         inner.y2 <= outer.y2;
}

class FontFit : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::StartTestGraphics(); }

  // Draws the text on a black page, the whole screen as the viewport, and returns the
  // rectangle around every pixel it lit (empty when it lit none). The origin is shifted
  // by (dx, dy) so that a text spilling left or up of its place is still on the screen.
  static Box DrawnInk(Face face, int size, int horiz, int vert, int x, int y, std::string_view text,
                      int dx = 0, int dy = 0) {
    SetActivePage(0);
    SetViewPort(0, 0, GetMaxX(), GetMaxY(), true);
    ClearViewPort();
    SetColor(15);
    SetTextStyle(face == Face::Small ? SmallFont : GothicFont, HorizDir, size);
    SetTextJustify(horiz, vert);
    OutTextXY(x + dx, y + dy, text);
    SetTextJustify(LeftText, TopText);
    Box ink{ScreenWidth, ScreenHeight, -1, -1};
    const auto page = PagePixels(0);
    for (int py = 0; py < ScreenHeight; ++py) {
      for (int px = 0; px < ScreenWidth; ++px) {
        if (page[static_cast<std::size_t>(py * ScreenWidth + px)] == 0) continue;
        ink.x1 = std::min(ink.x1, px - dx);
        ink.y1 = std::min(ink.y1, py - dy);
        ink.x2 = std::max(ink.x2, px - dx);
        ink.y2 = std::max(ink.y2, py - dy);
      }
    }
    return ink;
  }

  // Left/top text: its pixels lie inside `place`, and so does its cell.
  static void ExpectFits(Face face, int size, int x, int y, std::string_view text, const Box& place,
                         int dx = 0, int dy = 0) {
    const Box cell{x, y, x + Width(face, size, text) - 1, y + Height(face, size) - 1};
    EXPECT_TRUE(Inside(cell, place))
        << '"' << text << "\" size " << size << " cell " << cell << " outside " << place;
    const Box ink = DrawnInk(face, size, LeftText, TopText, x, y, text, dx, dy);
    EXPECT_FALSE(ink.Empty()) << '"' << text << '"';
    EXPECT_TRUE(Inside(ink, place))
        << '"' << text << "\" size " << size << " draws " << ink << " outside " << place;
  }
};

// The widest text of n characters from the given ones, in this face and size.
std::string Widest(Face face, int size, std::string_view chars, int n) {
  char widest = chars[0];
  for (char c : chars) {
    if (Width(face, size, std::string(1, c)) > Width(face, size, std::string(1, widest))) {
      widest = c;
    }
  }
  return std::string(static_cast<std::size_t>(n), widest);
}

// Every digit string of n characters drawn (for ink) and the widest one (for metrics).
std::vector<std::string> DigitTexts(int n) {
  std::vector<std::string> texts;
  for (char d = '0'; d <= '9'; ++d) texts.emplace_back(static_cast<std::size_t>(n), d);
  // Not "-" + a temporary string: GCC 12 in Release reports a false -Wrestrict for it
  // (GCC bug 105329).
  std::string negative = "-";
  negative.append(static_cast<std::size_t>(n - 1), '8');
  texts.push_back(negative);
  return texts;
}

// What name entry accepts: codes 65 to 122 and the blank.
std::string NameCharacters() {
  std::string chars = " ";
  for (int c = 65; c <= 122; ++c) chars += static_cast<char>(c);
  return chars;
}

TEST_F(FontFit, TitleBarCaptionFitsTheBarAndEndsBeforeThePressEnterLabel) {
  // The bar is rows 0 to 20; "Press enter" is XOR-put from x 410 on.
  const Box place{114, 5, 409, 20};
  for (std::string_view caption :
       {"COILRUSH 1.0 by the Coilrush port team", "COILRUSH 1.0 by the COILRUSH team"}) {
    ExpectFits(Face::Small, 5, 114, 5, caption, place);
  }
}

TEST_F(FontFit, StatusNumbersStayBetweenTheirLabels) {
  constexpr std::string_view line = "Level:   Speed:   Points:     Snakelength:    Rats: ";
  const Face f = Face::Small;
  const Box bar{0, 0, 639, 20};
  ExpectFits(f, 7, 5, 0, line, bar);

  struct Field {
    std::string_view prefix;  // the line up to the label's colon
    int digits;
  };
  const Field fields[] = {{"Level:", 2},
                          {"Level:   Speed:", 2},
                          {"Level:   Speed:   Points:", 5},
                          {"Level:   Speed:   Points:     Snakelength:", 3},
                          {"Level:   Speed:   Points:     Snakelength:    Rats:", 3}};
  for (const Field& field : fields) {
    SCOPED_TRACE(field.prefix);
    const int x = Width(f, 7, field.prefix) + 5;
    // The next label starts after the blanks that follow this one's colon; the last number
    // has the rest of the bar.
    const std::string_view rest = line.substr(field.prefix.size());
    const std::size_t blanks = rest.find_first_not_of(' ');
    int nextLabel = 640;
    if (blanks != std::string_view::npos) {
      nextLabel = 5 + Width(f, 7, line.substr(0, field.prefix.size() + blanks));
      // The label's own first stroke, not just its cell, is where a number must stop.
      const Box label = DrawnInk(f, 7, LeftText, TopText, nextLabel, 0, rest.substr(blanks, 1));
      nextLabel = label.x1;
    }
    const Box colon = DrawnInk(f, 7, LeftText, TopText, 5, 0, field.prefix);
    for (const std::string& number : DigitTexts(field.digits)) {
      EXPECT_LE(x + Width(f, 7, number), nextLabel) << number;
      const Box ink = DrawnInk(f, 7, LeftText, TopText, x, 0, number);
      EXPECT_GT(ink.x1, colon.x2) << number << " touches its label";
      EXPECT_LT(ink.x2, nextLabel - 1) << number << " touches the next label";
      EXPECT_TRUE(Inside(ink, bar)) << number << " draws " << ink;
    }
  }
}

TEST_F(FontFit, GameOverBoxHoldsCaptionsValuesAndEveryComment) {
  // Box coordinates; the red field is (6, 4)-(194, 96). Drawn shifted so that a spill to
  // the left or top would show.
  const Face f = Face::Small;
  const Box field{6, 4, 194, 96};
  constexpr int dx = 100, dy = 100;
  ExpectFits(f, 8, 35, 10, "GAME OVER", {6, 4, 194, 34}, dx, dy);

  struct Caption {
    int x, y;
    std::string_view text;
    int valueX;  // where its value starts
  };
  const Caption captions[] = {
      {10, 35, "Points :", 85}, {10, 50, "Level :", 77}, {105, 50, "Speed :", 173}};
  for (const Caption& c : captions) {
    ExpectFits(f, 6, c.x, c.y, c.text, {6, 4, c.valueX - 2, 96}, dx, dy);
  }
  // Values: the points may run to the field's edge, the level stops before "Speed :".
  for (const std::string& v : DigitTexts(5)) ExpectFits(f, 6, 85, 35, v, field, dx, dy);
  for (const std::string& v : DigitTexts(2)) ExpectFits(f, 6, 77, 50, v, {6, 4, 103, 96}, dx, dy);
  for (int speed = 0; speed <= 20; ++speed) {
    ExpectFits(f, 6, 173, 50, std::to_string(speed), field, dx, dy);
  }
  // The caption rows and the first comment row keep clear of each other.
  const Box points = DrawnInk(f, 6, LeftText, TopText, 10, 35, "Points :", dx, dy);
  const Box speed = DrawnInk(f, 6, LeftText, TopText, 105, 50, "Speed :", dx, dy);
  EXPECT_LT(points.y2, speed.y1);

  // "Let's see now.." lies inside the bar that later erases it.
  ExpectFits(f, 6, 10, 80, "Let's see now..", {10, 80, 180, 96}, dx, dy);

  // Every comment of the table: each level row (and the row for all others), each band.
  std::set<std::pair<std::string, std::string>> comments;
  const int bandPoints[] = {-32768, -1,   0,    999,  1000, 1999, 2000, 2999, 3000,
                            3999,   4000, 4600, 4601, 4690, 5030, 5300, 5301, 32767};
  for (int level = 0; level <= 12; ++level) {
    for (int p : bandPoints) {
      const CommentLines c =
          GameOverComment(static_cast<std::uint8_t>(level), static_cast<std::int16_t>(p));
      comments.insert({std::string(c.first), std::string(c.second)});
    }
  }
  // The widest lines of the table are among them.
  EXPECT_TRUE(comments.count({"A good round. I", "almost got impressed."}));
  EXPECT_TRUE(comments.count({"4600 is maxscore in", "level 1. Call the author."}));
  for (const auto& [first, second] : comments) {
    SCOPED_TRACE(first + " / " + second);
    ExpectFits(f, 5, 10, 70, first, {6, speed.y2 + 1, 194, 79}, dx, dy);
    if (second.empty()) continue;
    ExpectFits(f, 5, 10, 80, second, field, dx, dy);
    const Box one = DrawnInk(f, 5, LeftText, TopText, 10, 70, first, dx, dy);
    const Box two = DrawnInk(f, 5, LeftText, TopText, 10, 80, second, dx, dy);
    EXPECT_LT(one.y2, two.y1) << "the two comment rows overlap";
  }
  EXPECT_LE(Height(f, 5), 10) << "comment rows are 10 pixels apart";
}

TEST_F(FontFit, HallOfFameBoxRowsAndColumns) {
  const Face f = Face::Small;
  constexpr std::string_view title = "Welcome to COILRUSH's Hall of Fame.";
  constexpr std::string_view prompt = "What's your name, great snake ?";
  constexpr int x = 137, y = 95;
  // Play-area coordinates, drawn 4 right and 25 down as the region puts them.
  constexpr int dx = 4, dy = 25;
  const int W = Width(f, 6, title), M6 = Width(f, 6, "M"), H6 = Height(f, 6);
  const int R = x + W + 2 * M6, B = y + 10 * H6;
  EXPECT_TRUE(Inside({x - 4, y - 3, R + 4, B + 3}, {0, 0, 631, 299}))
      << "box (" << x - 4 << ", " << y - 3 << ")-(" << R + 4 << ", " << B + 3 << ")";
  const Box field{x, y, R, B};
  ExpectFits(f, 6, x + M6, y, title, {x, y, R, y + H6 - 1}, dx, dy);
  const Box titleInk = DrawnInk(f, 6, LeftText, TopText, x + M6, y, title, dx, dy);

  // The list, size 5: ten rows below the title, inside the field.
  const int M = Width(f, 5, "M"), H = Height(f, 5);
  const std::string name = Widest(f, 5, NameCharacters(), 20);
  for (int i = 1; i <= 10; ++i) {
    const int row = 90 + (i + 1) * H + i;
    SCOPED_TRACE("row " + std::to_string(i));
    ASSERT_GT(row, titleInk.y2) << "row overlaps the title";
    const int bottom = row + H - 1;
    ExpectFits(f, 5, x + M, row, std::to_string(i), {x + M, row, x + 3 * M - 2, bottom}, dx, dy);
    ExpectFits(f, 5, x + 3 * M, row, name, {x + 3 * M, row, x + 24 * M - 2, bottom}, dx, dy);
    for (const std::string& score : DigitTexts(5)) {
      ExpectFits(f, 5, x + 24 * M, row, score, {x + 24 * M, row, x + 30 * M - 2, bottom}, dx, dy);
    }
    ExpectFits(f, 5, x + 30 * M, row, "99", {x + 30 * M, row, x + 33 * M - 2, bottom}, dx, dy);
    ExpectFits(f, 5, x + 33 * M, row, "1990/12/24", {x + 33 * M, row, R, std::min(bottom, B)}, dx,
               dy);
  }
  EXPECT_LE(90 + 11 * H + 10 + H - 1, B) << "the tenth row leaves the box";

  // Name entry, size 6: the prompt, and a 20-character name inside the bar that erases it.
  const int x1 = x + M6;
  ExpectFits(f, 6, x1, y + H6, prompt, field, dx, dy);
  const Box eraseBar{x1, y + 2 * H6, x + Width(f, 6, std::string(prompt) + "M"), y + 5 * H6};
  EXPECT_TRUE(Inside(eraseBar, field)) << eraseBar;
  const std::string typed = Widest(f, 6, NameCharacters(), 20);
  ExpectFits(f, 6, x1, y + 3 * H6, typed, eraseBar, dx, dy);
  EXPECT_LE(x1 + Width(f, 6, typed), R) << typed;
}

TEST_F(FontFit, HelpPageLinesFitTheirRowsAndColumns) {
  const Face f = Face::Small;
  struct Text {
    int x, y;
    std::string_view text;
    int before;  // the x the text must end before
  };
  const Text texts[] = {
      {10, 65, "F1", 40},
      {40, 65, "- This helpscreen", 190},
      {190, 65, "+", 205},
      {205, 65, "- Speed up snake.", 640},
      {10, 80, "F2", 40},
      {40, 80, "- Pause", 190},
      {190, 80, "-", 205},
      {205, 80, "- Slow down snake.", 640},
      {10, 95, "F10", 40},
      {40, 95, "- Quit", 190},
      {10, 125, "Right arrow", 120},
      {120, 125, "- Snake goes to the right.", 640},
      {10, 140, "Left arrow", 120},
      {120, 140, "- Snake goes to the left.", 640},
      {10, 155, "Up arrow", 120},
      {120, 155, "- Snake goes up.", 640},
      {10, 170, "Down arrow", 120},
      {120, 170, "- Snake goes down.", 640},
      {10, 185, "Home", 120},
      {120, 185, "- Snake makes a 180 turn clockwise, when going down.", 640},
      {10, 200, "PgUp", 120},
      {120, 200, "- Snake makes a 180 turn cntclockwise, when going down.", 640},
      {10, 215, "End", 120},
      {120, 215, "- Snake makes a 180 turn cntclockwise, when going up.", 640},
      {10, 230, "PgDn", 120},
      {120, 230, "- Snake makes a 180 turn clockwise, when going up.", 640},
      {10, 245, "Ctrl-Home", 120},
      {120, 245, "- Snake makes a 180 turn clockwise, when going to the left.", 640},
      {10, 260, "Ctrl-End", 120},
      {120, 260, "- Snake makes a 180 turn cntclockwise, when going to the left.", 640},
      {10, 275, "Ctrl-PgUp", 120},
      {120, 275, "- Snake makes a 180 turn cntclockwise, when going to the right.", 640},
      {10, 290, "Ctrl-PgDn", 120},
      {120, 290, "- Snake makes a 180 turn clockwise, when going to the right.", 640},
  };
  for (const Text& t : texts) {
    // A line keeps to its 15-row pitch; a column ends with a gap before the next.
    ExpectFits(f, 5, t.x, t.y, t.text, {t.x, t.y, t.before - 2, t.y + 14});
  }
  // The heading, centred, stays above the first table row.
  const Box heading = DrawnInk(f, 10, CenterText, TopText, 320, 10, " <<<< H E L P >>>> ");
  EXPECT_TRUE(Inside(heading, {0, 10, 639, 64})) << heading;
  EXPECT_LE(10 + Height(f, 10), 65);
  EXPECT_LE(Width(f, 10, " <<<< H E L P >>>> "), 640);
}

TEST_F(FontFit, TitleScreenTextsFitAndStayApart) {
  const Face g = Face::Gothic;
  struct Text {
    int size, y;
    std::string_view text;
  };
  const Text texts[] = {{6, 20, "Welcome to play"},
                        {9, 70, "COILRUSH"},
                        {6, 160, "Shareware version 1.0"},
                        {3, 320, "Brought back to life by the COILRUSH team"}};
  Box previous{0, 0, -1, -1};
  for (const Text& t : texts) {
    SCOPED_TRACE(t.text);
    EXPECT_LE(Width(g, t.size, t.text), 640);
    EXPECT_LE(t.y + Height(g, t.size), 350);
    const Box ink = DrawnInk(g, t.size, CenterText, TopText, 320, t.y, t.text);
    EXPECT_TRUE(Inside(ink, {0, t.y, 639, 349})) << ink;
    EXPECT_GT(ink.y1, previous.y2) << "overlaps the text above";
    previous = ink;
  }
  // The big title ends above the line of "Shareware version 1.0".
  EXPECT_LE(70 + Height(g, 9), 160);
  EXPECT_LT(DrawnInk(g, 9, CenterText, TopText, 320, 70, "COILRUSH").y2, 160);
}

TEST_F(FontFit, CentredLabelsFitTheirPlatesAndBlaBlaItsIcon) {
  const Face f = Face::Small;
  struct Label {
    std::string_view text;
    int cx, cy, w, h;
  };
  for (const Label& l : {Label{"PAUSE", 32, 9, 61, 21}, Label{"Press enter", 62, 9, 121, 21}}) {
    SCOPED_TRACE(l.text);
    EXPECT_LE(Width(f, 6, l.text), l.w);
    EXPECT_LE(Height(f, 6), l.h);
    const Box ink = DrawnInk(f, 6, CenterText, CenterText, l.cx, l.cy, l.text, 100, 100);
    EXPECT_TRUE(Inside(ink, {1, 1, l.w - 2, l.h - 2})) << ink;
  }
  // "Bla bla" left and vertically centred at (19, 8) in the 16 rows of the comments icon.
  EXPECT_LE(Height(f, 3), 16);
  const Box ink = DrawnInk(f, 3, LeftText, CenterText, 19, 8, "Bla bla", 100, 100);
  const int w = Width(f, 3, "Bla bla");
  EXPECT_TRUE(Inside(ink, {19, 0, 19 + w, 15})) << ink;
}

// The bars as the game itself draws them, with its own caption and label line: the caption
// keeps to its place, and no status number touches a label even at its widest.
TEST_F(FontFit, TheGamesOwnBarsKeepTheirTextsApart) {
  GameState.MaxX = static_cast<std::int16_t>(GetMaxX());
  GameState.MaxY = static_cast<std::int16_t>(GetMaxY());
  BuildSprites();
  SetActivePage(0);
  SelectRegion(WholeScreen);
  ClearViewPort();
  DrawFrame();
  DrawTitleBar();
  DrawStatusLabels();
  UpdatePointsField(0, 30000);
  UpdateLengthField(0, 500);
  UpdateLevelField(0, 99);
  UpdateSpeedField(0, 20);
  UpdateRatsField(128, 127);
  const auto page = PagePixels(0);
  auto at = [&](int x, int y) { return page[static_cast<std::size_t>(y * ScreenWidth + x)]; };

  // Right of the comments icon the title bar's yellow is the caption's.
  Box caption{ScreenWidth, ScreenHeight, -1, -1};
  for (int y = 0; y <= 20; ++y) {
    for (int x = 100; x < ScreenWidth; ++x) {
      if (at(x, y) != 14) continue;
      caption = {std::min(caption.x1, x), std::min(caption.y1, y), std::max(caption.x2, x),
                 std::max(caption.y2, y)};
    }
  }
  EXPECT_TRUE(Inside(caption, {114, 5, 409, 20})) << caption;

  // Status bar: label (yellow) and number (cyan) columns never meet or touch.
  std::vector<int> kind(ScreenWidth, 0);  // 1 label, 2 number
  for (int x = 0; x < ScreenWidth; ++x) {
    for (int y = 329; y < ScreenHeight; ++y) {
      if (at(x, y) == 14) kind[static_cast<std::size_t>(x)] |= 1;
      if (at(x, y) == 11) kind[static_cast<std::size_t>(x)] |= 2;
    }
  }
  int numberColumns = 0;
  for (std::size_t x = 0; x < kind.size(); ++x) {
    EXPECT_NE(kind[x], 3) << "label and number share column " << x;
    if (x > 0) {
      EXPECT_NE(kind[x] | kind[x - 1], 3) << "label and number touch at column " << x;
    }
    numberColumns += kind[x] == 2;
  }
  EXPECT_GT(numberColumns, 50) << "the numbers were not drawn";
}

}  // namespace
