// A fresh game screen in-process for the Hall of Fame and game-over tests: graphics open,
// the sprites these screens put, the typing host, the date fixed, a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hof_support.h"

namespace hof_testing {

class HofScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the services again with another date (the typed keys stay queued).
  void SetDate(std::uint16_t year, std::uint16_t month, std::uint16_t day);

  // Page 0 as it is now, and a rectangle of it in screen coordinates.
  static std::vector<std::uint8_t> Screen();
  static std::vector<std::uint8_t> Rect(int x1, int y1, int x2, int y2);
  // How many pixels of the rectangle have this colour.
  static int Count(int x1, int y1, int x2, int y2, int color);

  ScratchDirectory dir_;
  TypingHost host_;
};

// Play-area coordinates to screen coordinates.
constexpr int PlayX = 4;
constexpr int PlayY = 25;

}  // namespace hof_testing
