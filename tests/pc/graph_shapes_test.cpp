// The game's sprites are drawn with plain lines, pixels and fills and must come out
// pixel-exact; these pictures check the surface's lines and fill against them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/graph.h"
#include "support/test_support.h"

namespace {

// Replays two sprite recipes on page 1 and compares the result, pixel by pixel, with pictures
// written as text. Picture reads through GetPixel, so it sees the active page in viewport
// coordinates: page 1 must still be active and the viewport must be the whole screen when it is
// called with screen positions.
class GraphShapes : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::StartTestGraphics(); }
};

// The rectangle as text, one character per pixel: '.' for 0, else the given letters.
std::vector<std::string> Picture(int x1, int y1, int x2, int y2) {
  // Indexed by colour, 0 to 15; a colour without a letter of its own comes out as '?' and so fails
  // the comparison.
  static const char letters[] = ".b??r?nG????R?Y?";  // 1 b, 4 r, 6 n, 7 G, 12 R, 14 Y
  std::vector<std::string> rows;
  for (int y = y1; y <= y2; ++y) {
    std::string row;
    for (int x = x1; x <= x2; ++x) {
      row += letters[GetPixel(x, y)];
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(GraphShapes, TheRatRecipeGivesTheRatPicture) {
  const int cx = GetMaxX() / 2;
  const int cy = GetMaxY() / 2;
  SetActivePage(1);
  ClearViewPort();
  MoveTo(cx, cy);
  SetColor(7);
  const int outline[][2] = {{2, 2},  {0, 1},  {-1, 1},  {2, 2},  {0, 5}, {-6, 0},
                            {0, -5}, {2, -2}, {-1, -1}, {0, -1}, {2, -2}};
  // The steps add up to 0, 0, which closes the outline at its starting point; the fill below
  // depends on that.
  for (const auto& step : outline) LineRel(step[0], step[1]);
  EXPECT_EQ(GetX(), cx);
  EXPECT_EQ(GetY(), cy);
  SetFillStyle(SolidFill, 7);
  FloodFill(cx, cy + 6, 7);
  // Painted after the fill, because the fill stops at colour 7 alone and would escape upwards
  // through a tip of colour 6.
  PutPixel(cx, cy, 6);
  PutPixel(cx + 1, cy + 2, 4);
  PutPixel(cx - 1, cy + 2, 4);
  SetColor(6);
  MoveTo(cx, cy + 12);
  LineRel(0, 2);
  LineRel(2, 2);
  LineRel(2, 0);

  const std::vector<std::string> expected = {
      "..........", "....n.....", "...GGG....", "..GrGrG...", "..GGGGG...",
      "...GGG....", "..GGGGG...", ".GGGGGGG..", ".GGGGGGG..", ".GGGGGGG..",
      ".GGGGGGG..", ".GGGGGGG..", ".GGGGGGG..", "....n.....", "....n.....",
      "....n.....", ".....n....", "......nnn.", "..........",
  };
  EXPECT_EQ(Picture(cx - 4, cy - 1, cx + 5, cy + 17), expected);
  // Nothing leaked out of the rectangle.
  const auto page = PagePixels(1);
  int lit = 0;
  for (std::uint8_t p : page) lit += p != 0;
  int inside = 0;
  for (const std::string& row : expected) {
    for (char ch : row) inside += ch != '.';
  }
  // The rectangle already matches, so equal counts mean that the rest of the page is black.
  EXPECT_EQ(lit, inside);
}

TEST_F(GraphShapes, TheHourglassRecipeGivesTheHourglassPicture) {
  SetActivePage(1);
  SetViewPort(139, 100, 161, 118, true);
  SetColor(7);
  Line(1, 0, 21, 0);
  for (int i = 1; i <= 9; ++i) {
    PutPixel(1 + i, i, 7);
    PutPixel(21 - i, i, 7);
  }
  Line(2, 18, 20, 18);
  for (int n = 8; n >= 0; --n) {
    PutPixel(11 - n, 9 + n, 7);
    PutPixel(11 + n, 9 + n, 7);
  }
  // Drawn last, so red replaces the ends of the top line at x 1 and 21.
  SetColor(12);
  Line(1, 0, 1, 18);
  Line(21, 0, 21, 18);
  Line(0, 8, 0, 11);
  Line(2, 8, 2, 11);
  Line(20, 8, 20, 11);
  Line(22, 8, 22, 11);
  // Picture is given screen coordinates, so the origin must be back at 0, 0 first.
  SetViewPort(0, 0, 639, 349, true);

  const std::vector<std::string> expected = {
      ".RGGGGGGGGGGGGGGGGGGGR.", ".RG.................GR.", ".R.G...............G.R.",
      ".R..G.............G..R.", ".R...G...........G...R.", ".R....G.........G....R.",
      ".R.....G.......G.....R.", ".R......G.....G......R.", "RRR......G...G......RRR",
      "RRR.......GGG.......RRR", "RRR.......G.G.......RRR", "RRR......G...G......RRR",
      ".R......G.....G......R.", ".R.....G.......G.....R.", ".R....G.........G....R.",
      ".R...G...........G...R.", ".R..G.............G..R.", ".R.G...............G.R.",
      ".RGGGGGGGGGGGGGGGGGGGR.",
  };
  EXPECT_EQ(Picture(139, 100, 161, 118), expected);
}

}  // namespace
