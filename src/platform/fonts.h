// The stroke-font renderer behind SetTextStyle/OutTextXY/TextWidth/TextHeight (graph.cpp).
// Glyphs come from the Hershey fonts, converted at build time into font_glyphs.cpp.
#pragma once

#include <functional>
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

}  // namespace fonts
