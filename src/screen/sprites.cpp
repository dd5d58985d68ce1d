/*
 * Draws the sprites with graphics primitives on the build page, copies each one's rectangle into
 * SpriteSet and erases it there with XOR. The builders rely on that page being black where they
 * draw, since leftover pixels would be captured too. Colour, fill and text settings outlive the
 * call that makes them, so a helper can use its caller's settings and a caller those a helper
 * left.
 */
#include "screen/sprites.h"

#include "state/game_state.h"

constinit thread_local SpriteSetRecord SpriteSet{};

namespace {

// The capture step every builder ends with: grab the rectangle, then XOR it away so the
// build page is black again for the next sprite.
void CaptureAndErase(int x1, int y1, int x2, int y2, ImageBuffer& image) {
  image = AllocateImage(ImageSize(x1, y1, x2, y2));
  GetImage(x1, y1, x2, y2, image);
  // Each pixel meets its own value, as in 10 ^ 10 = 0, but only inside the rectangle; a stray
  // pixel outside it would stay.
  PutImage(x1, y1, image, XORPut);
}

// Fills with the style already in force, so the caller sets it first.
void BuildBlock(int x1, int y1, int x2, int y2, ImageBuffer& image) {
  Bar(x1, y1, x2, y2);
  CaptureAndErase(x1, y1, x2, y2, image);
}

// Speaker body and solid cone, shared by the sound and comments icons; (x, y) is the
// icon's top-left corner.
void DrawSpeaker(int x, int y) {
  SetColor(2);
  SetFillStyle(SolidFill, 2);
  Bar(x + 0, y + 3, x + 3, y + 12);
  MoveTo(x + 3, y + 8);
  LineTo(x + 11, y + 0);
  LineTo(x + 11, y + 15);
  LineTo(x + 3, y + 8);
  // The third line returns to the cone's starting point; the fill stops at this closed colour 2
  // outline and would leak through a gap.
  FloodFill(x + 7, y + 8, 2);
}

// A green plate with a black caption centred on it, for the title bar's labels.
void BuildLabel(int width, int centreU, const char* caption, ImageBuffer& image) {
  constexpr int x = 100;
  constexpr int y = 100;
  // Over the title bar's colour 12, XOR turns the plate into 2 ^ 12 = 14 and the caption into 0 ^
  // 12 = 12.
  SetFillStyle(SolidFill, 2);
  Bar(x, y, x + width - 1, y + 20);
  SetColor(0);
  SetTextStyle(SmallFont, HorizDir, 6);
  SetTextJustify(CenterText, CenterText);
  OutTextXY(x + centreU, y + 9, caption);
  CaptureAndErase(x, y, x + width - 1, y + 20, image);
}

}  // namespace

void BuildObstacleBlocks() {
  SetActivePage(BuildPage);
  SetFillStyle(SolidFill, 10);
  BuildBlock(80, 50, 160, 75, SpriteSet.ObstacleBlock1);
  BuildBlock(80, 50, 120, 130, SpriteSet.ObstacleBlock2);
  BuildBlock(80, 50, 120, 75, SpriteSet.ObstacleBlock3);
  BuildBlock(80, 50, 160, 100, SpriteSet.ObstacleBlock4);
  BuildBlock(80, 50, 100, 60, SpriteSet.ObstacleBlock5);
  BuildBlock(80, 50, 90, 70, SpriteSet.ObstacleBlock6);
  BuildBlock(200, 130, 300, 140, SpriteSet.ObstacleBlock7);
  BuildBlock(330, 160, 342, 240, SpriteSet.ObstacleBlock8);
  SetActivePage(0);
}

void BuildRatSprite() {
  const int cx = GameState.MaxX / 2;
  const int cy = GameState.MaxY / 2;
  SetActivePage(BuildPage);
  ClearViewPort();
  MoveTo(cx, cy);
  SetColor(7);
  // The steps add up to (0, 0), so the outline closes. At the neck, cy + 4, only column cx is
  // open, which lets the fill pass from body to head.
  LineRel(2, 2);
  LineRel(0, 1);
  LineRel(-1, 1);
  LineRel(2, 2);
  LineRel(0, 5);
  LineRel(-6, 0);
  LineRel(0, -5);
  LineRel(2, -2);
  LineRel(-1, -1);
  LineRel(0, -1);
  LineRel(2, -2);
  SetFillStyle(SolidFill, 7);
  FloodFill(cx, cy + 6, 7);
  // Nose and eyes follow the fill: a colour 6 nose would open the colour 7 outline, and the eyes
  // would be painted over.
  PutPixel(cx, cy, 6);
  PutPixel(cx + 1, cy + 2, 4);
  PutPixel(cx - 1, cy + 2, 4);
  SetColor(6);
  MoveTo(cx, cy + 12);
  LineRel(0, 2);
  LineRel(2, 2);
  LineRel(2, 0);
  // The box is 10 x 19, one black pixel larger than the rat on each side. BoxPerimeterIsBlack
  // reads up to x + 10 and y + 19, just past it, so the two must change together.
  CaptureAndErase(cx - 4, cy - 1, cx + 5, cy + 17, SpriteSet.RatSprite);
  SetActivePage(0);
}

