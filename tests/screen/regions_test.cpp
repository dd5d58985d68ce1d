// The four regions, the frame, both bars and the five status fields.
#include "screen/regions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/graph.h"
#include "screen/screen_fixture.h"
#include "screen/sprite_fixture.h"
#include "screen/sprites.h"

namespace {

using screen_test::CopyPage;
using screen_test::CountColour;
using screen_test::PageAt;
using sprite_fixture::LoadPicture;
using sprite_fixture::Matches;

struct Rect {
  int x1, y1, x2, y2;
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

constexpr Rect WholeRect{0, 0, 639, 349};
constexpr Rect TitleRect{0, 0, 639, 20};
constexpr Rect StatusRect{0, 329, 639, 349};
constexpr Rect PlayRect{4, 25, 635, 324};

// Paints, in colour 9 (which the screens never use), all that the current viewport lets
// through, and checks that it is exactly the expected rectangle of the screen.
::testing::AssertionResult ViewportIs(const Rect& expected) {
  SetFillStyle(SolidFill, 9);
  Bar(-1000, -1000, 2000, 2000);
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      if ((PageAt(0, x, y) == 9) != expected.Contains(x, y)) {
        return ::testing::AssertionFailure()
               << "viewport is not (" << expected.x1 << ", " << expected.y1 << ")-(" << expected.x2
               << ", " << expected.y2 << "): pixel (" << x << ", " << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void ClearWholePage() {
  SetViewPort(0, 0, GetMaxX(), GetMaxY(), true);
  ClearViewPort();
}

class RegionsTest : public screen_test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    BuildSprites();
    ClearWholePage();
  }
};

TEST_F(RegionsTest, EachRegionIsItsViewportWithClippingAndOrigin) {
  const struct {
    ScreenRegion region;
    Rect rect;
  } cases[] = {{WholeScreen, WholeRect},
               {TitleBar, TitleRect},
               {StatusBar, StatusRect},
               {PlayArea, PlayRect}};
  for (const auto& c : cases) {
    SCOPED_TRACE("region " + std::to_string(c.region));
    ClearWholePage();
    MoveTo(17, 9);
    SelectRegion(c.region);
    EXPECT_EQ(GetX(), 0);
    EXPECT_EQ(GetY(), 0);
    PutPixel(0, 0, 13);
    EXPECT_EQ(PageAt(0, c.rect.x1, c.rect.y1), 13);
    EXPECT_TRUE(ViewportIs(c.rect));
  }
}

TEST_F(RegionsTest, UnknownRegionCodeKeepsThePreviousViewport) {
  for (const ScreenRegion code : {ScreenRegion{4}, ScreenRegion{17}, ScreenRegion{255}}) {
    SCOPED_TRACE("code " + std::to_string(code));
    ClearWholePage();
    SelectRegion(StatusBar);
    SelectRegion(code);
    EXPECT_TRUE(ViewportIs(StatusRect));
  }
}

TEST_F(RegionsTest, FrameIsFourNestedGreenRectanglesAndLeavesWholeScreen) {
  DrawFrame();
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      bool onFrame = false;
      for (int i = 0; i < 4; ++i) {
        const Rect r{i, 21 + i, 639 - i, 328 - i};
        const bool onEdge = ((x == r.x1 || x == r.x2) && y >= r.y1 && y <= r.y2) ||
                            ((y == r.y1 || y == r.y2) && x >= r.x1 && x <= r.x2);
        onFrame = onFrame || onEdge;
      }
      ASSERT_EQ(PageAt(0, x, y), onFrame ? 10 : 0) << "at (" << x << ", " << y << ")";
    }
  }
  EXPECT_TRUE(ViewportIs(WholeRect));
}

// The icons are XOR-put on the red bar: the sprite's pixel v shows as v XOR 12.
sprite_fixture::PixelAt XoredOnBar(int x, int y) {
  return [x, y](int u, int v) { return PageAt(0, x + u, y + v) ^ 12; };
}

