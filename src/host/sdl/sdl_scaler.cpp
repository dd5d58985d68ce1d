/*
 * Scales a 640 x 350 picture of palette indices into 32-bit output pixels, redoing just the output
 * area that changed source pixels reach. SetSize works out the taps along both axes and their
 * inverse, and comes first: while the size is zero, Draw and DrawChanges return no rectangles.
 * Both go through BeginDraw, which either draws the whole picture itself or leaves them to pass
 * changed source rows, top to bottom, to AddChange. Rows gather there into bands; FlushBand hands
 * a finished band to DrawBand, which blends pairs of horizontally scaled rows from ScaledRow.
 */
#include "host/sdl/sdl_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/live/picture_changes.h"

namespace {

// Blends the three 8-bit channels of two pixels; the fourth byte comes out 0.
inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = 256 - weight;
  // Two channels share one multiplication: the eight empty bits above each hold its product, at
  // most 255 * 256 = 65280, so neither spills into the other or out of 32 bits.
  const std::uint32_t redBlue =
      (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
  const std::uint32_t green =
      (((a & 0x00FF00u) * keep + (b & 0x00FF00u) * weight) >> 8) & 0x00FF00u;
  return redBlue | green;
}

// For each source pixel, the output pixels whose taps read it: [from, to).
void Reach(const std::vector<ScaleTap>& taps, int source, std::vector<std::uint16_t>& from,
           std::vector<std::uint16_t>& to) {
  from.assign(static_cast<std::size_t>(source), 0);
  to.assign(static_cast<std::size_t>(source), 0);
  // Tells a pixel not read yet from one first read by output pixel 0, since both have 0 in `from`.
  // A pixel that no tap reads keeps the empty range 0 to 0, which AddChange skips.
  std::vector<bool> seen(static_cast<std::size_t>(source), false);
  const auto mark = [&](std::size_t s, std::size_t d) {
    if (s >= from.size()) return;
    if (!seen[s]) {
      seen[s] = true;
      from[s] = static_cast<std::uint16_t>(d);
    }
    // `d` only rises, so the last call for a source pixel leaves the end of its range.
    to[s] = static_cast<std::uint16_t>(d + 1);
  };
  for (std::size_t d = 0; d < taps.size(); ++d) {
    mark(taps[d].first, d);
    if (taps[d].weight != 0) mark(taps[d].first + 1u, d);
  }
}

}  // namespace

PixelRect PictureRect(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  PixelRect rect;
  // Compares width / height with 4 / 3 in whole numbers. For 1920 x 1080, 5760 >= 4320, so the
  // height limits the picture: 1440 x 1080, with x = 240.
  if (static_cast<long>(width) * 3 >= static_cast<long>(height) * 4) {
    rect.h = height;
    rect.w = std::min(width, static_cast<int>(std::lround(height * 4.0 / 3.0)));
  } else {
    rect.w = width;
    rect.h = std::min(height, static_cast<int>(std::lround(width * 3.0 / 4.0)));
  }
  rect.x = (width - rect.w) / 2;
  rect.y = (height - rect.h) / 2;
  return rect;
}

std::vector<ScaleTap> SharpScaleTaps(int source, int dest) {
  std::vector<ScaleTap> taps;
  if (source <= 0 || dest <= 0) return taps;
  // Each output pixel shows the source pixels it covers, in proportion: the limit of
  // enlarging by whole pixels and smoothing down to the size. Inside a source pixel the
  // colour is exact; its edge falls inside one output pixel, which mixes the two sides.
  taps.resize(static_cast<std::size_t>(dest));
  // With 2 source pixels on 3 output pixels, the middle one covers 0.667 to 1.333: half of it lies
  // in source pixel 1, so its tap is {0, 128}. The outer two are {0, 0} and {1, 0}.
  for (int d = 0; d < dest; ++d) {
    const double from = static_cast<double>(d) * source / dest;
    const double to = static_cast<double>(d + 1) * source / dest;
    const int first = std::min(static_cast<int>(std::floor(from)), source - 1);
    ScaleTap tap{static_cast<std::uint16_t>(first), 0};
    // A weight is set only when the second source pixel exists, so ScaledRow and DrawBand can read
    // `first` + 1 without a bounds check whenever the weight is not 0.
    if (first + 1 < source && to > first + 1) {
      const double second = std::min(to, first + 2.0) - (first + 1);
      const auto weight = static_cast<int>(std::lround(second / (to - from) * 256.0));
      // When the first pixel's share rounds away, the tap moves on to the second pixel alone,
      // which keeps weights within 0..255.
      if (weight >= 256) {
        tap.first = static_cast<std::uint16_t>(first + 1);
      } else {
        tap.weight = static_cast<std::uint16_t>(weight);
      }
    }
    taps[static_cast<std::size_t>(d)] = tap;
  }
  return taps;
}

