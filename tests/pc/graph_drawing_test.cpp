// Pixels, viewports and clipping, bars, rectangles and lines on the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "pc/graph.h"
#include "support/test_support.h"

namespace {

using Point = std::pair<int, int>;

// SetUp runs before each test, so no drawing state carries over from one to the next. The tests
// count on starting with a blank page and the viewport origin at the screen's corner: several draw
// at once and compare the whole page.
class GraphDrawing : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::StartTestGraphics(); }
};

// Absolute screen points of the active page with a non-zero value.
std::set<Point> LitPixels() {
  // Only non-zero pixels count, so a shape drawn in colour 0 can't be told from one not drawn. The
  // set sorts by x, then y, the order that std::includes and std::set_intersection need.
  std::set<Point> lit;
  const auto page = PagePixels(ActivePage());
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      if (page[static_cast<std::size_t>(y * ScreenWidth + x)] != 0) lit.insert({x, y});
    }
  }
  return lit;
}

// Takes absolute screen coordinates, where GetPixel takes viewport ones, and checks no bounds: x
// must be 0 to 639 and y 0 to 349. At(4, 25) reads index 25 * 640 + 4 = 16004.
int At(int x, int y) {
  return PagePixels(ActivePage())[static_cast<std::size_t>(y * 640 + x)];
}

// Both corners are included, so (100, 50)-(150, 80) gives 51 * 31 = 1581 points. Corners in the
// wrong order give an empty set.
std::set<Point> RectPoints(int x1, int y1, int x2, int y2) {
  std::set<Point> points;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) points.insert({x, y});
  }
  return points;
}

TEST_F(GraphDrawing, PutPixelAndGetPixelAreRelativeToTheViewport) {
  SetViewPort(4, 25, 635, 324, true);
  PutPixel(0, 0, 10);
  // The viewport's last point: 4 + 631 = 635 and 25 + 299 = 324.
  PutPixel(631, 299, 11);
  EXPECT_EQ(At(4, 25), 10);
  EXPECT_EQ(At(635, 324), 11);
  EXPECT_EQ(GetPixel(0, 0), 10);
  EXPECT_EQ(GetPixel(631, 299), 11);
  EXPECT_EQ(LitPixels().size(), 2u);
}

TEST_F(GraphDrawing, GetPixelReadsOutsideTheViewportAndZeroOutsideTheScreen) {
  // The frame a collision probe reads lies outside the play-area viewport.
  SetColor(10);
  Rectangle(3, 24, 636, 325);
  SetActivePage(0);
  SetViewPort(4, 25, 635, 324, true);
  struct Case {
    int x, y, expected;
  };
  // Adding the origin (4, 25) gives the screen point: (-1, 0) is (3, 25) on the frame, (-2, 0) is
  // (2, 25), on the screen but blank, and (-5, 0) is column -1, off it. INT_MAX + 4 doesn't fit an
  // int, so the range check must not rely on a plain int sum.
  for (const Case c : {Case{-1, 0, 10}, Case{-1, -1, 10}, Case{632, 150, 10}, Case{100, 300, 10},
                       Case{100, -1, 10}, Case{-2, 0, 0}, Case{-4, -25, 0}, Case{-5, 0, 0},
                       Case{0, -26, 0}, Case{636, 0, 0}, Case{632, 325, 0}, Case{INT_MAX, 0, 0},
                       Case{INT_MIN, 0, 0}, Case{0, INT_MAX, 0}, Case{0, INT_MIN, 0},
                       Case{INT_MIN + 3, INT_MIN + 24, 0}, Case{-4 - 640, 0, 0}}) {
    EXPECT_EQ(GetPixel(c.x, c.y), c.expected) << c.x << "," << c.y;
  }
}

