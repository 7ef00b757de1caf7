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
// Beside the pacing it measures the processor time the game costs, per
// second of play, from /proc: the game process by thread (the game thread,
// the window thread, every other thread of the process) and the X server.
// After the runs it does the same for the main menu, the pause (P held,
// then waiting for a key), M_WAIT with the left button held (pressed with
// xdotool when it is installed) and the main menu once more with the game
// thread held 30 ms after every frame it finishes, counting the frames of a
// single colour (a bare clear) that were finished and shown.
//
// Usage: tandrel_pacing [frames per run, default 400] [seconds per menu phase, default 8]
// Run it in a real window from any folder (it plays in the checkout's data
// folder, which it never writes), e.g. xvfb-run -a -s "-screen 0 1920x1080x24" tandrel_pacing
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "inc/classic/classic.h"
#include "inc/free/free.h"
#include "inc/general/general.h"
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

// --- processor time from /proc ------------------------------------------------

// Nanoseconds on a processor of every thread of a process, by thread id
// (the first field of /proc/<pid>/task/<tid>/schedstat).
std::map<long, double> thread_times(long pid) {
  std::map<long, double> times;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* listing = opendir(tasks.c_str());
  if (listing == nullptr) return times;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double ns = 0;
    if (stat >> ns) times[std::atol(entry->d_name)] = ns;
  }
  closedir(listing);
  return times;
}

std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The X server of DISPLAY: a process named Xvfb, Xorg or X whose command
// line holds the display's ":N"; 0 when there is none.
long find_x_server() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) return 0;
  std::string number = display;
  number = number.substr(number.find(':'));
  number = number.substr(0, number.find('.'));
  long found = 0;
  DIR* listing = opendir("/proc");
  if (listing == nullptr) return 0;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string folder = std::string{"/proc/"} + entry->d_name;
    std::string comm = read_text(folder + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm != "Xvfb" && comm != "Xorg" && comm != "X") continue;
    const std::string arguments = read_text(folder + "/cmdline");
    std::size_t at = 0;
    while (at < arguments.size()) {
      const std::size_t end = std::min(arguments.find('\0', at), arguments.size());
      if (arguments.substr(at, end - at) == number) found = std::atol(entry->d_name);
      at = end + 1;
    }
  }
  closedir(listing);
  return found;
}

long x_server = 0;
std::atomic<long> game_thread{0};

// Processor time so far, in seconds, and the wall clock.
struct CpuSample {
  double wall = 0;
  double game = 0;    // the game thread
  double window = 0;  // the process's main thread: SDL's window thread
  double other = 0;   // every other thread of the process (the GL driver's, SDL's)
  double x = 0;       // the X server, all its threads
};

CpuSample sample_cpu() {
  CpuSample sample;
  sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const long pid = getpid();
  for (const auto& [tid, ns] : thread_times(pid)) {
    (tid == game_thread ? sample.game : tid == pid ? sample.window : sample.other) += ns / 1e9;
  }
  if (x_server != 0) {
    for (const auto& [tid, ns] : thread_times(x_server)) sample.x += ns / 1e9;
  }
  return sample;
}

// Percent of one processor between two samples, by part, and game + X.
std::string cpu_columns(const CpuSample& from, const CpuSample& to) {
  const double seconds = to.wall - from.wall;
  if (seconds <= 0) return "| n/a | n/a | n/a | n/a | n/a |";
  const auto percent = [&](double a, double b) { return (b - a) / seconds * 100; };
  const double game = percent(from.game, to.game);
  const double window = percent(from.window, to.window);
  const double other = percent(from.other, to.other);
  const double x = percent(from.x, to.x);
  char text[160];
  std::snprintf(text, sizeof text, "| %.1f | %.1f | %.1f | %s | %.1f |", game, window, other,
                x_server != 0 ? std::to_string(x).substr(0, std::to_string(x).find('.') + 2).c_str() : "n/a",
                game + window + other + x);
  return text;
}

