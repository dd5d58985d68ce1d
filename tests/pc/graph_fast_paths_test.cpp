// The surface's fast paths against its plain ones: image puts, text, lines along a row or a
// column and text widths over random images, strings, places, clip rectangles, colours and
// write modes give the same pages, pixel for pixel. And the record of what changed in the
// shown picture covers every pixel that did.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pc/graph.h"
#include "support/test_support.h"

namespace {

using Page = std::vector<std::uint8_t>;

class GraphFastPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::StartTestGraphics();
    UseFastPaths(true);
  }
  void TearDown() override {
    UseFastPaths(true);
    RecordShownChanges(false);
  }
};

Page Pixels(int page) {
  const auto pixels = PagePixels(page);
  return {pixels.begin(), pixels.end()};
}

int Between(std::mt19937& random, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(random);
}

// Random bars of every colour on both pages, so that XOR, OR and AND have something to
// work on.
void Scribble(std::mt19937& random) {
  for (int page = 0; page < 2; ++page) {
    SetActivePage(page);
    SetViewPort(0, 0, 639, 349, true);
    for (int n = 0; n < 300; ++n) {
      SetFillStyle(SolidFill, Between(random, 0, 15));
      const int x = Between(random, -10, 640);
      const int y = Between(random, -10, 350);
      Bar(x, y, x + Between(random, 0, 60), y + Between(random, 0, 30));
    }
  }
}

// The viewport a case draws in, in screen coordinates.
struct View {
  int x1, y1, x2, y2;
};

// Any viewport of the screen, with clipping on or off, and either page active.
View PickDrawingState(std::mt19937& random) {
  const int x1 = Between(random, 0, 639);
  const int y1 = Between(random, 0, 349);
  const View view{x1, y1, Between(random, x1, 639), Between(random, y1, 349)};
  SetViewPort(view.x1, view.y1, view.x2, view.y2, Between(random, 0, 3) != 0);
  SetActivePage(Between(random, 0, 4) == 0 ? 1 : 0);
  SetColor(Between(random, 0, 15));
  return view;
}

// A place for something `size` pixels long in a viewport `extent` long: mostly across one
// of its edges or just inside or outside them, where the clipping and the fast paths'
// tests of it are, now and then anywhere on or off the screen.
int Near(std::mt19937& random, int extent, int size) {
  switch (Between(random, 0, 4)) {
    case 0:
      return Between(random, -size - 1, 1);
    case 1:
      return Between(random, extent - size - 1, extent + 1);
    case 2:
      return Between(random, 0, extent);
    default:
      return Between(random, -2 * size - 20, 660);
  }
}

// Runs `draw` from the same pages and drawing state once with the fast paths and once
// without, and expects the same pages and the same picture version from both.
template <class Draw>
void ExpectSameBothWays(std::mt19937& random, Draw draw, const std::string& what) {
  const Page before0 = Pixels(0);
  const Page before1 = Pixels(1);
  ImageBuffer saved[2] = {AllocateImage(ImageSize(0, 0, 639, 349)),
                          AllocateImage(ImageSize(0, 0, 639, 349))};
  for (int page = 0; page < 2; ++page) {
    SetActivePage(page);
    SetViewPort(0, 0, 639, 349, true);
    GetImage(0, 0, 639, 349, saved[page]);
  }
  const std::mt19937 state = random;
  std::mt19937 first = state;
  std::mt19937 second = state;

  UseFastPaths(true);
  const View view = PickDrawingState(first);
  const std::uint64_t version = PictureVersion();
  draw(first, view);
  const std::uint64_t fastMoves = PictureVersion() - version;
  const Page fast0 = Pixels(0);
  const Page fast1 = Pixels(1);

  // Back to the pages as they were, by the plain path.
  UseFastPaths(false);
  for (int page = 0; page < 2; ++page) {
    SetActivePage(page);
    SetViewPort(0, 0, 639, 349, true);
    PutImage(0, 0, saved[page], NormalPut);
  }
  ASSERT_EQ(Pixels(0), before0);
  ASSERT_EQ(Pixels(1), before1);
  PickDrawingState(second);
  const std::uint64_t plainVersion = PictureVersion();
  draw(second, view);
  const std::uint64_t plainMoves = PictureVersion() - plainVersion;
  UseFastPaths(true);

  ASSERT_EQ(fast0, Pixels(0)) << what;
  ASSERT_EQ(fast1, Pixels(1)) << what;
  ASSERT_EQ(fastMoves, plainMoves) << what;
  random = first;
}

