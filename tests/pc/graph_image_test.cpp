// Captured images: sizes, capture, copy and XOR puts, clipping, damaged buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "pc/graph.h"
#include "support/test_support.h"

namespace {

// Checks how rectangles of pixels are captured into a buffer and put back on the screen, by
// comparing raw page bytes with values worked out by hand or by formula. A buffer goes from
// ImageSize to AllocateImage, is filled by GetImage and drawn by PutImage. Segment draws its
// sprite on page 1 and then returns to page 0, so the put tests start on an untouched page.
// Snapshot and At read the active page in screen coordinates, whatever viewport is set.
class GraphImage : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::StartTestGraphics(); }
};

std::vector<std::uint8_t> Snapshot() {
  const auto page = PagePixels(ActivePage());
  return {page.begin(), page.end()};
}

// Takes screen coordinates and ignores the viewport, unlike GetPixel. Nothing checks the range, so
// x must be 0 to 639 and y 0 to 349; At(5, 5) reads byte 3205.
int At(int x, int y) {
  return PagePixels(ActivePage())[static_cast<std::size_t>(y * 640 + x)];
}

// A 5 x 3 image of the snake segment's colours: rows b.Y.b, YYYYY, b.Y.b.
ImageBuffer Segment() {
  // Leaves page 0 active, the viewport at the whole screen and colour 14 set, so a test that needs
  // other state must set it after this call.
  SetActivePage(1);
  SetViewPort(0, 0, 639, 349, true);
  ClearViewPort();
  SetColor(14);
  // The two lines cross at 82, 52 and the loop sets the four corners. The four pixels left over,
  // such as 81, 51, stay 0 from the clear and serve as the sprite's black pixels.
  Line(82, 51, 82, 53);
  Line(80, 52, 84, 52);
  for (auto [x, y] : {std::pair{80, 51}, std::pair{84, 51}, std::pair{80, 53}, std::pair{84, 53}}) {
    PutPixel(x, y, 1);
  }
  ImageBuffer image = AllocateImage(ImageSize(80, 51, 84, 53));
  GetImage(80, 51, 84, 53, image);
  ClearViewPort();
  SetActivePage(0);
  return image;
}

