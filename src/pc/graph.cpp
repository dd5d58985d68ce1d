// The graphics surface: two pages of palette indices and the BGI drawing state, in memory.
#include "pc/graph.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "pc/fonts.h"

namespace {

constexpr int PageCount = 2;
// One byte per pixel, row after row, so the pixel right below another lies ScreenWidth bytes
// further on. Offset and the memset row fills depend on this layout.
constexpr std::size_t PageBytes = static_cast<std::size_t>(ScreenWidth) * ScreenHeight;
constexpr std::uint32_t ImageHeaderBytes = 4;
// A header plus one full page. ImageSize never asks for more, so AllocateImage refuses anything
// larger.
constexpr std::uint32_t LargestImageBytes =
    ImageHeaderBytes + static_cast<std::uint32_t>(PageBytes);

// Coordinates of drawing requests are relative and may be anything an int holds; adding the
// viewport corner is done in 64 bits so no request can overflow.
using Coord = long long;
// Only to place the first pixel of a line that starts far outside the clip rectangle.
__extension__ using WideCoord = __int128;

// Both corners are inclusive, hence the "+ 1" wherever a width is taken from a Rect. The defaults
// cover the whole screen, and SetViewPortAbs uses Rect{} in that sense.
struct Rect {
  int x1 = 0;
  int y1 = 0;
  int x2 = ScreenWidth - 1;
  int y2 = ScreenHeight - 1;
};

// One state serves both pages: switching the active page keeps the colour, viewport, position and
// text style. InitGraph puts every field back to the defaults given here.
struct DrawingState {
  int activePage = 0;
  int visualPage = 0;
  int backgroundColor = 0;
  Rect viewport;
  Rect clipRect;  // the viewport with clipping on, else the screen
  int x = 0;      // current position, relative to the viewport
  int y = 0;
  int color = 15;
  int fillPattern = SolidFill;
  int fillColor = 15;
  fonts::Face face = fonts::Face::Small;
  int textSize = 5;
  int horizJustify = LeftText;
  int vertJustify = TopText;
};

struct Registrations {
  bool driver = false;
  bool gothic = false;
  bool small = false;
};

// Everything the calls below share. Drawing requests turn viewport coordinates into absolute ones,
// clip them against state.clipRect and write to the active page; the host reads pages and version
// back through the functions at the end. `registered` and `failure` lie outside DrawingState
// because they are set before InitGraph, which resets only the state and the pages. `open` and
// `shown` are separate, since RestoreCrtMode hides the picture without closing the graphics.
struct Surface {
  std::array<std::array<std::uint8_t, PageBytes>, PageCount> pages{};
  DrawingState state;
  Registrations registered;
  StartupFailure failure = StartupFailure::None;
  int result = grOk;
  bool open = false;
  bool shown = false;
  std::uint64_t version = 0;
};

constinit Surface surface;

// Flood fill bookkeeping: one bit per screen pixel, cleared again over the rows a fill
// touched, and the seed stack, which keeps its capacity between fills.
constexpr int WordsPerRow = ScreenWidth / 64;
// Rows must begin on a word boundary: FloodFill clears its marks by whole rows of words.
static_assert(ScreenWidth % 64 == 0);
constinit std::array<std::uint64_t, static_cast<std::size_t>(WordsPerRow) * ScreenHeight> filled{};

// 16 bits suffice because a seed is stored only after its point was found inside the clip
// rectangle, which never leaves the screen.
struct Seed {
  std::uint16_t x;
  std::uint16_t y;
};
// Not constinit: the libc++ of the browser build has no constexpr vector constructor.
std::vector<Seed> seeds;

std::uint8_t* ActivePixels() {
  return surface.pages[static_cast<std::size_t>(surface.state.activePage)].data();
}

// Does no range check. Callers clip first or, like PixelAt, test the point against the screen.
std::size_t Offset(Coord x, Coord y) {
  return static_cast<std::size_t>(y * ScreenWidth + x);
}

// Every drawing call onto the page that is shown changes the picture.
void Touch() {
  if (surface.state.activePage == surface.state.visualPage) ++surface.version;
}

// Keeps the low four bits, so any int gives a palette index: 16 becomes 0 and -1 becomes 15.
int Colour(int color) {
  return color & 15;
}

Coord AbsX(Coord x) {
  return surface.state.viewport.x1 + x;
}
Coord AbsY(Coord y) {
  return surface.state.viewport.y1 + y;
}

// Brings a 64-bit sum back into an int by saturating: a relative move past the largest int stops
// there instead of wrapping to the other side.
int ClampToInt(Coord v) {
  return static_cast<int>(
      std::clamp<Coord>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Reads ignore the clip rectangle and are bounded by the screen alone; a point off the screen
// reads as 0.
int PixelAt(Coord x, Coord y) {
  if (x < 0 || x >= ScreenWidth || y < 0 || y >= ScreenHeight) return 0;
  return ActivePixels()[Offset(x, y)];
}

bool InClip(Coord x, Coord y) {
  const Rect& c = surface.state.clipRect;
  return x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
}

// Lines in absolute coordinates. Pixel i along the major axis lies round-half-up(i * minor /
// major) off the start on the minor axis; a line is always walked from its lower end on the
// major axis, so Line(a, b) and Line(b, a) set the same pixels. Only the part of the major
// axis inside the clip rectangle is walked.
void DrawLineAbs(Coord x1, Coord y1, Coord x2, Coord y2, std::uint8_t color) {
  // The longer axis is the major one, so a line has one pixel per step and no gaps. Equal lengths
  // count as x-major.
  const bool xMajor = std::abs(x2 - x1) >= std::abs(y2 - y1);
  if (xMajor ? x2 < x1 : y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Walk in (major, minor) terms.
  const Rect& c = surface.state.clipRect;
  const Coord major0 = xMajor ? x1 : y1;
  const Coord minor0 = xMajor ? y1 : x1;
  const Coord majorLen = xMajor ? x2 - x1 : y2 - y1;
  const Coord minorDelta = xMajor ? y2 - y1 : x2 - x1;
  const Coord minorLen = std::abs(minorDelta);
  const Coord minorStep = minorDelta < 0 ? -1 : 1;
  const Coord majorLo = xMajor ? c.x1 : c.y1;
  const Coord majorHi = xMajor ? c.x2 : c.y2;
  const Coord minorLo = xMajor ? c.y1 : c.x1;
  const Coord minorHi = xMajor ? c.y2 : c.x2;

  // Steps that fall before or behind the clip rectangle on the major axis are cut off here, so the
  // loop below runs at most one screen width or height however long the line is. With major0 = -5
  // and majorLo = 0, walking starts at step 5.
  const Coord first = std::max<Coord>(0, majorLo - major0);
  const Coord last = std::min<Coord>(majorLen, majorHi - major0);
  if (first > last) return;

  std::uint8_t* pixels = ActivePixels();
  // A line of length zero is a single dot; taken on its own because the division below would
  // divide by zero.
  if (majorLen == 0) {
    if (InClip(x1, y1)) pixels[Offset(x1, y1)] = color;
    return;
  }
  const Coord twiceMajor = 2 * majorLen;
  // Rounding in whole numbers: step i has the offset (2 * i * minorLen + majorLen) / (2 *
  // majorLen). From (0,0) to (4,2) it starts at 4 / 8, offset 0 and remainder 4, and the rows come
  // out as 0, 1, 1, 2, 2. The product of two lengths, each possibly beyond 32 bits, is what needs
  // the 128 bits.
  const WideCoord start = static_cast<WideCoord>(2) * first * minorLen + majorLen;
  Coord offset = static_cast<Coord>(start / twiceMajor);
  Coord remainder = static_cast<Coord>(start % twiceMajor);
  for (Coord i = first; i <= last; ++i) {
    const Coord major = major0 + i;
    const Coord minor = minor0 + minorStep * offset;
    // A pixel outside on the minor axis is skipped rather than ending the walk, since a slanted
    // line may still enter the clip rectangle further on.
    if (minor >= minorLo && minor <= minorHi) {
      pixels[xMajor ? Offset(major, minor) : Offset(minor, major)] = color;
    }
    // minorLen is at most majorLen, so the remainder passes twiceMajor at most once per step and a
    // single subtraction brings it back into range.
    remainder += 2 * minorLen;
    if (remainder >= twiceMajor) {
      remainder -= twiceMajor;
      ++offset;
    }
  }
}

void FillRectAbs(Coord x1, Coord y1, Coord x2, Coord y2, std::uint8_t color) {
  // Corners may come in any order. They are sorted before clipping, so that afterwards x1 > x2 or
  // y1 > y2 can only mean that nothing of the rectangle is visible.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const Rect& c = surface.state.clipRect;
  x1 = std::max<Coord>(x1, c.x1);
  y1 = std::max<Coord>(y1, c.y1);
  x2 = std::min<Coord>(x2, c.x2);
  y2 = std::min<Coord>(y2, c.y2);
  if (x1 > x2 || y1 > y2) return;
  std::uint8_t* pixels = ActivePixels();
  for (Coord y = y1; y <= y2; ++y) {
    std::memset(pixels + Offset(x1, y), color, static_cast<std::size_t>(x2 - x1 + 1));
  }
}

// An empty fill paints index 0 and leaves the stored fill colour alone. Bar and FloodFill both
// take their colour from here.
int FillColour() {
  return surface.state.fillPattern == EmptyFill ? 0 : surface.state.fillColor;
}

// Expects a rectangle within the screen, as SetViewPort has checked. The clip rectangle is
// therefore always inside the page, with clipping on or off, and the drawing code relies on that
// to keep its writes in bounds. The current position returns to the new corner.
void SetViewPortAbs(const Rect& r, bool clip) {
  surface.state.viewport = r;
  surface.state.clipRect = clip ? r : Rect{};
  surface.state.x = 0;
  surface.state.y = 0;
}

bool FontRegistered(int font) {
  switch (font) {
    case DefaultFont:
      return true;  // built in
    case SmallFont:
      return surface.registered.small;
    case GothicFont:
      return surface.registered.gothic;
    default:
      return false;
  }
}

// The image header: width - 1 and height - 1, little-endian.
int HeaderWord(const ImageBuffer& image, int index) {
  // Without a complete header the result is -1, which ImageWidth and ImageHeight turn into 0, the
  // size PutImage rejects.
  if (!image.bytes || image.size < ImageHeaderBytes) return -1;
  return image.bytes[static_cast<std::size_t>(2 * index)] |
         (image.bytes[static_cast<std::size_t>(2 * index + 1)] << 8);
}

}  // namespace

// --- start-up and shutdown -------------------------------------------------------------

int RegisterBGIdriver(LinkedDriver driver) {
  // A failed registration also withdraws an earlier successful one, so a following InitGraph
  // reports the missing driver.
  if (surface.failure == StartupFailure::Driver || driver != LinkedDriver::EgaVga) {
    surface.registered.driver = false;
    surface.result = grInvalidDriver;
    return grInvalidDriver;
  }
  surface.registered.driver = true;
  return EGA;
}

int RegisterBGIfont(LinkedFont font) {
  const bool gothic = font == LinkedFont::Gothic;
  if ((gothic && surface.failure == StartupFailure::GothicFont) ||
      (!gothic && surface.failure == StartupFailure::SmallFont)) {
    (gothic ? surface.registered.gothic : surface.registered.small) = false;
    surface.result = grInvalidFont;
    return grInvalidFont;
  }
  (gothic ? surface.registered.gothic : surface.registered.small) = true;
  return gothic ? GothicFont : SmallFont;
}

// Needs a successful RegisterBGIdriver first. The first failing check decides the error, which
// goes both into `driver` and into the result for GraphResult; pages and state then stay as they
// were. Success clears both pages, restores the default state and drops any pending error.
void InitGraph(int& driver, int& mode, std::string_view /*path: everything is linked in*/) {
  int error = grOk;
  if (surface.failure == StartupFailure::InitGraph) {
    error = grNotDetected;
  } else if (driver != EGA) {
    error = grNotDetected;
  } else if (!surface.registered.driver) {
    error = grFileNotFound;  // the BGI would have looked for the driver file
  } else if (mode != EGAHi) {
    error = grInvalidMode;
  }
  if (error != grOk) {
    surface.result = error;
    driver = error;
    return;
  }
  for (auto& page : surface.pages) page.fill(0);
  surface.state = DrawingState{};
  surface.open = true;
  surface.shown = true;
  surface.result = grOk;
  ++surface.version;
}

int GraphResult() {
  // Reading clears the result, so a second call gives grOk. Until it is read, an error survives
  // later successful calls other than InitGraph, and a newer error replaces it.
  return std::exchange(surface.result, grOk);
}

// Only the flags change; pages and drawing state keep their content until the next InitGraph.
void CloseGraph() {
  if (!surface.open) return;
  surface.open = false;
  surface.shown = false;
  ++surface.version;
}

void RestoreCrtMode() {
  if (!surface.shown) return;
  surface.shown = false;
  ++surface.version;
}

bool GraphicsOpen() {
  return surface.open;
}
bool GraphicsShown() {
  return surface.shown;
}

// Stays in force until set again, and holds one failure at a time. It acts when the matching
// registration or InitGraph is called, so it must be set before that call.
void SimulateStartupFailure(StartupFailure failure) {
  surface.failure = failure;
}

// --- screen, pages, viewport -----------------------------------------------------------

int GetMaxX() {
  return ScreenWidth - 1;
}
int GetMaxY() {
  return ScreenHeight - 1;
}

void SetActivePage(int page) {
  if (page < 0 || page >= PageCount) {
    surface.result = grError;
    return;
  }
  // No version change: choosing where to draw does not alter what is shown.
  surface.state.activePage = page;
}

void SetVisualPage(int page) {
  if (page < 0 || page >= PageCount) {
    surface.result = grError;
    return;
  }
  // Showing the page already shown is no change, so the version stays. A real switch counts once,
  // which is how drawing done on the hidden page becomes visible to the host.
  if (surface.state.visualPage == page) return;
  surface.state.visualPage = page;
  ++surface.version;
}

void SetBkColor(int color) {
  if (surface.state.backgroundColor == Colour(color)) return;
  surface.state.backgroundColor = Colour(color);
  ++surface.version;
}

// The corners are absolute screen coordinates, not relative to the viewport in force. Reversed or
// off-screen corners set grError and leave the old viewport and position untouched.
void SetViewPort(int x1, int y1, int x2, int y2, bool clip) {
  if (x1 < 0 || y1 < 0 || x2 > GetMaxX() || y2 > GetMaxY() || x1 > x2 || y1 > y2) {
    surface.result = grError;
    return;
  }
  SetViewPortAbs(Rect{x1, y1, x2, y2}, clip);
}

// Writes index 0 whatever the fill style, over the viewport even when clipping is off.
void ClearViewPort() {
  const Rect& v = surface.state.viewport;
  std::uint8_t* pixels = ActivePixels();
  for (int y = v.y1; y <= v.y2; ++y) {
    std::memset(pixels + Offset(v.x1, y), 0, static_cast<std::size_t>(v.x2 - v.x1 + 1));
  }
  surface.state.x = 0;
  surface.state.y = 0;
  Touch();
}

// --- drawing ---------------------------------------------------------------------------

void SetColor(int color) {
  surface.state.color = Colour(color);
}
int GetColor() {
  return surface.state.color;
}

void SetFillStyle(int pattern, int color) {
  // A refused pattern leaves both the old pattern and the old colour in force.
  if (pattern != EmptyFill && pattern != SolidFill) {
    surface.result = grError;
    return;
  }
  surface.state.fillPattern = pattern;
  surface.state.fillColor = Colour(color);
}

void Bar(int x1, int y1, int x2, int y2) {
  FillRectAbs(AbsX(x1), AbsY(y1), AbsX(x2), AbsY(y2), static_cast<std::uint8_t>(FillColour()));
  Touch();
}

// Each side is clipped on its own, so a rectangle partly outside shows just its visible sides.
// Corner pixels are written twice with the same colour, which does no harm.
void Rectangle(int x1, int y1, int x2, int y2) {
  const auto c = static_cast<std::uint8_t>(surface.state.color);
  const Coord ax1 = AbsX(x1), ay1 = AbsY(y1), ax2 = AbsX(x2), ay2 = AbsY(y2);
  DrawLineAbs(ax1, ay1, ax2, ay1, c);
  DrawLineAbs(ax2, ay1, ax2, ay2, c);
  DrawLineAbs(ax2, ay2, ax1, ay2, c);
  DrawLineAbs(ax1, ay2, ax1, ay1, c);
  Touch();
}

void Line(int x1, int y1, int x2, int y2) {
  DrawLineAbs(AbsX(x1), AbsY(y1), AbsX(x2), AbsY(y2),
              static_cast<std::uint8_t>(surface.state.color));
  Touch();
}

// The position is neither checked nor clipped and may lie outside the viewport; lines starting
// there are clipped when drawn.
void MoveTo(int x, int y) {
  surface.state.x = x;
  surface.state.y = y;
}

void MoveRel(int dx, int dy) {
  MoveTo(ClampToInt(Coord{surface.state.x} + dx), ClampToInt(Coord{surface.state.y} + dy));
}

void LineTo(int x, int y) {
  Line(surface.state.x, surface.state.y, x, y);
  MoveTo(x, y);
}

void LineRel(int dx, int dy) {
  LineTo(ClampToInt(Coord{surface.state.x} + dx), ClampToInt(Coord{surface.state.y} + dy));
}

int GetX() {
  return surface.state.x;
}
int GetY() {
  return surface.state.y;
}

// A point outside the clip rectangle changes nothing, the picture version included.
void PutPixel(int x, int y, int color) {
  const Coord ax = AbsX(x), ay = AbsY(y);
  if (!InClip(ax, ay)) return;
  ActivePixels()[Offset(ax, ay)] = static_cast<std::uint8_t>(Colour(color));
  Touch();
}

// Points are relative to the viewport but bounded by the screen: with the viewport's left edge at
// 100, x = -50 reads column 50.
int GetPixel(int x, int y) {
  // Unsigned wrap-around sends every point left of or above the screen past its far edge.
  const unsigned ax = static_cast<unsigned>(surface.state.viewport.x1) + static_cast<unsigned>(x);
  const unsigned ay = static_cast<unsigned>(surface.state.viewport.y1) + static_cast<unsigned>(y);
  if (ax >= static_cast<unsigned>(ScreenWidth) || ay >= static_cast<unsigned>(ScreenHeight)) {
    return 0;
  }
  return ActivePixels()[ay * ScreenWidth + ax];
}

// Fills every pixel reachable sideways or up and down without crossing the border colour, whatever
// colour it had. Each seed popped is widened to a full run of its row, the run is painted and
// marked, and the rows above and below are seeded. A start outside the clip rectangle or on the
// border does nothing.
void FloodFill(int x, int y, int border) {
  const Coord sx = AbsX(x), sy = AbsY(y);
  if (!InClip(sx, sy)) return;
  std::uint8_t* pixels = ActivePixels();
  const auto borderColour = static_cast<std::uint8_t>(Colour(border));
  const auto fillColour = static_cast<std::uint8_t>(FillColour());
  if (pixels[Offset(sx, sy)] == borderColour) return;

  const Rect c = surface.state.clipRect;
  const auto isFilled = [](int px, int py) {
    const std::size_t bit = static_cast<std::size_t>(py) * ScreenWidth + px;
    return (filled[bit / 64] >> (bit % 64) & 1) != 0;
  };
  // The mark is needed besides the colour test: a painted pixel usually differs from the border
  // colour and would look open again, so the fill would never end.
  const auto open = [&](int px, int py) {
    return pixels[Offset(px, py)] != borderColour && !isFilled(px, py);
  };
  // Seeds the start of every open run of row py within [left, right].
  const auto seedRuns = [&](int left, int right, int py) {
    if (py < c.y1 || py > c.y2) return;
    bool inRun = false;
    for (int px = left; px <= right; ++px) {
      // One seed per run is enough, since the run is widened both ways when popped. A run that
      // goes on beyond `left` or `right` is caught in full by that.
      const bool o = open(px, py);
      if (o && !inRun) {
        seeds.push_back(Seed{static_cast<std::uint16_t>(px), static_cast<std::uint16_t>(py)});
      }
      inRun = o;
    }
  };

  // Every pixel is seeded at most once from the row above and once from the row below, so
  // the stack never holds more than twice the clip rectangle's pixels.
  seeds.clear();
  seeds.push_back(Seed{static_cast<std::uint16_t>(sx), static_cast<std::uint16_t>(sy)});
  int topRow = static_cast<int>(sy);
  int bottomRow = topRow;
  while (!seeds.empty()) {
    const Seed seed = seeds.back();
    seeds.pop_back();
    const int py = seed.y;
    // Two runs can seed the same stretch before either seed is popped; the later one finds it
    // filled and is dropped.
    if (!open(seed.x, py)) continue;
    int left = seed.x;
    int right = seed.x;
    while (left > c.x1 && open(left - 1, py)) --left;
    while (right < c.x2 && open(right + 1, py)) ++right;
    std::memset(pixels + Offset(left, py), fillColour, static_cast<std::size_t>(right - left + 1));
    for (int px = left; px <= right; ++px) {
      const std::size_t bit = static_cast<std::size_t>(py) * ScreenWidth + px;
      filled[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    topRow = std::min(topRow, py);
    bottomRow = std::max(bottomRow, py);
    seedRuns(left, right, py - 1);
    seedRuns(left, right, py + 1);
  }
  // Marks left behind would act as walls in the next fill. Only rows topRow to bottomRow can hold
  // any, so only they are cleared.
  std::fill(filled.begin() + static_cast<std::ptrdiff_t>(topRow) * WordsPerRow,
            filled.begin() + static_cast<std::ptrdiff_t>(bottomRow + 1) * WordsPerRow, 0);
  Touch();
}

// --- images ----------------------------------------------------------------------------

std::uint32_t ImageSize(int x1, int y1, int x2, int y2) {
  // Corners are inclusive and may come in either order: (10,10) to (19,14) is 10 by 5 pixels, 54
  // bytes with the header. Testing each side before multiplying keeps the product within a page; a
  // larger area gives 0, which AllocateImage and GetImage treat as no image.
  const Coord w = std::abs(Coord{x2} - x1) + 1;
  const Coord h = std::abs(Coord{y2} - y1) + 1;
  if (w > ScreenWidth || h > ScreenHeight) return 0;
  return ImageHeaderBytes + static_cast<std::uint32_t>(w * h);
}

ImageBuffer AllocateImage(std::uint32_t size) {
  ImageBuffer image;
  if (size == 0 || size > LargestImageBytes) return image;
  // Zeroed, and nothrow so that lack of memory yields an empty buffer, which GetImage and PutImage
  // ignore, instead of an exception.
  image.bytes.reset(new (std::nothrow) std::uint8_t[size]());
  if (image.bytes) image.size = size;
  return image;
}

void GetImage(int x1, int y1, int x2, int y2, ImageBuffer& image) {
  const std::uint32_t needed = ImageSize(x1, y1, x2, y2);
  // A buffer too small for the area is left untouched, header included. A larger one is accepted
  // and its tail stays unused.
  if (needed == 0 || !image.bytes || image.size < needed) return;
  const Coord left = AbsX(std::min(x1, x2));
  const Coord top = AbsY(std::min(y1, y2));
  const int w = static_cast<int>(std::abs(Coord{x2} - x1) + 1);  // at most the screen's
  const int h = static_cast<int>(std::abs(Coord{y2} - y1) + 1);
  std::uint8_t* out = image.bytes.get();
  // Sizes are stored less one, low byte first: a width of 300 is 299, written as 0x2b, 0x01.
  out[0] = static_cast<std::uint8_t>((w - 1) & 0xff);
  out[1] = static_cast<std::uint8_t>((w - 1) >> 8);
  out[2] = static_cast<std::uint8_t>((h - 1) & 0xff);
  out[3] = static_cast<std::uint8_t>((h - 1) >> 8);
  out += ImageHeaderBytes;
  for (int v = 0; v < h; ++v) {
    for (int u = 0; u < w; ++u) {
      *out++ = static_cast<std::uint8_t>(PixelAt(left + u, top + v));
    }
  }
}

void PutImage(int x, int y, const ImageBuffer& image, int op) {
  const int w = ImageWidth(image);
  const int h = ImageHeight(image);
  if (w == 0 || h == 0) return;
  // Guards against a header that promises more pixels than the buffer holds. The subtraction
  // cannot wrap, because a non-zero width already implies a complete header; 64 bits hold the
  // largest product two header words can give.
  if (image.size - ImageHeaderBytes < static_cast<std::uint64_t>(w) * h) return;
  if (op < NormalPut || op > NotPut) return;

  const Rect& c = surface.state.clipRect;
  const Coord ax = AbsX(x), ay = AbsY(y);
  // The visible part in image coordinates. An image put at ax = -3 with the clip edge at 0 starts
  // at its column 3; the source index below skips the cut columns and rows.
  const Coord u1 = std::max<Coord>(0, c.x1 - ax);
  const Coord u2 = std::min<Coord>(w - 1, c.x2 - ax);
  const Coord v1 = std::max<Coord>(0, c.y1 - ay);
  const Coord v2 = std::min<Coord>(h - 1, c.y2 - ay);
  if (u1 > u2 || v1 > v2) return;

  const std::uint8_t* source = image.bytes.get() + ImageHeaderBytes;
  std::uint8_t* pixels = ActivePixels();
  const auto count = static_cast<std::size_t>(u2 - u1 + 1);
  for (Coord v = v1; v <= v2; ++v) {
    const std::uint8_t* from = source + static_cast<std::size_t>(v * w + u1);
    std::uint8_t* to = pixels + Offset(ax + u1, ay + v);
    // Every result is masked to four bits so that the page holds only palette indices; for NotPut
    // the mask also removes the high bits that ~ sets. XORPut undoes itself when repeated: 12 ^ 10
    // = 6, and 6 ^ 10 = 12.
    switch (op) {
      case NormalPut:
        for (std::size_t i = 0; i < count; ++i) to[i] = from[i] & 15;
        break;
      case XORPut:
        for (std::size_t i = 0; i < count; ++i) to[i] = (to[i] ^ from[i]) & 15;
        break;
      case OrPut:
        for (std::size_t i = 0; i < count; ++i) to[i] = (to[i] | from[i]) & 15;
        break;
      case AndPut:
        for (std::size_t i = 0; i < count; ++i) to[i] = to[i] & from[i] & 15;
        break;
      default:  // NotPut
        for (std::size_t i = 0; i < count; ++i) to[i] = ~from[i] & 15;
        break;
    }
  }
  Touch();
}

int ImageWidth(const ImageBuffer& image) {
  return HeaderWord(image, 0) + 1;
}
int ImageHeight(const ImageBuffer& image) {
  return HeaderWord(image, 1) + 1;
}

// --- stroke text -----------------------------------------------------------------------

void SetTextStyle(int font, int direction, int size) {
  // Font, direction and size are all checked before anything is stored, so a refused call leaves
  // the old style. A known font that was not registered gives grFontNotFound, an unknown number
  // grInvalidFontNum.
  if (!FontRegistered(font)) {
    surface.result = font == DefaultFont || font == SmallFont || font == GothicFont
                         ? grFontNotFound
                         : grInvalidFontNum;
    return;
  }
  // The default font has no face of its own and is drawn with the small one, in that face's sizes.
  const fonts::Face face = font == GothicFont ? fonts::Face::Gothic : fonts::Face::Small;
  if (direction != HorizDir || !fonts::HasSize(face, size)) {
    surface.result = grError;
    return;
  }
  surface.state.face = face;
  surface.state.textSize = size;
}

void SetTextJustify(int horiz, int vert) {
  if (horiz < LeftText || horiz > RightText || vert < BottomText || vert > TopText) {
    surface.result = grError;
    return;
  }
  surface.state.horizJustify = horiz;
  surface.state.vertJustify = vert;
}

int TextWidth(std::string_view text) {
  return fonts::TextWidth(surface.state.face, surface.state.textSize, text);
}

int TextHeight(std::string_view /*text: every text has the height of its font*/) {
  return fonts::TextHeight(surface.state.face, surface.state.textSize);
}

void OutTextXY(int x, int y, std::string_view text) {
  const DrawingState& s = surface.state;
  Coord left = AbsX(x);
  Coord top = AbsY(y);
  // Justification moves the cell, not the strokes: centred text 7 pixels wide starts 3 to the left
  // of x, right-justified text 7 to the left. The current position is neither used nor moved.
  if (s.horizJustify != LeftText) {
    const int w = TextWidth(text);
    left -= s.horizJustify == CenterText ? w / 2 : w;
  }
  if (s.vertJustify != TopText) {
    const int h = TextHeight(text);
    top -= s.vertJustify == CenterText ? h / 2 : h;
  }
  const auto color = static_cast<std::uint8_t>(s.color);
  fonts::ForEachSegment(s.face, s.textSize, text, [&](const fonts::Segment& seg) {
    DrawLineAbs(left + seg.x1, top + seg.y1, left + seg.x2, top + seg.y2, color);
  });
  Touch();
}

// --- for the hosts and tests -----------------------------------------------------------

std::span<const std::uint8_t> PagePixels(int page) {
  if (page < 0 || page >= PageCount) return {};
  return surface.pages[static_cast<std::size_t>(page)];
}

int VisualPage() {
  return surface.state.visualPage;
}
int ActivePage() {
  return surface.state.activePage;
}
int BackgroundColor() {
  return surface.state.backgroundColor;
}
// Grows when the shown page is drawn on and when the visual page, the background colour or the
// shown state changes, so a host can skip redrawing while it stays equal. It may also grow without
// a visible change, as after a Bar that was clipped away entirely.
std::uint64_t PictureVersion() {
  return surface.version;
}
