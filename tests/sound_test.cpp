// Sound effects on the headless backend, which logs every effect the game
// plays with its time on the virtual clock: which moment plays which
// effect, a map's own effects, the M key and its remembered setting, the
// WAV reader, the shipped effects, and that sound changes nothing of play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "inc/classic/classic.h"
#include "inc/free/free.h"
#include "inc/general/general.h"
#include "main/main.h"
#include "mapdata/mapdata.h"
#include "platform/backend.h"
#include "tests/game_fixture.h"

namespace {

namespace headless = platform::headless;
using platform::Sound;

const std::filesystem::path GAME_SOUNDS = std::filesystem::path(TANDREL_SOURCE_DIR) / "data" / "sounds";

// The game's own effects in the working folder, as the game ships them.
void copy_game_sounds() { std::filesystem::copy(GAME_SOUNDS, "sounds"); }

std::vector<Sound> played() {
  std::vector<Sound> sounds;
  for (const headless::PlayedSound& p : headless::played_sounds()) sounds.push_back(p.sound);
  return sounds;
}

std::size_t count(Sound sound) {
  const std::vector<Sound> sounds = played();
  return static_cast<std::size_t>(std::count(sounds.begin(), sounds.end(), sound));
}

void put_u16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

// A RIFF WAVE file: a format chunk (format tag, channels, rate, bits), any
// chunks in `before_data`, and a data chunk of `data` bytes.
std::string wav(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                const std::string& data, const std::string& before_data = "") {
  std::string body = "WAVEfmt ";
  put_u32(body, 16);
  put_u16(body, tag);
  put_u16(body, channels);
  put_u32(body, rate);
  put_u32(body, rate * channels * bits / 8);
  put_u16(body, channels * bits / 8);
  put_u16(body, bits);
  body += before_data + "data";
  put_u32(body, static_cast<std::uint32_t>(data.size()));
  body += data;
  std::string file = "RIFF";
  put_u32(file, static_cast<std::uint32_t>(body.size()));
  return file + body;
}

// A playable mono 16-bit effect of that many frames of silence.
std::string silence(std::uint32_t frames) { return wav(1, 1, 22050, 16, std::string(frames * 2, '\0')); }

// --- which moment plays which effect -----------------------------------------

void make_desert(std::int32_t highscore) {
  fixture::make_classic_map("desert", "4210752," + std::to_string(highscore) + ",\"Max\",0,1,5\r\n");
  game.map_name = "desert";
  game.mode_name = "clasic";
}

void make_sky(std::int32_t highscore, std::int32_t height_range) {
  fixture::make_free_map(
      "sky", "8421504," + std::to_string(highscore) + ",\"Max\",0,1," + std::to_string(height_range) + ",2\r\n");
  game.map_name = "sky";
  game.mode_name = "Free";
}

struct RunCase {
  const char* what;
  void (*make_map)();
  void (*play)();
  double jumping_until;            // the test's player jumps every obstacle until then (classic)
  std::vector<Sound> game_over;    // the effects of the game-over screen, in order
  const char* typed_at_game_over;  // the keys that end it
};

// In every frame of a whole run, seen from the next frame's wait: one jump
// effect for each jump begun (jump_tick 1 there means the previous frame
// began one), one hit effect for each life lost, one level effect for each
// level reached; nothing else. Then the game-over screen's effects.
class RunEffects : public testing::TestWithParam<RunCase> {};

TEST_P(RunEffects, EachMomentPlaysItsEffectInItsOwnFrame) {
  const RunCase c = GetParam();
  fixture::fresh_game(1366, 768);
  fixture::WorkingFolder folder;
  copy_game_sounds();
  c.make_map();
  bool jumping = true;
  if (c.jumping_until > 0) fixture::jump_every_obstacle(120, &jumping);
  std::size_t jumps = 0;
  std::size_t frames = 0;
  std::vector<std::string> mismatches;
  fixture::after_each_frame(120, [&] {
    if (game.lives < 1) return;  // the game-over screen is on
    ++frames;
    if (headless::now_seconds() > c.jumping_until) jumping = false;
    if (game.jump_tick == 1) ++jumps;
    const std::size_t jump = count(Sound::jump), hit = count(Sound::hit), level = count(Sound::level);
    if (jump != jumps || hit != static_cast<std::size_t>(3 - game.lives) ||
        level != static_cast<std::size_t>(game.level - 1) || jump + hit + level != played().size()) {
      mismatches.push_back("frame " + std::to_string(frames) + ": " + std::to_string(jump) + " jump, " +
                           std::to_string(hit) + " hit, " + std::to_string(level) + " level effects for " +
                           std::to_string(jumps) + " jumps, " + std::to_string(3 - game.lives) + " lives lost, level " +
                           std::to_string(game.level));
    }
  });
  const fixture::NameAtGameOver entry = fixture::type_name_at_game_over(c.typed_at_game_over, 0.1, 120);
  headless::set_end_time(125);
  const auto result = headless::run(c.play);

  ASSERT_TRUE(entry->typed) << result.report;
  EXPECT_EQ(result.status, 0) << result.report;
  EXPECT_TRUE(mismatches.empty()) << mismatches.front();
  EXPECT_GT(frames, 100u);
  if (c.jumping_until > 0) {
    EXPECT_GE(jumps, 2u);
  }
  EXPECT_GE(game.level, 2) << "the run reached a level";
  const std::vector<Sound> sounds = played();
  ASSERT_GE(sounds.size(), c.game_over.size());
  EXPECT_TRUE(std::equal(c.game_over.begin(), c.game_over.end(), sounds.end() - static_cast<long>(c.game_over.size())));
  EXPECT_EQ(count(Sound::hit), 3u);
  for (const headless::PlayedSound& p : headless::played_sounds()) {
    EXPECT_GT(p.frames, 0u) << "every effect has the game's own clip";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunEffects,
                         testing::Values(RunCase{"classic_jumping_then_idle_to_you_lost",
                                                 [] { make_desert(1000); },
                                                 PLAY_CLASSIC,
                                                 8.0,
                                                 {Sound::hit, Sound::lost},
                                                 "x"},
                                         RunCase{"free_idle_to_a_new_highscore",
                                                 [] { make_sky(0, 60); },
                                                 PLAY_FREE,
                                                 0,
                                                 {Sound::hit, Sound::highscore, Sound::saved},
                                                 "Ann\r"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(RunEffects, ARunWithoutEventsIsSilent) {
  fixture::fresh_game(1366, 768);
  fixture::WorkingFolder folder;
  copy_game_sounds();
  make_desert(1000);
  headless::set_end_time(1.5);  // before the first obstacle reaches the runner
  const auto result = headless::run(PLAY_CLASSIC);
  EXPECT_TRUE(result.ran_out);
  EXPECT_EQ(game.lives, 3);
  EXPECT_TRUE(headless::played_sounds().empty());
}

// The same run with the game's effects, without any, and with sound
// switched off: every frame starts at the same time on the virtual clock
// and holds the same state.
TEST(RunEffects, ChangeNothingOfPlay) {
  struct Frame {
    double start;
    std::int32_t scroll_x, lives, score, level, runner_height;
    bool operator==(const Frame&) const = default;
  };
  const auto play = [](bool sounds, const char* settings) {
    fixture::fresh_game(1366, 768);
    fixture::WorkingFolder folder;
    if (sounds) copy_game_sounds();
    if (settings != nullptr) fixture::write_file("settings.ini", settings);
    make_desert(1000);
    std::vector<Frame> frames;
    fixture::jump_every_obstacle(8);
    fixture::after_each_frame(14, [&] {
      frames.push_back({game.frame_start_time, game.scroll_x, game.lives, game.score, game.level, game.runner_height});
    });
    headless::at_key(14, platform::KEY_ESCAPE);
    headless::at_key(14.5, 'x');
    const auto result = headless::run(PLAY_CLASSIC);
    EXPECT_EQ(result.status, 0) << result.report;
    frames.push_back({headless::now_seconds(), 0, 0, 0, 0, 0});
    return std::pair{frames, headless::played_sounds().size()};
  };
  const auto [with_sounds, heard] = play(true, nullptr);
  const auto [without, unheard] = play(false, nullptr);
  const auto [switched_off, silent] = play(true, "sound=off\n");
  EXPECT_GT(heard, 5u);
  EXPECT_EQ(unheard, heard) << "effects without a file are played all the same, silently";
  EXPECT_EQ(silent, 0u);
  ASSERT_GT(with_sounds.size(), 500u);
  EXPECT_TRUE(with_sounds == without);
  EXPECT_TRUE(with_sounds == switched_off);
}

// The game-over screen after a classic run on "desert" (highscore 7) that
// scored `score`, the keys typed from 0.1 s on; the map file where given.
headless::RunResult game_over(std::int32_t score, const std::string& keys, const char* map_file) {
  constexpr const char* RECORD = "0,7,\"Old\",0,1,5\r\n";
  fixture::write_file("maps/desert/map.def", RECORD);
  game.map_layout = mapdata::RecordLayout::classic;
  static_cast<mapdata::MapRecord&>(game) = mapdata::parse_map_record(RECORD, game.map_layout);
  game.map_file = map_file;
  game.score = score;
  headless::at_text(0.1, keys);
  return headless::run(GAME_END);
}

// The game-over screen: "you lost." sounds with its text; a new highscore
// sounds when the name entry opens, before its first key, and its save
// after the map file holds the new record.
TEST(GameOverEffects, YouLostOrTheNameEntryAndItsSave) {
  struct Case {
    std::int32_t score;
    std::vector<Sound> before_keys, after_keys;
  };
  const Case cases[] = {{7, {Sound::lost}, {Sound::lost}}, {8, {Sound::highscore}, {Sound::highscore, Sound::saved}}};
  for (const Case& c : cases) {
    fixture::fresh_game();
    fixture::WorkingFolder folder;
    std::vector<Sound> before_keys;
    headless::at_call(0.05, [&] { before_keys = played(); });
    const auto result = game_over(c.score, "Bo\r", "maps\\desert\\map.def");
    EXPECT_EQ(result.status, 0) << result.report;
    EXPECT_EQ(before_keys, c.before_keys) << c.score;
    EXPECT_EQ(played(), c.after_keys) << c.score;
    if (c.score == 8) {
      EXPECT_EQ(headless::played_sounds().back().at_us, headless::now_us()) << "saved as GAME_END returns";
      EXPECT_EQ(fixture::read_file("maps/desert/map.def"), "0,8,\"Bo\",0,1,5\r\n");
    }
  }
}

TEST(GameOverEffects, ASaveThatFailsSoundsNothing) {
  fixture::fresh_game();
  fixture::WorkingFolder folder;
  const auto result = game_over(8, "Bo\r", "maps\\nowhere\\map.def");
  EXPECT_EQ(result.status, platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(played(), std::vector<Sound>{Sound::highscore});
}

// The main menu of a 1366x768 screen: "Klassisch" is hit in 483 < x < 683,
// 104 < y < 124; the classic map menu's "Zurück" right of x 383 in 34 < y < 54.
TEST(MenuEffects, ARowHitClicksAndNothingElseDoes) {
  struct Case {
    std::int32_t x, y, buttons;
    std::size_t clicks;  // with "Zurück" clicked after a hit
  };
  const Case cases[] = {{500, 110, 1, 2}, {483, 110, 1, 0}, {500, 110, 2, 0}, {500, 90, 1, 0}, {700, 110, 1, 0}};
  for (const Case& c : cases) {
    fixture::WorkingFolder folder;
    fixture::fresh_program();
    copy_game_sounds();
    headless::at_mouse(0.15, c.x, c.y, c.buttons);
    headless::at_mouse(0.35, c.x, c.y, 0);
    std::size_t clicks_when_in_map_menu = 0;
    headless::at_call(0.5, [&] { clicks_when_in_map_menu = count(Sound::click); });
    fixture::click(0.65, 400, 40);  // "Zurück", when the map menu is there
    headless::at_key(1.2, platform::KEY_ESCAPE);
    const auto result = headless::run(TANDREL_MAIN);
    EXPECT_EQ(result.status, 0) << result.report;
    EXPECT_EQ(played().size(), c.clicks) << c.x << "," << c.y << " buttons " << c.buttons;
    EXPECT_EQ(clicks_when_in_map_menu, std::min<std::size_t>(c.clicks, 1)) << "the click sounds at the hit";
  }
}

// --- a map's own effects ---------------------------------------------------------

// A map's file of an effect's name replaces the game's own for its runs,
// where the game plays it; the menus' click stays the game's own, and a run
// on a map without effects has the game's own again.
TEST(MapEffects, ReplaceTheGameOwnWhereTheyPlay) {
  fixture::fresh_game(1366, 768);
  fixture::WorkingFolder folder;
  copy_game_sounds();
  make_desert(1000);
  fixture::write_file("maps/desert/jump.wav", silence(100));
  fixture::write_file("maps/desert/hit.wav", "RIFF, but nothing more");
  fixture::write_file("maps/desert/click.wav", silence(300));
  fixture::make_classic_map("city", "0,1000,\"Max\",0,1,5\r\n");
  const auto frames_of = [](const char* file) {
    return headless::played_sounds().empty()
               ? 0
               : platform::backend::read_sound_file((GAME_SOUNDS / file).string()).clip->samples.size();
  };
  const auto last = [](Sound sound) {
    std::size_t frames = 0;
    for (const headless::PlayedSound& p : headless::played_sounds()) {
      if (p.sound == sound) frames = p.frames;
    }
    return frames;
  };
  for (const char* map : {"desert", "city"}) {
    game.map_name = map;
    headless::at_hold(headless::now_seconds() + 0.3, platform::SCAN_SPACE);
    headless::at_release(headless::now_seconds() + 0.4, platform::SCAN_SPACE);
    headless::at_key(headless::now_seconds() + 4.5, platform::KEY_ESCAPE);  // after the first hit
    headless::at_key(headless::now_seconds() + 5, 'x');
    const auto result = headless::run(PLAY_CLASSIC);
    ASSERT_EQ(result.status, 0) << result.report;
    const bool own = std::string(map) == "desert";
    ASSERT_EQ(played().size(), own ? 3u : 7u) << map << ": a jump, a hit, you lost.";
    platform::play_sound(Sound::click);
    EXPECT_EQ(last(Sound::jump), own ? 100u : frames_of("jump.wav")) << map;
    EXPECT_EQ(last(Sound::hit), frames_of("hit.wav")) << map << ": a file the game does not play gives way";
    EXPECT_EQ(last(Sound::lost), frames_of("lost.wav")) << map;
    EXPECT_EQ(last(Sound::click), frames_of("click.wav")) << map;
  }
}

// --- the M key -------------------------------------------------------------------

// M switches sound off and on in the menus and runs; the choice is kept in
// settings.ini in the working folder, and a file that is missing or says
// anything else than "sound=off" means sound on.
TEST(SoundSwitch, MSwitchesAndTheSettingsFileRemembers) {
  struct Case {
    const char* what;
    const char* settings;  // nullptr: no file; "/": a folder of that name
    const char* keys;
    bool clicks;
    const char* settings_after;  // nullptr: as before
  };
  const Case cases[] = {
      {"no settings file", nullptr, "", true, nullptr},
      {"switched off", "sound=off\n", "", false, nullptr},
      {"switched off, written elsewhere", "# mine\r\nsound=off\r\n", "", false, nullptr},
      {"anything else", "sound=of\nSOUND=OFF\n", "", true, nullptr},
      {"a folder", "/", "", true, nullptr},
      {"M", nullptr, "m", false, "sound=off\n"},
      {"shifted M", nullptr, "M", false, "sound=off\n"},
      {"M while off", "sound=off\n", "m", true, "sound=on\n"},
      {"M twice at once: no change to keep", nullptr, "mM", true, nullptr},
      {"M into a folder", "/", "m", false, nullptr},
  };
  for (const Case& c : cases) {
    fixture::WorkingFolder folder;
    fixture::fresh_program();
    copy_game_sounds();
    if (c.settings != nullptr && std::string(c.settings) == "/") {
      std::filesystem::create_directory("settings.ini");
    } else if (c.settings != nullptr) {
      fixture::write_file("settings.ini", c.settings);
    }
    headless::at_text(0.05, c.keys);
    fixture::click(0.35, 500, 110);  // "Klassisch"
    fixture::click(0.85, 400, 40);   // "Zurück"
    headless::at_key(1.4, platform::KEY_ESCAPE);
    const auto result = headless::run(TANDREL_MAIN);
    EXPECT_EQ(result.status, 0) << c.what << ": " << result.report;
    EXPECT_EQ(count(Sound::click), c.clicks ? 2u : 0u) << c.what;
    if (c.settings != nullptr && std::string(c.settings) == "/") {
      EXPECT_TRUE(std::filesystem::is_directory("settings.ini")) << c.what;
    } else {
      const char* after = c.settings_after != nullptr ? c.settings_after : c.settings;
      EXPECT_EQ(std::filesystem::exists("settings.ini"), after != nullptr) << c.what;
      if (after != nullptr) {
        EXPECT_EQ(fixture::read_file("settings.ini"), after) << c.what;
      }
    }
  }
}

// In a run, M stops the effects and the next M brings them back, and M
// still reaches the key queue like any other key.
TEST(SoundSwitch, InARunAndInTheKeyQueue) {
  fixture::fresh_game(1366, 768);
  fixture::WorkingFolder folder;
  copy_game_sounds();
  make_desert(1000);
  for (const double at : {0.5, 2.0, 3.5}) {
    headless::at_hold(at, platform::SCAN_SPACE);
    headless::at_release(at + 0.1, platform::SCAN_SPACE);
  }
  headless::at_key(1.5, 'm');
  headless::at_key(3.0, 'M');
  std::string key_after_m;
  headless::at_call(1.5, [&] { key_after_m = platform::read_key(); });
  headless::at_key(4.5, platform::KEY_ESCAPE);
  headless::at_key(5.0, 'x');
  const auto result = headless::run(PLAY_CLASSIC);
  EXPECT_EQ(result.status, 0) << result.report;
  EXPECT_EQ(key_after_m, "m");
  const auto sounds = headless::played_sounds();
  ASSERT_EQ(sounds.size(), 3u) << "the jumps at 0.5 and 3.5 s, and you lost.";
  EXPECT_EQ(sounds[0].sound, Sound::jump);
  EXPECT_LT(sounds[0].at_us, 1'500'000);
  EXPECT_EQ(sounds[1].sound, Sound::jump);
  EXPECT_GT(sounds[1].at_us, 3'500'000);
  EXPECT_EQ(sounds[2].sound, Sound::lost);
  EXPECT_EQ(fixture::read_file("settings.ini"), "sound=on\n");
}

// In the name entry M is a letter of the name and leaves sound on.
TEST(SoundSwitch, IsALetterInTheNameEntry) {
  fixture::fresh_game();
  fixture::WorkingFolder folder;
  copy_game_sounds();
  const auto result = game_over(8, "Mim\r", "maps\\desert\\map.def");
  EXPECT_EQ(result.status, 0) << result.report;
  EXPECT_EQ(game.highscore_name, "Mim");
  EXPECT_EQ(played(), (std::vector<Sound>{Sound::highscore, Sound::saved}));
  EXPECT_FALSE(std::filesystem::exists("settings.ini"));
}

// --- the reader and the shipped effects -----------------------------------------

TEST(SoundFiles, TheReaderTakesPcmWavOf8Or16BitsMonoOrStereo) {
  std::string odd_chunk = "LIST";
  put_u32(odd_chunk, 3);
  odd_chunk += "abc";
  odd_chunk += '\0';  // the pad byte of an odd chunk
  std::string cut = wav(1, 1, 22050, 16, std::string(200, '\0'));
  cut.resize(cut.size() - 10);
  struct Case {
    const char* what;
    std::string bytes;
    const char* problem;  // nullptr: played
    std::vector<std::int16_t> samples;
  };
  const Case cases[] = {
      {"8-bit mono, unsigned around 128",
       wav(1, 1, 8000, 8, std::string("\x00\x80\xff\x7f", 4)),
       nullptr,
       {-32768, 0, 32512, -256}},
      {"16-bit stereo, little-endian",
       wav(1, 2, 44100, 16, std::string("\x01\x00\xff\xff\x00\x80\xff\x7f", 8)),
       nullptr,
       {1, -1, -32768, 32767}},
      {"a chunk of odd size before the data",
       wav(1, 1, 96000, 16, std::string("\x10\x00", 2), odd_chunk),
       nullptr,
       {16}},
      {"a part of a frame at the end", wav(1, 2, 22050, 16, std::string("\x02\x00\x03\x00\x04", 5)), nullptr, {2, 3}},
      {"no RIFF", "RIFX" + wav(1, 1, 22050, 16, "ab").substr(4), "not a WAV file", {}},
      {"too short", "RIFF", "not a WAV file", {}},
      {"float samples", wav(3, 1, 22050, 32, "abcd"), "not plain PCM (format 3)", {}},
      {"24 bits", wav(1, 1, 22050, 24, "abc"), "24-bit samples", {}},
      {"three channels", wav(1, 3, 22050, 16, "abcdef"), "3 channels", {}},
      {"too low a rate", wav(1, 1, 4000, 16, "ab"), "4000 frames a second", {}},
      {"no sound in it", wav(1, 1, 22050, 16, ""), "holds no sound", {}},
      {"longer than 10 s",
       wav(1, 1, 8000, 8, std::string(80001, '\x80')),
       "lasts 10 s: an effect lasts at most 10 s",
       {}},
      {"cut off", cut, "cut off", {}},
      {"no data chunk", wav(1, 1, 22050, 16, "").substr(0, 36), "no sound data", {}},
  };
  fixture::WorkingFolder folder;
  for (const Case& c : cases) {
    fixture::write_file("effect.wav", c.bytes);
    const platform::backend::SoundFile file = platform::backend::read_sound_file("effect.wav");
    if (c.problem == nullptr) {
      ASSERT_TRUE(file.clip) << c.what << ": " << file.problem;
      EXPECT_EQ(file.clip->samples, c.samples) << c.what;
    } else {
      EXPECT_FALSE(file.clip) << c.what;
      EXPECT_NE(file.problem.find(c.problem), std::string::npos) << c.what << ": " << file.problem;
    }
  }
  EXPECT_EQ(platform::backend::read_sound_file("missing.wav").problem, "it cannot be opened for reading");
}

// The generator's effects: mono 22050 Hz, well under a second, starting and
// ending on silence (faded), peaks below -1 dBFS and one RMS level.
TEST(SoundFiles, TheGameEffectsAreShortCleanAndEquallyLoud) {
  for (const Sound sound : platform::backend::ALL_SOUNDS) {
    const std::string name{platform::backend::sound_file_name(sound)};
    const platform::backend::SoundFile file = platform::backend::read_sound_file((GAME_SOUNDS / name).string());
    ASSERT_TRUE(file.clip) << name << ": " << file.problem;
    const std::vector<std::int16_t>& s = file.clip->samples;
    EXPECT_EQ(file.clip->rate, 22050) << name;
    EXPECT_EQ(file.clip->channels, 1) << name;
    EXPECT_LT(s.size(), 22050u * 8 / 10) << name << " lasts under 0.8 s";
    EXPECT_LE(std::abs(s.front()), 1) << name;
    EXPECT_LE(std::abs(s.back()), 1) << name;
    double sum = 0;
    int peak = 0;
    for (const std::int16_t v : s) {
      sum += static_cast<double>(v) * v;
      peak = std::max(peak, std::abs(int{v}));
    }
    const double rms_db = 20 * std::log10(std::sqrt(sum / static_cast<double>(s.size())) / 32767);
    EXPECT_LE(20 * std::log10(peak / 32767.0), -0.99) << name;
    EXPECT_NEAR(rms_db, -16.0, 0.5) << name;
  }
}

}  // namespace
