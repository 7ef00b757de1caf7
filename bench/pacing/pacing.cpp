// The pacing of the real window: plays classic runs ("desert") and free runs
// ("sky") on the SDL backend, each held at one speed (30, 27, 15, 1), and
// reports per run the frame period against the frame's own formula (the
// wait of speed / 1500 s plus the measured drawing plus the measured sleep
// and the steps around it), the time from each frame's final unlock to its
// presentation, the game thread's waits for the screen lock, and how many
// finished frames were never shown or shown late. A run is ended with
// Escape after its frames; the game-over screen, drawn without the lock,
// must reach the window too.
//
// Usage: tandrel_pacing [frames per run, default 400]
// Run it in a real window from any folder (it plays in the checkout's data
// folder, which it never writes), e.g. xvfb-run -a -s "-screen 0 1920x1080x24" tandrel_pacing
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "inc/classic/classic.h"
#include "inc/free/free.h"
#include "inc/state/game_state.h"
#include "main/main.h"
#include "platform/backend.h"
#include "platform/platform.h"

namespace {

constexpr int WARM_UP_FRAMES = 5;       // the first frames climb to the run's speed
constexpr double LATE_SECONDS = 0.010;  // the presenting interval: a frame shown later is late
constexpr double GAME_OVER_WAIT_SECONDS = 1.0;

struct Frame {
  double start = 0;      // frame_start_time: the start of the frame's wait
  double taken = 0;      // the lock was had
  double finished = 0;   // the final unlock
  double lock_wait = 0;  // the outermost lock_screen's wait
  int speed = 0;
  std::uint64_t number = 0;
};

struct Run {
  const char* mode;
  int speed;
  std::vector<Frame> frames;
  std::map<std::uint64_t, double> taken;      // frame number -> copied out by the presenter
  std::map<std::uint64_t, double> presented;  // frame number -> first on the window
  double game_over_shown = -1;                // seconds from the game-over text to its presentation
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// The level whose speed update gives that speed, held frame by frame.
int level_for(int speed) { return speed == 1 ? 9 : (30 - speed) / 3; }

// Watches the frames of one run after another and scripts their input.
class Pacing final : public platform::backend::FrameObserver {
 public:
  explicit Pacing(int frames_per_run) : frames_per_run_(frames_per_run) {}

  // Game thread: before the run's procedure is called.
  void begin(Run& run) {
    std::lock_guard guard{mutex_};
    run_ = &run;
    phase_ = Phase::running;
    game_over_unlocks_ = 0;
  }
  // Game thread: after it returned.
  void end() {
    std::lock_guard guard{mutex_};
    run_ = nullptr;
    phase_ = Phase::idle;
  }

  void lock_waited(double seconds) override {
    next_.lock_wait = seconds;
    next_.taken = platform::clock_seconds();
  }

  void frame_finished(std::uint64_t number) override {
    const double now = platform::clock_seconds();
    std::unique_lock lock{mutex_};
    if (run_ == nullptr) return;
    if (phase_ == Phase::running) {
      Frame frame = next_;
      frame.start = game.frame_start_time;
      frame.finished = now;
      frame.speed = game.speed;
      frame.number = number;
      run_->frames.push_back(frame);
      script_input(static_cast<int>(run_->frames.size()));
      if (static_cast<int>(run_->frames.size()) == frames_per_run_ + WARM_UP_FRAMES) {
        platform::backend::push_key(platform::KEY_ESCAPE);
        phase_ = Phase::game_over;
      }
    } else if (phase_ == Phase::game_over && ++game_over_unlocks_ == 2) {  // its clear, then "you lost."
      presented_.wait_for(lock, std::chrono::duration<double>(GAME_OVER_WAIT_SECONDS),
                          [&] { return run_->presented.contains(number); });
      if (run_->presented.contains(number)) run_->game_over_shown = run_->presented[number] - now;
      platform::backend::push_key(platform::KEY_SPACE);  // ends the game-over screen's wait
      phase_ = Phase::idle;
    }
  }

  void frame_taken(std::uint64_t number) override {
    const double now = platform::clock_seconds();
    std::lock_guard guard{mutex_};
    if (run_ != nullptr) run_->taken.emplace(number, now);
  }

  void frame_presented(std::uint64_t number) override {
    const double now = platform::clock_seconds();
    std::lock_guard guard{mutex_};
    if (run_ != nullptr) run_->presented.emplace(number, now);
    presented_.notify_all();
  }

 private:
  enum class Phase { idle, running, game_over };

  // Keeps the run at its speed and alive, and moves the runner: a jump
  // every 80 frames, or up and down in turns of 40 frames.
  void script_input(int frame) {
    game.level = level_for(run_->speed);
    game.score = 0;
    game.lives = 3;
    platform::backend::set_key_held(platform::SCAN_SPACE, frame % 80 < 2);
    platform::backend::set_key_held(platform::SCAN_W, frame % 80 < 40);
    platform::backend::set_key_held(platform::SCAN_S, frame % 80 >= 40);
  }

