// The graphics surface: a BGI-style drawing library over two 640 x 350 pages of EGA palette
// indices (one byte per pixel), pure memory. Called by the game code; the hosts read the
// visible page through PagePixels(VisualPage()) and BackgroundColor().
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// Inline (below): the collision probe reads several pixels every step.
inline int GetPixel(int x, int y);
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
// shorter than its header says, or an unknown op, puts nothing. Inline (below) for small
// XOR puts: the snake puts two cells every step.
inline void PutImage(int x, int y, const ImageBuffer& image, int op);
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

// What changed in the shown picture (the visible page as shown, with its background
// colour) since the last TakeShownChanges: for each row, the columns x1..x2 that hold
// every changed pixel of it (x1 > x2 for a row that did not change), and the rows top..
// bottom that did (top > bottom when nothing did). Recorded as drawing happens; a change
// of the visible page, of the background colour, and opening, leaving or closing graphics
// count as a change of the whole screen. The columns may take in a few pixels that kept
// their colour, never miss one that changed.
struct ChangedColumns {
  std::int16_t x1 = ScreenWidth;
  std::int16_t x2 = -1;
};
struct ShownChanges {
  int top = ScreenHeight;
  int bottom = -1;
  std::array<ChangedColumns, ScreenHeight> rows{};
};
// Recording is off until a host that presents the picture turns it on; turning it on
// counts as a change of the whole screen, and off leaves nothing recorded.
void RecordShownChanges(bool on);
// Hands over the changes and starts recording afresh.
void TakeShownChanges(ShownChanges& changes);

// Images and text are drawn through fast paths (several pixels a word, glyphs rasterized
// once) that set exactly the pixels of the plain ones (a pixel at a time, a stroke at a
// time). Off, every call takes the plain path; for tests that hold the two together.
void UseFastPaths(bool on);

// --- inside the surface ------------------------------------------------------------------
// The pages and where drawing goes, here only so that GetPixel and the cell-sized XOR puts can
// be inline. Changed only by the calls above.
namespace graph_detail {

constexpr int PageCount = 2;
constexpr std::size_t PageBytes = static_cast<std::size_t>(ScreenWidth) * ScreenHeight;

struct Rect {
  int x1 = 0;
  int y1 = 0;
  int x2 = ScreenWidth - 1;
  int y2 = ScreenHeight - 1;
};

struct Canvas {
  std::array<std::array<std::uint8_t, PageBytes>, PageCount> pages{};
  int activePage = 0;
  int visualPage = 0;
  Rect viewport;    // coordinates are relative to its top-left corner
  Rect clip;        // on the screen: the viewport with clipping on, else the whole screen
  Rect clipAround;  // the same, relative to the viewport's top-left corner
  bool fastPaths = true;
  bool recordChanges = false;
  std::uint64_t version = 0;  // PictureVersion
};

// One per thread, as every record of the PC: several games may run at once, each on a
// thread of its own (a server replaying submissions).
extern constinit thread_local Canvas canvas;

// Every put the inline PutImage leaves: any op, any size, clipped.
void PutImageAnywhere(int x, int y, const ImageBuffer& image, int op);
// Records pixels x1..x2 of rows y1..y2 on the screen as changed, for TakeShownChanges;
// RecordPut the w x h pixels from (x, y) in viewport coordinates.
void RecordChanged(long long x1, long long y1, long long x2, long long y2);
void RecordPut(int x, int y, int w, int h);

// The header of a 5 x 3 image: width - 1 and height - 1 as little-endian words (the bytes
// 4, 0, 2, 0), read as one word in the machine's byte order. (Not std::bit_cast, which the
// page's older library lacks.)
constexpr std::uint32_t CellHeader =
    std::endian::native == std::endian::little ? 0x00020004u : 0x04000200u;

// A row of up to eight pixels XORed in, several a word, each kept to its low four bits as
// the plain path keeps them.
template <class Word>
inline void XorWord(std::uint8_t* to, const std::uint8_t* from) {
  constexpr Word LowNibbles = static_cast<Word>(static_cast<Word>(~Word{0}) / 255 * 15);
  Word old;
  Word image;
  std::memcpy(&old, to, sizeof(Word));
  std::memcpy(&image, from, sizeof(Word));
  const auto result = static_cast<Word>((old ^ image) & LowNibbles);
  std::memcpy(to, &result, sizeof(Word));
}

// `Width` pixels of each of `height` rows, the image's rows packed one after the other.
template <int Width>
inline void XorRows(std::uint8_t* to, const std::uint8_t* from, int height) {
  for (int v = 0; v < height; ++v, to += ScreenWidth, from += Width) {
    int i = 0;
    if constexpr (Width == 8) XorWord<std::uint64_t>(to, from);
    if constexpr ((Width & 4) != 0 && Width != 8) {
      XorWord<std::uint32_t>(to, from);
      i += 4;
    }
    if constexpr ((Width & 2) != 0) {
      XorWord<std::uint16_t>(to + i, from + i);
      i += 2;
    }
    if constexpr ((Width & 1) != 0) XorWord<std::uint8_t>(to + i, from + i);
  }
}

}  // namespace graph_detail

inline int GetPixel(int x, int y) {
  const graph_detail::Canvas& c = graph_detail::canvas;
  // Unsigned wrap-around sends every point left of or above the screen past its far edge.
  const unsigned ax = static_cast<unsigned>(c.viewport.x1) + static_cast<unsigned>(x);
  const unsigned ay = static_cast<unsigned>(c.viewport.y1) + static_cast<unsigned>(y);
  if (ax >= static_cast<unsigned>(ScreenWidth) || ay >= static_cast<unsigned>(ScreenHeight)) {
    return 0;
  }
  return c.pages[static_cast<std::size_t>(c.activePage)][ay * ScreenWidth + ax];
}

inline void PutImage(int x, int y, const ImageBuffer& image, int op) {
  graph_detail::Canvas& c = graph_detail::canvas;
  const std::uint8_t* bytes = image.bytes.get();
  // The snake's segment, a 5 x 3 cell that nearly every step XOR-puts twice, when it lies
  // wholly inside the clip rectangle; its corners relative to the viewport are small, so
  // nothing here overflows. Every other put takes the general path.
  if (op == XORPut && bytes != nullptr && image.size >= 4 + 5 * 3 && c.fastPaths) {
    std::uint32_t header;
    std::memcpy(&header, bytes, sizeof header);
    const graph_detail::Rect& clip = c.clipAround;
    if (header == graph_detail::CellHeader && x >= clip.x1 && y >= clip.y1 && x <= clip.x2 - 4 &&
        y <= clip.y2 - 2) {
      graph_detail::XorRows<5>(c.pages[static_cast<std::size_t>(c.activePage)].data() +
                                   (c.viewport.y1 + y) * ScreenWidth + c.viewport.x1 + x,
                               bytes + 4, 3);
      if (c.activePage == c.visualPage) ++c.version;
      if (c.recordChanges) graph_detail::RecordPut(x, y, 5, 3);
      return;
    }
  }
  graph_detail::PutImageAnywhere(x, y, image, op);
}
