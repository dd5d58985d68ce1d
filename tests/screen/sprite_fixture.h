// Sprite pictures kept as text files in tests/fixtures/sprites (format in the README there),
// and matching them against a captured image or a part of a page. Header-only, so the
// end-to-end tests can check screenshots against the same pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/graph.h"

namespace sprite_fixture {

// Allowed colours of one pixel, one bit per palette index.
using ColourSet = std::uint16_t;
// All sixteen bits are set, so a pixel with this set passes whatever its colour, yet still counts
// as described; 0 is the set that means undescribed.
constexpr ColourSet AnyColour = 0xFFFF;

// The lookup is case-sensitive: 'g' gives bit 2 and 'G' bit 7. For an unknown letter it returns
// false and leaves `set` untouched.
inline bool LetterColours(char letter, ColourSet& set) {
  constexpr struct {
    char letter;
    ColourSet set;
  } Letters[] = {{'.', 1u << 0},  {'b', 1u << 1},  {'g', 1u << 2},  {'r', 1u << 4},
                 {'n', 1u << 6},  {'G', 1u << 7},  {'L', 1u << 10}, {'C', 1u << 11},
                 {'R', 1u << 12}, {'Y', 1u << 14}, {'W', 1u << 15}, {'?', AnyColour}};
  for (const auto& entry : Letters) {
    if (entry.letter == letter) {
      set = entry.set;
      return true;
    }
  }
  return false;
}

// A `fill` or `some` line; negative corners count from the image's right or bottom edge.
struct Rule {
  // True asks for at least one pixel of the colour in the rectangle; false sets the allowed
  // colours of every pixel in it.
  bool some;
  // Both corners are inclusive and stay as written in the file, because only Matches knows the
  // real image size that negative values count from.
  int u1, v1, u2, v2;
  ColourSet colours;
  int line;
};

struct Picture {
  std::string name;
  int width = 0;  // columns the rows describe
  int height = 0;
  bool prefix = false;          // the image may be wider than `width`
  std::vector<ColourSet> rows;  // width x height, 0 where no row describes the pixel
  std::vector<Rule> rules;
  // Set only once the whole file has parsed; Matches refuses a picture without it, so a failed
  // load cannot pass as a match.
  bool ok = false;
};

inline std::string FixturePath(const std::string& name) {
  return std::string(COILRUSH_FIXTURES) + "/sprites/" + name + ".txt";
}

// Reads tests/fixtures/sprites/NAME.txt; a malformed file fails the current test.
inline Picture LoadPicture(const std::string& name) {
  Picture picture;
  picture.name = name;
  std::ifstream file(FixturePath(name));
  if (!file) {
    ADD_FAILURE() << "no sprite picture " << FixturePath(name);
    return picture;
  }
  std::string text;
  int lineNo = 0;
  int row = 0;
  bool sized = false;
  // Returns an empty Picture rather than the half-filled one, so `ok` is false on each of these
  // early exits.
  auto fail = [&](const char* why) {
    ADD_FAILURE() << FixturePath(name) << ":" << lineNo << ": " << why;
    return Picture{};
  };
  while (std::getline(file, text)) {
    ++lineNo;
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    std::string word;
    words >> word;
    if (word == "size" || word == "prefix") {
      if (sized || !(words >> picture.width >> picture.height) || picture.width <= 0 ||
          picture.height <= 0) {
        return fail("bad or second size");
      }
      picture.prefix = word == "prefix";
      // Starting from 0 makes any pixel that neither a row nor a `fill` covers an error in
      // Matches.
      picture.rows.assign(static_cast<std::size_t>(picture.width * picture.height), 0);
      sized = true;
      continue;
    }
    if (!sized) return fail("the size comes first");
    if (word == "fill" || word == "some") {
      Rule rule{word == "some", 0, 0, 0, 0, 0, lineNo};
      std::string letters;
      if (!(words >> rule.u1 >> rule.v1 >> rule.u2 >> rule.v2 >> letters)) {
        return fail("bad rectangle line");
      }
      std::size_t count = 0;
      // Letters may be run together or spaced: "bW" and "b W" both give 0x8002. The first group
      // was already read by the condition above, so the loop tests for more only at its end.
      do {
        for (char letter : letters) {
          ColourSet one = 0;
          if (!LetterColours(letter, one)) return fail("unknown letter");
          rule.colours |= one;
          ++count;
        }
      } while (words >> letters);
      // A `some` with '?' would be met by any pixel and so prove nothing. `count` counts letters,
      // not distinct colours, so "RR" is refused too.
      if (rule.some && (count != 1 || rule.colours == AnyColour)) {
        return fail("some takes one colour letter");
      }
      picture.rules.push_back(rule);
      continue;
    }
    // The raw line is measured, one character per pixel, so a trailing space makes a row too wide.
    if (static_cast<int>(text.size()) != picture.width) return fail("row of the wrong width");
    if (row >= picture.height) return fail("too many rows");
    for (int u = 0; u < picture.width; ++u) {
      ColourSet set = 0;
      if (!LetterColours(text[static_cast<std::size_t>(u)], set)) return fail("unknown letter");
      picture.rows[static_cast<std::size_t>(row * picture.width + u)] = set;
    }
    ++row;
  }
  if (!sized) return fail("no size");
  // Having no rows at all is allowed: `fill` lines can then describe the whole image. Once one row
  // is given, all are required.
  if (row != 0 && row != picture.height) return fail("too few rows");
  picture.ok = true;
  return picture;
}

using PixelAt = std::function<int(int u, int v)>;

// Checks a width x height picture, read through pixelAt, against the description.
inline ::testing::AssertionResult Matches(const Picture& picture, int width, int height,
                                          const PixelAt& pixelAt) {
  if (!picture.ok) return ::testing::AssertionFailure() << picture.name << ": no picture";
  const bool sizeOk = picture.prefix ? (width >= picture.width && height == picture.height)
                                     : (width == picture.width && height == picture.height);
  if (!sizeOk) {
    return ::testing::AssertionFailure()
           << picture.name << " is " << width << " x " << height << ", expected "
           << (picture.prefix ? "at least " : "") << picture.width << " x " << picture.height;
  }
  // Laid out by the image's width, which for a prefix picture can exceed the picture's, hence the
  // two strides below. With a picture 60 wide and an image 70 wide, pixel (2, 1) goes from index
  // 62 to 72. Columns past the picture stay 0 until a `fill` covers them.
  std::vector<ColourSet> allowed(static_cast<std::size_t>(width * height), 0);
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < picture.width; ++u) {
      allowed[static_cast<std::size_t>(v * width + u)] =
          picture.rows[static_cast<std::size_t>(v * picture.width + u)];
    }
  }
  // With an extent of 61, -1 becomes 60, while -62 becomes -1 and is rejected by the bounds check
  // below.
  auto resolve = [](int value, int extent) { return value < 0 ? extent + value : value; };
  std::ostringstream report;
  int wrong = 0;
  for (const Rule& rule : picture.rules) {
    const int u1 = resolve(rule.u1, width);
    const int u2 = resolve(rule.u2, width);
    const int v1 = resolve(rule.v1, height);
    const int v2 = resolve(rule.v2, height);
    if (u1 < 0 || v1 < 0 || u1 > u2 || v1 > v2 || u2 >= width || v2 >= height) {
      return ::testing::AssertionFailure()
             << picture.name << ": line " << rule.line << " lies outside the image";
    }
    bool found = false;
    for (int v = v1; v <= v2; ++v) {
      for (int u = u1; u <= u2; ++u) {
        if (rule.some) {
          found = found || (rule.colours >> pixelAt(u, v) & 1) != 0;
        } else {
          // Replaces the set instead of merging, so a `fill` overrides the rows and a later `fill`
          // overrides an earlier one.
          allowed[static_cast<std::size_t>(v * width + u)] = rule.colours;
        }
      }
    }
    if (rule.some && !found) {
      ++wrong;
      report << " nothing of the colour of line " << rule.line << " in (" << u1 << ", " << v1
             << ")-(" << u2 << ", " << v2 << ");";
    }
  }
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      const ColourSet set = allowed[static_cast<std::size_t>(v * width + u)];
      const int colour = pixelAt(u, v);
      if (set == 0 || (set >> colour & 1) == 0) {
        // Every wrong pixel is counted but the details stop at eight, a limit shared with failed
        // `some` rules: after two of those, six pixels are listed.
        if (wrong++ < 8) {
          report << " (" << u << ", " << v << ") is " << colour
                 << (set == 0 ? " (undescribed)" : "") << ";";
        }
      }
    }
  }
  if (wrong > 0) {
    return ::testing::AssertionFailure()
           << picture.name << ": " << wrong << " wrong:" << report.str();
  }
  return ::testing::AssertionSuccess();
}

// Pixels start after a 4-byte header, one byte each, row by row: (3, 2) in an image 10 wide is
// byte 27. The caller keeps u and v inside the image.
inline int ImagePixel(const ImageBuffer& image, int u, int v) {
  return image.bytes[4 + static_cast<std::size_t>(v * ImageWidth(image) + u)];
}

inline ::testing::AssertionResult ImageMatches(const Picture& picture, const ImageBuffer& image) {
  // Has to come before the pixel reads, which index into `bytes`.
  if (image.bytes == nullptr) return ::testing::AssertionFailure() << picture.name << ": no image";
  return Matches(picture, ImageWidth(image), ImageHeight(image),
                 [&](int u, int v) { return ImagePixel(image, u, v); });
}

// Checks the part of a page (row by row, 640 wide) whose top-left corner is (x, y).
inline ::testing::AssertionResult PageMatches(const Picture& picture, const std::uint8_t* page,
                                              int x, int y, int width) {
  // The height comes from the picture itself, so only the width can mismatch here. The caller must
  // choose a rectangle that lies wholly on the page.
  return Matches(picture, width, picture.height, [&](int u, int v) {
    return page[static_cast<std::size_t>((y + v) * ScreenWidth + x + u)];
  });
}

}  // namespace sprite_fixture
