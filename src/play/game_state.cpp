/*
 * Defines the one shared game record, with every field zero at start-up.
 */
#include "play/game_state.h"

GameStateRecord GameState{};
