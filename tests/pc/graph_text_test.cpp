// Stroke text on the surface: style and justification state, placement, clipping, and
// erasing a text by drawing it again in the background colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/fonts.h"
#include "pc/graph.h"
#include "support/test_support.h"

namespace {

// Draws text through the graphics calls, copies the whole active page and compares it with a
// second picture that must match pixel for pixel. The second picture comes from plain lines, from
// other coordinates, or from the page before a number was drawn and erased. Font, size,
// justification, colour and viewport are global state, so each test depends on a fresh start and
// sets what it needs before drawing. Refused settings are checked through GraphResult() and
// through text measurements that must stay the same.
class GraphText : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::StartTestGraphics(); }
  // The simulated failure has to be lifted first, or registering Gothic would fail again and the
  // next test would start without it. The last call discards any result still pending.
  void TearDown() override {
    SimulateStartupFailure(StartupFailure::None);
    RegisterBGIfont(LinkedFont::Gothic);
    RegisterBGIfont(LinkedFont::Small);
    GraphResult();
  }
};

// The pixels are copied, so a snapshot keeps its picture while later drawing changes the page.
// There is one byte per pixel, row after row.
std::vector<std::uint8_t> Snapshot() {
  const auto page = PagePixels(ActivePage());
  return {page.begin(), page.end()};
}

// Leaves the viewport at the full screen with clipping on, so a test that needs another viewport
// must set it after this call.
void ClearScreen() {
  SetViewPort(0, 0, 639, 349, true);
  ClearViewPort();
}

struct Style {
  int font, size;
  const char* text;
};
// Sizes must be ones the font accepts: small 4 and Gothic 7, for example, are refused.
const Style Styles[] = {
    {SmallFont, 7, "Level:   Speed:   Points:     Snakelength:    Rats: "},
    {SmallFont, 6, "Press enter"},
    {SmallFont, 3, "Bla bla"},
    {GothicFont, 9, "COILRUSH"},
    {GothicFont, 3, "Hall of Fame"},
};

TEST_F(GraphText, StrokesAreLinesFromTheTopLeftOfTheCellInTheCurrentColour) {
  for (const Style& s : Styles) {
    SCOPED_TRACE(s.text);
    const fonts::Face face = s.font == GothicFont ? fonts::Face::Gothic : fonts::Face::Small;
    ClearScreen();
    // Clipping is off because the text starts far above this viewport: row 329 - 300 = 29 on the
    // screen, the row the plain lines below start from.
    SetViewPort(0, 329, 639, 349, false);
    SetTextStyle(s.font, HorizDir, s.size);
    ASSERT_EQ(GraphResult(), grOk);
    SetColor(11);
    OutTextXY(5, -300, s.text);
    const auto drawn = Snapshot();

    ClearScreen();
    SetColor(11);
    fonts::ForEachSegment(face, s.size, s.text, [](const fonts::Segment& seg) {
      Line(5 + seg.x1, 29 + seg.y1, 5 + seg.x2, 29 + seg.y2);
    });
    EXPECT_EQ(drawn, Snapshot());
    EXPECT_TRUE(
        std::all_of(drawn.begin(), drawn.end(), [](std::uint8_t p) { return p == 0 || p == 11; }));
    // Guards against two blank pictures counting as equal.
    EXPECT_GT(std::count(drawn.begin(), drawn.end(), 11), 20);
  }
}

TEST_F(GraphText, JustificationShiftsTheTextByItsWidthAndHeight) {
  for (const Style& s : Styles) {
    SetTextStyle(s.font, HorizDir, s.size);
    const int w = TextWidth(s.text);
    const int h = TextHeight(s.text);
    // The previous style's last case leaves the text centred and bottom-aligned, so the reference
    // needs this reset.
    SetTextJustify(LeftText, TopText);
    ClearScreen();
    OutTextXY(20, 100, s.text);
    const auto reference = Snapshot();
    struct Case {
      int horiz, vert, x, y;
    };
    // Each anchor is moved by just what its justification takes off again, so every case must land
    // on (20, 100). Halves round down: a width of 101 puts the centre at 20 + 50 = 70, and the
    // text must start at 70 - 50 = 20.
    for (const Case c :
         {Case{CenterText, TopText, 20 + w / 2, 100}, Case{RightText, TopText, 20 + w, 100},
          Case{LeftText, CenterText, 20, 100 + h / 2}, Case{LeftText, BottomText, 20, 100 + h},
          Case{CenterText, CenterText, 20 + w / 2, 100 + h / 2},
          Case{RightText, BottomText, 20 + w, 100 + h},
          Case{CenterText, BottomText, 20 + w / 2, 100 + h}}) {
      SetTextJustify(c.horiz, c.vert);
      ASSERT_EQ(GraphResult(), grOk);
      ClearScreen();
      OutTextXY(c.x, c.y, s.text);
      EXPECT_EQ(Snapshot(), reference)
          << s.text << " (w " << w << ", h " << h << ") justified " << c.horiz << "/" << c.vert;
    }
  }
}

