// What a map must give the game, and where the game puts what it gives: the
// figures the runs, the game-over screen, the map file's reader and the
// picture loader go by, stated once so that the map checker
// (tools/mapcheck.cpp) checks a map by the very rules the game plays it by.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace mapdata::rules {

// How far the base line, where the runner's and the obstacles' top edges
// stand, lies above the screen's bottom edge with ground_offset 0.
inline constexpr double BASE_LINE_ABOVE_BOTTOM = 150;

// The background's wrap length, whatever the screen or picture size: only a
// background this wide scrolls without a jump at its wrap on every screen.
inline constexpr std::int32_t BACKGROUND_WRAP_WIDTH = 2560;

// The runner's left edge on the screen, in both modes.
inline constexpr std::int32_t RUNNER_X = 200;

// An obstacle meets the runner while its screen x lies strictly between
// these; then a classic runner below CLASSIC_CLEAR_HEIGHT is hit, and a
// free one whose height lies strictly between the obstacle's height minus
// FREE_HIT_BELOW and its height plus FREE_HIT_ABOVE.
inline constexpr std::int32_t HIT_WINDOW_LEFT = 180;
inline constexpr std::int32_t HIT_WINDOW_RIGHT = 220;
inline constexpr std::int32_t CLASSIC_CLEAR_HEIGHT = 10;
inline constexpr std::int32_t FREE_HIT_BELOW = 32;
inline constexpr std::int32_t FREE_HIT_ABOVE = 16;

// Every frame tests obstacles 1 and 2 against the runner, and a classic
// frame works on obstacles 1 to 5 only: the fewest obstacles a free and a
// classic row need.
inline constexpr std::int32_t HIT_TESTED_OBSTACLES = 2;
inline constexpr std::int32_t CLASSIC_ROW_LENGTH = 5;

// The most characters the map file's reader takes for a name; the name
// entry stops there too, so that every name typed reads back whole.
inline constexpr std::size_t NAME_LIMIT = 4096;

// A free frame draws every obstacle of its row, and in a long row, whose
// first obstacle leaves in nearly every frame, recycles the whole row with
// a read of the clock per obstacle. From this many obstacles on, such a
// frame at 1920x1080 takes longer than the 20 ms a frame waits at a run's
// starting speed (30 / 1500 s): the run plays at less than half its pace.
// Measured with the benchmarks "frame/free/1920x1080/<N> obstacles,
// recycled" (bench/bench_frame.cpp; docs/maps.md has the figures). A
// classic frame works on five obstacles, whatever the count.
inline constexpr std::int32_t FREE_OBSTACLES_OVER_FRAME_BUDGET = 400'000;

// The BMP variants the picture loader reads: info headers of these sizes,
// these bits per pixel, no compression or bit masks (0 or 3: run-length
// rows, 1 and 2, are not decoded), at most one plane.
inline constexpr std::array<std::uint32_t, 4> BMP_INFO_HEADER_SIZES{40, 56, 108, 124};
inline constexpr std::array<std::uint32_t, 6> BMP_BITS_PER_PIXEL{1, 4, 8, 16, 24, 32};
inline constexpr std::array<std::uint32_t, 2> BMP_COMPRESSIONS{0, 3};
inline constexpr std::uint32_t BMP_MOST_PLANES = 1;

template <std::size_t N>
constexpr bool accepts(const std::array<std::uint32_t, N>& accepted, std::uint32_t value) {
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

}  // namespace mapdata::rules
