/*
 * Draws the title and help screens and runs the two states that wait for a key. The help page is
 * drawn once on page 1 and stays there, so ShowHelp only flips the visible page while the game's
 * picture rests on page 0. Anything drawn on page 1 after DrawHelpPage would therefore show up in
 * the help.
 */
#include "screen/title_help_pause.h"

#include "pc/graph.h"
#include "pc/services.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "state/game_state.h"

namespace {

// The label is 61 pixels wide, so it ends at x = 600, left of the hourglass icon at 615.
constexpr int PauseLabelX = 540;

// Waits without reading: the key that ends the wait is the caller's next command.
void WaitUntilKeyAvailable() {
  // A key already in the buffer ends the wait at once.
  while (!KeyAvailable()) {
  }
}

struct HelpLine {
  int x;
  int y;
  const char* text;
};

// Key names and descriptions are separate entries, placed by their top-left corners. Rows within a
// block are 15 pixels apart, and the last, at y = 290, stays above the row of rats at 310.
constexpr HelpLine HelpLines[] = {
    {10, 65, "F1"},
    {40, 65, "- This helpscreen"},
    {190, 65, "+"},
    {205, 65, "- Speed up snake."},
    {10, 80, "F2"},
    {40, 80, "- Pause"},
    {190, 80, "-"},
    {205, 80, "- Slow down snake."},
    {10, 95, "F10"},
    {40, 95, "- Quit"},
    {10, 125, "Right arrow"},
    {120, 125, "- Snake goes to the right."},
    {10, 140, "Left arrow"},
    {120, 140, "- Snake goes to the left."},
    {10, 155, "Up arrow"},
    {120, 155, "- Snake goes up."},
    {10, 170, "Down arrow"},
    {120, 170, "- Snake goes down."},
    {10, 185, "Home"},
    {120, 185, "- Snake makes a 180 turn clockwise, when going down."},
    {10, 200, "PgUp"},
    {120, 200, "- Snake makes a 180 turn cntclockwise, when going down."},
    {10, 215, "End"},
    {120, 215, "- Snake makes a 180 turn cntclockwise, when going up."},
    {10, 230, "PgDn"},
    {120, 230, "- Snake makes a 180 turn clockwise, when going up."},
    // The original help text describes each Ctrl pair crosswise; it is kept as players
    // knew it.
    {10, 245, "Ctrl-Home"},
    {120, 245, "- Snake makes a 180 turn clockwise, when going to the left."},
    {10, 260, "Ctrl-End"},
    {120, 260, "- Snake makes a 180 turn cntclockwise, when going to the left."},
    {10, 275, "Ctrl-PgUp"},
    {120, 275, "- Snake makes a 180 turn cntclockwise, when going to the right."},
    {10, 290, "Ctrl-PgDn"},
    {120, 290, "- Snake makes a 180 turn clockwise, when going to the right."},
};

}  // namespace

void DrawTitleScreen() {
  // Stars: three separate draws per pixel, x first, then y, then the colour.
  for (int i = 0; i < 800; ++i) {
    const int x = RandomBelow(639);
    const int y = RandomBelow(349);
    const int c = RandomBelow(15);
    PutPixel(x, y, c);
  }
  // The text comes after the stars so that it lies over them. With MaxX = 639 the centre is 320.
  const int centreX = (GameState.MaxX + 1) / 2;
  SetColor(14);
  SetTextStyle(GothicFont, HorizDir, 6);
  SetTextJustify(CenterText, TopText);
  OutTextXY(centreX, 20, "Welcome to play");
  OutTextXY(centreX, 160, "Shareware version 1.0");
  SetTextStyle(GothicFont, HorizDir, 3);
  OutTextXY(centreX, 320, "Ported to today's computers by its fans");
  SetColor(12);
  SetTextStyle(GothicFont, HorizDir, 9);
  OutTextXY(centreX, 70, "COILRUSH");
}

void DrawHelpPage() {
  SetActivePage(BuildPage);
  const int centreX = (GameState.MaxX + 1) / 2;
  SetTextStyle(SmallFont, HorizDir, 10);
  SetColor(14);
  SetTextJustify(CenterText, TopText);
  OutTextXY(centreX, 10, " <<<< H E L P >>>> ");
  // The table's x values are left edges, so the heading's centring has to end here.
  SetTextJustify(LeftText, TopText);
  SetTextStyle(SmallFont, HorizDir, 5);
  for (const HelpLine& line : HelpLines) OutTextXY(line.x, line.y, line.text);
  // The sprite is 10 pixels wide, so 64 copies run from x = 0 to 639 and fill the row without
  // gaps.
  for (int i = 0; i < 64; ++i) PutImage(10 * i, 310, SpriteSet.RatSprite, NormalPut);
  SetActivePage(0);
}

void PauseGame() {
  SelectRegion(TitleBar);
  PutImage(PauseLabelX, 0, SpriteSet.PauseLabel, XORPut);
  WaitUntilKeyAvailable();
  // The second XOR brings back the bar's own pixels, so nothing under the label needs saving.
  PutImage(PauseLabelX, 0, SpriteSet.PauseLabel, XORPut);
  SelectRegion(PlayArea);
}

void ShowHelp() {
  SetVisualPage(BuildPage);
  // Value 0 shows as blue on both pages while the help page is up.
  SetBkColor(1);
  WaitUntilKeyAvailable();
  // Reset before the flip, so the game's picture does not come back on blue.
  SetBkColor(0);
  SetVisualPage(0);
}