TEST_F(GraphText, RetracingATextInTheBackgroundColourErasesIt) {
  SetViewPort(0, 329, 639, 349, true);
  SetFillStyle(SolidFill, 12);
  // Fills all 21 rows of the viewport, making 12 the background that the erasing colour must
  // match.
  Bar(0, 0, 639, 20);
  SetTextStyle(SmallFont, HorizDir, 7);
  SetColor(14);
  OutTextXY(5, 0, "Level:   Speed:   Points:     Snakelength:    Rats: ");
  const auto labels = Snapshot();
  // The labels start at 5, so this is the column just after "Points:". The numbers must fit the
  // gap that follows, because retracing would also paint over any label pixel they touched.
  const int x = TextWidth("Level:   Speed:   Points:") + 5;
  for (const char* number : {"0", "10", "-500", "32767", "9999"}) {
    SetColor(11);
    OutTextXY(x, 0, number);
    // Shows that the number was visible, so the match after erasing means something.
    EXPECT_NE(Snapshot(), labels) << number;
    SetColor(12);
    OutTextXY(x, 0, number);
    EXPECT_EQ(Snapshot(), labels) << number;
  }
}

TEST_F(GraphText, TextIsClippedToTheViewportAndLeavesThePositionAlone) {
  SetTextStyle(GothicFont, HorizDir, 6);
  SetColor(9);
  SetViewPort(0, 0, 639, 349, false);
  OutTextXY(300, 150, "COILRUSH");
  const auto unclipped = Snapshot();
  ClearScreen();
  SetViewPort(330, 160, 400, 175, true);
  MoveTo(3, 4);
  // Relative to the new viewport this is the same screen position as before: 330 - 30 = 300 and
  // 160 - 10 = 150.
  OutTextXY(-30, -10, "COILRUSH");
  EXPECT_EQ(GetX(), 3);
  EXPECT_EQ(GetY(), 4);
  const auto clipped = Snapshot();
  int inside = 0;
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * ScreenWidth + x);
      // Both edges belong to the viewport, which makes it 71 by 16 pixels.
      const bool inView = x >= 330 && x <= 400 && y >= 160 && y <= 175;
      ASSERT_EQ(clipped[i], inView ? unclipped[i] : 0) << x << "," << y;
      inside += inView && clipped[i] != 0;
    }
  }
  EXPECT_GT(inside, 0);
  // Far off the screen, and nothing at all.
  const auto before = Snapshot();
  // Adding the viewport's left edge of 330 to INT32_MAX does not fit in 32 bits; such positions
  // must not wrap round into view.
  OutTextXY(INT32_MIN, INT32_MAX, "COILRUSH");
  OutTextXY(INT32_MAX, 5, "COILRUSH");
  OutTextXY(0, 0, "");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(GraphText, TheFontNumbersMapToTheirFacesAndSizes) {
  struct Case {
    int font;
    fonts::Face face;
    int size;
  };
  for (const Case c :
       {Case{SmallFont, fonts::Face::Small, 3}, Case{SmallFont, fonts::Face::Small, 10},
        Case{DefaultFont, fonts::Face::Small, 6}, Case{GothicFont, fonts::Face::Gothic, 3},
        Case{GothicFont, fonts::Face::Gothic, 9}}) {
    SetTextStyle(c.font, HorizDir, c.size);
    ASSERT_EQ(GraphResult(), grOk);
    EXPECT_EQ(TextWidth("Hall of Fame"), fonts::TextWidth(c.face, c.size, "Hall of Fame"));
    EXPECT_EQ(TextHeight("x"), fonts::TextHeight(c.face, c.size));
    EXPECT_EQ(TextHeight("Tall Text"), TextHeight("x"));  // one height for every text
  }
  // The two faces really differ.
  SetTextStyle(SmallFont, HorizDir, 6);
  // Text, size and position are the same for both faces, so only the face can make the pictures
  // differ.
  OutTextXY(10, 10, "COILRUSH");
  const auto small = Snapshot();
  ClearScreen();
  SetTextStyle(GothicFont, HorizDir, 6);
  OutTextXY(10, 10, "COILRUSH");
  EXPECT_NE(Snapshot(), small);
}