struct Run {
  Run(const char* mode_, int speed_, int frames_wanted_, int pause_at_ = 0)
      : mode(mode_), speed(speed_), frames_wanted(frames_wanted_), pause_at(pause_at_) {}
  const char* mode;
  int speed;
  int frames_wanted;  // frames after the warm-up
  int pause_at;       // the frame at which P goes down (0: no pause)
  std::vector<Frame> frames;
  std::map<std::uint64_t, double> taken;      // frame number -> copied out by the presenter
  std::map<std::uint64_t, double> presented;  // frame number -> first on the window
  double game_over_shown = -1;                // seconds from the game-over text to its presentation
  CpuSample cpu_from, cpu_to;                 // after the warm-up, at the last frame
};

// A phase outside the runs: the processor time of its middle seconds.
struct Phase {
  std::string name;
  CpuSample from, to;
  bool valid = false;
};
std::vector<Phase> phases;

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// The level whose speed update gives that speed, held frame by frame.
int level_for(int speed) { return speed == 1 ? 9 : (30 - speed) / 3; }

// Whether the frame the game has just finished is of one colour: a bare clear.
bool frame_is_blank() {
  const platform::ScreenSize size = platform::backend::frame_size();
  const std::uint32_t* pixels = platform::backend::frame_data();
  if (pixels == nullptr) return false;
  const std::size_t count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
  return std::all_of(pixels, pixels + count, [&](std::uint32_t pixel) { return pixel == pixels[0]; });
}

// Watches the frames of one run after another and scripts their input; in
// the main menu, times a phase or holds the game thread after every frame.
class Pacing final : public platform::backend::FrameObserver {
 public:
  // Game thread: before the run's procedure is called.
  void begin(Run& run) {
    std::lock_guard guard{mutex_};
    run_ = &run;
    phase_ = Stage::running;
  }
  // Game thread: after it returned.
  void end() {
    std::lock_guard guard{mutex_};
    run_ = nullptr;
    phase_ = Stage::idle;
  }
  // Game thread: the main menu that follows is timed for `seconds` (after
  // half a second) and then ended with Escape; with `hold`, the game
  // thread is held 30 ms after every frame it finishes instead.
  void begin_menu(Phase& phase, double seconds, bool hold) {
    std::lock_guard guard{mutex_};
    menu_ = &phase;
    menu_seconds_ = seconds;
    menu_started_ = -1;
    phase_ = hold ? Stage::menu_held : Stage::menu;
    blank_finished_.clear();
    blank_shown_ = 0;
    menu_frames_ = 0;
    menu_seen_ = false;
  }
  void end_menu() {
    std::lock_guard guard{mutex_};
    menu_ = nullptr;
    phase_ = Stage::idle;
  }
  std::string held_menu_figures() const {
    return std::to_string(menu_frames_) + " frames finished, " + std::to_string(blank_finished_.size()) +
           " of them a bare clear, " + std::to_string(blank_shown_) + " bare clears shown";
  }

  void lock_waited(double seconds) override {
    next_.lock_wait = seconds;
    next_.taken = platform::clock_seconds();
  }

