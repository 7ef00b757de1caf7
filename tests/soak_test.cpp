// A thousand runs back to back in one process: both modes, deaths and
// Escapes, new highscores and lost runs. Whatever a run takes it gives back:
// resident memory and open descriptors after the last run are those after
// the first ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "game_fixture.h"
#include "inc/classic/classic.h"
#include "inc/free/free.h"
#include "inc/state/game_state.h"
#include "platform/headless.h"

namespace {

using platform::headless::now_seconds;

struct Resources {
  std::uint64_t resident_kib = 0;
  std::size_t descriptors = 0;
};

Resources resources_now() {
  Resources now;
  std::ifstream statm{"/proc/self/statm"};
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  now.resident_kib = resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
  for (const auto& entry : std::filesystem::directory_iterator{"/proc/self/fd"}) {
    (void)entry;
    ++now.descriptors;
  }
  return now;
}

constexpr int RUNS = 1000;
constexpr int WARM_UP_RUNS = 20;

TEST(Soak, AThousandRunsGiveBackWhatTheyTake) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back, so resident memory tells nothing; its leak check "
                  "covers what this test would find";
#endif
#endif
  fixture::WorkingFolder folder;
  fixture::fresh_game(400, 300);
  // A small screen, for speed: no run needs more.
  const std::string classic_record = "4210752,0,\"Old\",0,2,5\r\n";
  const std::string free_record = "3110086,0,\"Old\",0,2,60,5\r\n";
  fixture::make_classic_map("desert", classic_record, 2, 500);
  fixture::make_free_map("sky", free_record, 2, 500);

  Resources after_warm_up;
  int highscores = 0;
  for (int run = 1; run <= RUNS; ++run) {
    const bool classic = run % 2 == 1;
    const bool escape = run % 4 < 2;
    if (run % 10 == 1) {  // a fresh record now and then, so that new highscores keep coming
      fixture::write_file("maps/desert/map.def", classic_record);
      fixture::write_file("maps/sky/map.def", free_record);
    }
    game.mode_name = classic ? "clasic" : "Free";
    game.map_name = classic ? "desert" : "sky";
    const std::int32_t highscore_before = game.highscore;
    const double start = now_seconds();
    if (escape) {
      platform::headless::at_key(start + 0.5 + 0.01 * (run % 50), platform::KEY_ESCAPE);
      platform::headless::at_text(start + 1.5, "Soak\r");
    } else {
      fixture::type_name_at_game_over("Soak\r", start + 0.1, start + 600);  // after the set-up gave new lives
    }
    platform::headless::set_end_time(start + 900);
    const auto result = platform::headless::run(classic ? PLAY_CLASSIC : PLAY_FREE);
    ASSERT_EQ(result.status, 0) << "run " << run << ": " << result.report;
    if (game.highscore_name == "Soak" && game.highscore != highscore_before) ++highscores;
    if (run == WARM_UP_RUNS) after_warm_up = resources_now();
  }
  const Resources at_end = resources_now();
  std::cout << "runs " << RUNS << ", new highscores " << highscores << "; after " << WARM_UP_RUNS
            << " runs: " << after_warm_up.resident_kib << " KiB resident, " << after_warm_up.descriptors
            << " descriptors; at the end: " << at_end.resident_kib << " KiB, " << at_end.descriptors << "\n";
  EXPECT_GT(highscores, 100);
  EXPECT_EQ(at_end.descriptors, after_warm_up.descriptors);
  EXPECT_LE(at_end.resident_kib, after_warm_up.resident_kib + 256) << "resident memory grew";
}

}  // namespace
