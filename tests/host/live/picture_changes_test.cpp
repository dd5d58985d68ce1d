// What the browser host uploads: the changed parts of the picture, as few rectangles,
// which together cover every changed pixel and stay inside the picture.
#include "host/live/picture_changes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int W = PictureChanges::Width;
constexpr int H = PictureChanges::Height;
const ChangedRect Whole{0, 0, W, H};

std::vector<ChangedRect> Take(PictureChanges& changes, const std::vector<std::uint8_t>& picture,
                              int background = 0) {
  const auto rects = changes.Take(picture, background);
  return {rects.begin(), rects.end()};
}

TEST(PictureChangesTest, TheWholePictureFirstThenOnlyWhatChanged) {
  PictureChanges changes;
  std::vector<std::uint8_t> picture(std::size_t{W} * H, 0);
  EXPECT_EQ(Take(changes, picture), std::vector<ChangedRect>{Whole});
  EXPECT_TRUE(Take(changes, picture).empty()) << "nothing changed";

  picture[std::size_t{100} * W + 200] = 14;
  EXPECT_EQ(Take(changes, picture), (std::vector<ChangedRect>{{200, 100, 1, 1}}));

  // A snake step: the head (5 x 3) far from the tail; each is its own rectangle.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      picture[std::size_t(30 + y) * W + 600 + x] = 14;
      picture[std::size_t(300 + y) * W + 10 + x] = 1;
    }
  }
  EXPECT_EQ(Take(changes, picture), (std::vector<ChangedRect>{{600, 30, 5, 3}, {10, 300, 5, 3}}));

  // Rows a few apart are one band, as wide as both.
  picture[std::size_t{200} * W + 50] = 3;
  picture[std::size_t{204} * W + 80] = 3;
  EXPECT_EQ(Take(changes, picture), (std::vector<ChangedRect>{{50, 200, 31, 5}}));
}

TEST(PictureChangesTest, ABackgroundChangeOrForgettingRedrawsAll) {
  PictureChanges changes;
  const std::vector<std::uint8_t> picture(std::size_t{W} * H, 0);
  Take(changes, picture, 0);
  EXPECT_EQ(Take(changes, picture, 1), std::vector<ChangedRect>{Whole});
  EXPECT_TRUE(Take(changes, picture, 1).empty());
  changes.Forget();
  EXPECT_EQ(Take(changes, picture, 1), std::vector<ChangedRect>{Whole});
  // Not a whole picture: all of it is to be drawn, and nothing is kept.
  EXPECT_EQ(Take(changes, std::vector<std::uint8_t>(10, 0), 1), std::vector<ChangedRect>{Whole});
  EXPECT_EQ(Take(changes, picture, 1), std::vector<ChangedRect>{Whole});
}

// Random changes of every kind: the rectangles, applied to the old picture, give the new
// one, never leave the picture, never overlap and are never more than the cap.
TEST(PictureChangesTest, TheRectanglesCoverEveryChangedPixel) {
  std::mt19937 random(7);
  PictureChanges changes;
  std::vector<std::uint8_t> shown(std::size_t{W} * H, 0);
  Take(changes, shown);
  std::vector<std::uint8_t> picture = shown;
  for (int round = 0; round < 200; ++round) {
    const int count = static_cast<int>(random() % 400);
    for (int i = 0; i < count; ++i) {
      picture[random() % picture.size()] = static_cast<std::uint8_t>(random() % 16);
    }
    const auto rects = Take(changes, picture);
    ASSERT_LE(rects.size(), 16u);
    int lastRow = -1;
    for (const ChangedRect& r : rects) {
      ASSERT_GE(r.x, 0);
      ASSERT_GE(r.y, 0);
      ASSERT_GT(r.w, 0);
      ASSERT_GT(r.h, 0);
      ASSERT_LE(r.x + r.w, W);
      ASSERT_LE(r.y + r.h, H);
      ASSERT_GT(r.y, lastRow) << "bands go down the picture without overlapping";
      lastRow = r.y + r.h - 1;
      for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
          const std::size_t i = std::size_t(y) * W + x;
          shown[i] = picture[i];
        }
      }
    }
    ASSERT_EQ(shown, picture) << "round " << round;
  }
}

}  // namespace
