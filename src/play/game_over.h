// The game-over box and its comments.
#pragma once

#include <cstdint>
#include <string_view>

void ShowGameOver();

struct CommentLines {
  std::string_view first;
  std::string_view second;
};
CommentLines GameOverComment(std::uint8_t level, std::int16_t levelPoints);
