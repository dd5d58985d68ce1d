// Start-up and shutdown of the surface, its pages, the background colour and the picture
// version the hosts present by.
#include <gtest/gtest.h>

#include <algorithm>

#include "pc/graph.h"
#include "support/test_support.h"

namespace {

// Checks that the surface opens, fails and closes as expected, that its two pages stay apart, and
// that PictureVersion moves with the shown picture. The functions under test share one set of
// state, so SetUp starts the graphics for each test and TearDown lifts the simulated failure,
// registers the driver and both fonts again and discards the pending result. GraphStartup reuses
// this fixture to run the start-up sequence once per failure case. Reading GraphResult also resets
// it, so the place of each read matters.
class GraphSurface : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::StartTestGraphics(); }
  void TearDown() override {
    // Lifted first, because a registration that follows could fail while it is in force.
    SimulateStartupFailure(StartupFailure::None);
    RegisterBGIdriver(LinkedDriver::EgaVga);
    RegisterBGIfont(LinkedFont::Gothic);
    RegisterBGIfont(LinkedFont::Small);
    GraphResult();
  }
};

bool PageIsBlank(int page) {
  const auto pixels = PagePixels(page);
  return std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; });
}

// The driver must be a variable, since InitGraph writes an error back into it. The result is read
// here, so a later GraphResult call gives grOk unless something else fails.
int OpenGraph() {
  int driver = EGA;
  int mode = EGAHi;
  InitGraph(driver, mode, "");
  return GraphResult();
}

TEST_F(GraphSurface, InitGraphGivesBlankPagesAndTheDocumentedDefaults) {
  // Leave every piece of state changed, then open again.
  SetActivePage(1);
  PutPixel(3, 3, 9);
  SetActivePage(0);
  PutPixel(5, 5, 9);
  SetVisualPage(1);
  SetBkColor(1);
  SetViewPort(10, 10, 20, 20, false);
  MoveTo(4, 4);
  SetColor(3);
  SetFillStyle(EmptyFill, 7);
  SetTextJustify(RightText, BottomText);
  ASSERT_EQ(OpenGraph(), grOk);

  EXPECT_TRUE(GraphicsOpen());
  EXPECT_TRUE(GraphicsShown());
  EXPECT_TRUE(PageIsBlank(0));
  EXPECT_TRUE(PageIsBlank(1));
  EXPECT_EQ(ActivePage(), 0);
  EXPECT_EQ(VisualPage(), 0);
  EXPECT_EQ(BackgroundColor(), 0);
  EXPECT_EQ(GetColor(), 15);
  EXPECT_EQ(GetX(), 0);
  EXPECT_EQ(GetY(), 0);
  EXPECT_EQ(GetMaxX(), 639);
  EXPECT_EQ(GetMaxY(), 349);
  // Viewport the whole screen, clipping on, solid fill in 15.
  Bar(-5, -5, 700, 400);
  const auto page = PagePixels(0);
  // An old viewport origin of 10, 10 would start the bar at 5, 5 and leave the top rows black, and
  // a leftover EmptyFill would draw 0.
  EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](std::uint8_t p) { return p == 15; }));
  EXPECT_TRUE(PageIsBlank(1));
}

// One simulated failure and, for the four steps in the order they run, whether each should still
// succeed.
struct StartupCase {
  const char* name;
  StartupFailure failure;
  bool driverOk, gothicOk, smallOk, initOk;
};

class GraphStartup : public GraphSurface, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(GraphStartup, OnlyTheChosenStepFails) {
  const StartupCase& c = GetParam();
  CloseGraph();
  SimulateStartupFailure(c.failure);

  const int driver = RegisterBGIdriver(LinkedDriver::EgaVga);
  EXPECT_EQ(driver >= 0, c.driverOk);
  if (!c.driverOk) {
    // The negative code returned is also the pending result, and reading it clears it before the
    // fonts are registered.
    EXPECT_EQ(GraphResult(), driver);
  }
  const int gothic = RegisterBGIfont(LinkedFont::Gothic);
  EXPECT_EQ(gothic >= 0, c.gothicOk);
  if (c.gothicOk) {
    EXPECT_EQ(gothic, GothicFont);
  }
  const int small = RegisterBGIfont(LinkedFont::Small);
  EXPECT_EQ(small >= 0, c.smallOk);
  if (c.smallOk) {
    EXPECT_EQ(small, SmallFont);
  }
  // Drops the code left by a failed font, so that the result read below belongs to InitGraph.
  GraphResult();

