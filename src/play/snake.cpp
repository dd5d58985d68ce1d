#include "play/snake.h"

#include <algorithm>

#include "pc/graph.h"
#include "pc/services.h"
#include "play/rats.h"
#include "screen/sprites.h"
#include "sound/effects.h"

constinit thread_local SnakeBodyRecord SnakeBody{};
constinit thread_local std::int16_t drawnSegments = 1;

namespace {

// What a pixel of each colour means to the probe: the frame and obstacles (10) and the
// snake's own segments (14, 1) kill, the rat's body, nose and tail (7, 6) feed; black and
// every other colour, such as the rat's red eyes, let the scan go on.
constexpr ProbeResult ColorMeaning[16] = {
    ProbeFree, ProbeDeadly, ProbeFree,   ProbeFree, ProbeFree, ProbeFree, ProbeRat,    ProbeRat,
    ProbeFree, ProbeFree,   ProbeDeadly, ProbeFree, ProbeFree, ProbeFree, ProbeDeadly, ProbeFree};

ProbeResult ClassifyColor(int color) {
  return ColorMeaning[color & 15];  // GetPixel gives colour indexes 0..15
}

// The body holds at most SnakeBodySize positions; the length never gets there in play
// (it grows only below 500, by at most 30), but an index past the array is never formed.
int BodyCount(std::uint16_t n) {
  return std::min<int>(n, SnakeBodySize);
}

}  // namespace

Position& BodyElement(int n) {
  int cell = SnakeBody.head + n - 1;  // below twice the ring's size
  if (cell >= SnakeBodySize) cell -= SnakeBodySize;
  return SnakeBody.cells[cell];
}

ProbeResult ProbeHead(std::int16_t x, std::int16_t y, Direction d) {
  switch (d) {
    case DirUp:
    case DirDown: {
      // The two leading rows of the cell, column by column from the left.
      const int top = d == DirUp ? y : y + 1;
      for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 2; ++j) {
          const ProbeResult r = ClassifyColor(GetPixel(x + i, top + j));
          if (r != ProbeFree) return r;
        }
      }
      return ProbeFree;
    }
    case DirLeft:
    case DirRight: {
      // The three leading columns, row by row from the top.
      const int left = d == DirLeft ? x : x + 2;
      for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
          const ProbeResult r = ClassifyColor(GetPixel(left + i, y + j));
          if (r != ProbeFree) return r;
        }
      }
      return ProbeFree;
    }
    default:
      return ProbeFree;
  }
}

void StepSnake(Direction d, bool& gameOver) {
  std::int16_t dx = 0;
  std::int16_t dy = 0;
  switch (d) {
    case DirUp:
      dy = -3;
      break;
    case DirDown:
      dy = 3;
      break;
    case DirLeft:
      dx = -5;
      break;
    case DirRight:
      dx = 5;
      break;
    default:
      break;
  }
  GameState.headPos.x = static_cast<std::int16_t>(GameState.headPos.x + dx);
  GameState.headPos.y = static_cast<std::int16_t>(GameState.headPos.y + dy);

  const ProbeResult r = ProbeHead(GameState.headPos.x, GameState.headPos.y, d);
  if (r == ProbeDeadly) {
    // The picture and the body stay as they were before the step; the head position
    // stays on the deadly cell.
    if (GameState.soundOn) PlayEffect(DeathEffect);
    gameOver = true;
    GameState.hourglassTicks = 0;
    return;
  }
  if (r == ProbeRat) EatRat();
  gameOver = false;

  // The shift: every element takes the one before it (the ring's start moves back a
  // cell), so the elements past the old tail, after eating, take the old tail's place and
  // the snake grows from there.
  const int length = BodyCount(GameState.snakeLength);
  SnakeBody.head =
      static_cast<std::int16_t>(SnakeBody.head == 0 ? SnakeBodySize - 1 : SnakeBody.head - 1);
  BodyElement(1) = GameState.headPos;
  const Position head = GameState.headPos;

  // The tail is erased only after the probe and after the head is drawn, as the original
  // did: moving into the last visible segment is therefore deadly.
  PutImage(head.x, head.y, SpriteSet.SegmentSprite, XORPut);
  if (drawnSegments >= static_cast<int>(GameState.snakeLength)) {
    const Position tail = BodyElement(length);
    PutImage(tail.x, tail.y, SpriteSet.SegmentSprite, XORPut);
  } else {
    ++drawnSegments;
  }
  DelayMs(static_cast<std::uint16_t>(20 - GameState.speed));
}

void InitSnakeBody(std::uint16_t n) {
  const int count = BodyCount(n);
  for (int i = 1; i <= count; ++i) BodyElement(i) = GameState.headPos;
  // The head shows for half a second, then the screen is as it was.
  PutImage(GameState.headPos.x, GameState.headPos.y, SpriteSet.SegmentSprite, XORPut);
  DelayMs(HeadBlinkMs);
  PutImage(GameState.headPos.x, GameState.headPos.y, SpriteSet.SegmentSprite, XORPut);
}
