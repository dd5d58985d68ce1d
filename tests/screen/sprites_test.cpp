// The sixteen sprites against their pictures, and what building them leaves behind.
#include "screen/sprites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "screen/screen_fixture.h"
#include "screen/sprite_fixture.h"

namespace {

using screen_test::CopyPage;
using screen_test::PaintPattern;
using sprite_fixture::ImageMatches;
using sprite_fixture::LoadPicture;

class SpritesTest : public screen_test::ScreenTest {};

struct SpriteCase {
  const char* name;
  ImageBuffer SpriteSetRecord::*image;
  int x1, y1, x2, y2;  // the rectangle it is captured from; x2 < 0: the comments icon's
};

const SpriteCase SpriteCases[] = {
    {"ObstacleBlock1", &SpriteSetRecord::ObstacleBlock1, 80, 50, 160, 75},
    {"ObstacleBlock2", &SpriteSetRecord::ObstacleBlock2, 80, 50, 120, 130},
    {"ObstacleBlock3", &SpriteSetRecord::ObstacleBlock3, 80, 50, 120, 75},
    {"ObstacleBlock4", &SpriteSetRecord::ObstacleBlock4, 80, 50, 160, 100},
    {"ObstacleBlock5", &SpriteSetRecord::ObstacleBlock5, 80, 50, 100, 60},
    {"ObstacleBlock6", &SpriteSetRecord::ObstacleBlock6, 80, 50, 90, 70},
    {"ObstacleBlock7", &SpriteSetRecord::ObstacleBlock7, 200, 130, 300, 140},
    {"ObstacleBlock8", &SpriteSetRecord::ObstacleBlock8, 330, 160, 342, 240},
    {"RatSprite", &SpriteSetRecord::RatSprite, 315, 173, 324, 191},
    {"GameOverBox", &SpriteSetRecord::GameOverBox, 100, 100, 300, 200},
    {"SoundIcon", &SpriteSetRecord::SoundIcon, 103, 100, 130, 116},
    {"CommentsIcon", &SpriteSetRecord::CommentsIcon, 103, 100, -1, 115},
    {"HourglassIcon", &SpriteSetRecord::HourglassIcon, 139, 100, 161, 118},
    {"PauseLabel", &SpriteSetRecord::PauseLabel, 100, 100, 160, 120},
    {"PressEnterLabel", &SpriteSetRecord::PressEnterLabel, 100, 100, 220, 120},
    {"SegmentSprite", &SpriteSetRecord::SegmentSprite, 80, 51, 84, 53},
};

int BlaBlaWidth() {
  SetTextStyle(SmallFont, HorizDir, 3);
  return TextWidth("Bla bla");
}

TEST_F(SpritesTest, EachSpriteMatchesItsPictureAndHoldsExactlyItsImageSize) {
  const int blaBla = BlaBlaWidth();
  ASSERT_GT(blaBla, 0);
  BuildSprites();
  for (const SpriteCase& sprite : SpriteCases) {
    SCOPED_TRACE(sprite.name);
    const ImageBuffer& image = SpriteSet.*sprite.image;
    const int x2 = sprite.x2 < 0 ? 122 + blaBla : sprite.x2;
    ASSERT_NE(image.bytes, nullptr);
    EXPECT_EQ(image.size, ImageSize(sprite.x1, sprite.y1, x2, sprite.y2));
    EXPECT_EQ(ImageWidth(image), x2 - sprite.x1 + 1);
    EXPECT_EQ(ImageHeight(image), sprite.y2 - sprite.y1 + 1);
    EXPECT_TRUE(ImageMatches(LoadPicture(sprite.name), image));
  }
}

TEST_F(SpritesTest, BuildersUsePageOneOnlyAndLeaveItBlackWithPageZeroActive) {
  PaintPattern(0, 1);
  // Whatever page 1 held before: the rat builder clears it, the blocks cover theirs.
  PaintPattern(1, 2);
  const auto page0 = CopyPage(0);
  void (*const builders[])() = {BuildObstacleBlocks, BuildRatSprite,       BuildGameOverBox,
                                BuildSoundIcon,      BuildCommentsIcon,    BuildHourglassIcon,
                                BuildPauseLabel,     BuildPressEnterLabel, BuildSegmentSprite};
  for (std::size_t i = 0; i < std::size(builders); ++i) {
    SCOPED_TRACE("builder " + std::to_string(i + 1));
    builders[i]();
    EXPECT_EQ(ActivePage(), 0);
    EXPECT_EQ(VisualPage(), 0);
    EXPECT_TRUE(CopyPage(0) == page0) << "page 0 was drawn on";
  }
  const auto page1 = PagePixels(1);
  const auto lit = std::count_if(page1.begin(), page1.end(), [](std::uint8_t p) { return p; });
  EXPECT_EQ(lit, 0) << "pixels left on the build page";
}

// Start-up draws the title screen after the builders; the settings they leave are Small,
// size 6, justified left and top, whatever the title and help pages then choose.
TEST_F(SpritesTest, LastBuilderLeavesSmallSizeSixJustifiedLeftAndTop) {
  BuildSprites();
  const int widthLeft = TextWidth("Shown Text 42");
  const int heightLeft = TextHeight("Shown Text 42");
  SetColor(14);
  OutTextXY(300, 200, "Shown Text 42");
  const auto drawnLeft = CopyPage(0);
  ClearViewPort();
  SetTextStyle(SmallFont, HorizDir, 6);
  SetTextJustify(LeftText, TopText);
  EXPECT_EQ(TextWidth("Shown Text 42"), widthLeft);
  EXPECT_EQ(TextHeight("Shown Text 42"), heightLeft);
  OutTextXY(300, 200, "Shown Text 42");
  EXPECT_TRUE(CopyPage(0) == drawnLeft);
}

// The snake and the rats are removed by a second XOR put: over any background, including
// colours that share bits with the sprite's, the page must come back exactly.
TEST_F(SpritesTest, XorPuttingSegmentOrRatTwiceRestoresTheBackground) {
  BuildSprites();
  PaintPattern(0, 7);
  const auto before = CopyPage(0);
  const struct {
    const char* name;
    const ImageBuffer* image;
  } sprites[] = {{"SegmentSprite", &SpriteSet.SegmentSprite}, {"RatSprite", &SpriteSet.RatSprite}};
  const int places[][2] = {{0, 0}, {317, 171}, {630, 331}};
  for (const auto& sprite : sprites) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(sprite.name) + " at " + std::to_string(place[0]) + ", " +
                   std::to_string(place[1]));
      PutImage(place[0], place[1], *sprite.image, XORPut);
      EXPECT_FALSE(CopyPage(0) == before) << "the first put changed nothing";
      PutImage(place[0], place[1], *sprite.image, XORPut);
      EXPECT_TRUE(CopyPage(0) == before);
    }
  }
}

// On black an XOR put shows the sprite in its own colours; a copy put over anything shows
// it exactly, black pixels included.
TEST_F(SpritesTest, XorOnBlackAndCopyOverAnythingShowTheSpriteItself) {
  BuildSprites();
  const auto rat = LoadPicture("RatSprite");
  const auto segment = LoadPicture("SegmentSprite");
  PutImage(100, 100, SpriteSet.RatSprite, XORPut);
  PutImage(200, 100, SpriteSet.SegmentSprite, XORPut);
  const auto black = CopyPage(0);
  EXPECT_TRUE(sprite_fixture::PageMatches(rat, black.data(), 100, 100, 10));
  EXPECT_TRUE(sprite_fixture::PageMatches(segment, black.data(), 200, 100, 5));
  PaintPattern(0, 3);
  PutImage(100, 100, SpriteSet.RatSprite, NormalPut);
  PutImage(200, 100, SpriteSet.SegmentSprite, NormalPut);
  const auto busy = CopyPage(0);
  EXPECT_TRUE(sprite_fixture::PageMatches(rat, busy.data(), 100, 100, 10));
  EXPECT_TRUE(sprite_fixture::PageMatches(segment, busy.data(), 200, 100, 5));
}

}  // namespace
