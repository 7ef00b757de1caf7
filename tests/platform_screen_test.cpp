// The screen on the headless backend: the mode, the text grid and its
// font, text drawing, the lock and the frame that a presenter sees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace {

namespace headless = platform::headless;

void open_screen(std::int32_t width, std::int32_t height) {
  headless::reset({width, height});
  platform::set_screen_mode(width, height, 32, 1, 1, 0);
}

// The cell height that text is drawn with: the height of a drawn full block (219).
int drawn_cell_height() {
  platform::set_colour(0xFFFFFF, 0);
  platform::clear_screen();
  platform::draw_text(0, 0, "\xDB");
  int rows = 0;
  while (headless::pixel(0, rows) == 0xFFFFFF) ++rows;
  return rows;
}

TEST(PlatformScreen, TextGridChoosesTheFont) {
  struct Case {
    std::int32_t width, height, columns, rows, cell_height;
  };
  const Case cases[] = {
      {1366, 768, 170, 48, 16},  // the game's own grid on its desktops
      {800, 600, 100, 37, 16},  {64, 256, 8, 16, 16},  {320, 140, 40, 10, 14},
      {320, 200, 40, 25, 8},    {320, 120, 40, 10, 8},  // a 12-row cell has no font: the 8x8 one stays
      {60, 100, 8, 6, 8},                               // a 7-pixel cell is too narrow: the 8x8 font stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    open_screen(c.width, c.height);
    platform::set_text_grid(c.columns, c.rows);
    EXPECT_EQ(drawn_cell_height(), c.cell_height);
  }
}

TEST(PlatformScreen, ModeErrorsAndTheWindowItGets) {
  struct Case {
    std::int32_t width, height, depth;
    int status;
  };
  const Case cases[] = {{1024, 768, 32, 0}, {1024, 768, 16, 1}, {1025, 768, 32, 1}, {0, 768, 32, 1}};
  for (const Case& c : cases) {
    headless::reset({1024, 768});
    const auto result = headless::run([&] { platform::set_screen_mode(c.width, c.height, c.depth, 1, 1, 0); });
    EXPECT_EQ(result.status, c.status) << c.width << "x" << c.height << "x" << c.depth;
    EXPECT_EQ(headless::screen_open(), c.status == 0);
  }
  headless::reset({1024, 768});
  platform::set_screen_mode(1024, 768, 32, 1, 1, 0);
  EXPECT_TRUE(headless::full_screen());
  EXPECT_EQ(headless::screen_size().width, 1024);
  platform::set_window_title(std::string(200, 'x'));
  EXPECT_EQ(headless::window_title().size(), 127u);
}