  void frame_finished(std::uint64_t number) override {
    const double now = platform::clock_seconds();
    std::unique_lock lock{mutex_};
    if (phase_ == Stage::menu || phase_ == Stage::menu_held) {
      menu_frame(number, now, lock);
      return;
    }
    if (run_ == nullptr) return;
    if (phase_ == Stage::running) {
      Frame frame = next_;
      frame.start = game.frame_start_time;
      frame.finished = now;
      frame.speed = game.speed;
      frame.number = number;
      run_->frames.push_back(frame);
      const int count = static_cast<int>(run_->frames.size());
      script_input(count);
      if (count == WARM_UP_FRAMES + 1) run_->cpu_from = sample_cpu();
      if (count == run_->pause_at) pause_run();
      if (count == run_->frames_wanted + WARM_UP_FRAMES) {
        run_->cpu_to = sample_cpu();
        platform::backend::push_key(platform::KEY_ESCAPE);
        phase_ = Stage::game_over;
      }
    } else if (phase_ == Stage::game_over && !frame_is_blank()) {  // "you lost." (after a bare clear, if any)
      presented_.wait_for(lock, std::chrono::duration<double>(GAME_OVER_WAIT_SECONDS),
                          [&] { return run_->presented.contains(number); });
      if (run_->presented.contains(number)) run_->game_over_shown = run_->presented[number] - now;
      platform::backend::push_key(platform::KEY_SPACE);  // ends the game-over screen's wait
      phase_ = Stage::idle;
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
    if (phase_ == Stage::menu_held && blank_finished_.contains(number)) ++blank_shown_;
    presented_.notify_all();
  }

  ~Pacing() override {
    if (pauser_.joinable()) pauser_.join();
  }

 private:
  enum class Stage { idle, running, game_over, menu, menu_held };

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

  // P goes down: the frame's pause holds while P is held, then waits for a
  // key; each is timed for menu_seconds_, then a key ends the pause.
  void pause_run() {
    platform::backend::set_key_held(platform::SCAN_P, true);
    if (pauser_.joinable()) pauser_.join();
    pauser_ = std::thread([this, seconds = pause_seconds] {
      const auto rest = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
      rest(0.5);
      Phase held{"pause, P held", sample_cpu(), {}, true};
      rest(seconds);
      held.to = sample_cpu();
      platform::backend::set_key_held(platform::SCAN_P, false);
      rest(1.5);  // the pause's second of grace is over
      Phase waiting{"pause, waiting for a key", sample_cpu(), {}, true};
      rest(seconds);
      waiting.to = sample_cpu();
      phases.push_back(held);
      phases.push_back(waiting);
      platform::backend::push_key('x');
    });
  }

  void menu_frame(std::uint64_t number, double now, std::unique_lock<std::mutex>& lock) {
    if (menu_started_ < 0) menu_started_ = now;
    if (phase_ == Stage::menu_held) {
      // Counted from the first menu frame on: start-up's own clears come before it.
      const bool blank = frame_is_blank();
      menu_seen_ = menu_seen_ || !blank;
      if (menu_seen_) ++menu_frames_;
      if (menu_seen_ && blank) blank_finished_.insert(number);
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      lock.lock();
    } else if (!menu_->valid && now - menu_started_ >= 0.5) {
      menu_->from = sample_cpu();
      menu_->valid = true;
    }
    if (menu_ != nullptr && now - menu_started_ >= menu_seconds_ + 0.5 && menu_started_ >= 0) {
      if (phase_ == Stage::menu) menu_->to = sample_cpu();
      menu_started_ = 1e300;  // once
      platform::backend::push_key(platform::KEY_ESCAPE);
    }
  }

 public:
  double pause_seconds = 8;

 private:
  Frame next_;  // the game thread's frame between its lock and its unlock
  std::mutex mutex_;
  std::condition_variable presented_;
  Run* run_ = nullptr;
  Stage phase_ = Stage::idle;
  std::thread pauser_;
  Phase* menu_ = nullptr;
  double menu_seconds_ = 0;
  double menu_started_ = -1;
  int menu_frames_ = 0;
  bool menu_seen_ = false;
  std::set<std::uint64_t> blank_finished_;
  int blank_shown_ = 0;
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
double phase_seconds = 8;
std::vector<Run> runs;

void play(Pacing& pacing, Run& run, bool free) {
  run.frames.reserve(static_cast<std::size_t>(run.frames_wanted + WARM_UP_FRAMES));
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

// M_WAIT with the left button held on the window (by xdotool), timed for
// `seconds` after half a second; the button then comes up.
void measure_release_wait() {
  Phase phase{"M_WAIT, left button held", {}, {}, false};
  if (std::system("xdotool search --name '^Tandrel$' windowfocus --sync >/dev/null 2>&1 && "
                  "xdotool mousemove 20 20 mousedown 1 >/dev/null 2>&1") != 0) {
    phase.name += " (xdotool failed)";
    phases.push_back(phase);
    return;
  }
  // The press reaches the game once the window has the focus and the pointer.
  const auto asked = std::chrono::steady_clock::now();
  while (platform::poll_mouse().buttons != 1 && std::chrono::steady_clock::now() - asked < std::chrono::seconds(3)) {
    platform::sleep_ms(10);
  }
  std::atomic<bool> returned{false};
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    phase.from = sample_cpu();
    std::this_thread::sleep_for(std::chrono::duration<double>(phase_seconds));
    phase.to = sample_cpu();
    phase.valid = !returned;  // M_WAIT saw the button down all the while
    if (std::system("xdotool mouseup 1 >/dev/null 2>&1") != 0) phase.valid = false;
  });
  M_WAIT();
  returned = true;
  releaser.join();
  if (!phase.valid) phase.name += " (the press was not seen)";
  phases.push_back(phase);
}

// The main menu as the game runs it, until the pacing observer's Escape.
void main_menu(Pacing& pacing, Phase& phase, bool hold) {
  pacing.begin_menu(phase, phase_seconds, hold);
  try {
    TANDREL_MAIN();
  } catch (const platform::ProgramEnd&) {
  }
  pacing.end_menu();
}

void play_runs() {
  platform::ProcedureScope scope{"bench", "play_runs"};
  game_thread = static_cast<long>(syscall(SYS_gettid));
  x_server = find_x_server();
  start_up();
  Pacing pacing;
  pacing.pause_seconds = phase_seconds;
  platform::backend::observe_frames(&pacing);
  for (const bool free : {false, true}) {
    for (const int speed : {30, 27, 15, 1}) {
      play(pacing, runs.emplace_back(Run{free ? "free sky" : "classic desert", speed, frames_per_run}), free);
    }
  }
  Run paused{"classic desert, paused", 27, 60, 30};
  play(pacing, paused, false);
  measure_release_wait();
  Phase menu{"main menu", {}, {}, false};
  main_menu(pacing, menu, false);
  phases.push_back(menu);
  Phase held{"main menu, game thread held 30 ms after each frame", {}, {}, false};
  main_menu(pacing, held, true);
  platform::backend::observe_frames(nullptr);

  std::printf("%dx%d, %d frames a run (ms; ratios to the formula in brackets)\n\n", game.screen_w, game.screen_h,
              frames_per_run);
  std::printf(
      "| run | speed | frames | formula | drawing + sleep | period median | p90 | p99 | max | unlock to present "
      "median / p99 / max | unlock to on the window median / p99 | lock wait median / p99 / max | never shown | "
      "late (> 10 ms) | game-over text on the window after |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Run& run : runs) report(run);
  std::printf("\nProcessor time, %% of one core per second of play (X server: %s)\n\n",
              x_server != 0 ? ("pid " + std::to_string(x_server)).c_str() : "not found");
  std::printf(
      "| what | game thread | window thread | other threads | X server | game + X |\n|---|---:|---:|---:|---:|---:|\n");
  for (const Run& run : runs) {
    std::printf("| %s at %d %s\n", run.mode, run.speed, cpu_columns(run.cpu_from, run.cpu_to).c_str());
  }
  for (const Phase& phase : phases) {
    std::printf("| %s %s\n", phase.name.c_str(),
                phase.valid ? cpu_columns(phase.from, phase.to).c_str() : "| n/a | n/a | n/a | n/a | n/a |");
  }
  std::printf("\nMain menu with the game thread held after each frame: %s\n", pacing.held_menu_figures().c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) frames_per_run = std::max(10, std::atoi(argv[1]));
  if (argc > 2) phase_seconds = std::max(1.0, std::atof(argv[2]));
  if (chdir(TANDREL_SOURCE_DIR "/data") != 0) {
    std::perror("data folder");
    return 1;
  }
  return platform::run_program(play_runs);
}
