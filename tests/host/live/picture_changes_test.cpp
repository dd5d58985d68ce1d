// What the browser host uploads: the changed parts of the picture, as few rectangles,
// which together cover every changed pixel and stay inside the picture, whether they come
// from comparing pictures or from the surface's record of what it changed.
#include "host/live/picture_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The rectangles from a record of the changed columns of each row are those the comparison
// finds for the same changes: random changes, each round recorded exactly as it differs.
TEST(PictureChangesTest, ARecordOfChangedRowsGivesTheRectanglesOfTheComparison) {
  std::mt19937 random(9);
  PictureChanges compared;
  PictureChanges recorded;
  std::vector<std::uint8_t> shown(std::size_t{W} * H, 0);
  Take(compared, shown);
  std::vector<std::uint8_t> picture = shown;
  for (int round = 0; round < 300; ++round) {
    // Few changes (a snake's step) to many (the cap on rectangles).
    const int count = static_cast<int>(random() % (round % 3 == 0 ? 6 : 300));
    for (int i = 0; i < count; ++i) {
      picture[random() % picture.size()] = static_cast<std::uint8_t>(random() % 16);
    }
    ShownChanges record;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const std::size_t i = std::size_t(y) * W + x;
        if (picture[i] == shown[i]) continue;
        ChangedColumns& row = record.rows[std::size_t(y)];
        row.x1 = static_cast<std::int16_t>(std::min<int>(row.x1, x));
        row.x2 = static_cast<std::int16_t>(std::max<int>(row.x2, x));
        record.top = std::min(record.top, y);
        record.bottom = std::max(record.bottom, y);
      }
    }
    shown = picture;
    const auto fromRecord = recorded.TakeRecorded(record);
    ASSERT_EQ(std::vector<ChangedRect>(fromRecord.begin(), fromRecord.end()),
              Take(compared, picture))
        << "round " << round;
  }
}

TEST(PictureChangesTest, ARecordOfNothingOrEverything) {
  PictureChanges changes;
  ShownChanges record;
  EXPECT_TRUE(changes.TakeRecorded(record).empty());
  record.top = 0;
  record.bottom = H - 1;
  for (ChangedColumns& row : record.rows) row = ChangedColumns{0, W - 1};
  const auto all = changes.TakeRecorded(record);
  EXPECT_EQ(std::vector<ChangedRect>(all.begin(), all.end()), std::vector<ChangedRect>{Whole});
  // Rows inside top..bottom that did not change hold no rectangle.
  record.rows.fill(ChangedColumns{});
  record.rows[10] = ChangedColumns{5, 9};
  record.rows[300] = ChangedColumns{600, 639};
  const auto two = changes.TakeRecorded(record);
  EXPECT_EQ(std::vector<ChangedRect>(two.begin(), two.end()),
            (std::vector<ChangedRect>{{5, 10, 5, 1}, {600, 300, 40, 1}}));
}

}  // namespace
