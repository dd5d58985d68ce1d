#include "state/game_state.h"

GameStateRecord GameState{};