void PictureScaler::SetSize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  columns_ = SharpScaleTaps(SourceWidth, width_);
  rows_ = SharpScaleTaps(SourceHeight, height_);
  Reach(columns_, SourceWidth, columnFrom_, columnTo_);
  Reach(rows_, SourceHeight, rowFrom_, rowTo_);
  // As wide as the whole rectangle, because ScaledRow indexes a line by output column even when it
  // fills only x0 to x1.
  for (auto& line : lines_) line.assign(static_cast<std::size_t>(width_), 0);
  valid_ = false;
}

const std::uint32_t* PictureScaler::ScaledRow(int sourceRow, int x0, int x1,
                                              std::span<const std::uint8_t> picture) {
  // A kept line serves if it holds this row over at least the columns asked for. Going from output
  // rows that mix source rows 10 and 11 to rows that mix 11 and 12, row 11 is reused and row 12
  // overwrites row 10.
  for (int i = 0; i < 2; ++i) {
    if (lineRow_[i] == sourceRow && lineX0_[i] <= x0 && x1 <= lineX1_[i]) {
      nextLine_ = 1 - i;  // keep this one while its neighbour row is made
      return lines_[i].data();
    }
  }
  const int slot = nextLine_;
  nextLine_ = 1 - slot;
  std::uint32_t* line = lines_[slot].data();
  const std::uint8_t* source = picture.data() + static_cast<std::size_t>(sourceRow) * SourceWidth;
  const auto& colors = format_.colors;
  for (int x = x0; x < x1; ++x) {
    const ScaleTap tap = columns_[static_cast<std::size_t>(x)];
    // The mask keeps the index inside the 16 colours whatever the picture byte holds.
    const std::uint32_t first = colors[source[tap.first] & 15u];
    if (tap.weight == 0) {
      line[x] = first;
    } else {
      const std::uint32_t second = colors[source[tap.first + 1] & 15u];
      // Blend clears the fourth byte, so the opaque bits have to be put back.
      line[x] = first == second ? first : (Blend(first, second, tap.weight) | format_.opaque);
    }
  }
  lineRow_[slot] = sourceRow;
  lineX0_[slot] = x0;
  lineX1_[slot] = x1;
  return line;
}

void PictureScaler::DrawBand(int y0, int y1, int x0, int x1, std::span<const std::uint8_t> picture,
                             std::uint32_t* out, int pitch) {
  for (int y = y0; y < y1; ++y) {
    const ScaleTap tap = rows_[static_cast<std::size_t>(y)];
    std::uint32_t* target = out + static_cast<std::ptrdiff_t>(y) * pitch;
    // Fetching a row points nextLine_ at the other slot, so making the lower row below cannot
    // overwrite the upper one while both are in use.
    const std::uint32_t* upper = ScaledRow(tap.first, x0, x1, picture);
    if (tap.weight == 0) {
      std::memcpy(target + x0, upper + x0,
                  static_cast<std::size_t>(x1 - x0) * sizeof(std::uint32_t));
      continue;
    }
    const std::uint32_t* lower = ScaledRow(tap.first + 1, x0, x1, picture);
    for (int x = x0; x < x1; ++x) {
      target[x] = upper[x] == lower[x] ? upper[x]
                                       : (Blend(upper[x], lower[x], tap.weight) | format_.opaque);
    }
  }
}

bool PictureScaler::BeginDraw(std::span<const std::uint8_t> picture, const OutputFormat& format,
                              std::uint32_t* out, int pitch, bool keepCopy) {
  constexpr std::size_t pictureSize = std::size_t{SourceWidth} * SourceHeight;
  // The kept lines were made from the previous picture and perhaps other colours; reusing them
  // would show old pixels.
  lineRow_ = {-1, -1};
  bandOpen_ = false;
  const bool sameFormat = format.colors == format_.colors && format.opaque == format_.opaque;
  format_ = format;
  if (valid_ && sameFormat) return true;
  DrawBand(0, height_, 0, width_, picture, out, pitch);
  rects_.push_back(PixelRect{0, 0, width_, height_});
  if (keepCopy) {
    // Gives shown_ its size and first contents, which Draw needs before it can compare rows on a
    // later call.
    shown_.assign(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(pictureSize));
  }
  valid_ = true;
  return false;
}

