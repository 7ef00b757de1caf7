// The seam between the platform's core (platform/*.cpp: screen, keys,
// mouse, sleeping, files, errors) and the backend that a program links (SDL
// or headless). The core asks the backend for time, sleeping and the
// window; the backend feeds the core with keys, held keys and the mouse, and
// presents the core's frame. No backend type leaks through here.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// A key entering the queue; raises the key event. KEY_CLOSE_WINDOW is the
// player's request to close the program, which close_requested keeps.
void push_key(int code);
void set_key_held(int scan_code, bool down);  // PC set-1 scan code, 0..255 (the headless script)
// Whether the name entry is taking the keys (begin_text_entry .. end_text_entry).
bool text_entry_active();
// The mouse now; a press is kept for the next poll_mouse even if released before it.
void set_mouse(MouseState mouse);
// Whether the window has the keyboard focus (false also when it is
// minimised or hidden). Losing it lets go of every key and pad button.
void set_focus(bool focused);

// The keyboard. A backend names each physical key by its USB HID usage
// (SDL's scancodes are these; the browser's KeyboardEvent.code names are
// looked up with usb_usage_of) and passes on the text that keys type; the
// core does the rest, once for every backend: the PC scan code held while
// the key is down (keys that share a code hold it together), the queue
// codes of keys without a character (Enter, Escape, the arrows, the
// function keys, the keypad without Num Lock: extended codes), Ctrl with a
// letter, and the code page 437 characters of the typed text.
struct KeyModifiers {
  bool ctrl = false;
  bool alt = false;
  bool meta = false;      // the Windows / Command key: the key is a shortcut, it types nothing
  bool num_lock = false;  // the keypad types digits
};
// A physical key went down, or repeats while held. `character` is the
// character the key stands for on the player's layout, unshifted ('a' for
// the A key; 0 when none): Ctrl combines with it. Returns the queue code the
// key entered, 0 when none (its character comes through key_text).
int key_down(int usage, KeyModifiers modifiers, char32_t character);
void key_up(int usage);
// Text typed by the last key press (UTF-8; SDL sends it apart, the browser
// with the key): each character with a code page 437 code of 32 or more
// enters the queue, except the text of a shortcut (Ctrl or the Windows
// key without AltGr) and of a key held since before the name entry began.
// Returns the codes entered, in order.
std::string key_text(std::string_view utf8);
// The USB HID usage of a KeyboardEvent.code name ("KeyA", "ArrowUp", ...), 0 when the core has no such key.
int usb_usage_of(std::string_view dom_code);
// The code a PC keyboard gives for Ctrl with the key of that character:
// Ctrl+A 1 ... Ctrl+Z 26 (either case), Ctrl+[ 27 (Escape), Ctrl+\ 28,
// Ctrl+] 29; 0 for any other key.
int control_code(char32_t key);

// Gamepads. A backend reports every connected pad in this one form, in the
// standard layout that SDL's game controllers and the browser's Gamepad API
// (its "standard" mapping) share, and the core maps it once for every
// backend (pads.cpp): south is the space bar and the left mouse button at
// once, up and down of the D-pad or the left stick hold Up and Down, Start
// is P, east and Back are Escape, and the stick or the D-pad moves the
// pointer while the game reads the mouse (its menus). Buttons are named by
// where they sit, whatever is printed on them.
struct PadState {
  bool south = false;  // A (Xbox), Cross (PlayStation): SDL_CONTROLLER_BUTTON_A, Gamepad buttons[0]
  bool east = false;   // B, Circle: SDL_CONTROLLER_BUTTON_B, buttons[1]
  bool back = false;   // Back, Select, Share: SDL_CONTROLLER_BUTTON_BACK, buttons[8]
  bool start = false;  // Start, Options: SDL_CONTROLLER_BUTTON_START, buttons[9]
  bool up = false;     // the D-pad: SDL_CONTROLLER_BUTTON_DPAD_*, buttons[12] to [15]
  bool down = false;
  bool left = false;
  bool right = false;
  double stick_x = 0;  // the left stick, -1 (left) to 1 (right): SDL_CONTROLLER_AXIS_LEFTX / 32767, axes[0]
  double stick_y = 0;  // -1 (up) to 1 (down): SDL_CONTROLLER_AXIS_LEFTY / 32767, axes[1]
  bool operator==(const PadState&) const = default;
};
// Pad `id` reads `state` now: a backend reports a pad's whole state each
// time any part of it changed (or simply every time it looks). `id` is any
// number the backend keeps for that pad while it is connected; several pads
// play at once, each holding what it holds.
void set_pad(int id, const PadState& state);
// Pad `id` was disconnected: what it held is let go.
void remove_pad(int id);
// Moves the pads' pointer by their sticks and D-pads over `seconds` on a
// screen of `screen` pixels; the backend calls it about every 10 ms. Returns
// where the pointer now is (in screen pixels) when a pad moved it, for the
// backend to put its pointer there (and show it); the backend then reports
// the mouse there with set_mouse as usual. Nothing moves while the game has
// not read the mouse for half a second (during a run).
struct PointerPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
std::optional<PointerPosition> pad_pointer_step(double seconds, ScreenSize screen);

// SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) become
// the player's request to close, as the window's close button is: from now
// on until the object goes. A POSIX backend makes it on its main thread
// before any other thread starts (the SDL one does), since the signals are
// taken by keeping them blocked in every thread.
class CloseSignals {
 public:
  CloseSignals();
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;
};

// ---------------------------------------------------------------------------
// Sound. The core chooses each effect's file, reads it and keeps the
// player's switch (M); a backend that can sound installs an output.

// Every effect, in the order of Sound.
inline constexpr std::array ALL_SOUNDS{Sound::click, Sound::jump,      Sound::hit,  Sound::level,
                                       Sound::lost,  Sound::highscore, Sound::saved};
// The effect's file name: "jump.wav", in "sounds/" or in a map folder.
std::string_view sound_file_name(Sound sound);

// An effect's samples: 16-bit, `channels` of them interleaved per frame, `rate` frames a second.
struct SoundClip {
  std::int32_t rate = 0;
  std::int32_t channels = 0;
  std::vector<std::int16_t> samples;
  bool operator==(const SoundClip&) const = default;
};
// A sound file as the platform takes it: the clip, or why it is not played.
struct SoundFile {
  std::optional<SoundClip> clip;
  std::string problem;  // empty when there is a clip
};
// The one reader of effects, for the game and the map checker: a PCM WAV
// of 8 or 16 bits, mono or stereo, 8000 to 96000 frames a second, at most
// 10 s long. Paths as the game's files take them.
SoundFile read_sound_file(std::string_view path);

// Where the effects go. Only the core calls these, on the game's thread
// unless said otherwise, and none of them may wait for the device.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // The clip that the effect plays from now on; an empty one plays nothing.
  virtual void load(Sound sound, const SoundClip& clip) = 0;
  // Starts the effect at once, over whatever plays.
  virtual void play(Sound sound) = 0;
  // Any thread: sound was switched off, and what plays stops.
  virtual void stop() = 0;
};
// nullptr: none, and every effect is silent.
void install_sound_output(SoundOutput* output);

// Any thread, for every key that enters the queue outside the name entry
// (with the input's lock held): M switches sound off and on. The choice is kept in "settings.ini".
void switch_sound_on_m(int code);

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
// The characters of a UTF-8 text; bytes that are no valid UTF-8 are left out.
std::u32string unicode_from_utf8(std::string_view text);

}  // namespace platform::backend
