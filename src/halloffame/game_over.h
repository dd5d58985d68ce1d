// The game-over box, its comments, and the "Press enter" wait.
#pragma once

#include <cstdint>
#include <string_view>

void ShowGameOver();
void WaitForEnter();

struct CommentLines {
  std::string_view first;
  std::string_view second;
};
CommentLines GameOverComment(std::uint8_t level, std::int16_t levelPoints);
