// The headless backend: a virtual clock, scripted input and a frame that
// stays readable, all on the calling thread.
#include "platform/headless.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <variant>

#include "platform/backend.h"
#include "platform/headless/png.h"

namespace platform::headless {

namespace {

// The step each clock read and input query adds to the clock until set_step_us changes it; reset
// restores it.
constexpr std::int64_t DEFAULT_STEP_US = 10;

// Each event kind carries what deliver() hands on when its time comes: a mouse state, a queued key
// code, a scan code going down or up, or a call to run.
struct MouseEvent {
  MouseState mouse;
};
struct KeyEvent {
  int code;
};
struct HoldEvent {
  int scan_code;
  bool down;
};
struct CallEvent {
  std::function<void()> call;
};
using Event = std::variant<MouseEvent, KeyEvent, HoldEvent, CallEvent>;

// Thrown through the game when its script has run out; caught by run().
struct ScriptRanOut {
  // The virtual time when the script ran out, clamped to the end time when that was passed; run()
  // reports it in seconds.
  std::int64_t at_us;
};

// Rounds to the nearest microsecond, so 1.5e-6 s gives 2. Above 9e12 s, where the product nears
// the int64 range, the result is fixed at INT64_MAX / 2.
std::int64_t microseconds(double seconds) {
  if (!(seconds > 0.0)) return 0;  // NaN and negative times mean "at once"
  if (seconds > 9.0e12) return INT64_MAX / 2;
  return std::llround(seconds * 1e6);
}

// One static instance from state() serves as both the backend and the sound output. Time moves
// only through advance(), which clock reads, input queries, sleeps and advance_us call, and every
// advance delivers the events then due.
class Headless final : public backend::Backend, public backend::SoundOutput {
 public:
  Headless() { backend::install_sound_output(this); }
  // The clock advances before it is read, so two reads from 0 with the default step give 1e-5 and
  // then 2e-5.
  double now() override {
    advance(step_us_);
    return static_cast<double>(now_us_) / 1e6;
  }
  void sleep_us(std::int64_t us) override { advance(us); }
  void input_query() override { advance(step_us_); }
  // With no scripted event left, nothing scripted can end the wait, so the run ends as having run
  // out instead of sleeping forever.
  void waiting_for_key() override {
    if (events_.empty()) throw ScriptRanOut{now_us_};
  }
  ScreenSize desktop_size() override { return desktop_; }
  // A mode larger than the desktop in either dimension is refused; a mode equal to it is accepted.
  bool open_screen(std::int32_t width, std::int32_t height, bool full_screen) override {
    if (width > desktop_.width || height > desktop_.height) return false;
    full_screen_ = full_screen;
    return true;
  }
  void close_screen() override {}
  void set_title(std::string_view title) override { title_ = title; }

  // Frames are samples per channel: 88200 samples in 2 channels give 44100. A clip with no
  // channels counts as 0 frames.
  void load(Sound sound, const backend::SoundClip& clip) override {
    clip_frames_[static_cast<std::size_t>(sound)] =
        clip.channels > 0 ? clip.samples.size() / static_cast<std::size_t>(clip.channels) : 0;
  }
  // Records the current virtual time without advancing the clock.
  void play(Sound sound) override {
    played_.push_back({sound, now_us_, clip_frames_[static_cast<std::size_t>(sound)]});
  }
  void stop() override {}

  void reset(ScreenSize desktop) {
    desktop_ = desktop;
    now_us_ = 0;
    step_us_ = DEFAULT_STEP_US;
    end_us_.reset();
    events_.clear();
    full_screen_ = false;
    title_.clear();
    clip_frames_.fill(0);
    played_.clear();
  }

  // Negative amounts count as 0. When the target passes the end time, the clock stops at the end
  // time, or stays put if already past it, and delivers what is due before throwing. For example,
  // with now at 990000, the end at 1000000 and an advance of 50000, the clock becomes 1000000 and
  // then throws.
  void advance(std::int64_t us) {
    if (us < 0) us = 0;
    const std::int64_t target = now_us_ + us;
    if (end_us_ && target > *end_us_) {
      now_us_ = std::max(now_us_, *end_us_);
      deliver();
      throw ScriptRanOut{now_us_};
    }
    now_us_ = target;
    deliver();
  }

  // An event whose time has come takes effect at once.
  void add(double seconds, Event event) {
    events_.emplace(microseconds(seconds), std::move(event));
    deliver();
  }

  std::int64_t now_us_ = 0;
  std::int64_t step_us_ = DEFAULT_STEP_US;
  std::optional<std::int64_t> end_us_;
  std::multimap<std::int64_t, Event> events_;  // equal times keep their order
  ScreenSize desktop_{1366, 768};
  bool full_screen_ = false;
  std::string title_;
  // Indexed by the Sound's value and filled by load. A sound never loaded plays with 0 frames.
  std::array<std::size_t, backend::ALL_SOUNDS.size()> clip_frames_{};
  std::vector<PlayedSound> played_;

