#include "play/rats.h"

#include "pc/graph.h"
#include "pc/services.h"
#include "play/hourglass.h"
#include "screen/regions.h"
#include "screen/sprites.h"
#include "sound/effects.h"
#include "state/game_state.h"

namespace {

// The 11 x 20 box of the rat image plus one column right and one row below. Only its
// border is read, in the original's order; whatever lies inside is drawn over.
bool BoxPerimeterIsBlack(int x, int y) {
  for (int i = x; i <= x + 10; ++i) {
    if (GetPixel(i, y) != 0) return false;
    if (GetPixel(i, y + 19) != 0) return false;
  }
  for (int j = y; j <= y + 19; ++j) {
    if (GetPixel(x, j) != 0) return false;
    if (GetPixel(x + 10, j) != 0) return false;
  }
  return true;
}

}  // namespace

void PlaceRat(std::int16_t oldX, std::int16_t oldY, std::int16_t& x, std::int16_t& y) {
  SelectRegion(PlayArea);
  std::int16_t cx = 0;
  std::int16_t cy = 0;
  do {
    // x is drawn before y.
    cx = static_cast<std::int16_t>(RandomBelow(static_cast<std::uint16_t>(GameState.MaxX - 10)));
    cy = static_cast<std::int16_t>(RandomBelow(static_cast<std::uint16_t>(GameState.MaxY - 44)));
  } while (!BoxPerimeterIsBlack(cx, cy));
  x = cx;
  y = cy;
  // The level's first rat has nothing to erase: the play area was just cleared.
  if (GameState.ratsPlaced > 1) PutImage(oldX, oldY, SpriteSet.RatSprite, XORPut);
  PutImage(cx, cy, SpriteSet.RatSprite, XORPut);
}

void PlaceFirstRat() {
  GameState.ratsPlaced = 1;
  GameState.prevRatPos = {1, 1};
  PlaceRat(1, 1, GameState.ratPos.x, GameState.ratPos.y);
}

std::uint16_t RatPoints() {
  const std::uint16_t grainsLeft = static_cast<std::uint16_t>(72 - GameState.hourglassTicks / 7u);
  return static_cast<std::uint16_t>(GameState.speed + 10 + 2 * GameState.level + grainsLeft);
}

void EatRat() {
  if (GameState.soundOn) {
    PlayEffect(EatEffect);
  } else {
    DelayMs(50);
  }
  // Each field is given the number it shows now, before the counters change.
  UpdatePointsField(static_cast<std::uint16_t>(GameState.points),
                    static_cast<std::int16_t>(RatPoints()));
  UpdateLengthField(GameState.snakeLength,
                    static_cast<std::uint16_t>(GameState.snakeLength - GameState.speed + 30));
  UpdateRatsField(GameState.ratsEaten, +1);
  ++GameState.ratsPlaced;
  ++GameState.ratsEaten;
  GameState.prevRatPos = GameState.ratPos;
  PlaceRat(GameState.prevRatPos.x, GameState.prevRatPos.y, GameState.ratPos.x, GameState.ratPos.y);
  GameState.levelPoints = static_cast<std::int16_t>(GameState.levelPoints + RatPoints());
  GameState.points = static_cast<std::int16_t>(GameState.points + RatPoints());
  GameState.snakeLength = static_cast<std::uint16_t>(GameState.snakeLength + 30 - GameState.speed);
  GameState.gameOver = false;
  DrawFullHourglass();
  GameState.hourglassTicks = 0;
}
