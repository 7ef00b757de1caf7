// Scripted players for the headless driver (--player): they watch the runs
// that the script starts, play them as a player does who reacts to what the
// screen shows, and tell how each run went.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scripted_player {

enum class Kind {
  idle,   // touches nothing
  jump,   // classic: jumps each obstacle it sees coming, pairs of close ones included
  dodge,  // free: rises or sinks out of the way of each obstacle it sees coming
};

std::optional<Kind> kind_named(std::string_view name);

// Watches every frame from now on, until a run is lost and the script has no
// event left (or the script's `end` time passes).
void watch(Kind kind);

// One line per run: "lost after <s> s with <n> points" once its last life is
// gone, else "<n> points and <l> lives after <s> s" as it stood at the end.
std::string report();

}  // namespace scripted_player