TEST(PlatformScreen, DrawTextSetsOnlyGlyphPixels) {
  open_screen(64, 32);
  platform::set_text_grid(8, 2);  // 8x16
  platform::set_colour(0x123456, 0x0000FF);
  platform::clear_screen();
  platform::draw_text(8.9, 3.2, "A\x81");  // positions lose their fractions
  int glyph_pixels = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::uint32_t expected = 0x0000FF;
      const int column = x - 8;
      const int row = y - 3;
      if (column >= 0 && column < 16 && row >= 0 && row < 16) {
        const auto bits = platform::font::glyphs_8x16[column < 8 ? 'A' : 0x81][row];
        if ((bits & (0x80 >> (column % 8))) != 0) expected = 0x123456;
      }
      if (expected == 0x123456) ++glyph_pixels;
      ASSERT_EQ(headless::pixel(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_GT(glyph_pixels, 20);
}

TEST(PlatformScreen, DrawTextClipsAtEveryEdge) {
  open_screen(16, 16);
  platform::set_text_grid(2, 1);
  platform::set_colour(0xFFFFFF, 0);
  for (const auto& [x, y] : {std::pair{-4.0, -0.5}, {12.0, 10.0}, {-100.0, 0.0}, {1e12, 1e12}, {-1e12, 3.0}}) {
    platform::clear_screen();
    platform::draw_text(x, y, "\xDB\xDB\xDB");
    const int left = platform::to_pixel(x);
    const int top = platform::to_pixel(y);
    for (int py = 0; py < 16; ++py) {
      for (int px = 0; px < 16; ++px) {
        const bool inside = px >= left && px < left + 24 && py >= top && py < top + 16;
        ASSERT_EQ(headless::pixel(px, py), inside ? 0xFFFFFFu : 0u) << x << "," << y << " at " << px << "," << py;
      }
    }
  }
  platform::draw_text(0, 0, "");  // an empty text draws nothing and is no error
}

TEST(PlatformScreen, DrawTextWithoutAScreenIsError1) {
  headless::reset();
  const auto result = headless::run([] { platform::draw_text(0, 0, "x"); });
  EXPECT_EQ(result.status, 1);
}

TEST(PlatformScreen, PresenterSeesOnlyUnlockedChangedFrames) {
  open_screen(4, 2);
  std::vector<std::uint32_t> copy;
  platform::ScreenSize size;
  platform::set_colour(0, 0x0000AA);
  platform::clear_screen();  // an unlocked clear takes the lock itself
  ASSERT_TRUE(platform::backend::copy_frame_if_changed(copy, size));
  EXPECT_EQ(copy, std::vector<std::uint32_t>(8, 0x0000AA));
  EXPECT_FALSE(platform::backend::copy_frame_if_changed(copy, size));  // nothing changed since

  platform::lock_screen();
  platform::lock_screen();
  platform::set_colour(0, 0x00BB00);
  platform::clear_screen();
  platform::unlock_screen();
  EXPECT_FALSE(platform::backend::copy_frame_if_changed(copy, size));  // still held once
  platform::unlock_screen();
  ASSERT_TRUE(platform::backend::copy_frame_if_changed(copy, size));
  EXPECT_EQ(copy, std::vector<std::uint32_t>(8, 0x00BB00));
  platform::unlock_screen();  // an unlock too many is harmless
  EXPECT_FALSE(platform::backend::copy_frame_if_changed(copy, size));
}

// A presenter that copies into a texture of its own row pitch; a target too
// small for the frame gets nothing, and the frame waits for a proper one.
TEST(PlatformScreen, PresenterCopiesRowsAtItsPitch) {
  open_screen(4, 2);
  platform::set_colour(0, 0x0000AA);
  platform::clear_screen();
  platform::ScreenSize size;
  std::vector<std::uint32_t> small(7, 1);
  EXPECT_FALSE(platform::backend::copy_frame_if_changed(small, 4, size));
  EXPECT_FALSE(platform::backend::copy_frame_if_changed(small, 3, size));
  EXPECT_EQ(small, std::vector<std::uint32_t>(7, 1));
  std::vector<std::uint32_t> texture(10, 1);
  ASSERT_TRUE(platform::backend::copy_frame_if_changed(texture, 6, size));
  EXPECT_EQ(texture, (std::vector<std::uint32_t>{0xAA, 0xAA, 0xAA, 0xAA, 1, 1, 0xAA, 0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(size.width, 4);
  EXPECT_EQ(size.height, 2);
}

// Frames are numbered by the unlocks that bring the count to zero; the
// presenter's whole copies and presents name the frame they carry.
TEST(PlatformScreen, ObserverSeesEachFrameFromLockToWindow) {
  struct Log final : platform::backend::FrameObserver {
    int lock_waits = 0;
    std::vector<std::uint64_t> finished, taken, presented;
    void lock_waited(double seconds) override {
      EXPECT_GE(seconds, 0);
      ++lock_waits;
    }
    void frame_finished(std::uint64_t frame) override { finished.push_back(frame); }
    void frame_taken(std::uint64_t frame) override { taken.push_back(frame); }
    void frame_presented(std::uint64_t frame) override { presented.push_back(frame); }
  } log;
  open_screen(4, 2);  // frame 1: the mode
  platform::backend::observe_frames(&log);
  std::vector<std::uint32_t> copy;
  platform::ScreenSize size;
  platform::lock_screen();
  platform::clear_screen();
  platform::draw_text(0, 0, "x");
  platform::unlock_screen();  // frame 2, with its nested operations
  platform::clear_screen();   // frame 3 on its own
  ASSERT_TRUE(platform::backend::copy_frame_if_changed(copy, size));
  platform::backend::frame_presented();
  platform::lock_screen();
  platform::unlock_screen();  // frame 4
  ASSERT_TRUE(platform::backend::copy_frame_if_changed(copy, size));
  platform::backend::observe_frames(nullptr);
  EXPECT_EQ(log.lock_waits, 3);  // once per outermost lock
  EXPECT_EQ(log.finished, (std::vector<std::uint64_t>{2, 3, 4}));
  EXPECT_EQ(log.taken, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(log.presented, (std::vector<std::uint64_t>{3}));
}

// The presenter's side keeps the last whole frame and the rows in which it
// differs from the one before: none for an equal frame, every row for a new size.
TEST(PlatformScreen, TakenFrameKnowsTheChangedRows) {
  open_screen(8, 6);
  platform::backend::TakenFrame taken;
  ASSERT_TRUE(taken.take()) << "the mode's own frame";
  EXPECT_EQ(taken.changed().first, 0);
  EXPECT_EQ(taken.changed().end, 6) << "the first frame is new in every row";
  EXPECT_FALSE(taken.take()) << "nothing finished since";
  platform::clear_screen();
  ASSERT_TRUE(taken.take());
  EXPECT_TRUE(taken.changed().empty()) << "an equal frame changes nothing";
  platform::lock_screen();
  platform::screen_pixels().pixels[2 * 8 + 7] = 1;
  platform::screen_pixels().pixels[4 * 8] = 1;
  platform::unlock_screen();
  ASSERT_TRUE(taken.take());
  EXPECT_EQ(taken.changed().first, 2);
  EXPECT_EQ(taken.changed().end, 5);
  EXPECT_EQ(taken.row(2)[7], 1u);
  taken.forget();
  platform::clear_screen();
  ASSERT_TRUE(taken.take());
  EXPECT_EQ(taken.changed().end - taken.changed().first, 6) << "after forget(), every row";
}

// The game draws frames at 1920x1080 (a copy is 64 bands) while a presenter
// on its own thread takes them: whenever the taken frame is whole, it is one
// the game finished, and a take given up (the game took the lock between two
// bands) leaves it torn until the next take completes, so a backend that
// shows only whole frames never shows its bands. Frame n is all n; while it
// is drawn the screen is first cleared black and then filled in halves.
TEST(PlatformScreen, PresenterTakesOnlyWholeFinishedFrames) {
  open_screen(1920, 1080);
  std::vector<std::uint32_t> mode_frame;
  platform::ScreenSize mode_size;
  ASSERT_TRUE(platform::backend::copy_frame_if_changed(mode_frame, mode_size)) << "the mode's own frame, all 0";
  std::atomic<std::uint32_t> finished{0};
  std::atomic<bool> done{false};
  std::atomic<int> taken_frames{0};
  std::atomic<int> given_up{0};
  std::atomic<int> wrong{0};
  std::thread presenter([&] {
    platform::backend::TakenFrame taken;
    std::uint32_t last = 0;
    bool was_whole = false;
    while (!done) {
      const bool took = taken.take();
      if (!taken.whole()) {
        if (was_whole) ++given_up;
        was_whole = false;
        continue;
      }
      was_whole = true;
      if (!took) continue;
      ++taken_frames;
      // All of it one value: frame n of the game, never black, never older.
      const std::uint32_t value = taken.row(0)[0];
      bool one_value = true;
      for (int y = 0; y < 1080 && one_value; ++y) {
        one_value = std::all_of(taken.row(y), taken.row(y) + 1920, [&](std::uint32_t p) { return p == value; });
      }
      if (!one_value || value == 0 || value > finished || value < last) ++wrong;
      last = value;
    }
  });
  platform::set_colour(0, 0);
  const auto started = std::chrono::steady_clock::now();
  for (std::uint32_t n = 1; n <= 100'000; ++n) {
    platform::lock_screen();
    platform::clear_screen();
    const platform::ScreenPixels screen = platform::screen_pixels();
    const std::size_t half = 1920 * 540;
    std::fill_n(screen.pixels, half, n);
    std::fill_n(screen.pixels + half, half, n);
    finished = n;
    platform::unlock_screen();
    // Now and then a rest long enough for a whole take.
    if (n % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (n > 200 && taken_frames > 20 && given_up > 20) break;
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) break;
  }
  done = true;
  presenter.join();
  EXPECT_EQ(wrong.load(), 0) << "whole frames taken that the game did not finish as they are";
  EXPECT_GT(taken_frames.load(), 20);
  EXPECT_GT(given_up.load(), 20) << "takes given up between bands";
}

TEST(PlatformScreen, SavedPngShowsTheFrame) {
  const std::filesystem::path convert = "/usr/bin/convert";
  if (!std::filesystem::exists(convert)) GTEST_SKIP() << "ImageMagick is not installed";
  open_screen(300, 70);  // more than one stored deflate block
  platform::set_colour(0x00FF00, 0x102030);
  platform::clear_screen();
  platform::lock_screen();
  platform::screen_pixels().pixels[1 * 300 + 2] = 0xFFAB1234;
  platform::unlock_screen();
  const auto png = std::filesystem::temp_directory_path() / ("platform_screen_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(headless::save_png(png.string()));
  const std::string command =
      convert.string() + " " + png.string() + " -format '%[pixel:p{2,1}] %[pixel:p{299,69}] %w %h' info:";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256] = {};
  const std::string output{buffer, std::fread(buffer, 1, sizeof buffer - 1, pipe)};
  ::pclose(pipe);
  std::filesystem::remove(png);
  EXPECT_EQ(output, "srgb(171,18,52) srgb(16,32,48) 300 70");
}

}  // namespace
