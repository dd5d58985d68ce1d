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
  for (int y = 0; y < Height; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * Width;
    int first = 0;
    int last = 0;
    if (!TakeRowChange(picture.data() + offset, shown_.data() + offset, Width, first, last)) {
      continue;
    }

    if (!rects_.empty()) {
      ChangedRect& band = rects_.back();
      if (y - (band.y + band.h) <= MergeGapRows || rects_.size() == MaxRects) {
        const int x0 = std::min(band.x, first);
        const int x1 = std::max(band.x + band.w, last + 1);
        band = ChangedRect{x0, band.y, x1 - x0, y + 1 - band.y};
        continue;
      }
    }
    rects_.push_back(ChangedRect{first, y, last - first + 1, 1});
  }
  return rects_;
}