TEST_F(RegionsTest, TitleBarShowsRedBarCaptionAndTheThreeIconsAndLeavesTitleBar) {
  DrawTitleBar();
  EXPECT_TRUE(Matches(LoadPicture("SoundIcon"), 28, 17, XoredOnBar(5, 2)));
  const int commentsWidth = ImageWidth(SpriteSet.CommentsIcon);
  EXPECT_TRUE(Matches(LoadPicture("CommentsIcon"), commentsWidth, 16, XoredOnBar(50, 2)));
  EXPECT_TRUE(Matches(LoadPicture("HourglassIcon"), 23, 19, XoredOnBar(615, 1)));
  // The colours a player sees: yellow speaker, cyan hourglass outline, black posts.
  EXPECT_EQ(PageAt(0, 5 + 0, 2 + 5), 14);
  EXPECT_EQ(PageAt(0, 615 + 2, 1 + 0), 11);
  EXPECT_EQ(PageAt(0, 615 + 1, 1 + 0), 0);

  // Outside the icons: the red bar and the yellow caption, which begins at x 114 and must
  // end left of x 410, where the press-enter label goes.
  const Rect sound{5, 2, 32, 18};
  const Rect comments{50, 2, 50 + commentsWidth - 1, 17};
  const Rect hourglass{615, 1, 637, 19};
  int captionLeft = 640;
  int captionRight = -1;
  for (int y = 0; y <= 20; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      if (sound.Contains(x, y) || comments.Contains(x, y) || hourglass.Contains(x, y)) continue;
      const int p = PageAt(0, x, y);
      ASSERT_TRUE(p == 12 || p == 14) << "colour " << p << " at (" << x << ", " << y << ")";
      if (p == 14) {
        captionLeft = std::min(captionLeft, x);
        captionRight = std::max(captionRight, x);
      }
    }
  }
  EXPECT_GE(captionLeft, 114);
  EXPECT_LE(captionLeft, 118);
  EXPECT_LT(captionRight, 410);
  EXPECT_EQ(CountColour(0, 0, 21, 639, 349, 0), 640 * 329) << "drawn below the title bar";
  EXPECT_TRUE(ViewportIs(TitleRect));
}

// The five labels, in the small font at size 7 from x = 5, each where the number before it
// leaves room: the words of the status line, drawn here on a red bar of its own.
std::vector<std::uint8_t> ExpectedStatusLabels() {
  ClearWholePage();
  SetViewPort(0, 329, 639, 349, true);
  SetFillStyle(SolidFill, 12);
  Bar(0, 0, 639, 20);
  SetColor(14);
  SetTextStyle(SmallFont, HorizDir, 7);
  SetTextJustify(LeftText, TopText);
  const std::string_view labels[] = {"Level:", "Speed:", "Points:", "Snakelength:", "Rats:"};
  const int spaces[] = {3, 3, 5, 4};  // the room left for each number
  std::string before;
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    OutTextXY(5 + TextWidth(before), 0, labels[i]);
    before += std::string(labels[i]);
    if (i < std::size(spaces)) before += std::string(static_cast<std::size_t>(spaces[i]), ' ');
  }
  auto page = CopyPage(0);
  ClearWholePage();
  return page;
}

TEST_F(RegionsTest, StatusLabelsAreTheFiveWordsYellowOnRedAndLeavePlayArea) {
  const auto expected = ExpectedStatusLabels();
  DrawStatusLabels();
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * ScreenWidth + x);
      ASSERT_EQ(PageAt(0, x, y), expected[i]) << "at (" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(CountColour(0, 0, 0, 639, 328, 0), 640 * 329) << "drawn above the status bar";
  EXPECT_TRUE(ViewportIs(PlayRect));
}

// --- the five fields ----------------------------------------------------------------------

enum class Field { Level, Speed, Points, Length, Rats };

// Where each number starts: right after its label in the label line drawn from x = 5.
int FieldX(Field field) {
  static constexpr std::string_view prefixes[] = {
      "Level:", "Level:   Speed:", "Level:   Speed:   Points:",
      "Level:   Speed:   Points:     Snakelength:",
      "Level:   Speed:   Points:     Snakelength:    Rats:"};
  SetTextStyle(SmallFont, HorizDir, 7);
  return TextWidth(prefixes[static_cast<int>(field)]) + 5;
}

void CallUpdate(Field field, int old, int second) {
  switch (field) {
    case Field::Level:
      UpdateLevelField(static_cast<std::uint8_t>(old), static_cast<std::int8_t>(second));
      break;
    case Field::Speed:
      UpdateSpeedField(static_cast<std::uint8_t>(old), static_cast<std::int16_t>(second));
      break;
    case Field::Points:
      UpdatePointsField(static_cast<std::uint16_t>(old), static_cast<std::int16_t>(second));
      break;
    case Field::Length:
      UpdateLengthField(static_cast<std::uint16_t>(old), static_cast<std::uint16_t>(second));
      break;
    case Field::Rats:
      UpdateRatsField(static_cast<std::uint8_t>(old), static_cast<std::int8_t>(second));
      break;
  }
}