TEST_F(GraphText, TheDefaultStyleIsTheDefaultFontInSizeFiveLeftAndTop) {
  // Measured before any style call, so it sees what the start-up left in place.
  EXPECT_EQ(TextWidth("Thank you"), fonts::TextWidth(fonts::Face::Small, 5, "Thank you"));
  OutTextXY(50, 60, "Thank you");
  const auto drawn = Snapshot();
  ClearScreen();
  SetTextStyle(DefaultFont, HorizDir, 5);
  SetTextJustify(LeftText, TopText);
  OutTextXY(50, 60, "Thank you");
  EXPECT_EQ(Snapshot(), drawn);
}

TEST_F(GraphText, UnknownStylesAndJustificationsAreRefusedAndChangeNothing) {
  // Style and justification differ from the defaults, so a refusal that fell back to them would
  // show.
  SetTextStyle(SmallFont, HorizDir, 7);
  SetTextJustify(CenterText, CenterText);
  const int width = TextWidth("Speed:");
  struct Case {
    int font, direction, size, result;
  };
  // Each row has one thing wrong. Sizes belong to the font: 7 is good for the small font but
  // refused for Gothic.
  for (const Case c :
       {Case{1, HorizDir, 7, grInvalidFontNum}, Case{3, HorizDir, 7, grInvalidFontNum},
        Case{-1, HorizDir, 7, grInvalidFontNum}, Case{11, HorizDir, 7, grInvalidFontNum},
        Case{SmallFont, 1, 7, grError}, Case{SmallFont, -1, 7, grError},
        Case{SmallFont, HorizDir, 0, grError}, Case{SmallFont, HorizDir, 4, grError},
        Case{SmallFont, HorizDir, 11, grError}, Case{GothicFont, HorizDir, 7, grError},
        Case{GothicFont, HorizDir, -9, grError}}) {
    SetTextStyle(c.font, c.direction, c.size);
    EXPECT_EQ(GraphResult(), c.result) << c.font << " " << c.direction << " " << c.size;
    EXPECT_EQ(TextWidth("Speed:"), width);
  }
  // One value at a time lies just outside 0 to 2.
  for (auto [h, v] : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, -1}, std::pair{0, 3}}) {
    SetTextJustify(h, v);
    EXPECT_EQ(GraphResult(), grError) << h << "/" << v;
  }
  // Still centred both ways.
  OutTextXY(100, 100, "Speed:");
  const auto centred = Snapshot();
  ClearScreen();
  SetTextJustify(LeftText, TopText);
  // Undoes the centring by hand. The empty string will do for the height, which does not depend on
  // the text.
  OutTextXY(100 - width / 2, 100 - TextHeight("") / 2, "Speed:");
  EXPECT_EQ(Snapshot(), centred);
}

TEST_F(GraphText, AFontWhoseRegistrationFailedCannotBeSelected) {
  SetTextStyle(SmallFont, HorizDir, 6);
  const int width = TextWidth("GAME OVER");
  SimulateStartupFailure(StartupFailure::GothicFont);
  EXPECT_LT(RegisterBGIfont(LinkedFont::Gothic), 0);
  // Drops the result of the failed registration, so the next one read belongs to SetTextStyle.
  GraphResult();
  SetTextStyle(GothicFont, HorizDir, 6);
  EXPECT_EQ(GraphResult(), grFontNotFound);
  // The refused selection leaves the small font in size 6 active.
  EXPECT_EQ(TextWidth("GAME OVER"), width);
  SetTextStyle(SmallFont, HorizDir, 8);  // the other font is still there
  EXPECT_EQ(GraphResult(), grOk);
  SimulateStartupFailure(StartupFailure::None);
  EXPECT_EQ(RegisterBGIfont(LinkedFont::Gothic), GothicFont);
  SetTextStyle(GothicFont, HorizDir, 6);
  EXPECT_EQ(GraphResult(), grOk);
}

}  // namespace
