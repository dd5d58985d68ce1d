// One game's play: key commands, the U-turn rules and the passes of the play loop.
#pragma once

#include "state/game_state.h"

void PlayLoop(bool& gameOver);
Command KeyToCommand(Command defaultCommand);