TEST_F(GraphImage, ImageSizeIsFourPlusThePixelsForCornersInEitherOrder) {
  struct Case {
    int x1, y1, x2, y2;
    std::uint32_t size;
  };
  // Both corners count, so 80 to 84 is 5 columns. The cases expecting 0 are larger than the
  // screen, 0 to 640 being 641 columns; with INT_MIN and INT_MAX a plain int difference would
  // overflow.
  for (const Case c : {Case{80, 51, 84, 53, 4 + 15}, Case{84, 53, 80, 51, 4 + 15},
                       Case{84, 51, 80, 53, 4 + 15}, Case{7, 7, 7, 7, 5},
                       Case{0, 0, 639, 349, 4 + 640 * 350}, Case{639, 349, 0, 0, 4 + 640 * 350},
                       Case{-10, -10, -1, -1, 104},  // off-screen rectangles have a size too
                       Case{0, 0, 640, 0, 0}, Case{0, 0, 0, 350, 0},
                       Case{INT_MIN, 0, INT_MAX, 0, 0}, Case{0, INT_MAX, 0, INT_MIN, 0}}) {
    EXPECT_EQ(ImageSize(c.x1, c.y1, c.x2, c.y2), c.size)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST_F(GraphImage, AllocateImageIsZeroFilledAndRefusesImpossibleSizes) {
  const ImageBuffer image = AllocateImage(19);
  ASSERT_TRUE(image.bytes);
  EXPECT_EQ(image.size, 19u);
  EXPECT_TRUE(std::all_of(image.bytes.get(), image.bytes.get() + 19,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(AllocateImage(4 + 640 * 350).size, 4u + 640 * 350);
  for (std::uint32_t size : {0u, 4u + 640 * 350 + 1, 0xffffffffu}) {
    const ImageBuffer refused = AllocateImage(size);
    EXPECT_FALSE(refused.bytes) << size;
    EXPECT_EQ(refused.size, 0u) << size;
  }
}

TEST_F(GraphImage, GetImageStoresTheSizeAndThePixelsRowByRow) {
  const ImageBuffer image = Segment();
  ASSERT_EQ(image.size, 19u);
  EXPECT_EQ(ImageWidth(image), 5);
  EXPECT_EQ(ImageHeight(image), 3);
  // Width and height are stored less one as 16-bit words, low byte first: 4, 0 is width 5 and 2, 0
  // is height 3.
  const std::uint8_t expected[] = {4, 0, 2,  0,  // width - 1, height - 1
                                   1, 0, 14, 0, 1, 14, 14, 14, 14, 14, 1, 0, 14, 0, 1};
  EXPECT_TRUE(std::equal(expected, expected + 19, image.bytes.get()));
}

TEST_F(GraphImage, GetImageTakesCornersInEitherOrderAndReadsBeyondTheViewport) {
  for (int x = 0; x < 640; ++x) PutPixel(x, 100 + x % 7, x % 16);
  SetViewPort(300, 100, 310, 105, true);
  ImageBuffer reference = AllocateImage(ImageSize(-10, -2, 20, 8));
  GetImage(-10, -2, 20, 8, reference);  // partly outside the viewport
  for (int v = 0; v < 11; ++v) {
    for (int u = 0; u < 31; ++u) {
      // Viewport origin 300, 100 puts corner -10, -2 at screen 290, 98. The capture is 31 columns
      // by 11 rows, and its pixels begin at byte 4.
      ASSERT_EQ(reference.bytes[static_cast<std::size_t>(4 + v * 31 + u)], At(290 + u, 98 + v));
    }
  }
  struct Corners {
    int x1, y1, x2, y2;
  };
  for (const Corners c :
       {Corners{20, 8, -10, -2}, Corners{-10, 8, 20, -2}, Corners{20, -2, -10, 8}}) {
    ImageBuffer image = AllocateImage(ImageSize(c.x1, c.y1, c.x2, c.y2));
    GetImage(c.x1, c.y1, c.x2, c.y2, image);
    EXPECT_EQ(std::memcmp(image.bytes.get(), reference.bytes.get(), reference.size), 0);
  }
}

TEST_F(GraphImage, PixelsOutsideTheScreenAreCapturedAsZero) {
  SetFillStyle(SolidFill, 9);
  Bar(0, 0, 639, 349);
  ImageBuffer image = AllocateImage(ImageSize(-2, -1, 1, 0));
  GetImage(-2, -1, 1, 0, image);
  // Four columns by two rows: the first row is at y -1, and in the second only x 0 and 1 are on
  // the screen, hence the two final 9s.
  const std::uint8_t expected[] = {3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 9};
  EXPECT_TRUE(std::equal(expected, expected + 12, image.bytes.get()));
}

TEST_F(GraphImage, ABufferTooSmallCapturesNothing) {
  Bar(0, 0, 9, 9);
  ImageBuffer small = AllocateImage(ImageSize(0, 0, 9, 9) - 1);
  GetImage(0, 0, 9, 9, small);
  // The buffer has 103 bytes where 104 are needed. AllocateImage zeroes it, so even a header
  // written before the size check would show up here as a 9.
  EXPECT_TRUE(std::all_of(small.bytes.get(), small.bytes.get() + small.size,
                          [](std::uint8_t b) { return b == 0; }));
  ImageBuffer none;
  GetImage(0, 0, 9, 9, none);  // no memory at all
  EXPECT_FALSE(none.bytes);
  // A larger buffer is fine and keeps its own size.
  ImageBuffer large = AllocateImage(500);
  GetImage(0, 0, 9, 9, large);
  EXPECT_EQ(ImageWidth(large), 10);
  EXPECT_EQ(large.bytes[4], 15);
}

TEST_F(GraphImage, XorPutShowsTheSpriteOnBlackAndASecondPutRestores) {
  const ImageBuffer segment = Segment();
  // On black the sprite shows in its own colours.
  PutImage(315, 150, segment, XORPut);
  EXPECT_EQ(At(315, 150), 1);
  EXPECT_EQ(At(316, 150), 0);
  EXPECT_EQ(At(317, 151), 14);
  PutImage(315, 150, segment, XORPut);
  EXPECT_TRUE(std::all_of(PagePixels(0).begin(), PagePixels(0).end(),
                          [](std::uint8_t p) { return p == 0; }));

  // On any background: old XOR image, and twice restores the background exactly.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) PutPixel(100 + x, 100 + y, (x * 3 + y * 5) % 16);
  }
  const auto before = Snapshot();
  PutImage(102, 103, segment, XORPut);
  // The pattern holds 5 here, since 2 * 3 + 3 * 5 is 21, so XOR with 1 gives 4. A sprite pixel of
  // 0 leaves the background as it was, and a second XOR cancels the first.
  EXPECT_EQ(At(102, 103), before[103 * 640 + 102] ^ 1);
  EXPECT_EQ(At(104, 104), before[104 * 640 + 104] ^ 14);
  EXPECT_EQ(At(103, 103), before[103 * 640 + 103]);
  PutImage(102, 103, segment, XORPut);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(GraphImage, CopyPutAlsoBlackensTheSpritesBlackPixels) {
  const ImageBuffer segment = Segment();
  SetFillStyle(SolidFill, 12);
  Bar(0, 0, 20, 20);
  PutImage(5, 5, segment, NormalPut);
  const int expected[3][5] = {{1, 0, 14, 0, 1}, {14, 14, 14, 14, 14}, {1, 0, 14, 0, 1}};
  for (int v = 0; v < 3; ++v) {
    for (int u = 0; u < 5; ++u) EXPECT_EQ(At(5 + u, 5 + v), expected[v][u]) << u << "," << v;
  }
  EXPECT_EQ(At(4, 5), 12);
  EXPECT_EQ(At(10, 5), 12);
  EXPECT_EQ(At(5, 8), 12);
}

TEST_F(GraphImage, TheOtherBgiPutOperations) {
  const ImageBuffer segment = Segment();
  struct Case {
    int op;
    int background;
    int onBlue, onBlack, onYellow;  // results over the image's 1, 0 and 14 pixels
  };
  // For background 6, OrPut gives 6 | 1 = 7 and AndPut gives 6 & 14 = 6. NotPut ignores the
  // background and writes the inverted four bits, so 1 becomes 14.
  for (const Case c :
       {Case{OrPut, 6, 7, 6, 14}, Case{AndPut, 6, 0, 0, 6}, Case{NotPut, 6, 14, 15, 1}}) {
    SetFillStyle(SolidFill, c.background);
    Bar(0, 0, 20, 20);
    PutImage(5, 5, segment, c.op);
    EXPECT_EQ(At(5, 5), c.onBlue) << c.op;
    EXPECT_EQ(At(6, 5), c.onBlack) << c.op;
    EXPECT_EQ(At(7, 5), c.onYellow) << c.op;
  }
  const auto before = Snapshot();
  for (int op : {-1, 5, 99}) PutImage(5, 5, segment, op);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(GraphImage, PutsAreClippedToTheViewportOnEverySide) {
  ImageBuffer block = AllocateImage(ImageSize(0, 0, 9, 6));
  SetActivePage(1);
  SetFillStyle(SolidFill, 10);
  Bar(0, 0, 9, 6);
  GetImage(0, 0, 9, 6, block);
  SetActivePage(0);
  SetViewPort(100, 100, 149, 139, true);
  struct Case {
    int x, y;
  };
  // The block is 10 by 7 and the viewport 50 by 40, so x -3 leaves 7 columns, while -10 and 50
  // just miss. The values near INT_MAX would overflow an int once the viewport origin or the block
  // size is added.
  for (const Case c : {Case{-3, 5}, Case{45, 5}, Case{20, -4}, Case{20, 36}, Case{-8, -5},
                       Case{46, 37}, Case{-10, 0}, Case{50, 0}, Case{0, -7}, Case{0, 40},
                       Case{INT_MIN, INT_MIN}, Case{INT_MAX, 10}, Case{10, INT_MAX - 3}}) {
    for (int op : {NormalPut, XORPut}) {
      SetViewPort(0, 0, 639, 349, true);
      ClearViewPort();
      SetViewPort(100, 100, 149, 139, true);
      PutImage(c.x, c.y, block, op);
      const auto page = PagePixels(0);
      for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
          // 64-bit, because subtracting INT_MIN does not fit an int.
          const long long u = static_cast<long long>(x) - 100 - c.x;
          const long long v = static_cast<long long>(y) - 100 - c.y;
          const bool inImage = u >= 0 && u < 10 && v >= 0 && v < 7;
          const bool inView = x >= 100 && x <= 149 && y >= 100 && y <= 139;
          // Both operations expect the same picture, since 0 ^ 10 is 10 on a cleared page.
          ASSERT_EQ(page[static_cast<std::size_t>(y * 640 + x)], inImage && inView ? 10 : 0)
              << "put at " << c.x << "," << c.y << " op " << op << ", pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(GraphImage, DamagedBuffersPutNothing) {
  SetFillStyle(SolidFill, 3);
  Bar(0, 0, 50, 50);
  const auto before = Snapshot();
  const auto make = [](std::initializer_list<std::uint8_t> bytes, std::uint32_t size) {
    // The memory holds every byte given, so only the recorded size can stop a put.
    ImageBuffer image =
        AllocateImage(std::max<std::uint32_t>(static_cast<std::uint32_t>(bytes.size()), 1));
    std::copy(bytes.begin(), bytes.end(), image.bytes.get());
    image.size = size;
    return image;
  };
  const ImageBuffer empty;
  const ImageBuffer headerOnly = make({4, 0, 2, 0}, 4);  // 5 x 3 without pixels
  const ImageBuffer shortByOne =
      make({4, 0, 2, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 18);  // one pixel short
  // 65536 * 65536 wraps to 0 in 32 bits, so a size check done in that width would ask for just 4
  // bytes and accept this buffer.
  const ImageBuffer hugeHeader = make({0xff, 0xff, 0xff, 0xff}, 40);        // 65536 x 65536
  const ImageBuffer cutHeader = make({1, 0, 1}, 3);
  for (const ImageBuffer* image : {&empty, &headerOnly, &shortByOne, &hugeHeader, &cutHeader}) {
    PutImage(10, 10, *image, XORPut);
    PutImage(10, 10, *image, NormalPut);
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(ImageWidth(empty), 0);
  EXPECT_EQ(ImageHeight(cutHeader), 0);
  EXPECT_EQ(ImageWidth(hugeHeader), 65536);
}

}  // namespace