void BuildGameOverBox() {
  SetActivePage(BuildPage);
  SetTextJustify(LeftText, TopText);
  SetFillStyle(SolidFill, 15);
  Bar(100, 100, 300, 200);
  SetFillStyle(SolidFill, 12);
  Bar(106, 104, 294, 196);
  SetColor(14);
  SetTextStyle(SmallFont, HorizDir, 8);
  OutTextXY(135, 110, "GAME OVER");
  SetTextStyle(SmallFont, HorizDir, 6);
  OutTextXY(110, 135, "Points :");
  OutTextXY(110, 150, "Level :");
  OutTextXY(205, 150, "Speed :");
  CaptureAndErase(100, 100, 300, 200, SpriteSet.GameOverBox);
  SetActivePage(0);
}

void BuildSoundIcon() {
  constexpr int x = 103;
  constexpr int y = 100;
  SetActivePage(BuildPage);
  DrawSpeaker(x, y);
  // The sound waves use colour 2, still current from DrawSpeaker.
  Line(x + 19, y + 8, x + 27, y + 8);
  Line(x + 18, y + 5, x + 23, y + 0);
  Line(x + 18, y + 11, x + 23, y + 16);
  CaptureAndErase(x, y, x + 27, y + 16, SpriteSet.SoundIcon);
  SetActivePage(0);
}

void BuildCommentsIcon() {
  constexpr int x = 103;
  constexpr int y = 100;
  SetActivePage(BuildPage);
  DrawSpeaker(x, y);
  SetColor(2);
  SetTextStyle(SmallFont, HorizDir, 3);
  SetTextJustify(LeftText, CenterText);
  OutTextXY(x + 19, y + 8, "Bla bla");
  const int w = TextWidth("Bla bla");
  CaptureAndErase(x, y, x + 19 + w, y + 15, SpriteSet.CommentsIcon);
  SetActivePage(0);
}

void BuildHourglassIcon() {
  constexpr int x = 139;
  constexpr int y = 100;
  SetActivePage(BuildPage);
  SetColor(7);
  Line(x + 1, y + 0, x + 21, y + 0);
  for (int i = 1; i <= 9; ++i) {
    PutPixel(x + 1 + i, y + i, 7);
    PutPixel(x + 21 - i, y + i, 7);
  }
  Line(x + 2, y + 18, x + 20, y + 18);
  for (int n = 8; n >= 0; --n) {
    PutPixel(x + 11 - n, y + 9 + n, 7);
    PutPixel(x + 11 + n, y + 9 + n, 7);
  }
  // Drawn last, the posts replace the ends of the top line. XORed over the title bar they become
  // 12 ^ 12 = 0, black.
  SetColor(12);
  Line(x + 1, y + 0, x + 1, y + 18);
  Line(x + 21, y + 0, x + 21, y + 18);
  Line(x + 0, y + 8, x + 0, y + 11);
  Line(x + 2, y + 8, x + 2, y + 11);
  Line(x + 20, y + 8, x + 20, y + 11);
  Line(x + 22, y + 8, x + 22, y + 11);
  CaptureAndErase(x, y, x + 22, y + 18, SpriteSet.HourglassIcon);
  SetActivePage(0);
}

void BuildPauseLabel() {
  SetActivePage(BuildPage);
  BuildLabel(61, 32, "PAUSE", SpriteSet.PauseLabel);
  SetActivePage(0);
}

void BuildPressEnterLabel() {
  SetActivePage(BuildPage);
  BuildLabel(121, 62, "Press enter", SpriteSet.PressEnterLabel);
  // BuildLabel leaves the text centred both ways; this undoes it for later text.
  SetTextJustify(LeftText, TopText);
  SetActivePage(0);
}

void BuildSegmentSprite() {
  SetActivePage(BuildPage);
  // The cell is 5 x 3, matching StepSnake's steps of 5 and 3, so neighbouring segments touch
  // without overlapping and XOR does not cancel them.
  SetColor(14);
  Line(82, 51, 82, 53);
  Line(80, 52, 84, 52);
  PutPixel(80, 51, 1);
  PutPixel(84, 51, 1);
  PutPixel(80, 53, 1);
  PutPixel(84, 53, 1);
  CaptureAndErase(80, 51, 84, 53, SpriteSet.SegmentSprite);
  SetActivePage(0);
}

void BuildSprites() {
  BuildObstacleBlocks();
  BuildRatSprite();
  BuildGameOverBox();
  BuildSoundIcon();
  BuildCommentsIcon();
  BuildHourglassIcon();
  BuildPauseLabel();
  BuildPressEnterLabel();
  BuildSegmentSprite();
}
