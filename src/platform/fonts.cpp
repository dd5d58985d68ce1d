/*
 * Turns text into scaled pen strokes and measures it from the same glyph tables. Each public call
 * first looks up the face's metrics for the exact size; an unlisted size gives false, 0 or no
 * strokes. Measuring and drawing share one rounded advance per glyph, so the measured width equals
 * the pen's final position.
 */
#include "platform/fonts.h"

#include <cmath>

namespace fonts {
namespace {

struct SizeMetrics {
  int size;
  double scale;  // pixels per font unit
  int height;    // cell height in pixels
};

constexpr SizeMetrics kSmallSizes[] = {
    {3, 0.27, 8}, {5, 0.34, 10}, {6, 0.5, 14}, {7, 0.55, 16}, {8, 0.65, 18}, {10, 0.8, 23},
};
constexpr SizeMetrics kGothicSizes[] = {{3, 0.4, 13}, {6, 0.7, 23}, {9, 1.6, 52}};

// Sizes are matched exactly, never to the nearest: 5 exists for Small but gives null for Gothic.
const SizeMetrics* Find(Face face, int size) {
  std::span<const SizeMetrics> sizes =
      face == Face::Small ? std::span<const SizeMetrics>(kSmallSizes) : kGothicSizes;
  for (const SizeMetrics& m : sizes) {
    if (m.size == size) return &m;
  }
  return nullptr;
}

const tables::FaceTable& Table(Face face) {
  return face == Face::Small ? tables::kSimplex : tables::kGothic;
}

const tables::Glyph* GlyphOf(Face face, char c) {
  // Through unsigned char, a byte above 127 cannot become a negative code; codes outside the table
  // draw as '?'.
  int code = static_cast<unsigned char>(c);
  if (code < tables::kFirstChar || code >= tables::kFirstChar + tables::kGlyphCount) {
    code = '?';
  }
  return &Table(face).glyphs[static_cast<std::size_t>(code - tables::kFirstChar)];
}

int Advance(const SizeMetrics& m, const tables::Glyph& g) {
  // Rounded per glyph, not per text: at scale 0.34 a glyph 16 units wide advances 5 pixels (5.44),
  // and two advance 10, not 11.
  return static_cast<int>(std::lround((g.right - g.left) * m.scale));
}

}  // namespace

bool HasSize(Face face, int size) {
  return Find(face, size) != nullptr;
}

int TextWidth(Face face, int size, std::string_view text) {
  const SizeMetrics* m = Find(face, size);
  if (m == nullptr) return 0;
  int width = 0;
  for (char c : text) width += Advance(*m, *GlyphOf(face, c));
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
  int pen = 0;
  for (char c : text) {
    const tables::Glyph& g = *GlyphOf(face, c);
    auto px = [&](int x) { return pen + static_cast<int>(std::lround((x - g.left) * m->scale)); };
    // Shifts font y by 12 so that -12 lands on the cell top; at scale 0.34, y = 9 gives 7.
    auto py = [&](int y) { return static_cast<int>(std::lround((y + 12) * m->scale)); };
    std::span<const tables::Point> pts = table.points.subspan(g.first, g.count);
    for (std::size_t i = 1; i < pts.size(); ++i) {
      // A pen-up marker in x separates strokes, so a pair touching one is no line and its
      // coordinates must not be scaled.
      if (pts[i].x == tables::kPenUp || pts[i - 1].x == tables::kPenUp) continue;
      draw({px(pts[i - 1].x), py(pts[i - 1].y), px(pts[i].x), py(pts[i].y)});
    }
    pen += Advance(*m, g);
  }
}

}  // namespace fonts