// The bar as a player should see it: fresh labels and these texts in light cyan at the
// fields' places, drawn directly.
std::vector<std::uint8_t> BarShowing(const std::vector<std::pair<Field, std::string>>& shown) {
  ClearWholePage();
  DrawStatusLabels();
  for (const auto& [field, text] : shown) {
    const int x = FieldX(field);
    SetViewPort(0, 329, 639, 349, true);
    SetColor(11);
    OutTextXY(x, 0, text);
  }
  return CopyPage(0);
}

struct UpdateCase {
  Field field;
  int old;
  int second;  // the delta, or the new length
  const char* shows;
};

// Each update starts on a bar showing `old`, as play does, and must leave the bar exactly as
// if only the new number had ever been drawn.
TEST_F(RegionsTest, UpdateErasesTheOldNumberAndShowsTheNewOneCutToTheField) {
  const UpdateCase cases[] = {
      {Field::Level, 1, 1, "2"},
      {Field::Level, 9, 1, "10"},
      {Field::Level, 99, 1, "10"},   // 100, its first two digits
      {Field::Level, 255, 1, "25"},  // 256: no wrap-around
      {Field::Speed, 5, 1, "6"},
      {Field::Speed, 20, -1, "19"},
      {Field::Speed, 1, -1, "0"},
      {Field::Points, 0, 15, "15"},
      {Field::Points, 9990, 25, "10015"},
      {Field::Points, 32000, 20000, "52000"},
      {Field::Points, 65535, 1, "65536"},
      {Field::Points, 450, -450, "0"},
      {Field::Points, 1500, -500, "1000"},
      {Field::Points, 3, -5, "-2"},
      {Field::Length, 50, 75, "75"},
      {Field::Length, 480, 500, "500"},
      {Field::Length, 500, 1234, "123"},
      {Field::Length, 520, 50, "50"},
      {Field::Rats, 0, 1, "1"},
      {Field::Rats, 99, 1, "100"},
      {Field::Rats, 255, 1, "256"},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.old) + " then " + std::to_string(c.second) + " in field " +
                 std::to_string(static_cast<int>(c.field)));
    const auto expected = BarShowing({{c.field, c.shows}});
    ClearWholePage();
    DrawStatusLabels();
    CallUpdate(c.field, c.old, c.field == Field::Length ? c.old : 0);
    CallUpdate(c.field, c.old, c.second);
    EXPECT_TRUE(CopyPage(0) == expected);
    EXPECT_TRUE(ViewportIs(PlayRect));
  }
}

TEST_F(RegionsTest, NewGameNumbersAppearLightCyanEachFlushAtItsField) {
  const auto expected = BarShowing({{Field::Points, "0"},
                                    {Field::Length, "50"},
                                    {Field::Level, "1"},
                                    {Field::Speed, "5"},
                                    {Field::Rats, "0"}});
  ClearWholePage();
  DrawStatusLabels();
  UpdatePointsField(0, 0);
  UpdateLengthField(50, 50);
  UpdateLevelField(1, 0);
  UpdateSpeedField(5, 0);
  UpdateRatsField(0, 0);
  EXPECT_TRUE(CopyPage(0) == expected);
  // Each number starts right at its field's x: nothing cyan in front of it.
  for (const Field field :
       {Field::Level, Field::Speed, Field::Points, Field::Length, Field::Rats}) {
    const int x = FieldX(field);
    EXPECT_EQ(CountColour(0, x - 6, 329, x - 1, 349, 11), 0);
    EXPECT_GT(CountColour(0, x, 329, x + 12, 349, 11), 0);
  }
}

// The widest numbers must not run into the next label: a five-digit score and a
// three-digit length are erased again without a trace on the labels.
TEST_F(RegionsTest, WidestNumbersStayClearOfTheNextLabel) {
  ClearWholePage();
  DrawStatusLabels();
  const auto labels = CopyPage(0);
  UpdatePointsField(0, 0);
  UpdateLengthField(0, 0);
  UpdateLevelField(0, 0);
  UpdateSpeedField(0, 0);
  UpdateRatsField(0, 0);
  UpdatePointsField(0, 28888);
  UpdateLengthField(0, 888);
  UpdateLevelField(0, 88);
  UpdateSpeedField(0, 88);
  UpdateRatsField(0, 88);
  UpdateRatsField(88, 100);
  const auto shown = CopyPage(0);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] == 14) {
      ASSERT_EQ(shown[i], 14) << "a number covers a label pixel at (" << i % 640 << ", " << i / 640
                              << ")";
    }
  }
}

}  // namespace
