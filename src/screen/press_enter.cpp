/*
 * Puts the label twice with XOR, the second put restoring the bar; flushing first keeps an earlier
 * Enter from ending the wait.
 */
#include "screen/press_enter.h"

#include "pc/graph.h"
#include "pc/services.h"
#include "screen/regions.h"
#include "screen/sprites.h"

void WaitForEnter() {
  FlushKeyboard();
  SelectRegion(TitleBar);
  PutImage(410, 0, SpriteSet.PressEnterLabel, XORPut);
  while (ReadKeyChar() != 13) {
  }
  PutImage(410, 0, SpriteSet.PressEnterLabel, XORPut);
  SelectRegion(PlayArea);
}
