/*
 * Waits for a fresh Enter: the flush drops keys typed earlier, other keys are swallowed, and
 * PlayArea is selected on return.
 */
#include "screen/press_enter.h"

#include "pc/graph.h"
#include "pc/services.h"
#include "screen/regions.h"
#include "screen/sprites.h"

void WaitForEnter() {
  FlushKeyboard();
  SelectRegion(TitleBar);
  PutImage(PressEnterLabelX, PressEnterLabelY, SpriteSet.PressEnterLabel, XORPut);
  while (ReadKeyChar() != 13) {
  }
  PutImage(PressEnterLabelX, PressEnterLabelY, SpriteSet.PressEnterLabel, XORPut);
  SelectRegion(PlayArea);
}
