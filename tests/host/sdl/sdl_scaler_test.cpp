// The window's picture: placed 4:3 and centred, scaled sharply (each edge between two
// source pixels blurs into at most one output pixel), and redrawn only where it changed
// (found by comparing, or as the surface recorded it), with the same result as drawing it
// whole.
#include "host/sdl/sdl_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pc/graph.h"
#include "support/test_support.h"

namespace {

constexpr int W = PictureScaler::SourceWidth;
constexpr int H = PictureScaler::SourceHeight;

struct RectCase {
  int width, height;
  PixelRect expected;
};

class PictureRectTest : public testing::TestWithParam<RectCase> {};

TEST_P(PictureRectTest, FourByThreeCentred) {
  const RectCase& c = GetParam();
  EXPECT_EQ(PictureRect(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PictureRectTest,
    testing::Values(RectCase{960, 720, {0, 0, 960, 720}},        // the default window
                    RectCase{1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
                    RectCase{800, 1000, {0, 200, 800, 600}},     // tall: bars above and below
                    RectCase{1920, 1440, {0, 0, 1920, 1440}},    // HiDPI pixels of the default
                    RectCase{641, 481, {0, 0, 641, 481}},        // rounding stays inside
                    RectCase{1, 1, {0, 0, 1, 1}}, RectCase{0, 720, {}}, RectCase{-5, 10, {}}));

// An edge between two source pixels blurs into one output pixel at most, inside a source
// pixel the colour is exact, and every source pixel gets its share of the output.
TEST(SharpScaleTest, EdgesBlurIntoOneOutputPixelAtMost) {
  for (const auto& [source, dest] : std::vector<std::pair<int, int>>{{640, 960},
                                                                     {640, 1440},
                                                                     {640, 1280},
                                                                     {350, 720},
                                                                     {350, 1080},
                                                                     {350, 700},
                                                                     {640, 641},
                                                                     {350, 351},
                                                                     {640, 3840},
                                                                     {350, 2160},
                                                                     {640, 1000}}) {
    const auto taps = SharpScaleTaps(source, dest);
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(dest));
    std::vector<int> blendsOfEdge(static_cast<std::size_t>(source), 0);
    std::vector<double> share(static_cast<std::size_t>(source), 0.0);
    int previous = 0;
    for (int d = 0; d < dest; ++d) {
      const ScaleTap t = taps[static_cast<std::size_t>(d)];
      ASSERT_LT(t.first + (t.weight ? 1 : 0), source);
      ASSERT_GE(t.first, previous) << "taps go forward";
      previous = t.first;
      share[t.first] += 1.0 - t.weight / 256.0;
      if (t.weight) {
        share[t.first + 1u] += t.weight / 256.0;
        ASSERT_LE(++blendsOfEdge[t.first], 1) << source << " -> " << dest << " at " << d;
      }
    }
    const double expected = static_cast<double>(dest) / source;
    for (int s = 0; s < source; ++s) {
      ASSERT_NEAR(share[static_cast<std::size_t>(s)], expected, 0.01) << source << " -> " << dest;
    }
  }
}

TEST(SharpScaleTest, WholeMultiplesAreNearestNeighbour) {
  const auto taps = SharpScaleTaps(640, 1280);
  for (int d = 0; d < 1280; ++d) {
    EXPECT_EQ(taps[static_cast<std::size_t>(d)], (ScaleTap{static_cast<std::uint16_t>(d / 2), 0}));
  }
  const auto same = SharpScaleTaps(350, 350);
  for (int d = 0; d < 350; ++d) EXPECT_EQ(same[static_cast<std::size_t>(d)].weight, 0);
}

OutputFormat Format() {
  OutputFormat f;
  for (int i = 0; i < 16; ++i) {
    f.colors[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(0x111111 * i);
  }
  f.opaque = 0xFF000000u;
  return f;
}

class ScalerDrawTest : public testing::TestWithParam<std::pair<int, int>> {
 protected:
  std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(std::size_t{W} * H, 0);

  // A fresh scaler's whole drawing of the picture.
  std::vector<std::uint32_t> DrawnWhole(int w, int h, const OutputFormat& format) {
    PictureScaler fresh;
    fresh.SetSize(w, h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0xDEADBEEF);
    fresh.Draw(picture, format, out.data(), w);
    return out;
  }
};

TEST_P(ScalerDrawTest, ChangesRedrawOnlyTheirRectsAndMatchAWholeDrawing) {
  const auto [w, h] = GetParam();
  std::mt19937 random(7);
  for (auto& p : picture) p = static_cast<std::uint8_t>(random() % 16);

  PictureScaler scaler;
  scaler.SetSize(w, h);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
  const auto first = scaler.Draw(picture, Format(), out.data(), w);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (PixelRect{0, 0, w, h}));
  EXPECT_EQ(out, DrawnWhole(w, h, Format()));

  // Nothing changed: nothing drawn.
  EXPECT_TRUE(scaler.Draw(picture, Format(), out.data(), w).empty());

  // A snake's step: a cell at the head and one at the tail, far apart.
  for (int y = 100; y < 103; ++y) {
    for (int x = 200; x < 205; ++x) picture[static_cast<std::size_t>(y * W + x)] = 14;
  }
  for (int y = 300; y < 303; ++y) {
    for (int x = 600; x < 605; ++x) picture[static_cast<std::size_t>(y * W + x)] = 1;
  }
  picture[0] = 15;                       // a corner
  picture[std::size_t{W} * H - 1] = 12;  // the other corner
  const std::vector<std::uint32_t> before = out;
  const auto rects = scaler.Draw(picture, Format(), out.data(), w);
  ASSERT_FALSE(rects.empty());
  std::size_t area = 0;
  for (const PixelRect& r : rects) area += static_cast<std::size_t>(r.w) * r.h;
  EXPECT_LT(area, static_cast<std::size_t>(w) * h / 20) << "only the changed parts";
  EXPECT_EQ(out, DrawnWhole(w, h, Format()));
  // Outside the rectangles not a pixel was written.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool inside = false;
      for (const PixelRect& r : rects)
        inside |= x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (!inside) {
        ASSERT_EQ(out[i], before[i]) << x << ", " << y;
      }
    }
  }

  // A new background colour (another format) redraws everything.
  OutputFormat other = Format();
  other.colors[0] = 0x0000AA;
  const auto all = scaler.Draw(picture, other, out.data(), w);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(out, DrawnWhole(w, h, other));
}

int Between(std::mt19937& random, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(random);
}

// The surface's own record of its changes, drawn as the window draws it, after drawing
// calls of every kind: the same pixels as a whole drawing, and nothing written outside
// the rectangles drawn.
TEST_P(ScalerDrawTest, TheSurfacesRecordOfChangesRedrawsWhatAWholeDrawingWould) {
  const auto [w, h] = GetParam();
  testing_support::StartTestGraphics();
  std::mt19937 random(23);
  SetTextStyle(SmallFont, HorizDir, 4);
  RecordShownChanges(true);
  ImageBuffer cell = AllocateImage(ImageSize(0, 0, 4, 2));
  SetFillStyle(SolidFill, 14);
  Bar(0, 0, 4, 2);
  GetImage(0, 0, 4, 2, cell);

  PictureScaler scaler;
  scaler.SetSize(w, h);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
  ShownChanges changes;
  for (int n = 0; n < 40; ++n) {
    const int x = Between(random, -20, 650);
    const int y = Between(random, -20, 360);
    SetColor(Between(random, 0, 15));
    SetFillStyle(SolidFill, Between(random, 0, 15));
    switch (n % 8) {
      case 0:
        PutImage(x, y, cell, XORPut);  // a snake's head or tail
        break;
      case 1:
        Bar(x, y, x + Between(random, 0, 80), y + Between(random, 0, 40));
        break;
      case 2:
        Line(x, y, Between(random, -20, 650), Between(random, -20, 360));
        break;
      case 3:
        OutTextXY(x, y, "Points: 1234");
        break;
      case 4:
        PutPixel(x, y, Between(random, 0, 15));
        break;
      case 5:
        SetBkColor(Between(random, 0, 15));  // the whole picture
        break;
      case 6:
        break;  // nothing changed
      default:
        for (int i = 0; i < 3; ++i) PutImage(Between(random, 0, 630), 100 + 3 * i, cell, XORPut);
        break;
    }
    const auto page = PagePixels(VisualPage());
    picture.assign(page.begin(), page.end());
    OutputFormat format = Format();
    format.colors[0] = format.colors[static_cast<std::size_t>(BackgroundColor() & 15)];
    TakeShownChanges(changes);
    const std::vector<std::uint32_t> before = out;
    const auto rects = scaler.DrawChanges(picture, format, changes, out.data(), w);
    const std::string what = "drawing call " + std::to_string(n);
    ASSERT_EQ(out, DrawnWhole(w, h, format)) << what;
    if (n % 8 == 6) {
      EXPECT_TRUE(rects.empty()) << what;
    }
    for (int oy = 0; oy < h; ++oy) {
      for (int ox = 0; ox < w; ++ox) {
        bool inside = false;
        for (const PixelRect& r : rects) {
          inside |= ox >= r.x && ox < r.x + r.w && oy >= r.y && oy < r.y + r.h;
        }
        const std::size_t i = static_cast<std::size_t>(oy) * w + ox;
        if (!inside) {
          ASSERT_EQ(out[i], before[i]) << what << ": " << ox << ", " << oy;
        }
      }
    }
  }
  RecordShownChanges(false);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScalerDrawTest,
                         testing::Values(std::pair{960, 720}, std::pair{1440, 1080},
                                         std::pair{640, 480}, std::pair{1333, 1000},
                                         std::pair{320, 240}));

TEST(ScalerPixelsTest, ColoursAreExactInsideAndBlendedAtEdges) {
  std::vector<std::uint8_t> picture(std::size_t{W} * H, 0);
  // Left half colour 15 (white), right half 0 (black).
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W / 2; ++x) picture[static_cast<std::size_t>(y * W + x)] = 15;
  }
  OutputFormat format;
  format.colors[15] = 0xFFFFFF;
  format.colors[0] = 0x000000;
  PictureScaler scaler;
  scaler.SetSize(960, 720);
  std::vector<std::uint32_t> out(960 * 720);
  scaler.Draw(picture, format, out.data(), 960);
  for (int y = 0; y < 720; y += 37) {
    const std::uint32_t* row = out.data() + y * 960;
    for (int x = 0; x < 479; ++x) ASSERT_EQ(row[x], 0xFFFFFFu) << x;
    const std::uint32_t edge = row[479];
    EXPECT_TRUE(edge == 0xFFFFFFu || ((edge & 0xFF) > 0 && (edge & 0xFF) < 0xFF) || edge == 0);
    for (int x = 481; x < 960; ++x) ASSERT_EQ(row[x], 0u) << x;
    // A grey of the blend has the same three channels.
    EXPECT_EQ(edge & 0xFF, (edge >> 8) & 0xFF);
    EXPECT_EQ(edge & 0xFF, (edge >> 16) & 0xFF);
  }
}

}  // namespace
