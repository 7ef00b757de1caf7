// The screen: one 32-bit frame that the game draws into and a backend
// presents. The game thread holds the frame while its lock count is above
// zero; a presenter copies it out only when no lock is held and something
// changed. The copy goes in bands of rows, each under the mutex, and gives
// up when the game asks for the lock or took it between two bands: so the
// game waits for one band at most, never for a whole copy, and a copy that
// completes holds one whole frame. The frame's size and pixels follow one
// rule: the game changes them only while it holds the frame, and the
// presenter reads them only under the mutex while the game does not.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "platform/backend.h"
#include "platform/font.h"
#include "platform/platform.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace platform {

namespace {

constexpr std::int32_t LARGEST_SIDE = 32768;
constexpr std::uint32_t DEFAULT_FOREGROUND = 0xFFFFFF;
constexpr std::uint32_t DEFAULT_BACKGROUND = 0x000000;
constexpr std::int32_t CELL_WIDTH = 8;
// About 15 us of copying: the longest a lock_screen waits for the presenter.
constexpr std::size_t BAND_BYTES = 128 * 1024;

// A whole screen is cleared every frame. The processor's string store
// writes whole cache lines without reading them first, as memset does; a
// plain loop of stores runs several times slower on a screen this size.
void fill(std::vector<std::uint32_t>& pixels, std::uint32_t colour) {
#if defined(__x86_64__)
  void* destination = pixels.data();
  std::size_t count = pixels.size();
  asm volatile("rep stosl" : "+D"(destination), "+c"(count) : "a"(colour) : "memory");
#else
  std::fill(pixels.begin(), pixels.end(), colour);
#endif
}

// Whether two rows of `count` pixels are equal. WebAssembly's memcmp goes
// byte by byte; there the rows are compared 64 bytes at a time, in four
// independent 16-byte lanes.
bool same_row(const std::uint32_t* a, const std::uint32_t* b, std::size_t count) {
#if defined(__wasm_simd128__)
  std::array<v128_t, 4> differ{};
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
      differ[lane] = wasm_v128_or(differ[lane],
                                  wasm_v128_xor(wasm_v128_load(a + i + lane * 4), wasm_v128_load(b + i + lane * 4)));
    }
  }
  bool same = !wasm_v128_any_true(wasm_v128_or(wasm_v128_or(differ[0], differ[1]), wasm_v128_or(differ[2], differ[3])));
  for (; i < count; ++i) same = same && a[i] == b[i];
  return same;
#else
  return std::memcmp(a, b, count * sizeof(std::uint32_t)) == 0;
#endif
}

struct Screen {
  // Shared with the presenter, under `mutex`.
  std::mutex mutex;
  std::atomic<bool> game_asks{false};  // lock_screen waits for the mutex: a copy gives way
  bool game_holds = false;             // the lock count is above zero
  bool open = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;  // written only while game_holds
  std::uint64_t finished = 0;         // frames finished: unlocks to zero
  std::uint64_t copied = 0;           // the frame of the presenter's last whole copy

  // The game thread's own.
  int lock_count = 0;
  std::uint32_t foreground = DEFAULT_FOREGROUND;
  std::uint32_t background = DEFAULT_BACKGROUND;
  std::int32_t cell_height = 8;  // the font: 8, 14 or 16 rows
};

Screen& screen() {
  static Screen instance;
  return instance;
}

std::atomic<backend::FrameObserver*> observer{nullptr};