// Rows that changed, gathered into bands of output rows that touch or overlap.
void PictureScaler::AddChange(int row, int first, int last, std::span<const std::uint8_t> picture,
                              std::uint32_t* out, int pitch) {
  const int y0 = rowFrom_[static_cast<std::size_t>(row)];
  const int y1 = rowTo_[static_cast<std::size_t>(row)];
  const int x0 = columnFrom_[static_cast<std::size_t>(first)];
  const int x1 = columnTo_[static_cast<std::size_t>(last)];
  if (y1 <= y0 || x1 <= x0) return;  // a picture smaller than its source
  // While a band is open, band_.h is its end row, not a height. A row starting exactly there still
  // joins. The band's top is never lowered, so rows must come in rising order.
  if (bandOpen_ && y0 <= band_.h) {
    band_.h = std::max(band_.h, y1);
    // The band takes the widest column span of its rows, so some unchanged pixels are drawn again,
    // from the same current picture.
    band_.x = std::min(band_.x, x0);
    band_.w = std::max(band_.w, x1);
  } else {
    FlushBand(picture, out, pitch);
    band_ = PixelRect{x0, y0, x1, y1};
    bandOpen_ = true;
  }
}

void PictureScaler::FlushBand(std::span<const std::uint8_t> picture, std::uint32_t* out,
                              int pitch) {
  if (!bandOpen_) return;
  DrawBand(band_.y, band_.h, band_.x, band_.w, picture, out, pitch);
  // Turns the corner form of an open band into the width and height that callers expect.
  rects_.push_back(PixelRect{band_.x, band_.y, band_.w - band_.x, band_.h - band_.y});
  bandOpen_ = false;
}

std::span<const PixelRect> PictureScaler::Draw(std::span<const std::uint8_t> picture,
                                               const OutputFormat& format, std::uint32_t* out,
                                               int pitch) {
  rects_.clear();
  constexpr std::size_t pictureSize = std::size_t{SourceWidth} * SourceHeight;
  if (width_ == 0 || height_ == 0 || picture.size() < pictureSize) return rects_;
  if (!BeginDraw(picture, format, out, pitch, true)) return rects_;
  for (int r = 0; r < SourceHeight; ++r) {
    const std::size_t offset = static_cast<std::size_t>(r) * SourceWidth;
    int first = 0;
    int last = 0;
    if (TakeRowChange(picture.data() + offset, shown_.data() + offset, SourceWidth, first, last)) {
      AddChange(r, first, last, picture, out, pitch);
    }
  }
  // The last band has no later row to push it out, so it is drawn here.
  FlushBand(picture, out, pitch);
  return rects_;
}

std::span<const PixelRect> PictureScaler::DrawChanges(std::span<const std::uint8_t> picture,
                                                      const OutputFormat& format,
                                                      const ShownChanges& changes,
                                                      std::uint32_t* out, int pitch) {
  rects_.clear();
  constexpr std::size_t pictureSize = std::size_t{SourceWidth} * SourceHeight;
  if (width_ == 0 || height_ == 0 || picture.size() < pictureSize) return rects_;
  if (!BeginDraw(picture, format, out, pitch, false)) return rects_;
  const int top = std::max(changes.top, 0);
  // `bottom` and the column ends are inclusive, hence the limits of one less than the source size.
  // Columns 600 to 700 become 600 to 639, and a row whose start lies past its end is skipped.
  const int bottom = std::min(changes.bottom, SourceHeight - 1);
  for (int r = top; r <= bottom; ++r) {
    const ChangedColumns& row = changes.rows[static_cast<std::size_t>(r)];
    const int first = std::max<int>(row.x1, 0);
    const int last = std::min<int>(row.x2, SourceWidth - 1);
    if (first <= last) AddChange(r, first, last, picture, out, pitch);
  }
  FlushBand(picture, out, pitch);
  return rects_;
}
