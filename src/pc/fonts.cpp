#include "pc/fonts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace fonts {
namespace {

// The Hershey design grid: capitals and ascenders start at y = -12, small letters at -5,
// every letter stands on 9 and descenders end at 16.
constexpr int kCapTopY = -12;
constexpr int kSmallTopY = -5;
constexpr int kBaselineY = 9;
constexpr int kDescentY = 16;

// One size of a face. Horizontally the glyphs are scaled by xScale (pixels per 1000 font
// units); vertically the four guide lines of the design grid are pinned to whole pixel
// rows and the glyph is stretched linearly between them. At 7 to 10 pixels per capital a
// plain scale would let the baseline and x-height fall between rows and blur the letters
// by a pixel up or down; pinned guides keep every word on one clean baseline.
struct SizeMetrics {
  int size;
  int xScale;
  int capTop;    // row of y = -12, counted from the top of the text cell
  int smallTop;  // row of y = -5
  int baseline;  // row of y = 9
  int descent;   // row of y = 16
  int height;    // rows of the cell, what TextHeight reports
  int pen = 1;   // pen width and height in pixels
};

// Small 5 is the help page and comment text: the comment lines are set 10 rows apart, so
// capitals, small letters and descenders share 10 rows. Small 6 keeps as much room above
// the capitals as the descenders take below, so that centred labels look centred.
constexpr std::array kSmallSizes = {
    SizeMetrics{3, 270, 0, 2, 6, 8, 9},    SizeMetrics{5, 340, 0, 2, 7, 9, 10},
    SizeMetrics{6, 500, 3, 6, 13, 16, 17}, SizeMetrics{7, 550, 3, 7, 15, 18, 20},
    SizeMetrics{8, 700, 3, 8, 18, 23, 24}, SizeMetrics{10, 850, 4, 10, 22, 28, 29},
};
constexpr std::array kGothicSizes = {
    SizeMetrics{3, 550, 2, 6, 13, 17, 18},
    SizeMetrics{6, 1000, 4, 11, 25, 32, 33},
    SizeMetrics{9, 2600, 8, 26, 63, 81, 82, 3},
};

// Glyphs set differently from the font's own: the body is scaled about the glyph's centre
// by bodyScale / 1000, moved down by `lower` font units, and given `advance` font units.
struct GlyphChange {
  char c;
  int advance;
  int bodyScale = 1000;
  int lower = 0;
};

// The status bar keeps room for each number in blanks ("Points:" and five blanks for at
// most five digits), so a blank must be wider than a digit. The Hall of Fame sets its name
// column 21 "M" wide for 20 characters, so no letter may be wider than "M": the simplex
// "m" is condensed. The simplex "-" is a minus sign as wide as "+"; text wants a hyphen.
// Its ".", ",", ":" and ";" float three units above the baseline, where "!" and "?" put
// their dots on it; at 7 pixels a capital the raised comma reads as a full stop. The
// colons go down by two only, so that their dots stay apart at small sizes. An "r"
// closer than a pixel to the next letter turns "rn" into "m".
constexpr std::array kSmallChanges = {
    GlyphChange{' ', 20},         GlyphChange{'0', 18},         GlyphChange{'1', 18},
    GlyphChange{'2', 18},         GlyphChange{'3', 18},         GlyphChange{'4', 18},
    GlyphChange{'5', 18},         GlyphChange{'6', 18},         GlyphChange{'7', 18},
    GlyphChange{'8', 18},         GlyphChange{'9', 18},         GlyphChange{'m', 24, 820},
    GlyphChange{'-', 18, 550},    GlyphChange{'.', 8, 1000, 3}, GlyphChange{',', 8, 1000, 3},
    GlyphChange{':', 8, 1000, 2}, GlyphChange{';', 8, 1000, 2}, GlyphChange{'r', 15},
};

// For each code 32..126, its entry in kSmallChanges plus one, or 0.
constexpr auto kSmallChangeIndex = [] {
  std::array<std::uint8_t, tables::kGlyphCount> index{};
  for (std::size_t i = 0; i < kSmallChanges.size(); ++i) {
    index[static_cast<std::size_t>(kSmallChanges[i].c - tables::kFirstChar)] =
        static_cast<std::uint8_t>(i + 1);
  }
  return index;
}();

std::span<const SizeMetrics> Sizes(Face face) {
  if (face == Face::Small) return kSmallSizes;
  return kGothicSizes;
}

const SizeMetrics* Find(Face face, int size) {
  for (const SizeMetrics& m : Sizes(face)) {
    if (m.size == size) return &m;
  }
  return nullptr;
}

const tables::FaceTable& Table(Face face) {
  return face == Face::Small ? tables::kSimplex : tables::kGothic;
}

// Division rounded to the nearest integer, halves upward, for any sign of n (d > 0).
constexpr std::int64_t RoundDiv(std::int64_t n, std::int64_t d) {
  std::int64_t q = (2 * n + d) / (2 * d);
  if ((2 * n + d) % (2 * d) < 0) --q;
  return q;
}

// A glyph as the renderer lays it out, in font units.
struct Layout {
  const tables::Glyph* glyph;
  int advance;
  int bodyScale;
  int lower;
};

Layout LayoutOf(Face face, char c) {
  int code = static_cast<unsigned char>(c);
  if (code < tables::kFirstChar || code >= tables::kFirstChar + tables::kGlyphCount) code = '?';
  const tables::Glyph& g = Table(face).glyphs[static_cast<std::size_t>(code - tables::kFirstChar)];
  if (face == Face::Small) {
    if (const int i = kSmallChangeIndex[static_cast<std::size_t>(code - tables::kFirstChar)]) {
      const GlyphChange& change = kSmallChanges[static_cast<std::size_t>(i - 1)];
      return {&g, change.advance, change.bodyScale, change.lower};
    }
  }
  return {&g, g.right - g.left, 1000, 0};
}

int AdvancePixels(const SizeMetrics& m, const Layout& layout) {
  return static_cast<int>(RoundDiv(std::int64_t{layout.advance} * m.xScale, 1000));
}

// Pixel column of font x within the glyph's advance. Letters such as A, T and V reach to
// within a unit of their edges; rounded, they would touch the next letter, so the ink is
// kept inside the glyph's own columns.
int Column(const SizeMetrics& m, const Layout& layout, int x) {
  const tables::Glyph& g = *layout.glyph;
  // Twice the distance from the new left edge, in thousandths of a font unit.
  const std::int64_t twice = std::int64_t{2 * x - g.left - g.right} * layout.bodyScale +
                             std::int64_t{layout.advance} * 1000;
  const int column = static_cast<int>(RoundDiv(twice * m.xScale, 2'000'000));
  return std::clamp(column, 0, std::max(0, AdvancePixels(m, layout) - m.pen));
}

// Pixel row of font y: linear between the guide lines, and beyond the outer ones with the
// slope of the nearest stretch, but never outside the cell: the brackets and the bar
// reach four units above the capitals, and lines of text may be set only a cell apart.
int Row(const SizeMetrics& m, int y) {
  struct Guide {
    int y, row;
  };
  const std::array<Guide, 4> guides = {{{kCapTopY, m.capTop},
                                        {kSmallTopY, m.smallTop},
                                        {kBaselineY, m.baseline},
                                        {kDescentY, m.descent}}};
  std::size_t i = 0;
  while (i + 2 < guides.size() && y > guides[i + 1].y) ++i;
  const Guide& a = guides[i];
  const Guide& b = guides[i + 1];
  const int row =
      a.row + static_cast<int>(RoundDiv(std::int64_t{y - a.y} * (b.row - a.row), b.y - a.y));
  return std::clamp(row, 0, m.height - m.pen);
}

// The gothic strokes lie about one font unit apart to build its heavy stems; scaled up
// they would part into hairlines, so large sizes draw with a square pen that closes them.
void Stroke(const SizeMetrics& m, const Segment& s,
            const std::function<void(const Segment&)>& draw) {
  for (int dy = 0; dy < m.pen; ++dy) {
    for (int dx = 0; dx < m.pen; ++dx) draw({s.x1 + dx, s.y1 + dy, s.x2 + dx, s.y2 + dy});
  }
}

}  // namespace

