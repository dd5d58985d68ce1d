// The hourglass time limit in the title bar.
#pragma once

#include "state/game_state.h"

void DrawFullHourglass();
void DrainGrain();
void HourglassTimeOut();
// The tick rule, run at the end of every play-loop pass.
void HourglassTick(Command lastCommand);
