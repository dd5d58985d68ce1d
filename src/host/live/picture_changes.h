// What changed in the 640 x 350 picture since a host last showed it, as a few rectangles:
// rows that changed, gathered into bands as wide as the changes in them. Pure memory; the
// browser host converts and uploads only these, and its tests check them.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "pc/graph.h"

// One row of the picture against the copy last shown: false when they are the same; else
// the first and last column that differ, and the copy takes the row. Both hosts' presenters
// call it for every row at every present, so it stays inline.
inline bool TakeRowChange(const std::uint8_t* now, std::uint8_t* shown, int width, int& first,
                          int& last) {
  if (std::memcmp(now, shown, static_cast<std::size_t>(width)) == 0) return false;
  first = 0;
  while (now[first] == shown[first]) ++first;
  last = width - 1;
  while (now[last] == shown[last]) --last;
  std::memcpy(shown + first, now + first, static_cast<std::size_t>(last - first + 1));
  return true;
}

struct ChangedRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ChangedRect&) const = default;
};

class PictureChanges {
 public:
  static constexpr int Width = 640;
  static constexpr int Height = 350;

  // Compares `picture` (Width x Height pixel values, row by row) shown over `background`
  // with the copy last taken, keeps it as the new copy and returns where they differ: the
  // whole picture the first time, after Forget(), when the background changed or when
  // `picture` is not a whole picture (then nothing is kept). Valid until the next call.
  std::span<const ChangedRect> Take(std::span<const std::uint8_t> picture, int background);
  void Forget() { valid_ = false; }
  // The same rectangles from the surface's record of the columns that changed in each row
  // (TakeShownChanges), without comparing pictures: as exact as the record. Valid until the
  // next call.
  std::span<const ChangedRect> TakeRecorded(const ShownChanges& recorded);

 private:
  // Row y changed from column first to last: joins the last band or begins a new one.
  void AddRow(int y, int first, int last);

  bool valid_ = false;
  int background_ = 0;
  std::vector<std::uint8_t> shown_;
  std::vector<ChangedRect> rects_;
};
