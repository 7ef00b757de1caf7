/*
 * Defines the one shared GameState object that the header declares extern.
 */
#include "inc/state/game_state.h"

GameState game;
