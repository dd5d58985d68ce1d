// Levels: the obstacle layouts and the change to the next level.
#pragma once

#include <cstdint>

#include "state/game_state.h"

void DrawObstacles(std::uint8_t lvl);
void ChangeLevel(std::int16_t& drawnSegments, Direction& direction, Command& pendingCommand);
void RandomStart();
