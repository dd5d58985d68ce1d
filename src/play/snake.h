// The snake's steps, its body and the collision probe, which reads screen colours back.
#pragma once

#include <cstdint>

#include "state/game_state.h"

using ProbeResult = std::uint8_t;
constexpr ProbeResult ProbeFree = 0;
constexpr ProbeResult ProbeDeadly = 1;
constexpr ProbeResult ProbeRat = 2;

constexpr int SnakeBodySize = 530;
// Elements 1..530 (element 0 unused); element 1 is the head.
extern Position SnakeBody[SnakeBodySize + 1];

// Segments drawn since the body was laid out, capped at snakeLength. Belongs to the
// current PlayLoop call, which sets it; StepSnake reads and advances it.
extern std::int16_t drawnSegments;

void StepSnake(Direction d, bool& gameOver);
ProbeResult ProbeHead(std::int16_t x, std::int16_t y, Direction d);
void InitSnakeBody(std::uint16_t n);
