// The seam between the platform's core (platform/*.cpp: screen, keys,
// mouse, sleeping, files, errors) and the backend that a program links (SDL
// or headless). The core asks the backend for time, sleeping and the
// window; the backend feeds the core with keys, held keys and the mouse, and
// presents the core's frame. No backend type leaks through here.
#pragma once

#include <array>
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
  // Called by replace_file once the new file is in place. A backend whose
  // files do not outlast the program (the browser's) keeps a copy where they
  // do; false when it cannot, and the save fails.
  virtual bool keep_file(std::string_view) { return true; }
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

// Any thread, for every key that enters the queue: M switches sound off
// and on, except in the name entry. The choice is kept in "settings.ini".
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
// source at its start, no file faults.
void reset_core();

// ---------------------------------------------------------------------------
// Text and files.

// The code page 437 code of a Unicode character, or -1 when it has none.
int cp437_from_unicode(char32_t c);
// A code page 437 text as UTF-8.
std::string utf8_from_cp437(std::string_view text);
// A UTF-8 text as code page 437; characters without a code are left out.
std::string cp437_from_utf8(std::string_view text);

// Faults for the next replace_file (tests of safe saving).
void fail_next_replace_at_create();
void fail_next_replace_after(std::size_t bytes);

}  // namespace platform::backend
