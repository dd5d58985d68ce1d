// Flood fill: closed and leaking outlines, the viewport bound, and inputs that would
// overflow a recursive fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "pc/graph.h"
#include "support/test_support.h"

namespace {

class GraphFill : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::StartTestGraphics(); }
};

std::vector<std::uint8_t> Snapshot() {
  const auto page = PagePixels(ActivePage());
  return {page.begin(), page.end()};
}

std::size_t Index(int x, int y) {
  return static_cast<std::size_t>(y * ScreenWidth + x);
}

// A plain breadth-first fill over a copy of the page: the 4-connected pixels around the
// start that are not of the border colour, inside the clip rectangle.
std::vector<std::uint8_t> ReferenceFill(std::vector<std::uint8_t> page, int sx, int sy,
                                        std::uint8_t border, std::uint8_t fill, int x1 = 0,
                                        int y1 = 0, int x2 = 639, int y2 = 349) {
  if (page[Index(sx, sy)] == border) return page;
  std::vector<bool> seen(page.size());
  std::deque<std::pair<int, int>> queue{{sx, sy}};
  seen[Index(sx, sy)] = true;
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    page[Index(x, y)] = fill;
    const std::pair<int, int> next[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (const auto& [nx, ny] : next) {
      if (nx < x1 || nx > x2 || ny < y1 || ny > y2) continue;
      if (seen[Index(nx, ny)] || page[Index(nx, ny)] == border) continue;
      seen[Index(nx, ny)] = true;
      queue.push_back({nx, ny});
    }
  }
  return page;
}

TEST_F(GraphFill, AClosedOutlineIsFilledInsideOnly) {
  SetColor(2);
  MoveTo(3, 8);  // the speaker cone of the sound icon
  LineTo(11, 0);
  LineTo(11, 15);
  LineTo(3, 8);
  PutPixel(200, 200, 7);  // something outside that must stay
  const auto before = Snapshot();
  SetFillStyle(SolidFill, 2);
  FloodFill(7, 8, 2);
  const auto after = Snapshot();
  EXPECT_EQ(after, ReferenceFill(before, 7, 8, 2, 2));
  EXPECT_EQ(GetPixel(200, 200), 7);
  EXPECT_EQ(GetPixel(12, 8), 0);
  EXPECT_EQ(GetPixel(2, 8), 0);
  // Every row of the cone is solid between its outline pixels.
  for (int y = 0; y <= 15; ++y) {
    int left = 640, right = -1;
    for (int x = 0; x < 20; ++x) {
      if (GetPixel(x, y) == 2) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    for (int x = left; x <= right; ++x) EXPECT_EQ(GetPixel(x, y), 2) << x << "," << y;
  }
}

TEST_F(GraphFill, ALeakingOutlineFillsEverythingReachable) {
  SetColor(9);
  Rectangle(100, 100, 200, 150);
  PutPixel(150, 100, 0);  // a gap in the top edge
  SetFillStyle(SolidFill, 4);
  FloodFill(150, 120, 9);
  // Inside and outside are one area now: every pixel but the outline is filled.
  const auto page = PagePixels(0);
  const auto border = std::count(page.begin(), page.end(), 9);
  const auto filled = std::count(page.begin(), page.end(), 4);
  EXPECT_EQ(border + filled, 640 * 350);
  EXPECT_EQ(GetPixel(150, 100), 4);
  EXPECT_EQ(GetPixel(0, 0), 4);
  EXPECT_EQ(GetPixel(639, 349), 4);
}

TEST_F(GraphFill, TheFillStopsAtTheViewportAndStartsInItsCoordinates) {
  SetViewPort(100, 50, 199, 99, true);
  SetFillStyle(SolidFill, 3);
  FloodFill(10, 10, 15);
  const auto page = PagePixels(0);
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      const bool inside = x >= 100 && x <= 199 && y >= 50 && y <= 99;
      ASSERT_EQ(page[Index(x, y)], inside ? 3 : 0) << x << "," << y;
    }
  }
}

TEST_F(GraphFill, NothingHappensFromABorderPixelOrFromOutsideTheViewport) {
  SetColor(5);
  Rectangle(10, 10, 20, 20);
  SetFillStyle(SolidFill, 6);
  const auto before = Snapshot();
  FloodFill(10, 15, 5);  // on the border
  EXPECT_EQ(Snapshot(), before);
  SetViewPort(30, 30, 60, 60, true);
  const std::pair<int, int> outside[] = {{-1, 0}, {0, -1},    {31, 0},
                                         {0, 31}, {-25, -25}, {INT32_MIN, 0}};
  for (auto [x, y] : outside) {
    FloodFill(x, y, 5);
    EXPECT_EQ(Snapshot(), before) << x << "," << y;
  }
}

