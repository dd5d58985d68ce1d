// A fresh surface for the screen tests: graphics open, the screen's largest coordinates in
// the game state as start-up leaves them, and helpers to look at pages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/graph.h"
#include "screen/sprites.h"
#include "state/game_state.h"
#include "support/test_support.h"

namespace screen_test {

inline std::vector<std::uint8_t> CopyPage(int page) {
  const auto pixels = PagePixels(page);
  return {pixels.begin(), pixels.end()};
}

inline int PageAt(int page, int x, int y) {
  return PagePixels(page)[static_cast<std::size_t>(y * ScreenWidth + x)];
}

// A page full of every colour, so that nothing drawn or erased goes unnoticed.
inline void PaintPattern(int page, std::uint32_t salt) {
  const int saved = ActivePage();
  SetActivePage(page);
  SetViewPort(0, 0, ScreenWidth - 1, ScreenHeight - 1, true);
  std::uint32_t state = 2463534242u ^ salt;
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      PutPixel(x, y, static_cast<int>(state & 15));
    }
  }
  SetActivePage(saved);
}

// Counts the pixels of one colour in a rectangle of a page.
inline int CountColour(int page, int x1, int y1, int x2, int y2, int colour) {
  int count = 0;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) count += PageAt(page, x, y) == colour;
  }
  return count;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::StartTestGraphics();
    GameState = GameStateRecord{};
    GameState.MaxX = static_cast<std::int16_t>(GetMaxX());
    GameState.MaxY = static_cast<std::int16_t>(GetMaxY());
  }
};

}  // namespace screen_test