bool HasSize(Face face, int size) {
  return Find(face, size) != nullptr;
}

int TextWidth(Face face, int size, std::string_view text) {
  const SizeMetrics* m = Find(face, size);
  if (m == nullptr) return 0;
  int width = 0;
  for (char c : text) width += AdvancePixels(*m, LayoutOf(face, c));
  return width;
}

int TextHeight(Face face, int size) {
  const SizeMetrics* m = Find(face, size);
  return m == nullptr ? 0 : m->height;
}

void ForEachSegment(Face face, int size, std::string_view text,
                    const std::function<void(const Segment&)>& draw) {
  const SizeMetrics* m = Find(face, size);
  if (m == nullptr) return;
  const tables::FaceTable& table = Table(face);
  // Each glyph starts on a whole pixel, so a character draws the same pixels wherever it
  // stands: retracing a text in the background colour erases it exactly.
  int pen = 0;
  for (char c : text) {
    const Layout layout = LayoutOf(face, c);
    std::span<const tables::Point> points =
        table.points.subspan(layout.glyph->first, layout.glyph->count);
    std::optional<Segment> last;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const tables::Point& p = points[i];
      if (p.x == tables::kPenUp) {
        last.reset();
        continue;
      }
      const int x = pen + Column(*m, layout, p.x);
      const int y = Row(*m, p.y + layout.lower);
      if (last) Stroke(*m, {last->x2, last->y2, x, y}, draw);
      last = Segment{x, y, x, y};
      // A lone point (a dot drawn as one position) still leaves a mark.
      const bool alone = (i + 1 == points.size() || points[i + 1].x == tables::kPenUp) &&
                         (i == 0 || points[i - 1].x == tables::kPenUp);
      if (alone) Stroke(*m, *last, draw);
    }
    pen += AdvancePixels(*m, layout);
  }
}

}  // namespace fonts
