// The graphics surface: two pages of palette indices and the BGI drawing state, in memory.
#include "pc/graph.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/fonts.h"

constinit thread_local graph_detail::Canvas graph_detail::canvas;

namespace {

using graph_detail::canvas;
using graph_detail::PageBytes;
using graph_detail::PageCount;
using graph_detail::RecordChanged;
using graph_detail::Rect;

constexpr std::uint32_t ImageHeaderBytes = 4;
constexpr std::uint32_t LargestImageBytes =
    ImageHeaderBytes + static_cast<std::uint32_t>(PageBytes);

// Coordinates of drawing requests are relative and may be anything an int holds; adding the
// viewport corner is done in 64 bits so no request can overflow.
using Coord = long long;
// Only to place the first pixel of a line that starts far outside the clip rectangle.
__extension__ using WideCoord = __int128;

// The drawing state beside the canvas's (active page, viewport).
struct DrawingState {
  int backgroundColor = 0;
  int x = 0;  // current position, relative to the viewport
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

struct Surface {
  DrawingState state;
  Registrations registered;
  StartupFailure failure = StartupFailure::None;
  int result = grOk;
  bool open = false;
  bool shown = false;
  ShownChanges changes;
};

constinit thread_local Surface surface;

// Flood fill bookkeeping: one bit per screen pixel, cleared again over the rows a fill
// touched, and the seed stack, which keeps its capacity between fills.
constexpr int WordsPerRow = ScreenWidth / 64;
static_assert(ScreenWidth % 64 == 0);
constinit thread_local std::array<std::uint64_t,
                                  static_cast<std::size_t>(WordsPerRow) * ScreenHeight>
    filled{};

struct Seed {
  std::uint16_t x;
  std::uint16_t y;
};
// Not constinit: the libc++ of the browser build has no constexpr vector constructor.
thread_local std::vector<Seed> seeds;

std::uint8_t* ActivePixels() {
  return canvas.pages[static_cast<std::size_t>(canvas.activePage)].data();
}

// Does no range check. Callers clip first or, like PixelAt, test the point against the screen.
std::size_t Offset(Coord x, Coord y) {
  return static_cast<std::size_t>(y * ScreenWidth + x);
}

bool DrawingShown() {
  return canvas.activePage == canvas.visualPage;
}

// Every drawing call onto the page that is shown changes the picture.
void Touch() {
  if (DrawingShown()) ++canvas.version;
}

}  // namespace

void graph_detail::RecordPut(int x, int y, int w, int h) {
  RecordChanged(canvas.viewport.x1 + x, canvas.viewport.y1 + y, canvas.viewport.x1 + x + w - 1,
                canvas.viewport.y1 + y + h - 1);
}

void graph_detail::RecordChanged(Coord x1, Coord y1, Coord x2, Coord y2) {
  if (!DrawingShown() || x1 > x2 || y1 > y2) return;
  ShownChanges& c = surface.changes;
  const auto left = static_cast<std::int16_t>(x1);
  const auto right = static_cast<std::int16_t>(x2);
  for (auto y = static_cast<int>(y1); y <= y2; ++y) {
    ChangedColumns& row = c.rows[static_cast<std::size_t>(y)];
    row.x1 = std::min(row.x1, left);
    row.x2 = std::max(row.x2, right);
  }
  c.top = std::min(c.top, static_cast<int>(y1));
  c.bottom = std::max(c.bottom, static_cast<int>(y2));
}

namespace {

// Records that pixels x1..x2 of rows y1..y2 (absolute, on the screen) may have changed on
// the active page.
inline void MarkChanged(Coord x1, Coord y1, Coord x2, Coord y2) {
  if (canvas.recordChanges) RecordChanged(x1, y1, x2, y2);
}

void MarkScreenChanged() {
  if (!canvas.recordChanges) return;
  ShownChanges& c = surface.changes;
  for (ChangedColumns& row : c.rows) row = {0, ScreenWidth - 1};
  c.top = 0;
  c.bottom = ScreenHeight - 1;
}

// Keeps the low four bits, so any int gives a palette index: 16 becomes 0 and -1 becomes 15.
int Colour(int color) {
  return color & 15;
}

Coord AbsX(Coord x) {
  return canvas.viewport.x1 + x;
}
Coord AbsY(Coord y) {
  return canvas.viewport.y1 + y;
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
  const Rect& c = canvas.clip;
  return x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
}

// Lines in absolute coordinates: calls plot(x, y) for every pixel of the line inside the
// clip rectangle c. Pixel i along the major axis lies round-half-up(i * minor / major) off
// the start on the minor axis; a line is always walked from its lower end on the major
// axis, so Line(a, b) and Line(b, a) set the same pixels. Only the part of the major axis
// inside the clip rectangle is walked. The pixels depend on the line's ends only through
// their difference, so a line moved by whole pixels sets the same pixels moved alike.
template <class Plot>
void WalkLine(Coord x1, Coord y1, Coord x2, Coord y2, const Rect& c, Plot&& plot) {
  const bool xMajor = std::abs(x2 - x1) >= std::abs(y2 - y1);
  if (xMajor ? x2 < x1 : y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Walk in (major, minor) terms.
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

  const Coord first = std::max<Coord>(0, majorLo - major0);
  const Coord last = std::min<Coord>(majorLen, majorHi - major0);
  if (first > last) return;

  if (majorLen == 0) {
    if (x1 >= c.x1 && x1 <= c.x2 && y1 >= c.y1 && y1 <= c.y2) plot(x1, y1);
    return;
  }
  const Coord twiceMajor = 2 * majorLen;
  Coord offset = 0;
  Coord remainder = majorLen;
  if (first > 0) {
    const WideCoord start = static_cast<WideCoord>(2) * first * minorLen + majorLen;
    offset = static_cast<Coord>(start / twiceMajor);
    remainder = static_cast<Coord>(start % twiceMajor);
  }
  for (Coord i = first; i <= last; ++i) {
    const Coord major = major0 + i;
    const Coord minor = minor0 + minorStep * offset;
    if (minor >= minorLo && minor <= minorHi) {
      if (xMajor) {
        plot(major, minor);
      } else {
        plot(minor, major);
      }
    }
    remainder += 2 * minorLen;
    if (remainder >= twiceMajor) {
      remainder -= twiceMajor;
      ++offset;
    }
  }
}

void FillRectAbs(Coord x1, Coord y1, Coord x2, Coord y2, std::uint8_t color);

void DrawLineAbs(Coord x1, Coord y1, Coord x2, Coord y2, std::uint8_t color) {
  // A line along a row or a column walks every pixel between its ends.
  if (canvas.fastPaths && (x1 == x2 || y1 == y2)) {
    FillRectAbs(x1, y1, x2, y2, color);
    return;
  }
  const Rect& c = canvas.clip;
  std::uint8_t* pixels = ActivePixels();
  WalkLine(x1, y1, x2, y2, c, [&](Coord x, Coord y) { pixels[Offset(x, y)] = color; });
  MarkChanged(std::max<Coord>(std::min(x1, x2), c.x1), std::max<Coord>(std::min(y1, y2), c.y1),
              std::min<Coord>(std::max(x1, x2), c.x2), std::min<Coord>(std::max(y1, y2), c.y2));
}

void FillRectAbs(Coord x1, Coord y1, Coord x2, Coord y2, std::uint8_t color) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const Rect& c = canvas.clip;
  x1 = std::max<Coord>(x1, c.x1);
  y1 = std::max<Coord>(y1, c.y1);
  x2 = std::min<Coord>(x2, c.x2);
  y2 = std::min<Coord>(y2, c.y2);
  if (x1 > x2 || y1 > y2) return;
  std::uint8_t* pixels = ActivePixels();
  for (Coord y = y1; y <= y2; ++y) {
    std::memset(pixels + Offset(x1, y), color, static_cast<std::size_t>(x2 - x1 + 1));
  }
  MarkChanged(x1, y1, x2, y2);
}

// An empty fill paints index 0 and leaves the stored fill colour alone. Bar and FloodFill both
// take their colour from here.
int FillColour() {
  return surface.state.fillPattern == EmptyFill ? 0 : surface.state.fillColor;
}

void SetViewPortAbs(const Rect& r, bool clip) {
  canvas.viewport = r;
  canvas.clip = clip ? r : Rect{};
  canvas.clipAround = {canvas.clip.x1 - r.x1, canvas.clip.y1 - r.y1, canvas.clip.x2 - r.x1,
                       canvas.clip.y2 - r.y1};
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

// A put of `count` pixels of each of `height` rows, the image's rows `stride` apart.
using PutRowsFn = void (*)(std::uint8_t* to, const std::uint8_t* from, std::size_t count,
                           int height, std::size_t stride);

// A pixel at a time: what every put must give. Each result keeps the low four bits, the
// four planes of the EGA.
template <int Op>
void PutRowsPlain(std::uint8_t* to, const std::uint8_t* from, std::size_t count, int height,
                  std::size_t stride) {
  for (int v = 0; v < height; ++v, to += ScreenWidth, from += stride) {
    for (std::size_t i = 0; i < count; ++i) {
      if constexpr (Op == NormalPut) {
        to[i] = from[i] & 15;
      } else if constexpr (Op == XORPut) {
        to[i] = (to[i] ^ from[i]) & 15;
      } else if constexpr (Op == OrPut) {
        to[i] = (to[i] | from[i]) & 15;
      } else if constexpr (Op == AndPut) {
        to[i] = to[i] & from[i] & 15;
      } else {
        to[i] = ~from[i] & 15;
      }
    }
  }
}

// Several pixels a word, one in each byte, each cut to its low four bits as above.
template <class Word>
constexpr Word LowNibbles = static_cast<Word>(static_cast<Word>(~Word{0}) / 255 * 15);

template <int Op, class Word>
void CombineWord(std::uint8_t* to, const std::uint8_t* from) {
  Word old;
  Word image;
  std::memcpy(&old, to, sizeof(Word));
  std::memcpy(&image, from, sizeof(Word));
  Word result;
  if constexpr (Op == NormalPut) {
    result = image;
  } else if constexpr (Op == XORPut) {
    result = static_cast<Word>(old ^ image);
  } else if constexpr (Op == OrPut) {
    result = static_cast<Word>(old | image);
  } else if constexpr (Op == AndPut) {
    result = static_cast<Word>(old & image);
  } else {
    result = static_cast<Word>(~image);
  }
  result = static_cast<Word>(result & LowNibbles<Word>);
  std::memcpy(to, &result, sizeof(Word));
}

// One row of `count` pixels, in words of 8, 4, 2 and 1 pixels.
template <int Op>
void CombineRow(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) CombineWord<Op, std::uint64_t>(to + i, from + i);
  if (count & 4) {
    CombineWord<Op, std::uint32_t>(to + i, from + i);
    i += 4;
  }
  if (count & 2) {
    CombineWord<Op, std::uint16_t>(to + i, from + i);
    i += 2;
  }
  if (count & 1) CombineWord<Op, std::uint8_t>(to + i, from + i);
}

// Count is the width of every row when it is 1 to 8 (small sprites, the snake's cells),
// or 0 for any width.
template <int Op, std::size_t Count>
void PutRowsFast(std::uint8_t* to, const std::uint8_t* from, std::size_t count, int height,
                 std::size_t stride) {
  for (int v = 0; v < height; ++v, to += ScreenWidth, from += stride) {
    CombineRow<Op>(to, from, Count == 0 ? count : Count);
  }
}

template <int Op>
constexpr std::array<PutRowsFn, 9> FastPutsOf = {
    PutRowsFast<Op, 0>, PutRowsFast<Op, 1>, PutRowsFast<Op, 2>,
    PutRowsFast<Op, 3>, PutRowsFast<Op, 4>, PutRowsFast<Op, 5>,
    PutRowsFast<Op, 6>, PutRowsFast<Op, 7>, PutRowsFast<Op, 8>};

// Indexed by the put's op (and the fast ones by the width, 0 past 8).
constexpr PutRowsFn PlainPuts[] = {PutRowsPlain<NormalPut>, PutRowsPlain<XORPut>,
                                   PutRowsPlain<OrPut>, PutRowsPlain<AndPut>, PutRowsPlain<NotPut>};
constexpr std::array<PutRowsFn, 9> FastPuts[] = {FastPutsOf<NormalPut>, FastPutsOf<XORPut>,
                                                 FastPutsOf<OrPut>, FastPutsOf<AndPut>,
                                                 FastPutsOf<NotPut>};

// Sets n pixels, n at least 1: the short runs of text ink without a call.
void FillShort(std::uint8_t* to, std::size_t n, std::uint8_t color) {
  if (n > 8) {
    std::memset(to, color, n);
  } else if (n >= 4) {
    const std::uint32_t word = color * 0x01010101U;
    std::memcpy(to, &word, 4);
    std::memcpy(to + n - 4, &word, 4);
  } else {
    to[0] = color;
    to[n / 2] = color;
    to[n - 1] = color;
  }
}

// Text: each glyph of each face and size is rasterized the first time it is drawn, with
// the line walk of the strokes, into runs of ink along its rows. A glyph's strokes lie at
// whole pixels from the pen position, and the line walk moves with its ends, so the runs
// moved to a glyph's place hold exactly the pixels its strokes set there.
struct InkRun {
  std::int16_t y;   // from the top of the text cell
  std::int16_t x1;  // from the pen position, both ends included
  std::int16_t x2;
};

struct GlyphInk {
  std::uint32_t first = 0;  // its runs in TextInk::runs, and its pixels in TextInk::pixels
  std::uint32_t count = 0;
  std::uint32_t firstPixel = 0;
  std::uint32_t pixelCount = 0;
  Rect box{0, 0, -1, -1};  // around its ink, from the pen position and the cell's top
  int advance = 0;
  bool ready = false;
};

constexpr int InkSizes = 11;  // sizes 0..10; SetTextStyle lets no other through
constexpr int InkFaces = 2;

struct TextInk {
  std::array<GlyphInk, static_cast<std::size_t>(InkFaces) * InkSizes * fonts::tables::kGlyphCount>
      glyphs{};
  std::vector<InkRun> runs;
  // Each pixel of ink as its distance in the page from the pen position on the cell's top,
  // for glyphs that lie wholly inside the clip rectangle.
  std::vector<std::int32_t> pixels;
};

// Not constinit: the libc++ of the browser build has no constexpr vector constructor.
thread_local TextInk textInk;

GlyphInk& RasterizeGlyph(GlyphInk& glyph, fonts::Face face, int size, char c) {
  const std::string_view one(&c, 1);
  std::vector<fonts::Segment> strokes;
  fonts::ForEachSegment(face, size, one, [&](const fonts::Segment& s) { strokes.push_back(s); });
  glyph.advance = fonts::TextWidth(face, size, one);
  glyph.first = static_cast<std::uint32_t>(textInk.runs.size());
  glyph.firstPixel = static_cast<std::uint32_t>(textInk.pixels.size());
  if (!strokes.empty()) {
    // Every pixel of a line lies within the rectangle of its ends.
    Rect& box = glyph.box;
    box = {strokes[0].x1, strokes[0].y1, strokes[0].x1, strokes[0].y1};
    for (const fonts::Segment& s : strokes) {
      box.x1 = std::min({box.x1, s.x1, s.x2});
      box.x2 = std::max({box.x2, s.x1, s.x2});
      box.y1 = std::min({box.y1, s.y1, s.y2});
      box.y2 = std::max({box.y2, s.y1, s.y2});
    }
    const auto width = static_cast<std::size_t>(box.x2 - box.x1 + 1);
    std::vector<std::uint8_t> ink(width * static_cast<std::size_t>(box.y2 - box.y1 + 1), 0);
    for (const fonts::Segment& s : strokes) {
      WalkLine(s.x1, s.y1, s.x2, s.y2, box, [&](Coord x, Coord y) {
        ink[static_cast<std::size_t>(y - box.y1) * width + static_cast<std::size_t>(x - box.x1)] =
            1;
      });
    }
    for (int y = box.y1; y <= box.y2; ++y) {
      const std::uint8_t* row = &ink[static_cast<std::size_t>(y - box.y1) * width];
      for (std::size_t x = 0; x < width; ++x) {
        if (row[x] == 0) continue;
        std::size_t end = x;
        while (end + 1 < width && row[end + 1] != 0) ++end;
        textInk.runs.push_back({static_cast<std::int16_t>(y),
                                static_cast<std::int16_t>(box.x1 + static_cast<int>(x)),
                                static_cast<std::int16_t>(box.x1 + static_cast<int>(end))});
        for (std::size_t i = x; i <= end; ++i) {
          textInk.pixels.push_back(y * ScreenWidth + box.x1 + static_cast<int>(i));
        }
        x = end;
      }
    }
  }
  glyph.count = static_cast<std::uint32_t>(textInk.runs.size()) - glyph.first;
  glyph.pixelCount = static_cast<std::uint32_t>(textInk.pixels.size()) - glyph.firstPixel;
  glyph.ready = true;
  return glyph;
}

const GlyphInk& InkOf(fonts::Face face, int size, char c) {
  int code = static_cast<unsigned char>(c);
  // The renderer draws every character it has no glyph for as "?".
  if (code < fonts::tables::kFirstChar ||
      code >= fonts::tables::kFirstChar + fonts::tables::kGlyphCount) {
    code = '?';
  }
  const std::size_t index = (static_cast<std::size_t>(face == fonts::Face::Gothic) * InkSizes +
                             static_cast<std::size_t>(size)) *
                                fonts::tables::kGlyphCount +
                            static_cast<std::size_t>(code - fonts::tables::kFirstChar);
  GlyphInk& glyph = textInk.glyphs[index];
  return glyph.ready ? glyph : RasterizeGlyph(glyph, face, size, static_cast<char>(code));
}

// The advance of every character in a face and size, worked out at its first use: a
// status field's place is the width of a label line, measured at every update.
struct Advances {
  bool ready = false;
  std::array<int, 256> of{};
};
constinit std::array<Advances, static_cast<std::size_t>(InkFaces) * InkSizes> advances{};

const std::array<int, 256>& AdvancesOf(fonts::Face face, int size) {
  Advances& a = advances[static_cast<std::size_t>(face == fonts::Face::Gothic) * InkSizes +
                         static_cast<std::size_t>(size)];
  if (!a.ready) {
    for (int c = 0; c < 256; ++c) {
      // As InkOf takes it: "?" for every character without a glyph.
      const bool drawn = c >= fonts::tables::kFirstChar &&
                         c < fonts::tables::kFirstChar + fonts::tables::kGlyphCount;
      const char shown = drawn ? static_cast<char>(c) : '?';
      a.of[static_cast<std::size_t>(c)] = fonts::TextWidth(face, size, std::string_view(&shown, 1));
    }
    a.ready = true;
  }
  return a.of;
}

// Text in the current style with its cell's top-left at (left, top), clipped.
void DrawInk(Coord left, Coord top, std::string_view text, std::uint8_t color) {
  const DrawingState& s = surface.state;
  const Rect& c = canvas.clip;
  std::uint8_t* pixels = ActivePixels();
  Coord pen = left;
  for (const char ch : text) {
    const GlyphInk& glyph = InkOf(s.face, s.textSize, ch);
    const Rect& box = glyph.box;
    if (pen + box.x1 >= c.x1 && pen + box.x2 <= c.x2 && top + box.y1 >= c.y1 &&
        top + box.y2 <= c.y2) {
      // Wholly inside: a pixel at a time, with no clipping. The pen position itself may
      // lie off the page; each pixel of ink does not.
      const Coord origin = top * ScreenWidth + pen;
      const std::int32_t* ink = textInk.pixels.data() + glyph.firstPixel;
      for (std::uint32_t i = 0; i < glyph.pixelCount; ++i) {
        pixels[static_cast<std::size_t>(origin + ink[i])] = color;
      }
      MarkChanged(pen + box.x1, top + box.y1, pen + box.x2, top + box.y2);
      pen += glyph.advance;
      continue;
    }
    for (std::uint32_t i = 0; i < glyph.count; ++i) {
      const InkRun& run = textInk.runs[glyph.first + i];
      const Coord y = top + run.y;
      const Coord x1 = std::max<Coord>(pen + run.x1, c.x1);
      const Coord x2 = std::min<Coord>(pen + run.x2, c.x2);
      if (y < c.y1 || y > c.y2 || x1 > x2) continue;
      FillShort(pixels + Offset(x1, y), static_cast<std::size_t>(x2 - x1 + 1), color);
      MarkChanged(x1, y, x2, y);
    }
    pen += glyph.advance;
  }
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
  for (auto& page : canvas.pages) page.fill(0);
  canvas.activePage = 0;
  canvas.visualPage = 0;
  canvas.viewport = Rect{};
  canvas.clip = Rect{};
  canvas.clipAround = Rect{};
  surface.state = DrawingState{};
  MarkScreenChanged();
  surface.open = true;
  surface.shown = true;
  surface.result = grOk;
  ++canvas.version;
}

int GraphResult() {
  // Reading clears the result, so a second call gives grOk. Until it is read, an error survives
  // later successful calls other than InitGraph, and a newer error replaces it.
  return std::exchange(surface.result, grOk);
}

void CloseGraph() {
  if (!surface.open) return;
  surface.open = false;
  surface.shown = false;
  ++canvas.version;
  MarkScreenChanged();
}

void RestoreCrtMode() {
  if (!surface.shown) return;
  surface.shown = false;
  ++canvas.version;
  MarkScreenChanged();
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
  canvas.activePage = page;
}

void SetVisualPage(int page) {
  if (page < 0 || page >= PageCount) {
    surface.result = grError;
    return;
  }
  if (canvas.visualPage == page) return;
  canvas.visualPage = page;
  ++canvas.version;
  MarkScreenChanged();
}

void SetBkColor(int color) {
  if (surface.state.backgroundColor == Colour(color)) return;
  surface.state.backgroundColor = Colour(color);
  ++canvas.version;
  MarkScreenChanged();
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

void ClearViewPort() {
  const Rect& v = canvas.viewport;
  std::uint8_t* pixels = ActivePixels();
  for (int y = v.y1; y <= v.y2; ++y) {
    std::memset(pixels + Offset(v.x1, y), 0, static_cast<std::size_t>(v.x2 - v.x1 + 1));
  }
  MarkChanged(v.x1, v.y1, v.x2, v.y2);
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

void PutPixel(int x, int y, int color) {
  const Coord ax = AbsX(x), ay = AbsY(y);
  if (!InClip(ax, ay)) return;
  ActivePixels()[Offset(ax, ay)] = static_cast<std::uint8_t>(Colour(color));
  MarkChanged(ax, ay, ax, ay);
  Touch();
}

void FloodFill(int x, int y, int border) {
  const Coord sx = AbsX(x), sy = AbsY(y);
  if (!InClip(sx, sy)) return;
  std::uint8_t* pixels = ActivePixels();
  const auto borderColour = static_cast<std::uint8_t>(Colour(border));
  const auto fillColour = static_cast<std::uint8_t>(FillColour());
  if (pixels[Offset(sx, sy)] == borderColour) return;

  const Rect c = canvas.clip;
  const auto isFilled = [](int px, int py) {
    const std::size_t bit = static_cast<std::size_t>(py) * ScreenWidth + px;
    return (filled[bit / 64] >> (bit % 64) & 1) != 0;
  };
  const auto open = [&](int px, int py) {
    return pixels[Offset(px, py)] != borderColour && !isFilled(px, py);
  };
  // Seeds the start of every open run of row py within [left, right].
  const auto seedRuns = [&](int left, int right, int py) {
    if (py < c.y1 || py > c.y2) return;
    bool inRun = false;
    for (int px = left; px <= right; ++px) {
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
  int leftmost = static_cast<int>(sx);
  int rightmost = leftmost;
  while (!seeds.empty()) {
    const Seed seed = seeds.back();
    seeds.pop_back();
    const int py = seed.y;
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
    leftmost = std::min(leftmost, left);
    rightmost = std::max(rightmost, right);
    seedRuns(left, right, py - 1);
    seedRuns(left, right, py + 1);
  }
  std::fill(filled.begin() + static_cast<std::ptrdiff_t>(topRow) * WordsPerRow,
            filled.begin() + static_cast<std::ptrdiff_t>(bottomRow + 1) * WordsPerRow, 0);
  MarkChanged(leftmost, topRow, rightmost, bottomRow);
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

void graph_detail::PutImageAnywhere(int x, int y, const ImageBuffer& image, int op) {
  const std::uint8_t* bytes = image.bytes.get();
  if (bytes == nullptr || image.size < ImageHeaderBytes) return;
  const int w = (bytes[0] | bytes[1] << 8) + 1;
  const int h = (bytes[2] | bytes[3] << 8) + 1;
  if (image.size - ImageHeaderBytes < static_cast<std::uint64_t>(w) * h) return;
  if (op < NormalPut || op > NotPut) return;

  const Rect& c = canvas.clip;
  const Coord ax = AbsX(x), ay = AbsY(y);
  const Coord u1 = std::max<Coord>(0, c.x1 - ax);
  const Coord u2 = std::min<Coord>(w - 1, c.x2 - ax);
  const Coord v1 = std::max<Coord>(0, c.y1 - ay);
  const Coord v2 = std::min<Coord>(h - 1, c.y2 - ay);
  if (u1 > u2 || v1 > v2) return;

  Touch();
  const auto count = static_cast<std::size_t>(u2 - u1 + 1);
  const PutRowsFn put = canvas.fastPaths ? FastPuts[op][count <= 8 ? count : 0] : PlainPuts[op];
  std::uint8_t* to = ActivePixels() + Offset(ax + u1, ay + v1);
  const std::uint8_t* from = bytes + ImageHeaderBytes + (v1 * w + u1);
  const int height = static_cast<int>(v2 - v1 + 1);
  if (canvas.recordChanges) RecordChanged(ax + u1, ay + v1, ax + u2, ay + v2);
  put(to, from, count, height, static_cast<std::size_t>(w));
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
  if (!canvas.fastPaths) return fonts::TextWidth(surface.state.face, surface.state.textSize, text);
  const std::array<int, 256>& advance = AdvancesOf(surface.state.face, surface.state.textSize);
  int width = 0;
  for (const char c : text) width += advance[static_cast<unsigned char>(c)];
  return width;
}

int TextHeight(std::string_view /*text: every text has the height of its font*/) {
  return fonts::TextHeight(surface.state.face, surface.state.textSize);
}

void OutTextXY(int x, int y, std::string_view text) {
  const DrawingState& s = surface.state;
  Coord left = AbsX(x);
  Coord top = AbsY(y);
  if (s.horizJustify != LeftText) {
    const int w = TextWidth(text);
    left -= s.horizJustify == CenterText ? w / 2 : w;
  }
  if (s.vertJustify != TopText) {
    const int h = TextHeight(text);
    top -= s.vertJustify == CenterText ? h / 2 : h;
  }
  const auto color = static_cast<std::uint8_t>(s.color);
  if (canvas.fastPaths) {
    DrawInk(left, top, text, color);
  } else {
    fonts::ForEachSegment(s.face, s.textSize, text, [&](const fonts::Segment& seg) {
      DrawLineAbs(left + seg.x1, top + seg.y1, left + seg.x2, top + seg.y2, color);
    });
  }
  Touch();
}

// --- for the hosts and tests -----------------------------------------------------------

std::span<const std::uint8_t> PagePixels(int page) {
  if (page < 0 || page >= PageCount) return {};
  return canvas.pages[static_cast<std::size_t>(page)];
}

int VisualPage() {
  return canvas.visualPage;
}
int ActivePage() {
  return canvas.activePage;
}
int BackgroundColor() {
  return surface.state.backgroundColor;
}
std::uint64_t PictureVersion() {
  return canvas.version;
}

void RecordShownChanges(bool on) {
  canvas.recordChanges = on;
  surface.changes = ShownChanges{};
  if (on) MarkScreenChanged();
}

void TakeShownChanges(ShownChanges& changes) {
  changes = std::exchange(surface.changes, ShownChanges{});
}

void UseFastPaths(bool on) {
  canvas.fastPaths = on;
}
