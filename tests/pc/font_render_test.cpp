// The stroke-font renderer: sizes, glyph cells, and the properties the screens rely on
// when they draw or erase text a character at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pc/fonts.h"

namespace {

using fonts::Face;
using fonts::Segment;

struct FaceSizes {
  Face face;
  std::vector<int> sizes;
};
const FaceSizes kFaces[] = {{Face::Small, {3, 5, 6, 7, 8, 10}}, {Face::Gothic, {3, 6, 9}}};

std::vector<Segment> Segments(Face face, int size, std::string_view text) {
  std::vector<Segment> segments;
  fonts::ForEachSegment(face, size, text, [&](const Segment& s) { segments.push_back(s); });
  return segments;
}

auto Key(const Segment& s) {
  return std::tie(s.x1, s.y1, s.x2, s.y2);
}

std::vector<Segment> Sorted(std::vector<Segment> segments) {
  std::sort(segments.begin(), segments.end(),
            [](const Segment& a, const Segment& b) { return Key(a) < Key(b); });
  return segments;
}

std::string Printable() {
  std::string all;
  for (int c = 32; c <= 126; ++c) all += static_cast<char>(c);
  return all;
}

TEST(FontSizes, OnlyTheSizesOfEachFaceExistAndLargerIsBigger) {
  for (const FaceSizes& f : kFaces) {
    for (int size = -1; size <= 12; ++size) {
      const bool listed = std::find(f.sizes.begin(), f.sizes.end(), size) != f.sizes.end();
      EXPECT_EQ(fonts::HasSize(f.face, size), listed) << "size " << size;
      if (!listed) {
        // An unknown size measures and draws nothing rather than guessing a scale.
        EXPECT_EQ(fonts::TextWidth(f.face, size, "Abc"), 0);
        EXPECT_EQ(fonts::TextHeight(f.face, size), 0);
        EXPECT_TRUE(Segments(f.face, size, "Abc").empty());
      }
    }
    for (std::size_t i = 1; i < f.sizes.size(); ++i) {
      const int smaller = f.sizes[i - 1], larger = f.sizes[i];
      EXPECT_LT(fonts::TextHeight(f.face, smaller), fonts::TextHeight(f.face, larger));
      EXPECT_LT(fonts::TextWidth(f.face, smaller, "Hall of Fame 1990"),
                fonts::TextWidth(f.face, larger, "Hall of Fame 1990"));
    }
  }
}

// Name entry draws a character at the current x and moves on by its TextWidth; backspace
// redraws it at x minus that width in the background colour. That only erases cleanly if
// a text draws exactly what its characters draw one by one at those places.
TEST(FontRendering, TextIsItsCharactersSideBySide) {
  const std::vector<std::string> texts = {"What's your name, great snake ?", "Points:12345",
                                          "rn mm [^_`] \\{|}~", Printable()};
  for (const FaceSizes& f : kFaces) {
    for (int size : f.sizes) {
      for (const std::string& text : texts) {
        SCOPED_TRACE(testing::Message() << "size " << size << " \"" << text << '"');
        std::vector<Segment> pieces;
        int x = 0;
        for (char c : text) {
          for (Segment s : Segments(f.face, size, std::string(1, c))) {
            s.x1 += x;
            s.x2 += x;
            pieces.push_back(s);
          }
          x += fonts::TextWidth(f.face, size, std::string(1, c));
        }
        EXPECT_EQ(fonts::TextWidth(f.face, size, text), x);
        const std::vector<Segment> whole = Sorted(Segments(f.face, size, text));
        pieces = Sorted(pieces);
        ASSERT_EQ(whole.size(), pieces.size());
        for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(Key(whole[i]), Key(pieces[i]));
      }
    }
  }
}

// Each glyph keeps to its cell: rows 0 to TextHeight - 1 and columns 0 to its advance - 1,
// so neighbours never touch and lines set one cell apart never overlap. Every visible glyph draws
// something, which also shows that every record of the font files was read.
TEST(FontRendering, EveryGlyphDrawsInsideItsCell) {
  for (const FaceSizes& f : kFaces) {
    for (int size : f.sizes) {
      const int height = fonts::TextHeight(f.face, size);
      for (char c : Printable()) {
        SCOPED_TRACE(testing::Message() << "size " << size << " '" << c << "'");
        const std::string text(1, c);
        const int advance = fonts::TextWidth(f.face, size, text);
        EXPECT_GT(advance, 0);
        const std::vector<Segment> segments = Segments(f.face, size, text);
        EXPECT_EQ(segments.empty(), c == ' ');
        for (const Segment& s : segments) {
          for (int y : {s.y1, s.y2}) {
            EXPECT_GE(y, 0);
            EXPECT_LT(y, height);
          }
          for (int x : {s.x1, s.x2}) {
            EXPECT_GE(x, 0);
            EXPECT_LT(x, advance);
          }
        }
      }
    }
  }
}

// The layouts measure text in whole characters; the letters the game sets in columns
// must not differ in width in ways that break them.
TEST(FontRendering, SmallFaceWidthsTheColumnsRelyOn) {
  for (int size : {5, 6, 7}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const int digit = fonts::TextWidth(Face::Small, size, "0");
    for (char d = '1'; d <= '9'; ++d) {
      EXPECT_EQ(fonts::TextWidth(Face::Small, size, std::string(1, d)), digit) << d;
    }
    // Numbers are set into blanks: the status fields, the Hall of Fame columns.
    EXPECT_GE(fonts::TextWidth(Face::Small, size, " "), digit);
    // A 20-character name gets 21 "M" of room: no accepted character is wider than "M".
    const int m = fonts::TextWidth(Face::Small, size, "M");
    for (int c = 65; c <= 122; ++c) {
      EXPECT_LE(fonts::TextWidth(Face::Small, size, std::string(1, static_cast<char>(c))), m)
          << static_cast<char>(c);
    }
  }
}

// Text from outside (a damaged score file) may hold any byte: it measures and draws as
// a question mark, never out of the tables.
TEST(FontRendering, BytesOutsideThePrintableRangeShowAsQuestionMarks) {
  for (const FaceSizes& f : kFaces) {
    for (int size : f.sizes) {
      const int question = fonts::TextWidth(f.face, size, "?");
      const std::vector<Segment> mark = Segments(f.face, size, "?");
      for (int byte : {0, 9, 10, 13, 31, 127, 128, 200, 255}) {
        const std::string text(1, static_cast<char>(byte));
        EXPECT_EQ(fonts::TextWidth(f.face, size, text), question) << byte;
        const std::vector<Segment> drawn = Segments(f.face, size, text);
        ASSERT_EQ(drawn.size(), mark.size()) << byte;
        for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(Key(drawn[i]), Key(mark[i]));
      }
    }
  }
  EXPECT_EQ(fonts::TextWidth(Face::Small, 5, ""), 0);
  EXPECT_TRUE(Segments(Face::Small, 5, "").empty());
}

}  // namespace