TEST_F(GraphDrawing, ColoursAreTakenModuloSixteen) {
  PutPixel(0, 0, 16 + 3);
  // The low four bits count, giving 15; C++'s -1 % 16 would be -1.
  PutPixel(1, 0, -1);
  SetColor(0x2a);
  EXPECT_EQ(GetColor(), 10);
  Line(2, 0, 2, 0);
  SetFillStyle(SolidFill, 0x1c);
  Bar(3, 0, 3, 0);
  EXPECT_EQ(At(0, 0), 3);
  EXPECT_EQ(At(1, 0), 15);
  EXPECT_EQ(At(2, 0), 10);
  EXPECT_EQ(At(3, 0), 12);
}

TEST_F(GraphDrawing, ClippingKeepsEveryOperationInsideTheViewport) {
  struct Op {
    const char* name;
    void (*draw)();
  };
  // Each drawing must cross the viewport's edge yet leave something inside, or the checks below
  // fail. With the origin at (100, 50), the rectangle's edges fall at x 97 and 155 and y 47 and
  // 75, so clipping leaves only the bottom edge, 51 pixels.
  const Op ops[] = {
      {"pixels",
       [] {
         for (int y = -30; y < 60; y += 3) {
           for (int x = -30; x < 80; x += 2) PutPixel(x, y, 5);
         }
       }},
      {"bar", [] { Bar(-100, -100, 1000, 1000); }},
      {"rectangle", [] { Rectangle(-3, -3, 55, 25); }},
      {"lines",
       [] {
         Line(-20, 10, 100, 10);
         Line(25, -50, 25, 500);
         Line(-30, -30, 80, 80);
         Line(-7, 40, 90, -11);
       }},
      {"lineto",
       [] {
         // The current position may lie outside the viewport. Clipping limits the pixels, not the
         // position, so LineRel still starts from (60, 50).
         MoveTo(-10, -10);
         LineTo(60, 50);
         LineRel(-70, -5);
       }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    // Drawn with a clipped viewport: only the viewport's points change.
    SetViewPort(0, 0, 639, 349, true);
    // ClearViewPort blanks only the viewport in force, so the full screen has to be set first or
    // the previous drawing's pixels would be counted again.
    ClearViewPort();
    SetViewPort(100, 50, 150, 80, true);
    SetColor(5);
    SetFillStyle(SolidFill, 5);
    op.draw();
    const std::set<Point> clipped = LitPixels();
    const std::set<Point> window = RectPoints(100, 50, 150, 80);
    EXPECT_FALSE(clipped.empty());
    EXPECT_TRUE(std::includes(window.begin(), window.end(), clipped.begin(), clipped.end()));

    // The same drawing unclipped sets the same points inside the window, and more outside.
    SetViewPort(0, 0, 639, 349, true);
    ClearViewPort();
    SetViewPort(100, 50, 150, 80, false);
    op.draw();
    const std::set<Point> unclipped = LitPixels();
    std::set<Point> inside;
    std::set_intersection(unclipped.begin(), unclipped.end(), window.begin(), window.end(),
                          std::inserter(inside, inside.begin()));
    // Equality shows that clipping only drops pixels. A line restarted from a rounded point on the
    // viewport's edge could step at other places and fail here.
    EXPECT_EQ(inside, clipped);
    EXPECT_GT(unclipped.size(), clipped.size());
  }
}

TEST_F(GraphDrawing, SetViewPortMovesThePositionHomeAndRefusesBadRectangles) {
  SetViewPort(10, 20, 30, 40, true);
  MoveTo(5, 6);
  SetViewPort(0, 0, 639, 20, true);
  EXPECT_EQ(GetX(), 0);
  EXPECT_EQ(GetY(), 0);

  struct Bad {
    int x1, y1, x2, y2;
  };
  // Each rectangle breaks one rule: left or top below 0, right above 639, bottom above 349, then
  // left past right and top past bottom.
  for (const Bad b : {Bad{-1, 0, 10, 10}, Bad{0, -1, 10, 10}, Bad{0, 0, 640, 10},
                      Bad{0, 0, 10, 350}, Bad{20, 0, 10, 10}, Bad{0, 20, 10, 10}}) {
    MoveTo(7, 8);
    SetViewPort(b.x1, b.y1, b.x2, b.y2, true);
    EXPECT_EQ(GraphResult(), grError);
    EXPECT_EQ(GetX(), 7);  // the viewport in force is untouched
    PutPixel(0, 21, 3);    // still clipped to (0, 0)-(639, 20)
    PutPixel(639, 20, 3);
  }
  EXPECT_EQ(At(0, 21), 0);
  EXPECT_EQ(At(639, 20), 3);
  // A one-pixel viewport is fine.
  SetViewPort(639, 349, 639, 349, true);
  EXPECT_EQ(GraphResult(), grOk);
  // Of these nine pixels only (0, 0) is inside, which is (639, 349) on the screen. The other lit
  // point is left from the loop above.
  Bar(-1, -1, 1, 1);
  EXPECT_EQ(LitPixels(), (std::set<Point>{{639, 20}, {639, 349}}));
}

TEST_F(GraphDrawing, ClearViewPortBlanksOnlyTheViewport) {
  SetFillStyle(SolidFill, 9);
  Bar(0, 0, 639, 349);
  SetViewPort(0, 329, 639, 349, true);
  MoveTo(30, 4);
  ClearViewPort();
  EXPECT_EQ(GetX(), 0);
  EXPECT_EQ(GetY(), 0);
  const std::set<Point> lit = LitPixels();
  EXPECT_EQ(lit, RectPoints(0, 0, 639, 328));
}

TEST_F(GraphDrawing, BarTakesCornersInEitherOrderIncludesBothAndHasNoOutline) {
  SetColor(4);  // the outline colour, which a bar must not use
  SetFillStyle(SolidFill, 10);
  const std::set<Point> expected = RectPoints(80, 50, 160, 75);
  struct Corners {
    int x1, y1, x2, y2;
  };
  for (const Corners c : {Corners{80, 50, 160, 75}, Corners{160, 75, 80, 50},
                          Corners{80, 75, 160, 50}, Corners{160, 50, 80, 75}}) {
    ClearViewPort();
    Bar(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(LitPixels(), expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    // LitPixels ignores which colour a pixel has, so the corners are read to show that the fill
    // colour, not colour 4, reaches the edge.
    EXPECT_EQ(At(80, 50), 10);
    EXPECT_EQ(At(160, 75), 10);
  }
  ClearViewPort();
  Bar(7, 7, 7, 7);
  EXPECT_EQ(LitPixels(), (std::set<Point>{{7, 7}}));
  SetFillStyle(EmptyFill, 10);
  // The pixel at (7, 7) is still lit, so the bar has to paint the background over it; drawing
  // nothing would fail.
  Bar(0, 0, 639, 349);
  EXPECT_TRUE(LitPixels().empty());
}

TEST_F(GraphDrawing, RectangleIsAOnePixelOutlineInTheCurrentColour) {
  SetFillStyle(SolidFill, 4);
  SetColor(10);
  Rectangle(3, 24, 636, 325);
  const std::set<Point> lit = LitPixels();
  // The outline is the full rectangle less the one a pixel further in: 634 * 302 - 632 * 300 =
  // 1868 points.
  std::set<Point> outline = RectPoints(3, 24, 636, 325);
  const std::set<Point> inner = RectPoints(4, 25, 635, 324);
  for (const Point& p : inner) outline.erase(p);
  EXPECT_EQ(lit, outline);
  EXPECT_EQ(At(3, 24), 10);
  EXPECT_EQ(At(636, 325), 10);

  ClearViewPort();
  Rectangle(20, 10, 10, 5);  // corners in the other order
  std::set<Point> swapped = RectPoints(10, 5, 20, 10);
  for (const Point& p : RectPoints(11, 6, 19, 9)) swapped.erase(p);
  EXPECT_EQ(LitPixels(), swapped);
}

// Pixel sets of lines, drawn in both directions.
struct LineCase {
  int x1, y1, x2, y2;
  std::vector<Point> pixels;
};

TEST_F(GraphDrawing, LinesHitTheseExactPixelsWhicheverEndTheyStartFrom) {
  // From (0, 0) to (4, 1) the exact y at x = 2 is 0.5, a tie that goes to 1. It must go the same
  // way from (4, 1), so the rounding can't depend on which end comes first.
  const LineCase cases[] = {
      {5, 5, 5, 5, {{5, 5}}},
      {2, 3, 6, 3, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
      {4, 1, 4, 4, {{4, 1}, {4, 2}, {4, 3}, {4, 4}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      // Shallow: the minor axis steps where the exact line is half a pixel off.
      {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      {0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
      {0, 0, 1, 5, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}}},
      {10, 10, 7, 12, {{7, 12}, {8, 11}, {9, 11}, {10, 10}}},
  };
  for (const LineCase& c : cases) {
    const std::set<Point> expected(c.pixels.begin(), c.pixels.end());
    for (bool reversed : {false, true}) {
      ClearViewPort();
      if (reversed) {
        Line(c.x2, c.y2, c.x1, c.y1);
      } else {
        Line(c.x1, c.y1, c.x2, c.y2);
      }
      EXPECT_EQ(LitPixels(), expected)
          << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2 << (reversed ? " reversed" : "");
    }
  }
}

TEST_F(GraphDrawing, EveryLineIsAConnectedRunWithOnePixelPerStepOfItsLongerAxis) {
  for (int dx = -9; dx <= 9; ++dx) {
    for (int dy = -9; dy <= 9; ++dy) {
      ClearViewPort();
      Line(50, 50, 50 + dx, 50 + dy);
      const std::set<Point> lit = LitPixels();
      // All ends lie within 41 to 59, so clipping takes nothing away. A line with dx 7 and dy -3
      // has 7 + 1 = 8 pixels.
      ASSERT_EQ(lit.size(), static_cast<std::size_t>(std::max(std::abs(dx), std::abs(dy)) + 1))
          << dx << "," << dy;
      EXPECT_TRUE(lit.count({50, 50}) && lit.count({50 + dx, 50 + dy})) << dx << "," << dy;
      // Each pixel but the last has a neighbour one step further along the longer axis.
      const bool xMajor = std::abs(dx) >= std::abs(dy);
      for (const Point& p : lit) {
        const int along = xMajor ? p.first : p.second;
        // The far end has no successor. A line of length zero also stops here, before its step
        // would be given a meaningless sign.
        if (along == (xMajor ? 50 + dx : 50 + dy)) continue;
        const int step = (xMajor ? dx : dy) > 0 ? 1 : -1;
        bool linked = false;
        for (int side = -1; side <= 1; ++side) {
          const Point next = xMajor ? Point{p.first + step, p.second + side}
                                    : Point{p.first + side, p.second + step};
          linked = linked || lit.count(next) > 0;
        }
        EXPECT_TRUE(linked) << dx << "," << dy << " at " << p.first << "," << p.second;
      }
    }
  }
}

TEST_F(GraphDrawing, ALineStartingOffScreenSetsThePixelsOfTheSameLineShiftedOnScreen) {
  struct Case {
    int x1, y1, x2, y2;
  };
  for (const Case c :
       {Case{-300, 10, 300, 47}, Case{-211, -97, 250, 190}, Case{17, -140, 3, 200}}) {
    // Drawn from the screen's corner, the line's start lies off the screen.
    ClearViewPort();
    Line(c.x1, c.y1, c.x2, c.y2);
    const std::set<Point> clipped = LitPixels();
    // Shifted so the whole line is on the screen, then shifted back and clipped by hand.
    const int sx = std::max(0, -std::min(c.x1, c.x2));
    const int sy = std::max(0, -std::min(c.y1, c.y2));
    ASSERT_LE(std::max(c.x1, c.x2) + sx, 639);
    ASSERT_LE(std::max(c.y1, c.y2) + sy, 349);
    ClearViewPort();
    // The viewport's origin does the shifting, so Line gets the same arguments as before.
    SetViewPort(sx, sy, 639, 349, false);
    Line(c.x1, c.y1, c.x2, c.y2);
    // Restores the full viewport, which the next case needs both to clear the whole page and to
    // draw from the corner.
    SetViewPort(0, 0, 639, 349, true);
    std::set<Point> expected;
    for (const Point& p : LitPixels()) {
      if (p.first >= sx && p.second >= sy) expected.insert({p.first - sx, p.second - sy});
    }
    EXPECT_FALSE(clipped.empty());
    EXPECT_EQ(clipped, expected) << c.x1 << "," << c.y1;
  }
}

TEST_F(GraphDrawing, LinesWithExtremeCoordinatesDrawTheirVisiblePartAtOnce) {
  // The span INT_MAX - INT_MIN is 2^32 - 1, too large for an int, and walking every step would
  // take about four thousand million of them. Only (0, 0) to (349, 349) is visible.
  Line(INT_MIN, INT_MIN, INT_MAX, INT_MAX);  // slope one through the origin
  std::set<Point> diagonal;
  for (int i = 0; i < 350; ++i) diagonal.insert({i, i});
  EXPECT_EQ(LitPixels(), diagonal);

  ClearViewPort();
  Line(INT_MIN, 100, INT_MAX, 100);
  Line(200, INT_MAX, 200, INT_MIN);
  std::set<Point> cross = RectPoints(0, 100, 639, 100);
  for (const Point& p : RectPoints(200, 0, 200, 349)) cross.insert(p);
  EXPECT_EQ(LitPixels(), cross);

  ClearViewPort();
  SetViewPort(600, 300, 639, 349, true);
  // Lies far to the right of the viewport throughout, so it must leave no pixel; the last check
  // expects a single row.
  Line(INT_MAX, INT_MAX, INT_MAX - 5, INT_MIN);
  MoveTo(INT_MAX, 0);
  MoveRel(INT_MAX, 0);  // stays at the largest int instead of wrapping round
  EXPECT_EQ(GetX(), INT_MAX);
  // INT_MAX + INT_MIN is -1, so the line runs left across the whole viewport at y = 0, screen row
  // 300.
  LineRel(INT_MIN, 0);
  EXPECT_EQ(GetX(), -1);
  EXPECT_EQ(LitPixels(), RectPoints(600, 300, 639, 300));
}

TEST_F(GraphDrawing, LineToAndLineRelDrawFromAndMoveTheCurrentPosition) {
  SetViewPort(100, 100, 200, 200, true);
  MoveTo(10, 10);
  EXPECT_EQ(GetX(), 10);
  EXPECT_EQ(GetY(), 10);
  LineTo(14, 10);
  EXPECT_EQ(GetX(), 14);
  EXPECT_EQ(GetY(), 10);
  LineRel(0, 3);
  EXPECT_EQ(GetX(), 14);
  EXPECT_EQ(GetY(), 13);
  MoveRel(-4, 0);
  EXPECT_EQ(GetX(), 10);
  LineRel(-2, -2);
  EXPECT_EQ(GetX(), 8);
  EXPECT_EQ(GetY(), 11);
  Line(0, 0, 1, 0);  // a plain line leaves the position alone
  EXPECT_EQ(GetX(), 8);
  EXPECT_EQ(GetY(), 11);
  // Viewport points plus (100, 100). The shared corner (114, 110) appears once, and (111, 113) to
  // (113, 113) are absent because MoveRel draws nothing.
  const std::set<Point> expected = {{110, 110}, {111, 110}, {112, 110}, {113, 110}, {114, 110},
                                    {114, 111}, {114, 112}, {114, 113}, {110, 113}, {109, 112},
                                    {108, 111}, {100, 100}, {101, 100}};
  EXPECT_EQ(LitPixels(), expected);
}

}  // namespace