TEST_F(GraphFill, EveryNonBorderColourIsFilledOverIncludingTheFillColourItself) {
  SetColor(1);
  Rectangle(0, 0, 30, 30);
  // Islands of other colours, the fill colour among them, inside the outline.
  PutPixel(5, 5, 6);
  PutPixel(5, 6, 6);
  SetFillStyle(SolidFill, 12);
  Bar(10, 1, 10, 29);  // a wall of the fill colour: not a border, so the fill crosses it
  PutPixel(20, 20, 3);
  FloodFill(3, 3, 1);
  for (int y = 1; y <= 29; ++y) {
    for (int x = 1; x <= 29; ++x) EXPECT_EQ(GetPixel(x, y), 12) << x << "," << y;
  }
  EXPECT_EQ(GetPixel(31, 5), 0);

  // Filling the same area again, with another colour, reaches all of it once more.
  SetFillStyle(SolidFill, 13);
  FloodFill(29, 29, 1);
  for (int y = 1; y <= 29; ++y) {
    for (int x = 1; x <= 29; ++x) EXPECT_EQ(GetPixel(x, y), 13) << x << "," << y;
  }
}

TEST_F(GraphFill, FillingWithTheBorderColourOrWithEmptyFill) {
  SetColor(7);
  Rectangle(50, 50, 60, 60);
  SetFillStyle(SolidFill, 7);
  FloodFill(55, 55, 7);
  for (int y = 50; y <= 60; ++y) {
    for (int x = 50; x <= 60; ++x) EXPECT_EQ(GetPixel(x, y), 7);
  }
  EXPECT_EQ(GetPixel(49, 55), 0);
  SetColor(2);
  Rectangle(48, 48, 62, 62);
  SetFillStyle(EmptyFill, 7);
  FloodFill(55, 55, 2);
  for (int y = 49; y <= 61; ++y) {
    for (int x = 49; x <= 61; ++x) EXPECT_EQ(GetPixel(x, y), 0);
  }
}

TEST_F(GraphFill, RandomPatternsMatchAPlainBreadthFirstFill) {
  std::mt19937 random(20240607);
  for (int round = 0; round < 12; ++round) {
    SetViewPort(0, 0, 639, 349, true);
    ClearViewPort();
    const int density = 20 + 4 * round;  // percent of border pixels, around the percolation edge
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> colour(0, 15);
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 200; ++x) {
        PutPixel(x + 300, y + 150, percent(random) < density ? 9 : colour(random) % 9);
      }
    }
    const bool clipped = round % 2 == 1;
    if (clipped) SetViewPort(320, 160, 479, 259, true);
    const int ox = clipped ? 320 : 0;
    const int oy = clipped ? 160 : 0;
    int sx = 380, sy = 200;
    while (GetPixel(sx - ox, sy - oy) == 9) ++sx;
    const auto before = Snapshot();
    SetFillStyle(SolidFill, 14);
    FloodFill(sx - ox, sy - oy, 9);
    const auto expected = clipped ? ReferenceFill(before, sx, sy, 9, 14, 320, 160, 479, 259)
                                  : ReferenceFill(before, sx, sy, 9, 14);
    ASSERT_EQ(Snapshot(), expected) << "round " << round;
  }
}

TEST_F(GraphFill, PathologicalAreasFinishWithoutExhaustingTheStack) {
  SCOPED_TRACE("the whole empty screen");
  SetFillStyle(SolidFill, 1);
  FloodFill(320, 175, 15);
  {
    const auto page = PagePixels(0);
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](std::uint8_t p) { return p == 1; }));
  }

  // A one-pixel corridor that snakes through the whole screen: every row a dead end but
  // one, the longest path a fill can be made to follow (about 112 000 pixels).
  ClearViewPort();
  SetColor(10);
  for (int x = 1; x < 640; x += 2) {
    Line(x, x % 4 == 1 ? 0 : 1, x, x % 4 == 1 ? 348 : 349);
  }
  const auto before = Snapshot();
  SetFillStyle(SolidFill, 4);
  FloodFill(0, 0, 10);
  EXPECT_EQ(Snapshot(), ReferenceFill(before, 0, 0, 10, 4));
  EXPECT_EQ(GetPixel(638, 349), 4);

  // A checkerboard of the border colour: each open pixel is an area of its own.
  ClearViewPort();
  for (int y = 0; y < 350; ++y) {
    for (int x = (y % 2); x < 640; x += 2) PutPixel(x, y, 10);
  }
  FloodFill(1, 0, 10);
  EXPECT_EQ(GetPixel(1, 0), 4);
  EXPECT_EQ(GetPixel(0, 1), 0);
  EXPECT_EQ(GetPixel(3, 0), 0);
}

}  // namespace