ImageBuffer RandomImage(std::mt19937& random, int& w, int& h) {
  w = Between(random, 0, 5) == 0 ? Between(random, 9, 70) : Between(random, 1, 9);
  h = Between(random, 0, 5) == 0 ? Between(random, 9, 40) : Between(random, 1, 9);
  // The snake's cell, which has a path of its own, a good share of the time.
  if (Between(random, 0, 3) == 0) {
    w = 5;
    h = 3;
  }
  ImageBuffer image = AllocateImage(static_cast<std::uint32_t>(4 + w * h));
  image.bytes[0] = static_cast<std::uint8_t>(w - 1);
  image.bytes[1] = static_cast<std::uint8_t>((w - 1) >> 8);
  image.bytes[2] = static_cast<std::uint8_t>(h - 1);
  image.bytes[3] = static_cast<std::uint8_t>((h - 1) >> 8);
  // Most bytes colours, some with high bits set, which every put cuts off.
  for (int i = 0; i < w * h; ++i) {
    image.bytes[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(
        Between(random, 0, 7) == 0 ? Between(random, 16, 255) : Between(random, 0, 15));
  }
  // Now and then a buffer shorter than its header says, which puts nothing.
  if (Between(random, 0, 30) == 0)
    image.size = static_cast<std::uint32_t>(4 + Between(random, 0, w * h - 1));
  return image;
}

TEST_F(GraphFastPaths, PutsMatchThePlainPutForEveryModeSizePlaceAndClip) {
  std::mt19937 random(20261231);
  Scribble(random);
  for (int n = 0; n < 400; ++n) {
    int w = 0;
    int h = 0;
    const ImageBuffer image = RandomImage(random, w, h);
    const int op = Between(random, 0, 12) == 0 ? Between(random, -1, 5) : Between(random, 0, 4);
    ExpectSameBothWays(
        random,
        [&](std::mt19937& r, const View& v) {
          for (int k = 0; k < 8; ++k) {
            PutImage(Near(r, v.x2 - v.x1 + 1, w), Near(r, v.y2 - v.y1 + 1, h), image, op);
          }
        },
        "put " + std::to_string(w) + "x" + std::to_string(h) + " op " + std::to_string(op));
  }
}

TEST_F(GraphFastPaths, TextMatchesTheStrokesForEveryFontSizePlaceAndClip) {
  std::mt19937 random(7);
  Scribble(random);
  const std::pair<int, int> styles[] = {
      {SmallFont, 3},  {SmallFont, 5},  {SmallFont, 6},  {SmallFont, 7},  {SmallFont, 8},
      {SmallFont, 10}, {GothicFont, 3}, {GothicFont, 6}, {GothicFont, 9}, {DefaultFont, 5}};
  for (int n = 0; n < 150; ++n) {
    const auto [font, size] = styles[static_cast<std::size_t>(Between(random, 0, 9))];
    std::string text;
    for (int k = Between(random, 1, 12); k > 0; --k) {
      // Printable ASCII mostly, and a few bytes the fonts have no glyph for.
      text += static_cast<char>(Between(random, 0, 9) == 0 ? Between(random, 0, 255)
                                                           : Between(random, 32, 126));
    }
    const int horiz = Between(random, 0, 2);
    const int vert = Between(random, 0, 2);
    ExpectSameBothWays(
        random,
        [&](std::mt19937& r, const View& v) {
          SetTextStyle(font, HorizDir, size);
          SetTextJustify(horiz, vert);
          ASSERT_EQ(GraphResult(), grOk);
          OutTextXY(Near(r, v.x2 - v.x1 + 1, TextWidth(text)),
                    Near(r, v.y2 - v.y1 + 1, TextHeight(text)), text);
        },
        "text \"" + text + "\" font " + std::to_string(font) + " size " + std::to_string(size));
  }
}

TEST_F(GraphFastPaths, TextWidthsMatchTheFontsOwn) {
  std::mt19937 random(99);
  for (const int font : {SmallFont, GothicFont}) {
    for (const int size :
         font == SmallFont ? std::vector<int>{3, 5, 6, 7, 8, 10} : std::vector<int>{3, 6, 9}) {
      SetTextStyle(font, HorizDir, size);
      for (int n = 0; n < 40; ++n) {
        std::string text;
        for (int k = Between(random, 0, 30); k > 0; --k) {
          text += static_cast<char>(Between(random, 0, 255));
        }
        UseFastPaths(true);
        const int fast = TextWidth(text);
        UseFastPaths(false);
        EXPECT_EQ(fast, TextWidth(text)) << font << "/" << size << " \"" << text << "\"";
      }
    }
  }
}

TEST_F(GraphFastPaths, LinesAlongARowOrAColumnMatchTheLineWalk) {
  std::mt19937 random(3);
  Scribble(random);
  for (int n = 0; n < 200; ++n) {
    ExpectSameBothWays(
        random,
        [](std::mt19937& r, const View& v) {
          for (int k = 0; k < 6; ++k) {
            const int x = Near(r, v.x2 - v.x1 + 1, 1);
            const int y = Near(r, v.y2 - v.y1 + 1, 1);
            switch (Between(r, 0, 4)) {
              case 0:
                Line(x, y, Near(r, v.x2 - v.x1 + 1, 1), y);
                break;
              case 1:
                Line(x, y, x, Near(r, v.y2 - v.y1 + 1, 1));
                break;
              case 2:
                Rectangle(x, y, Between(r, -30, 670), Between(r, -30, 380));
                break;
              case 3:  // one pixel off a row or a column, which takes the line walk
                if (Between(r, 0, 1) == 0) {
                  Line(x, y, Near(r, v.x2 - v.x1 + 1, 1), y + 2 * Between(r, 0, 1) - 1);
                } else {
                  Line(x, y, x + 2 * Between(r, 0, 1) - 1, Near(r, v.y2 - v.y1 + 1, 1));
                }
                break;
              default:  // any slant
                Line(x, y, Between(r, -30, 670), Between(r, -30, 380));
                break;
            }
          }
        },
        "lines " + std::to_string(n));
  }
}

// Every pixel that differs between two pages lies inside the recorded columns of its row.
void ExpectCovered(const Page& before, const Page& after, const ShownChanges& changes,
                   const std::string& what) {
  for (int y = 0; y < 350; ++y) {
    const ChangedColumns& row = changes.rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < 640; ++x) {
      const auto i = static_cast<std::size_t>(y * 640 + x);
      if (before[i] == after[i]) continue;
      ASSERT_TRUE(x >= row.x1 && x <= row.x2 && y >= changes.top && y <= changes.bottom)
          << what << ": pixel " << x << "," << y << " changed outside the record";
    }
  }
}

