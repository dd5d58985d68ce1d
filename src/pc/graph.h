// The graphics surface: a BGI-style drawing library over two 640 x 350 pages of EGA palette
// indices (one byte per pixel), pure memory. Called by the game code; the hosts read the
// visible page through PagePixels(VisualPage()) and BackgroundColor().
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// --- constants, with the numbers the BGI gave them -------------------------------------
constexpr int EGA = 3;
constexpr int EGAHi = 1;
constexpr int grOk = 0;
constexpr int grNotDetected = -2;
constexpr int grFileNotFound = -3;
constexpr int grInvalidDriver = -4;
constexpr int grFontNotFound = -8;
constexpr int grInvalidMode = -10;
constexpr int grError = -11;
constexpr int grInvalidFont = -13;
constexpr int grInvalidFontNum = -14;
constexpr int EmptyFill = 0;  // fills with 0
constexpr int SolidFill = 1;  // the only other fill pattern drawn; the rest are refused
constexpr int NormalPut = 0;
constexpr int XORPut = 1;
constexpr int OrPut = 2;
constexpr int AndPut = 3;
constexpr int NotPut = 4;
constexpr int DefaultFont = 0;
constexpr int SmallFont = 2;
constexpr int GothicFont = 4;
constexpr int HorizDir = 0;
constexpr int LeftText = 0;
constexpr int CenterText = 1;
constexpr int RightText = 2;
constexpr int BottomText = 0;
constexpr int TopText = 2;

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 350;

// The driver and fonts linked into the program image, as the BGI registered them.
enum class LinkedDriver { EgaVga };
enum class LinkedFont { Gothic, Small };

// --- start-up and shutdown (the game shell) ---------------------------------------------
// Both return the driver or font number (>= 0), or a negative error code.
int RegisterBGIdriver(LinkedDriver driver);
int RegisterBGIfont(LinkedFont font);
// Opens graphics: both pages cleared, viewport the whole screen, default drawing state.
// Needs the driver registered and EGA/EGAHi; sets GraphResult (and, on failure, driver to
// the error code, as the BGI did). The defaults: pages 0 active and shown, background 0,
// viewport the whole screen with clipping on, position (0, 0), colour 15, SolidFill in 15,
// DefaultFont (drawn with the Small strokes) horizontal in size 5, justification left/top.
void InitGraph(int& driver, int& mode, std::string_view path);
int GraphResult();      // the last result, reset to grOk by reading it
void CloseGraph();      // no effect when graphics are not open
void RestoreCrtMode();  // back to the text screen; graphics stay open until CloseGraph
bool GraphicsOpen();
bool GraphicsShown();  // open and not switched back to the text screen

// Called by a host (a test option) to make one start-up step fail, so the failure paths
// of the start-up can be seen.
// (GCC counts the scoped enumerators as shadowing the font numbers of the same name.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class StartupFailure { None, Driver, GothicFont, SmallFont, InitGraph };
#pragma GCC diagnostic pop
void SimulateStartupFailure(StartupFailure failure);

// --- screen, pages, viewport ------------------------------------------------------------
int GetMaxX();  // 639
int GetMaxY();  // 349
// Pages other than 0 and 1 are refused (GraphResult grError), as are viewports that are
// empty or leave the screen, unknown fill patterns, fonts, sizes and justifications.
void SetActivePage(int page);
void SetVisualPage(int page);
void SetBkColor(int color);  // how pixel value 0 is shown on both pages; no pixel changes
void SetViewPort(int x1, int y1, int x2, int y2, bool clip);
void ClearViewPort();  // fills the viewport with 0, position (0, 0)

// --- drawing; coordinates relative to the viewport --------------------------------------
// Colours are taken modulo 16, as the four EGA planes would. With clipping on, nothing is
// drawn outside the viewport; with it off, nothing outside the screen.
void SetColor(int color);
int GetColor();
void SetFillStyle(int pattern, int color);
void Bar(int x1, int y1, int x2, int y2);
void Rectangle(int x1, int y1, int x2, int y2);
void Line(int x1, int y1, int x2, int y2);
void MoveTo(int x, int y);
void MoveRel(int dx, int dy);
void LineTo(int x, int y);
void LineRel(int dx, int dy);
int GetX();
int GetY();
void PutPixel(int x, int y, int color);
// Any pixel of the active page, also outside the viewport; outside the screen reads 0.
int GetPixel(int x, int y);
// Fills the 4-connected area around (x, y) of pixels not of the border colour, inside the
// clip rectangle, with the fill colour. Nothing when (x, y) is clipped or of the border.
void FloodFill(int x, int y, int border);

// --- images -----------------------------------------------------------------------------
// A captured image: width - 1 and height - 1 as 16-bit little-endian words, then one
// palette index per pixel, row by row.
struct ImageBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t size = 0;
};
// 4 + width * height; 0 for a rectangle wider or taller than the screen, which no image
// holds.
std::uint32_t ImageSize(int x1, int y1, int x2, int y2);
// Zero-filled; empty (size 0) when size is 0 or larger than an image of the whole screen.
ImageBuffer AllocateImage(std::uint32_t size);
// Captures the rectangle (corners included, either order); nothing when the buffer is
// smaller than ImageSize of the rectangle.
void GetImage(int x1, int y1, int x2, int y2, ImageBuffer& image);
// Puts the image with its top-left corner at (x, y), clipped to the viewport. A buffer
// shorter than its header says, or an unknown op, puts nothing.
void PutImage(int x, int y, const ImageBuffer& image, int op);
int ImageWidth(const ImageBuffer& image);  // 0 for a buffer without a header
int ImageHeight(const ImageBuffer& image);

// --- stroke text ------------------------------------------------------------------------
// Only HorizDir is drawn; a size the font has no scale for is refused (grError).
void SetTextStyle(int font, int direction, int size);
void SetTextJustify(int horiz, int vert);
// Draws in the current colour, clipped; the current position does not move.
void OutTextXY(int x, int y, std::string_view text);
int TextWidth(std::string_view text);
int TextHeight(std::string_view text);

// --- for the hosts and tests ------------------------------------------------------------
// Page p (0 or 1) as 640 x 350 bytes, row by row; empty for any other p.
std::span<const std::uint8_t> PagePixels(int page);
int VisualPage();
int ActivePage();
int BackgroundColor();
// Counts every change to the visible picture, so a host presents only when it moved.
std::uint64_t PictureVersion();