 private:
  // Each event is erased before it acts. A call that adds events or advances the clock therefore
  // re-enters deliver with the map already up to date and never sees the same event again.
  void deliver() {
    while (!events_.empty() && events_.begin()->first <= now_us_) {
      Event event = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      if (auto* mouse = std::get_if<MouseEvent>(&event)) {
        backend::set_mouse(mouse->mouse);
      } else if (auto* key = std::get_if<KeyEvent>(&event)) {
        backend::push_key(key->code);
      } else if (auto* hold = std::get_if<HoldEvent>(&event)) {
        backend::set_key_held(hold->scan_code, hold->down);
      } else if (auto* call = std::get_if<CallEvent>(&event)) {
        call->call();
      }
    }
  }
};

// Installs the backend on every call, so whichever headless function runs first makes it the
// current backend.
Headless& state() {
  static Headless instance;
  backend::install(&instance);
  return instance;
}

// Prints microseconds as decimal seconds without trailing zeros: 1250000 gives "1.25" and 3000000
// gives "3".
std::string seconds_text(std::int64_t us) {
  std::string text = std::to_string(us / 1'000'000);
  const std::int64_t fraction = us % 1'000'000;
  if (fraction != 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(fraction));
    std::string tail = digits;
    while (!tail.empty() && tail.back() == '0') tail.pop_back();
    text += "." + tail;
  }
  return text;
}

}  // namespace

// Resets the backend's own state first, then the core's input, random source, screen and sound.
void reset(ScreenSize desktop) {
  state().reset(desktop);
  backend::reset_core();
}

std::int64_t now_us() { return state().now_us_; }
double now_seconds() { return static_cast<double>(state().now_us_) / 1e6; }
// A negative step becomes 0, which leaves the clock still except for sleeps and advance_us.
void set_step_us(std::int64_t us) { state().step_us_ = std::max<std::int64_t>(0, us); }
void advance_us(std::int64_t us) { state().advance(us); }

void at_mouse(double seconds, std::int32_t x, std::int32_t y, std::int32_t buttons) {
  state().add(seconds, MouseEvent{{x, y, buttons}});
}
void at_key(double seconds, int code) { state().add(seconds, KeyEvent{code}); }
void at_text(double seconds, std::string_view cp437) {
  // Going through unsigned char keeps bytes above 127 as codes 128 to 255 instead of negative
  // codes.
  for (const char c : cp437) at_key(seconds, static_cast<unsigned char>(c));
}
void at_hold(double seconds, int scan_code) { state().add(seconds, HoldEvent{scan_code, true}); }
void at_release(double seconds, int scan_code) { state().add(seconds, HoldEvent{scan_code, false}); }
void at_call(double seconds, std::function<void()> call) { state().add(seconds, CallEvent{std::move(call)}); }
void set_end_time(double seconds) { state().end_us_ = microseconds(seconds); }
std::size_t pending_events() { return state().events_.size(); }

RunResult run(const std::function<void()>& entry) {
  state();  // installs the backend
  RunResult result;
  try {
    const backend::Outcome outcome = backend::run_guarded(entry);
    result.status = outcome.status;
    result.report = outcome.report;
  } catch (const ScriptRanOut& ran_out) {
    backend::abandon_screen_lock();
    result.status = STATUS_SCRIPT_RAN_OUT;
    result.ran_out = true;
    result.ran_out_at = static_cast<double>(ran_out.at_us) / 1e6;
    result.report = "script ran out at " + seconds_text(ran_out.at_us) + " s\n";
  }
  return result;
}

std::vector<PlayedSound> played_sounds() { return state().played_; }

bool screen_open() { return backend::screen_is_open(); }
ScreenSize screen_size() { return backend::frame_size(); }
bool full_screen() { return state().full_screen_; }
std::string window_title() { return state().title_; }

// The frame is stored row by row: with width 320, (5, 2) reads index 2 * 320 + 5 = 645.
std::uint32_t pixel(std::int32_t x, std::int32_t y) {
  const ScreenSize size = backend::frame_size();
  if (x < 0 || y < 0 || x >= size.width || y >= size.height || backend::frame_data() == nullptr) return 0;
  return backend::frame_data()[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                               static_cast<std::size_t>(x)];
}

std::span<const std::uint32_t> frame() {
  const ScreenSize size = backend::frame_size();
  if (backend::frame_data() == nullptr) return {};
  return {backend::frame_data(), static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height)};
}

bool save_png(const std::string& path) {
  const ScreenSize size = backend::frame_size();
  return write_png(path, frame(), size.width, size.height);
}

}  // namespace platform::headless

namespace platform {

// Closes the screen, writes the run's report to stderr and returns its status as the program's
// exit status.
int run_program(void (*game_entry)()) {
  const headless::RunResult result = headless::run(game_entry);
  backend::current().close_screen();
  std::fputs(result.report.c_str(), stderr);
  std::fflush(stderr);
  return result.status;
}

}  // namespace platform
