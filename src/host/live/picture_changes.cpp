/*
 * Turns row changes into a short list of rectangles. Take finds the changes by comparing with its
 * own copy, while TakeRecorded reads them from a record and leaves that copy alone; both feed
 * AddRow from top to bottom. The result is a view of rects_, which either call refills.
 */
#include "host/live/picture_changes.h"

#include <algorithm>

namespace {

// Bands this few rows apart are uploaded as one: each upload has a cost of its own.
constexpr int MergeGapRows = 4;
// Beyond this many bands the rest goes into the last one.
constexpr std::size_t MaxRects = 16;

}  // namespace

std::span<const ChangedRect> PictureChanges::Take(std::span<const std::uint8_t> picture,
                                                  int background) {
  rects_.clear();
  constexpr std::size_t size = std::size_t{Width} * Height;
  if (picture.size() < size) {
    valid_ = false;
    rects_.push_back(ChangedRect{0, 0, Width, Height});
    return rects_;
  }
  if (!valid_ || background != background_) {
    shown_.assign(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(size));
    background_ = background;
    valid_ = true;
    rects_.push_back(ChangedRect{0, 0, Width, Height});
    return rects_;
  }
  // Goes on even when the bands are full, since TakeRowChange also brings shown_ up to date.
  for (int y = 0; y < Height; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * Width;
    int first = 0;
    int last = 0;
    if (!TakeRowChange(picture.data() + offset, shown_.data() + offset, Width, first, last)) {
      continue;
    }

    AddRow(y, first, last);
  }
  return rects_;
}

std::span<const ChangedRect> PictureChanges::TakeRecorded(const ShownChanges& recorded) {
  rects_.clear();
  const int top = std::max(recorded.top, 0);
  const int bottom = std::min(recorded.bottom, Height - 1);
  for (int y = top; y <= bottom; ++y) {
    const ChangedColumns& row = recorded.rows[static_cast<std::size_t>(y)];
    const int first = std::max<int>(row.x1, 0);
    const int last = std::min<int>(row.x2, Width - 1);
    if (first <= last) AddRow(y, first, last);
  }
  return rects_;
}

void PictureChanges::AddRow(int y, int first, int last) {
  if (!rects_.empty()) {
    ChangedRect& band = rects_.back();
    // Looks only at the last band, so rows must come in ascending order. With a band at y 10 and h
    // 3, row 17 leaves a gap of 4 and joins, making h 8; row 18 leaves 5 and begins a new band.
    if (y - (band.y + band.h) <= MergeGapRows || rects_.size() == MaxRects) {
      const int x0 = std::min(band.x, first);
      const int x1 = std::max(band.x + band.w, last + 1);
      band = ChangedRect{x0, band.y, x1 - x0, y + 1 - band.y};
      return;
    }
  }
  rects_.push_back(ChangedRect{first, y, last - first + 1, 1});
}
