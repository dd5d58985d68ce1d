// The snake's steps, its body and the collision probe, which reads screen colours back.
#pragma once

#include <cstdint>

#include "state/game_state.h"

using ProbeResult = std::uint8_t;
constexpr ProbeResult ProbeFree = 0;
constexpr ProbeResult ProbeDeadly = 1;
constexpr ProbeResult ProbeRat = 2;

constexpr int SnakeBodySize = 530;
// The body: elements 1..530, element 1 the head, kept in a ring of cells so that a step
// moves the place of element 1 back by one cell instead of copying every element one
// place on. Elements 1 to snakeLength are in use; the rest hold stale values never read.
struct SnakeBodyRecord {
  Position cells[SnakeBodySize];
  std::int16_t head;  // the cell of element 1
};
// One per thread, as GameState.
extern constinit thread_local SnakeBodyRecord SnakeBody;

// Element n (1..530) of the body.
Position& BodyElement(int n);

// Segments drawn since the body was laid out, capped at snakeLength. Belongs to the
// current PlayLoop call, which sets it; StepSnake reads and advances it.
extern constinit thread_local std::int16_t drawnSegments;

void StepSnake(Direction d, bool& gameOver);
ProbeResult ProbeHead(std::int16_t x, std::int16_t y, Direction d);
// Lays out a body of n segments on the head and shows the head for HeadBlinkMs, in one
// delay of its own: the blink that begins every game and every level.
void InitSnakeBody(std::uint16_t n);
constexpr std::uint16_t HeadBlinkMs = 500;