  const int frames_per_run_;
  Frame next_;  // the game thread's frame between its lock and its unlock
  std::mutex mutex_;
  std::condition_variable presented_;
  Run* run_ = nullptr;
  Phase phase_ = Phase::idle;
  int game_over_unlocks_ = 0;
};

struct Figures {
  double median, p90, p99, max;
};
Figures figures(const std::vector<double>& values) {
  return {percentile(values, 0.5), percentile(values, 0.9), percentile(values, 0.99), percentile(values, 1.0)};
}

void report(const Run& run) {
  std::vector<const Frame*> frames;  // those waited at the run's speed
  for (const Frame& frame : run.frames) {
    if (&frame - run.frames.data() >= WARM_UP_FRAMES && frame.speed == run.speed) frames.push_back(&frame);
  }
  std::vector<double> periods, draws, sleeps, to_taken, to_window, lock_waits;
  int unshown = 0;
  int late = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& frame = *frames[i];
    if (i + 1 < frames.size()) {
      periods.push_back(frames[i + 1]->start - frame.start);
      sleeps.push_back(frames[i + 1]->start - frame.finished);
    }
    draws.push_back(frame.finished - frame.taken);
    lock_waits.push_back(frame.lock_wait);
    const auto taken = run.taken.find(frame.number);
    const auto shown = run.presented.find(frame.number);
    if (taken == run.taken.end() || shown == run.presented.end()) {
      ++unshown;
    } else {
      to_taken.push_back(taken->second - frame.finished);
      to_window.push_back(shown->second - frame.finished);
      if (taken->second - frame.finished > LATE_SECONDS) ++late;
    }
  }
  const double formula = run.speed / 1500.0 + percentile(draws, 0.5) + percentile(sleeps, 0.5);
  const Figures period = figures(periods);
  const Figures present = figures(to_taken);
  const Figures window = figures(to_window);
  const Figures wait = figures(lock_waits);
  constexpr double MS = 1000;
  std::printf(
      "| %s | %d | %zu | %.2f | %.2f | %.2f (%.3f) | %.2f | %.2f (%.3f) | %.2f | %.2f / %.2f / %.2f | %.2f / %.2f | "
      "%.3f / %.3f / %.3f | %d | %d | %s |\n",
      run.mode, run.speed, frames.size(), formula * MS, (percentile(draws, 0.5) + percentile(sleeps, 0.5)) * MS,
      period.median * MS, period.median / formula, period.p90 * MS, period.p99 * MS, period.p99 / formula,
      period.max * MS, present.median * MS, present.p99 * MS, present.max * MS, window.median * MS, window.p99 * MS,
      wait.median * MS, wait.p99 * MS, wait.max * MS, unshown, late,
      run.game_over_shown < 0 ? "never" : (std::to_string(run.game_over_shown * MS).substr(0, 5) + " ms").c_str());
}

int frames_per_run = 400;
std::vector<Run> runs;

void play_runs() {
  platform::ProcedureScope scope{"bench", "play_runs"};
  start_up();
  Pacing pacing(frames_per_run);
  platform::backend::observe_frames(&pacing);
  for (const bool free : {false, true}) {
    for (const int speed : {30, 27, 15, 1}) {
      Run& run = runs.emplace_back(Run{free ? "free sky" : "classic desert", speed, {}, {}, {}, -1});
      run.frames.reserve(static_cast<std::size_t>(frames_per_run + WARM_UP_FRAMES));
      game.mode_name = free ? "Free" : "clasic";
      game.map_name = free ? "sky" : "desert";
      game.point_tick = 0;
      platform::clear_screen();
      pacing.begin(run);
      if (free) {
        PLAY_FREE();
      } else {
        PLAY_CLASSIC();
      }
      pacing.end();
    }
  }
  platform::backend::observe_frames(nullptr);
  std::printf("%dx%d, %d frames a run (ms; ratios to the formula in brackets)\n\n", game.screen_w, game.screen_h,
              frames_per_run);
  std::printf(
      "| run | speed | frames | formula | drawing + sleep | period median | p90 | p99 | max | unlock to present "
      "median / p99 / max | unlock to on the window median / p99 | lock wait median / p99 / max | never shown | "
      "late (> 10 ms) | game-over text on the window after |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Run& run : runs) report(run);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) frames_per_run = std::max(10, std::atoi(argv[1]));
  if (chdir(TANDREL_SOURCE_DIR "/data") != 0) {
    std::perror("data folder");
    return 1;
  }
  return platform::run_program(play_runs);
}