  int drv = EGA;
  int mode = EGAHi;
  InitGraph(drv, mode, "");
  const int result = GraphResult();
  EXPECT_EQ(result == grOk, c.initOk) << result;
  EXPECT_EQ(GraphicsOpen(), c.initOk);
  if (!c.initOk) {
    EXPECT_LT(result, 0);
    EXPECT_EQ(drv, result);  // the BGI hands the error back in the driver too
  }
}

// An unregistered font does not stop InitGraph, but an unregistered driver does; the last case
// fails although all three registrations succeed.
INSTANTIATE_TEST_SUITE_P(
    Failures, GraphStartup,
    ::testing::Values(StartupCase{"None", StartupFailure::None, true, true, true, true},
                      // An unregistered driver cannot be opened either.
                      StartupCase{"Driver", StartupFailure::Driver, false, true, true, false},
                      StartupCase{"Gothic", StartupFailure::GothicFont, true, false, true, true},
                      StartupCase{"Small", StartupFailure::SmallFont, true, true, false, true},
                      StartupCase{"InitGraph", StartupFailure::InitGraph, true, true, true, false}),
    [](const ::testing::TestParamInfo<StartupCase>& param) {
      // Becomes part of the test name, so the names must be unique and made of letters, digits or
      // underscores.
      return std::string(param.param.name);
    });

TEST_F(GraphSurface, InitGraphRefusesOtherDriversAndModes) {
  struct Case {
    int driver, mode;
  };
  for (const Case c : {Case{0, EGAHi}, Case{1, EGAHi}, Case{9, 2}, Case{EGA, 0}, Case{EGA, 2},
                       Case{EGA, -1}, Case{-3, EGAHi}}) {
    CloseGraph();
    int driver = c.driver;
    int mode = c.mode;
    InitGraph(driver, mode, "");
    const int result = GraphResult();
    EXPECT_LT(result, 0) << c.driver << "/" << c.mode;
    EXPECT_EQ(driver, result);
    EXPECT_FALSE(GraphicsOpen());
  }
}

TEST_F(GraphSurface, GraphResultIsResetByReadingIt) {
  EXPECT_EQ(GraphResult(), grOk);
  SetActivePage(2);
  EXPECT_EQ(GraphResult(), grError);
  EXPECT_EQ(GraphResult(), grOk);
  SimulateStartupFailure(StartupFailure::GothicFont);
  EXPECT_EQ(RegisterBGIfont(LinkedFont::Gothic), grInvalidFont);
  EXPECT_EQ(GraphResult(), grInvalidFont);
  EXPECT_EQ(GraphResult(), grOk);
}

TEST_F(GraphSurface, CloseGraphAndRestoreCrtModeEndTheGraphicsScreen) {
  PutPixel(1, 1, 4);
  RestoreCrtMode();
  EXPECT_FALSE(GraphicsShown());
  EXPECT_TRUE(GraphicsOpen());
  CloseGraph();
  EXPECT_FALSE(GraphicsOpen());
  // Taken after the first close, which may itself move the version; the repeated calls must not.
  const auto version = PictureVersion();
  CloseGraph();  // not open: no effect
  RestoreCrtMode();
  EXPECT_FALSE(GraphicsOpen());
  EXPECT_EQ(PictureVersion(), version);
  EXPECT_EQ(GraphResult(), grOk);
  ASSERT_EQ(OpenGraph(), grOk);
  EXPECT_TRUE(GraphicsShown());
  EXPECT_EQ(GetPixel(1, 1), 0);
}

TEST_F(GraphSurface, PagesAreIndependent) {
  SetActivePage(1);
  Bar(10, 10, 20, 20);
  PutPixel(0, 0, 3);
  EXPECT_EQ(GetPixel(15, 15), 15);
  EXPECT_EQ(ActivePage(), 1);
  EXPECT_EQ(VisualPage(), 0);
  EXPECT_TRUE(PageIsBlank(0));

  SetActivePage(0);
  EXPECT_EQ(GetPixel(15, 15), 0);  // reads the active page
  SetColor(6);
  Line(0, 0, 639, 349);
  // The diagonal on page 0 runs through both corners, yet page 1 keeps its 3 in the first byte and
  // 0 in the last.
  EXPECT_EQ(PagePixels(1)[0], 3);
  EXPECT_EQ(PagePixels(1)[15 * 640 + 15], 15);
  EXPECT_EQ(PagePixels(1)[349 * 640 + 639], 0);
  EXPECT_EQ(PagePixels(0)[349 * 640 + 639], 6);
  EXPECT_EQ(PagePixels(0).size(), 640u * 350u);
  EXPECT_TRUE(PagePixels(2).empty());
  EXPECT_TRUE(PagePixels(-1).empty());
}

