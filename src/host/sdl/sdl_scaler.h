// The picture as a 4:3 CRT showed it, in any window: letterboxed, and scaled sharply
// (as if enlarged by whole pixels and then smoothed down to the size: colours stay exact
// inside a source pixel and each edge blurs into one output pixel at most). Only what
// changed since the last picture is converted. Pure memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/graph.h"

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// Where the 640 x 350 picture (pixels 1.37 times as tall as wide: 4:3) goes in an output
// of width x height pixels: as large as fits, centred. The page letterboxes alike
// (fourByThree in web/page/screen.js).
PixelRect PictureRect(int width, int height);

// One output pixel along one axis: a blend of source pixels `first` and `first` + 1,
// `weight` / 256 of the second.
struct ScaleTap {
  std::uint16_t first = 0;
  std::uint16_t weight = 0;  // 0..255; 0 is `first` alone
  bool operator==(const ScaleTap&) const = default;
};
// The taps of `dest` output pixels showing `source` pixels.
std::vector<ScaleTap> SharpScaleTaps(int source, int dest);

// The 16 colours as output pixels: each channel 8 bits at bit 0, 8 or 16 (any order),
// `opaque` set in every pixel (an alpha channel, or 0).
struct OutputFormat {
  std::array<std::uint32_t, 16> colors{};
  std::uint32_t opaque = 0;
};

// Converts the 640 x 350 picture of palette indices to the picture rectangle's pixels.
class PictureScaler {
 public:
  static constexpr int SourceWidth = 640;
  static constexpr int SourceHeight = 350;

  // The size of the picture rectangle in output pixels. Forgets the last picture.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Draws what differs from the last picture drawn (everything after SetSize or
  // Invalidate) into `out` (the picture rectangle, `pitch` pixels a row) and returns the
  // rectangles drawn, relative to the picture rectangle; `format` changing redraws all.
  std::span<const PixelRect> Draw(std::span<const std::uint8_t> picture, const OutputFormat& format,
                                  std::uint32_t* out, int pitch);
  // The same, drawing only what `changes` says changed since the last picture drawn
  // instead of comparing the picture with a copy: for a surface that records its changes.
  // A scaler is drawn either way or the other throughout.
  std::span<const PixelRect> DrawChanges(std::span<const std::uint8_t> picture,
                                         const OutputFormat& format, const ShownChanges& changes,
                                         std::uint32_t* out, int pitch);
  void Invalidate() { valid_ = false; }

 private:
  // Starts a drawing: false when it is to be a whole one (after SetSize, Invalidate or
  // with another format), which it then draws.
  bool BeginDraw(std::span<const std::uint8_t> picture, const OutputFormat& format,
                 std::uint32_t* out, int pitch, bool keepCopy);
  // Source row `row`, columns first..last, changed: its output pixels join the band being
  // gathered, or start the next one.
  void AddChange(int row, int first, int last, std::span<const std::uint8_t> picture,
                 std::uint32_t* out, int pitch);
  void FlushBand(std::span<const std::uint8_t> picture, std::uint32_t* out, int pitch);
  void DrawBand(int y0, int y1, int x0, int x1, std::span<const std::uint8_t> picture,
                std::uint32_t* out, int pitch);
  const std::uint32_t* ScaledRow(int sourceRow, int x0, int x1,
                                 std::span<const std::uint8_t> picture);

  int width_ = 0;
  int height_ = 0;
  std::vector<ScaleTap> columns_;
  std::vector<ScaleTap> rows_;
  // For each source row and column, the output rows and columns it reaches.
  std::vector<std::uint16_t> rowFrom_, rowTo_, columnFrom_, columnTo_;

  bool valid_ = false;
  std::vector<std::uint8_t> shown_;  // the last picture drawn
  OutputFormat format_;
  std::vector<PixelRect> rects_;
  bool bandOpen_ = false;
  PixelRect band_;  // as x0, y0, x1, y1 while open

  // Two horizontally scaled source rows, reused while output rows keep to them.
  std::array<std::vector<std::uint32_t>, 2> lines_;
  std::array<int, 2> lineRow_{-1, -1};
  std::array<int, 2> lineX0_{0, 0}, lineX1_{0, 0};
  int nextLine_ = 0;
};