// Holds the screen lock for one drawing operation, nested in the caller's.
class HeldLock {
 public:
  HeldLock() { lock_screen(); }
  ~HeldLock() { unlock_screen(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
};

const std::uint8_t* glyph_rows(std::int32_t cell_height, unsigned char code) {
  switch (cell_height) {
    case 14:
      return font::glyphs_8x14[code];
    case 16:
      return font::glyphs_8x16[code];
    default:
      return font::glyphs_8x8[code];
  }
}

}  // namespace

void set_screen_mode(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t pages,
                     std::int32_t flags, std::int32_t refresh, SourceLine where) {
  (void)refresh;  // the display's own rate serves
  if (width < 1 || height < 1 || width > LARGEST_SIDE || height > LARGEST_SIDE || depth != 32 || pages < 1) {
    raise_error(ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  Screen& s = screen();
  std::vector<std::uint32_t> pixels;
  try {
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    raise_error(ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  if (!backend::current().open_screen(width, height, (flags & 1) != 0)) {
    raise_error(ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  HeldLock held;
  s.pixels = std::move(pixels);
  s.width = width;
  s.height = height;
  s.open = true;
  s.cell_height = 8;
}

void set_text_grid(std::int32_t columns, std::int32_t rows) {
  Screen& s = screen();
  if (columns >= 1 && rows >= 1 && s.open) {
    const std::int32_t cell_w = s.width / columns;
    const std::int32_t cell_h = s.height / rows;
    if (cell_w == CELL_WIDTH && (cell_h == 8 || cell_h == 14 || cell_h == 16)) s.cell_height = cell_h;
  }
  clear_screen();
}

void set_window_title(std::string_view title) { backend::current().set_title(title.substr(0, 127)); }

void set_colour(std::uint32_t foreground, std::uint32_t background) {
  screen().foreground = foreground;
  screen().background = background;
}

void clear_screen() {
  Screen& s = screen();
  HeldLock held;
  fill(s.pixels, s.background);
}

void lock_screen() {
  Screen& s = screen();
  if (s.lock_count++ == 0) {
    const auto asked = std::chrono::steady_clock::now();
    // Asked first: the presenter then lets go after its band and starts no
    // other, so the mutex comes within a band; the wait sleeps.
    s.game_asks = true;
    std::lock_guard guard{s.mutex};
    s.game_asks = false;
    s.game_holds = true;
    if (backend::FrameObserver* watching = observer.load()) {
      watching->lock_waited(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    }
  }
}

void unlock_screen() {
  Screen& s = screen();
  if (s.lock_count == 0) return;
  if (--s.lock_count == 0) {
    std::uint64_t frame = 0;
    {
      std::lock_guard guard{s.mutex};
      s.game_holds = false;
      frame = ++s.finished;
    }
    if (backend::FrameObserver* watching = observer.load()) watching->frame_finished(frame);
    backend::current().frame_finished();
  }
}

void draw_text(double x, double y, std::string_view text, SourceLine where) {
  Screen& s = screen();
  if (!s.open) raise_error(ERROR_ILLEGAL_FUNCTION_CALL, where);
  if (text.empty()) return;
  const std::int64_t left = to_pixel(x);
  const std::int64_t top = to_pixel(y);
  const std::int64_t cell_h = s.cell_height;
  const std::int64_t row_first = std::max<std::int64_t>(0, -top);
  const std::int64_t row_end = std::min<std::int64_t>(cell_h, s.height - top);
  if (row_first >= row_end) return;
  HeldLock held;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::int64_t cell_x = left + static_cast<std::int64_t>(i) * CELL_WIDTH;
    if (cell_x >= s.width) break;
    if (cell_x + CELL_WIDTH <= 0) continue;
    const std::uint8_t* rows = glyph_rows(s.cell_height, static_cast<unsigned char>(text[i]));
    for (std::int64_t row = row_first; row < row_end; ++row) {
      const std::uint8_t bits = rows[row];
      if (bits == 0) continue;
      std::uint32_t* line = s.pixels.data() + static_cast<std::size_t>((top + row) * s.width);
      for (std::int64_t column = 0; column < CELL_WIDTH; ++column) {
        const std::int64_t px = cell_x + column;
        if ((bits & (0x80u >> column)) != 0 && px >= 0 && px < s.width) line[px] = s.foreground;
      }
    }
  }
}

ScreenPixels screen_pixels() {
  Screen& s = screen();
  return {s.pixels.empty() ? nullptr : s.pixels.data(), s.width, s.height};
}

namespace backend {

namespace {

// Whether a presenter may begin a copy now: a new frame, not held, not asked for.
bool frame_to_copy(const Screen& s) { return !s.game_holds && !s.game_asks && s.finished != s.copied && s.open; }

// The presenter's walk over the finished frame `frame`, the mutex held on
// entry: `band` gets the rows [first, end) of one band after another, each
// under the mutex. False when the game asked for the frame or took it
// between two bands: the walk is given up there.
template <class Band>
bool walk_bands(Screen& s, std::unique_lock<std::mutex>& lock, std::uint64_t frame, Band band) {
  const auto height = static_cast<std::size_t>(s.height);
  const std::size_t band_rows =
      std::max<std::size_t>(1, BAND_BYTES / (static_cast<std::size_t>(s.width) * sizeof(std::uint32_t)));
  for (std::size_t row = 0; row < height; row += band_rows) {
    if (row > 0) {
      lock.unlock();  // the game may take the frame here
      if (s.game_asks) return false;
      lock.lock();
      if (s.game_holds || s.finished != frame) return false;
    }
    band(row, std::min(height, row + band_rows));
  }
  return true;
}

}  // namespace

bool copy_frame_if_changed(std::span<std::uint32_t> out, std::size_t pitch, ScreenSize& size) {
  Screen& s = screen();
  std::unique_lock lock{s.mutex};
  if (!frame_to_copy(s)) return false;
  const std::uint64_t frame = s.finished;
  const auto width = static_cast<std::size_t>(s.width);
  const auto height = static_cast<std::size_t>(s.height);
  if (pitch < width || out.size() < pitch * (height - 1) + width) return false;
  const bool whole = walk_bands(s, lock, frame, [&](std::size_t first, std::size_t end) {
    for (std::size_t r = first; r < end; ++r) {
      std::copy_n(s.pixels.begin() + static_cast<std::ptrdiff_t>(r * width), width,
                  out.begin() + static_cast<std::ptrdiff_t>(r * pitch));
    }
  });
  if (!whole) return false;
  size = {s.width, s.height};
  s.copied = frame;
  lock.unlock();
  if (FrameObserver* watching = observer.load()) watching->frame_taken(frame);
  return true;
}

bool copy_frame_if_changed(std::vector<std::uint32_t>& out, ScreenSize& size) {
  ScreenSize now;
  {
    Screen& s = screen();
    std::lock_guard guard{s.mutex};
    if (!frame_to_copy(s)) return false;  // the last copy stays
    now = {s.width, s.height};
  }
  out.resize(static_cast<std::size_t>(now.width) * static_cast<std::size_t>(now.height));
  return copy_frame_if_changed(out, static_cast<std::size_t>(now.width), size);
}

bool TakenFrame::take() {
  Screen& s = screen();
  std::unique_lock lock{s.mutex};
  if (!frame_to_copy(s)) return false;
  const std::uint64_t frame = s.finished;
  const std::int32_t width = s.width;
  const std::int32_t height = s.height;
  if (width != size_.width || height != size_.height) {
    frame_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    size_ = {width, height};
    pending_ = {0, height};
  }
  // Only the rows that differ are written, and they are noted: until a take
  // completes, the frame here is torn.
  torn_ = true;
  const auto row_bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
  const auto pitch = static_cast<std::size_t>(width);
  const bool whole = walk_bands(s, lock, frame, [&](std::size_t first, std::size_t end) {
    for (std::size_t r = first; r < end; ++r) {
      if (same_row(s.pixels.data() + r * pitch, frame_.data() + r * pitch, pitch)) continue;
      std::memcpy(frame_.data() + r * pitch, s.pixels.data() + r * pitch, row_bytes);
      const auto y = static_cast<std::int32_t>(r);
      pending_ = pending_.empty() ? Rows{y, y + 1} : Rows{std::min(pending_.first, y), std::max(pending_.end, y + 1)};
    }
  });
  if (!whole) return false;
  s.copied = frame;
  lock.unlock();
  changed_ = pending_;
  pending_ = {};
  torn_ = false;
  if (FrameObserver* watching = observer.load()) watching->frame_taken(frame);
  return true;
}

void TakenFrame::forget() {
  frame_.clear();
  size_ = {};
  changed_ = {};
  pending_ = {};
  torn_ = true;
}

const std::uint32_t* TakenFrame::row(std::int32_t y) const {
  return frame_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size_.width);
}

void frame_presented() {
  Screen& s = screen();
  std::uint64_t frame = 0;
  {
    std::lock_guard guard{s.mutex};
    frame = s.copied;
  }
  if (backend::FrameObserver* watching = observer.load()) watching->frame_presented(frame);
}

void observe_frames(FrameObserver* watching) { observer.store(watching); }

ScreenSize frame_size() { return {screen().width, screen().height}; }

const std::uint32_t* frame_data() { return screen().pixels.empty() ? nullptr : screen().pixels.data(); }

bool screen_is_open() { return screen().open; }

void abandon_screen_lock() {
  Screen& s = screen();
  if (s.lock_count == 0) return;
  s.lock_count = 1;
  unlock_screen();
}

void reset_screen() {
  Screen& s = screen();
  std::lock_guard guard{s.mutex};
  s.game_holds = false;
  s.open = false;
  s.width = 0;
  s.height = 0;
  s.pixels.clear();
  s.finished = 0;
  s.copied = 0;
  s.lock_count = 0;
  s.foreground = DEFAULT_FOREGROUND;
  s.background = DEFAULT_BACKGROUND;
  s.cell_height = 8;
}

}  // namespace backend

}  // namespace platform