TEST_F(GraphSurface, PageNumbersOtherThanZeroAndOneAreRefused) {
  // Both page settings start at 1, so a refused call that fell back to 0 would be noticed.
  SetActivePage(1);
  SetVisualPage(1);
  for (int page : {-1, 2, 100}) {
    SetActivePage(page);
    EXPECT_EQ(GraphResult(), grError);
    SetVisualPage(page);
    EXPECT_EQ(GraphResult(), grError);
    EXPECT_EQ(ActivePage(), 1);
    EXPECT_EQ(VisualPage(), 1);
  }
}

TEST_F(GraphSurface, BackgroundColourChangesNoPixelOnEitherPage) {
  for (int page : {0, 1}) {
    SetActivePage(page);
    // Page 0 gets colours 0 to 15 in row 0 and page 1 in row 1, so each page holds all sixteen
    // before the background changes.
    for (int x = 0; x < 16; ++x) PutPixel(x, page, x);
  }
  const std::vector<std::uint8_t> before0(PagePixels(0).begin(), PagePixels(0).end());
  const std::vector<std::uint8_t> before1(PagePixels(1).begin(), PagePixels(1).end());
  SetBkColor(1);
  EXPECT_EQ(BackgroundColor(), 1);
  SetBkColor(17);  // four planes: taken modulo 16
  EXPECT_EQ(BackgroundColor(), 1);
  SetBkColor(0);
  EXPECT_EQ(BackgroundColor(), 0);
  SetBkColor(14);
  EXPECT_TRUE(std::equal(before0.begin(), before0.end(), PagePixels(0).begin()));
  EXPECT_TRUE(std::equal(before1.begin(), before1.end(), PagePixels(1).begin()));
  // Page 1 is still active here, and its pixel of colour 0 reads as 0 although the background is
  // now 14.
  EXPECT_EQ(GetPixel(0, 1), 0);
}

TEST_F(GraphSurface, PictureVersionMovesExactlyWhenTheShownPictureMayChange) {
  struct Step {
    const char* what;
    void (*run)();
    bool changesPicture;
  };
  // Steps run in order and inherit state: page 1 becomes active in the seventh and shown in the
  // eighth, which the later ones rely on.
  const Step steps[] = {
      {"pixel on the shown page", [] { PutPixel(1, 1, 2); }, true},
      {"bar on the shown page", [] { Bar(1, 1, 5, 5); }, true},
      {"line on the shown page", [] { Line(0, 0, 9, 9); }, true},
      {"clear on the shown page", [] { ClearViewPort(); }, true},
      {"fill on the shown page", [] { FloodFill(300, 300, 15); }, true},
      {"colour, position, reading",
       [] {
         SetColor(4);
         MoveTo(7, 7);
         GetPixel(1, 1);
       },
       false},
      {"drawing page 1 while 0 is shown",
       [] {
         SetActivePage(1);
         PutPixel(2, 2, 2);
         Bar(0, 0, 9, 9);
         Line(0, 0, 100, 3);
       },
       false},
      {"showing page 1", [] { SetVisualPage(1); }, true},
      {"showing page 1 again", [] { SetVisualPage(1); }, false},
      {"drawing page 1 while it is shown", [] { PutPixel(3, 3, 3); }, true},
      {"background colour", [] { SetBkColor(1); }, true},
      {"same background colour", [] { SetBkColor(1); }, false},
      {"drawing page 0 while 1 is shown",
       [] {
         SetActivePage(0);
         PutPixel(2, 2, 2);
       },
       false},
  };
  for (const Step& step : steps) {
    const auto before = PictureVersion();
    step.run();
    if (step.changesPicture) {
      EXPECT_GT(PictureVersion(), before) << step.what;
    } else {
      EXPECT_EQ(PictureVersion(), before) << step.what;
    }
  }
}

TEST_F(GraphSurface, ImagePutsOnTheShownPageMoveThePictureVersion) {
  // Captured from a blank page, the image is all zeros and its XOR changes no pixel, yet the
  // version must move: it follows puts that may change the picture.
  ImageBuffer image = AllocateImage(ImageSize(0, 0, 4, 2));
  GetImage(0, 0, 4, 2, image);
  auto before = PictureVersion();
  PutImage(10, 10, image, XORPut);
  EXPECT_GT(PictureVersion(), before);
  // Page 0 stays the shown one, so a put on page 1 and a capture must leave the version alone.
  SetActivePage(1);
  before = PictureVersion();
  PutImage(10, 10, image, XORPut);
  GetImage(0, 0, 4, 2, image);
  EXPECT_EQ(PictureVersion(), before);
}

}  // namespace
