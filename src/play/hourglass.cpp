#include "play/hourglass.h"

#include "pc/graph.h"
#include "pc/services.h"
#include "screen/regions.h"
#include "sound/effects.h"

namespace {

constexpr int SandColor = 11;
constexpr int EmptyColor = 12;  // the title bar's background

}  // namespace

void DrawFullHourglass() {
  SelectRegion(TitleBar);
  SetColor(SandColor);
  for (int i = 1; i <= 8; ++i) Line(617 + i, 1 + i, 635 - i, 1 + i);
  SetColor(EmptyColor);
  for (int i = 1; i <= 8; ++i) Line(618 + i, 19 - i, 634 - i, 19 - i);
  SelectRegion(PlayArea);
}

void DrainGrain() {
  SelectRegion(TitleBar);
  // Grain k is the j-th of its band b; band b holds 18 - 2b grains, one per row. Each
  // upper row keeps its rightmost pixel, and each band's last grain lands one pixel past
  // its lower row, on the outline: the original's sand picture.
  int k = GameState.hourglassTicks / 7;
  if (k >= 1 && k <= 72) {
    int b = 1;
    while (k > 18 - 2 * b) {
      k -= 18 - 2 * b;
      ++b;
    }
    const int j = k;
    PutPixel(616 + b + j, 1 + b, EmptyColor);
    PutPixel(617 + b + j, 19 - b, SandColor);
  }
  SelectRegion(PlayArea);
}

void HourglassTimeOut() {
  if (GameState.soundOn) {
    PlayEffect(AlarmEffect);
  } else {
    DelayMs(50);
  }
  // The floor at 0 is decided by the game's points alone; the level's points go down by
  // the full 500 otherwise, and may go below 0.
  if (GameState.points >= 500) {
    UpdatePointsField(static_cast<std::uint16_t>(GameState.points), -500);
    GameState.points = static_cast<std::int16_t>(GameState.points - 500);
    GameState.levelPoints = static_cast<std::int16_t>(GameState.levelPoints - 500);
  } else {
    UpdatePointsField(static_cast<std::uint16_t>(GameState.points),
                      static_cast<std::int16_t>(-GameState.points));
    GameState.points = 0;
    GameState.levelPoints = 0;
  }
  GameState.hourglassTicks = 0;
}

void HourglassTick(Command lastCommand) {
  // The hourglass stands still until the snake has taken its first direction.
  if (lastCommand != CmdIdle) ++GameState.hourglassTicks;
  if (GameState.hourglassTicks > 1 && GameState.hourglassTicks % 7 == 0) DrainGrain();
  if (GameState.hourglassTicks >= 504) {
    HourglassTimeOut();
    DrawFullHourglass();
  }
}
