// The seam between the platform's core (platform/*.cpp: screen, keys,
// mouse, sleeping, files, errors) and the backend that a program links (SDL
// or headless). The core asks the backend for time, sleeping and the
// window; the backend feeds the core with keys, held keys and the mouse, and
// presents the core's frame. No backend type leaks through here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform::backend {

// What the core needs from a backend. All of it is called on the game's thread.
class Backend {
 public:
  virtual ~Backend() = default;
  // The clock in seconds (a virtual clock may advance on every read).
  virtual double now() = 0;
  // Sleeps that many microseconds (really, or on a virtual clock).
  virtual void sleep_us(std::int64_t microseconds) = 0;
  // Sleeps until shortly before the clock reaches `seconds`, or not at
  // all: wait_until_past then reads the clock until it is past. A virtual
  // clock, whose reads are its steps, does nothing here.
  virtual void sleep_until_near(double seconds) { (void)seconds; }
  // Called before every poll_mouse, read_key and key_held.
  virtual void input_query() {}
  // Called each time a wait for a key (sleep_ms(-1), wait_key) finds none.
  virtual void waiting_for_key() {}
  // Called by every unlock that brings the lock count to zero: a finished
  // frame waits to be presented now (a presenter on another thread wakes).
  virtual void frame_finished() {}
  virtual ScreenSize desktop_size() = 0;
  // Opens (or reopens) the screen at that size; false when it cannot be had.
  virtual bool open_screen(std::int32_t width, std::int32_t height, bool full_screen) = 0;
  virtual void close_screen() = 0;
  virtual void set_title(std::string_view cp437_title) = 0;
  // Called by a FileLock before it takes its lock (lock_file) and after it
  // has given it up (unlock_file), with the game's path. A backend whose
  // files are shared with other programs through a store of its own (the
  // browser's tabs, through its storage) takes that store's lock for the
  // file and, holding it, brings the stored copy in, so that what the game
  // reads under the lock is what was stored last.
  virtual void lock_file(std::string_view) {}
  virtual void unlock_file(std::string_view) {}
  // Called by replace_file once the new file is in place. A backend whose
  // files do not outlast the program (the browser's) keeps a copy where they
  // do. One it cannot keep stays the program's own until it ends: the save
  // stands, and the backend tells the player.
  virtual void keep_file(std::string_view) {}
};

// The real monotonic clock and real sleeping, for the backends of a real
// machine. It makes the timer slack of the thread that creates it small, and
// threads started later inherit that, so a sleep ends close to its time.
class RealTime : public Backend {
 public:
  RealTime();
  double now() override;
  void sleep_us(std::int64_t microseconds) override;
  // An absolute deadline on the monotonic clock, a little before `seconds`.
  void sleep_until_near(double seconds) override;

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The backend in use; without one installed, a plain one with the real
// clock and no display serves.
void install(Backend* backend);
Backend& current();

// ---------------------------------------------------------------------------
// Input from the backend (any thread).

void push_key(int code);                      // a key entering the queue; raises the key event
void set_key_held(int scan_code, bool down);  // PC set-1 scan code, 0..255
void release_all_keys();
// Whether the name entry is taking the keys (begin_text_entry .. end_text_entry).
bool text_entry_active();
// The mouse now; a press is kept for the next poll_mouse even if released before it.
void set_mouse(MouseState mouse);
// The code a PC keyboard gives for Ctrl with the key of that character:
// Ctrl+A 1 ... Ctrl+Z 26 (either case), Ctrl+[ 27 (Escape), Ctrl+\ 28,
// Ctrl+] 29; 0 for any other key.
int control_code(char32_t key);

// ---------------------------------------------------------------------------
// The frame, for presenting and inspecting.

// Presenter side (any thread): copies the frame when it changed since the
// last whole copy and no lock is held; true when `out` now holds one whole
// frame of `size`. The copy takes the screen's mutex for one band of rows at
// a time and gives up (false) when the game takes the lock in between; the
// game's next unlock calls Backend::frame_finished, the cue to try again.
// Rows go `pitch` pixels apart; false when `out` cannot hold the frame.
bool copy_frame_if_changed(std::span<std::uint32_t> out, std::size_t pitch, ScreenSize& size);
// The same into a vector sized to the frame, rows packed.
bool copy_frame_if_changed(std::vector<std::uint32_t>& out, ScreenSize& size);
// Presenter side: the frame last copied has reached the window.
void frame_presented();

// The rows [first, end) of a frame.
struct Rows {
  std::int32_t first = 0;
  std::int32_t end = 0;
  bool empty() const { return first >= end; }
};

// Presenter side: the last frame taken whole from the core, and the rows in
// which it differs from the frame taken before it, so that a backend shows
// only what changed and nothing when nothing did. It is brought up to the
// core's frame row by row, writing only the rows that differ.
class TakenFrame {
 public:
  // Takes the core's frame when a new one was finished and no lock is held:
  // true when a new whole frame is here. A take given up (the game took the
  // lock between two bands) leaves the frame torn until the next take that
  // completes: show it only while whole().
  bool take();
  // Whether the frame here is one the game finished, whole.
  bool whole() const { return !torn_; }
  // The next frame taken counts as changed in every row (a new window).
  void forget();
  ScreenSize size() const { return size_; }
  const std::uint32_t* row(std::int32_t y) const;
  // The rows of the last take that differ from the whole frame before it;
  // all of them after a change of size or forget(); none for an equal frame.
  Rows changed() const { return changed_; }

 private:
  std::vector<std::uint32_t> frame_;
  ScreenSize size_;
  bool torn_ = true;  // nothing taken yet, or a take given up since the last whole one
  Rows changed_;
  Rows pending_;  // the rows written since the last whole take
};

// Game thread: the frame as it stands (empty before a screen mode is set).
ScreenSize frame_size();
const std::uint32_t* frame_data();
bool screen_is_open();
// Forgets a lock that a run left held when an error ended it.
void abandon_screen_lock();

// Watches frames on their way to the window. Only a measuring program
// installs one (the pacing benchmark); frames are numbered by the unlocks
// that bring the lock count to zero, from 1.
class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  // Game thread: the outermost lock_screen waited that long for the screen.
  virtual void lock_waited(double seconds) = 0;
  // Game thread: the unlock to zero finished that frame.
  virtual void frame_finished(std::uint64_t frame) = 0;
  // Presenter: that frame was copied out whole; its presentation begins.
  virtual void frame_taken(std::uint64_t frame) = 0;
  // Presenter: that frame reached the window.
  virtual void frame_presented(std::uint64_t frame) = 0;
};
void observe_frames(FrameObserver* observer);  // nullptr: none

// ---------------------------------------------------------------------------
// Runs and their end.

struct Outcome {
  int status = 0;      // 0, the error number or end_program's status
  std::string report;  // the runtime error report, empty otherwise
};
// Runs `entry`, turning a RuntimeError or ProgramEnd into the outcome.
Outcome run_guarded(const std::function<void()>& entry);

// Everything back to a fresh process's state: no screen, default colours
// and font, empty key queue, nothing held, the mouse outside, the random
// source at its start.
void reset_core();

// ---------------------------------------------------------------------------
// Text and files.

// The code page 437 code of a Unicode character, or -1 when it has none.
int cp437_from_unicode(char32_t c);
// A code page 437 text as UTF-8.
std::string utf8_from_cp437(std::string_view text);
// A UTF-8 text as code page 437; characters without a code are left out.
std::string cp437_from_utf8(std::string_view text);

}  // namespace platform::backend
