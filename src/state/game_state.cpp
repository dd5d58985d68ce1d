/*
 * Gives each thread its own game record.
 */
#include "state/game_state.h"

// Starts all zero, even startSpeed, MaxX and MaxY.
constinit thread_local GameStateRecord GameState{};