TEST_F(GraphFastPaths, TheRecordOfChangesCoversEveryPixelThatChanged) {
  std::mt19937 random(11);
  Scribble(random);
  SetActivePage(0);
  SetVisualPage(0);
  RecordShownChanges(true);
  ShownChanges changes;
  TakeShownChanges(changes);
  EXPECT_EQ(changes.top, 0);  // turning it on counts as a change of everything
  EXPECT_EQ(changes.bottom, 349);
  EXPECT_EQ(changes.rows[100].x1, 0);
  EXPECT_EQ(changes.rows[100].x2, 639);
  TakeShownChanges(changes);
  EXPECT_GT(changes.top, changes.bottom);  // and the next take starts afresh

  int w = 0;
  int h = 0;
  const ImageBuffer image = RandomImage(random, w, h);
  for (int n = 0; n < 300; ++n) {
    const int x1 = Between(random, 0, 639);
    const int y1 = Between(random, 0, 349);
    SetViewPort(x1, y1, Between(random, x1, 639), Between(random, y1, 349),
                Between(random, 0, 3) != 0);
    SetColor(Between(random, 0, 15));
    SetFillStyle(SolidFill, Between(random, 0, 15));
    SetTextStyle(Between(random, 0, 1) == 0 ? SmallFont : GothicFont, HorizDir, 3);
    const Page before = Pixels(0);
    const int x = Between(random, -50, 660);
    const int y = Between(random, -50, 370);
    switch (Between(random, 0, 7)) {
      case 0:
        PutImage(x, y, image, Between(random, 0, 4));
        break;
      case 1:
        OutTextXY(x, y, "Points: 1234");
        break;
      case 2:
        Line(x, y, Between(random, -50, 660), Between(random, -50, 370));
        break;
      case 3:
        Bar(x, y, Between(random, -50, 660), Between(random, -50, 370));
        break;
      case 4:
        PutPixel(x, y, Between(random, 0, 15));
        break;
      case 5:
        Rectangle(x, y, Between(random, -50, 660), Between(random, -50, 370));
        break;
      case 6:
        FloodFill(x, y, Between(random, 0, 15));
        break;
      default:
        ClearViewPort();
        break;
    }
    TakeShownChanges(changes);
    ExpectCovered(before, Pixels(0), changes, "drawing call " + std::to_string(n));
  }

  // Drawing on the page that is not shown changes nothing that shows.
  SetViewPort(0, 0, 639, 349, true);
  SetActivePage(1);
  SetFillStyle(SolidFill, 5);
  Bar(0, 0, 639, 349);
  TakeShownChanges(changes);
  EXPECT_GT(changes.top, changes.bottom);
  // Showing it, or another background colour, changes the whole picture.
  for (const auto show : {+[] { SetVisualPage(1); }, +[] { SetBkColor(3); }}) {
    show();
    TakeShownChanges(changes);
    EXPECT_EQ(changes.top, 0);
    EXPECT_EQ(changes.bottom, 349);
    EXPECT_EQ(changes.rows[349].x1, 0);
    EXPECT_EQ(changes.rows[349].x2, 639);
  }
  // Off, nothing is recorded.
  RecordShownChanges(false);
  SetActivePage(1);
  Bar(0, 0, 10, 10);
  TakeShownChanges(changes);
  EXPECT_GT(changes.top, changes.bottom);
}

}  // namespace
