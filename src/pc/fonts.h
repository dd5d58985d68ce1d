// The stroke-font renderer behind SetTextStyle/OutTextXY/TextWidth/TextHeight (graph.cpp).
// Glyphs come from the Hershey fonts, converted at build time into font_glyphs.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace fonts {

enum class Face { Small, Gothic };

// One pen stroke in pixels, relative to the text's left end and the top of its cell.
struct Segment {
  int x1, y1, x2, y2;
};

// Whether the face has a scale for this size (Small 3, 5, 6, 7, 8, 10; Gothic 3, 6, 9;
// the renderer may accept more).
bool HasSize(Face face, int size);
int TextWidth(Face face, int size, std::string_view text);
int TextHeight(Face face, int size);
// Calls draw for every stroke of the text laid out from (0, 0), the top-left of its cell.
void ForEachSegment(Face face, int size, std::string_view text,
                    const std::function<void(const Segment&)>& draw);

// --- the glyph tables, written by tools/hershey_convert -----------------------------------
namespace tables {

inline constexpr int kFirstChar = 32;  // the tables hold ASCII 32..126
inline constexpr int kGlyphCount = 95;
inline constexpr std::int8_t kPenUp = -128;  // {kPenUp, kPenUp} ends a polyline

// Font units: y grows downward, capitals stand on y = 9.
struct Point {
  std::int8_t x, y;
};
struct Glyph {
  std::int8_t left, right;     // extent; the advance is right - left
  std::uint16_t first, count;  // the glyph's polylines in the face's points
};
struct FaceTable {
  std::span<const Glyph, kGlyphCount> glyphs;
  std::span<const Point> points;
};

extern const FaceTable kSimplex;
extern const FaceTable kGothic;

}  // namespace tables
}  // namespace fonts
