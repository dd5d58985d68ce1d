// The graphics surface: a BGI-style drawing library over two 640 x 350 pages of EGA palette
// indices (one byte per pixel), pure memory. Called by the game code; the hosts read the
// visible page through VisiblePage() and BackgroundColor().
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
constexpr int grInvalidDriver = -4;
constexpr int grInvalidFont = -13;
constexpr int SolidFill = 1;
constexpr int NormalPut = 0;
constexpr int XORPut = 1;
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
// Needs the driver registered and EGA/EGAHi; sets GraphResult.
void InitGraph(int& driver, int& mode, std::string_view path);
int GraphResult();  // the last result, reset to grOk by reading it
void CloseGraph();  // no effect when graphics are not open
void RestoreCrtMode();
bool GraphicsOpen();

// Called by a host (a test option) to make one start-up step fail, so the failure paths
// of the start-up can be seen.
enum class StartupFailure { None, Driver, GothicFont, SmallFont, InitGraph };
void SimulateStartupFailure(StartupFailure failure);

// --- screen, pages, viewport ------------------------------------------------------------
int GetMaxX();  // 639
int GetMaxY();  // 349
void SetActivePage(int page);
void SetVisualPage(int page);
void SetBkColor(int color);  // how pixel value 0 is shown on both pages; no pixel changes
void SetViewPort(int x1, int y1, int x2, int y2, bool clip);
void ClearViewPort();  // fills the viewport with 0, position (0, 0)

// --- drawing; coordinates relative to the viewport --------------------------------------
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
void FloodFill(int x, int y, int border);

// --- images -----------------------------------------------------------------------------
// A captured image: width - 1 and height - 1 as 16-bit little-endian words, then one
// palette index per pixel, row by row.
struct ImageBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t size = 0;
};
std::uint32_t ImageSize(int x1, int y1, int x2, int y2);
ImageBuffer AllocateImage(std::uint32_t size);  // zero-filled
// Captures the rectangle (corners included, either order); nothing when the buffer is
// smaller than ImageSize of the rectangle.
void GetImage(int x1, int y1, int x2, int y2, ImageBuffer& image);
// Puts the image with its top-left corner at (x, y), clipped to the viewport.
void PutImage(int x, int y, const ImageBuffer& image, int op);
int ImageWidth(const ImageBuffer& image);
int ImageHeight(const ImageBuffer& image);

// --- stroke text ------------------------------------------------------------------------
void SetTextStyle(int font, int direction, int size);
void SetTextJustify(int horiz, int vert);
void OutTextXY(int x, int y, std::string_view text);
int TextWidth(std::string_view text);
int TextHeight(std::string_view text);

// --- for the hosts and tests ------------------------------------------------------------
// Page p (0 or 1) as 640 x 350 bytes, row by row.
std::span<const std::uint8_t> PagePixels(int page);
int VisualPage();
int ActivePage();
int BackgroundColor();
// Counts every change to the visible picture, so a host presents only when it moved.
std::uint64_t PictureVersion();
