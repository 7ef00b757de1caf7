// inc/classic: the classic map menu and the classic run.
#pragma once

#include <cstdint>
#include <memory>

#include "inc/run/run.h"

// The classic map menu: "Wüste", "Stadt" and "Zurück"; returns on "Zurück".
void MAP_MENU_CLASSIC();
// One classic run on map_name, from reading its map file to the game-over screen.
void PLAY_CLASSIC();
// Whether a classic obstacle at world x hits the runner: inside the window and the runner below 10 px.
bool classic_runner_hit_by(std::int32_t obstacle_x);

// The classic run's own steps, over its row (also for measuring a frame).
std::unique_ptr<RunRules> classic_rules(ObstacleRow& row);
