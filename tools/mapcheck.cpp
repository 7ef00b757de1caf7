// tandrel-mapcheck: checks a map folder as the game will use it, with the
// game's own map definition reader and picture loader, and reports every
// problem at once in plain words. See docs/maps.md.
//
//   tandrel-mapcheck [--classic | --free] <map folder>
//
// The mode is taken from the runner pictures when not given (runner.bmp:
// classic, char.bmp: free). Exits 0 when the map will load and play, 1 when
// it will not, 64 for bad usage. Notes (things that play, but perhaps not as
// meant) do not change the status.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inc/state/game_state.h"
#include "mapdata/mapdata.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr int STATUS_PROBLEMS = 1;
constexpr int STATUS_USAGE = 64;

// The longest name the map reader takes from a file.
constexpr std::size_t NAME_LIMIT = 4096;
// How far the base line lies above the screen's bottom edge with ground_offset 0.
constexpr double BASE_LINE_ABOVE_BOTTOM = 150;
// The background width whose wrap never shows a jump, on any screen.
constexpr std::int32_t SEAMLESS_BACKGROUND_WIDTH = 2560;

enum class Mode { classic, free };

class Report {
 public:
  explicit Report(fs::path folder) : folder_(std::move(folder)) {}
  void problem(const std::string& file, const std::string& text) { say("problem", file, text, problems_); }
  void note(const std::string& file, const std::string& text) { say("note", file, text, notes_); }
  int problems() const { return problems_; }
  int notes() const { return notes_; }

 private:
  void say(const char* kind, const std::string& file, const std::string& text, int& count) {
    std::printf("%s: %s: %s\n", kind, (file.empty() ? folder_ : folder_ / file).c_str(), text.c_str());
    count += 1;
  }
  fs::path folder_;
  int problems_ = 0;
  int notes_ = 0;
};

// Runs one of the game's checked operations; the number of the runtime error it raises, if any.
std::optional<int> error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const platform::RuntimeError& error) {
    return error.number;
  }
  return std::nullopt;
}

std::string number(std::int64_t v) { return platform::decimal(v); }

// The fields of a BMP header that say why the loader refused a picture or
// made no image of it (the loader itself decides; this only words it).
struct HeaderFacts {
  bool bmp = false;  // starts with "BM"
  std::uint32_t info_size = 0;
  std::int32_t height = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
};

HeaderFacts read_header_facts(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> head(34, 0);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const auto u16 = [&](std::size_t at) { return std::uint32_t{head[at]} | std::uint32_t{head[at + 1]} << 8; };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  HeaderFacts facts;
  facts.bmp = in.gcount() >= 2 && head[0] == 'B' && head[1] == 'M';
  facts.info_size = u32(14);
  facts.height = static_cast<std::int32_t>(u32(22));
  facts.bits = u16(28);
  facts.compression = u32(30);
  return facts;
}

std::string refusal_reasons(const HeaderFacts& facts) {
  if (!facts.bmp) return "it is not a BMP file (it does not start with \"BM\")";
  std::vector<std::string> reasons;
  const std::uint32_t info = facts.info_size;
  if (info != 40 && info != 56 && info != 108 && info != 124) {
    reasons.push_back("its info header of " + number(info) + " bytes is an old or unknown variant");
  }
  if (facts.compression == 1 || facts.compression == 2) {
    reasons.push_back("it is run-length compressed, which the game does not read");
  }
  if (facts.height == 0) reasons.push_back("its header says it has 0 rows");
  const std::uint32_t bits = facts.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    reasons.push_back(number(bits) + " bits per pixel is not read");
  }
  if (reasons.empty()) return "it is cut off: the file ends before its palette or its last row";
  std::string text = reasons.front();
  for (std::size_t i = 1; i < reasons.size(); ++i) text += "; " + reasons[i];
  return text;
}

// Loads one of the map's pictures with the game's loader; reports why the
// game could not use it. Returns the image when there is one.
const mapdata::Image* check_picture(Report& report, const fs::path& folder, const std::string& file,
                                    mapdata::Picture& picture) {
  const fs::path path = folder / file;
  const std::optional<int> error = error_of([&] { picture = mapdata::load_picture(path.string()); });
  if (error == platform::ERROR_FILE_NOT_FOUND) {
    report.problem(file,
                   fs::exists(path) ? "cannot be opened for reading (is it a regular, readable file?)" : "is missing");
  } else if (error) {
    report.problem(file, "the game cannot read this picture (error " + number(*error) +
                             "): " + refusal_reasons(read_header_facts(path)));
  } else if (!picture) {
    const bool top_down = read_header_facts(path).height < 0;
    report.problem(file, std::string("the game makes no image of it, ") +
                             (top_down ? "as it is stored top row first (a negative height); store it bottom row first"
                                       : "as it is too large for the memory") +
                             ": a run would end with error 1 when it first draws it");
  }
  return picture.get();
}

bool all_key_colour(const mapdata::Image& image) {
  for (const std::uint32_t pixel : image.pixels) {
    if ((pixel & 0xFFFFFF) != mapdata::key_colour) return false;
  }
  return true;
}

// A keyed picture standing on the base line (runner, obstacle): it shows, and its foot stays on the screen.
void check_sprite(Report& report, const std::string& file, const mapdata::Image& image) {
  if (all_key_colour(image)) {
    report.note(file, "every pixel has the key colour (magenta, #FF00FF): nothing of it shows");
  }
  if (game.ground_offset + image.height > BASE_LINE_ABOVE_BOTTOM) {
    report.note(file, "its lower part runs below the screen's bottom edge: " + number(image.height) +
                          " rows standing on a base line " +
                          number(static_cast<std::int64_t>(BASE_LINE_ABOVE_BOTTOM - game.ground_offset)) +
                          " px above the bottom");
  }
}

void check_background(Report& report, const mapdata::Image& image) {
  if (image.width != SEAMLESS_BACKGROUND_WIDTH) {
    report.note("bg.bmp", "it is " + number(image.width) + " px wide: only a background " +
                              number(SEAMLESS_BACKGROUND_WIDTH) +
                              " px wide scrolls without a jump at its wrap on every screen (on some it stands still)");
  }
}

// The record as the game reads it, and whether it survives the game's own save.
bool check_record(Report& report, const fs::path& folder, Mode mode) {
  const mapdata::RecordLayout layout =
      mode == Mode::free ? mapdata::RecordLayout::free : mapdata::RecordLayout::classic;
  game.map_file = (folder / "map.def").string();
  if (const std::optional<int> error = error_of([&] { mapdata::read_map_record(layout); })) {
    report.problem("map.def", fs::exists(folder / "map.def")
                                  ? "cannot be opened for reading (error " + number(*error) + ")"
                                  : "is missing");
    return false;
  }
  const std::string layout_name = mode == Mode::free ? "free" : "classic";
  if (game.obstacle_image_count < 1) {
    report.problem("map.def", "obstacle_image_count is " + number(game.obstacle_image_count) +
                                  ": a map needs at least 1 obstacle picture (hindernis_1.bmp)");
  }
  const std::int32_t fewest = mode == Mode::free ? 2 : 5;
  if (game.obstacle_count < fewest) {
    std::string text = "obstacle_count is " + number(game.obstacle_count) + ": a " + layout_name +
                       " map needs at least " + number(fewest) + " obstacles";
    if (mode == Mode::free && game.obstacle_count == 0) text += " (does the file hold all seven values?)";
    report.problem("map.def", text);
  }
  if (mode == Mode::free && game.height_range < 3) {
    report.note("map.def", "height_range is " + number(game.height_range) +
                               ": the runner can rise only while below height_range - 2, so it cannot move");
  }
  if (game.background_colour < 0 || game.background_colour > 0xFFFFFF) {
    report.note("map.def",
                "background_colour " + number(game.background_colour) + " is no colour 0xRRGGBB (0 to 16777215)");
  }
  if (game.highscore < 0)
    report.note("map.def", "the highscore is negative: every run beats it, even one without a point");

  // What the game's own writer and reader make of the record at the next save.
  mapdata::MapRecord saved = game;
  mapdata::parse_map_record(mapdata::format_map_record(game, layout), layout, saved);
  if (game.highscore_name.size() >= NAME_LIMIT) {
    report.problem("map.def", "the highscore name has " + number(static_cast<std::int64_t>(NAME_LIMIT)) +
                                  " characters or more, the most the game reads: anything beyond was read as the "
                                  "values after it");
  } else if (saved.highscore_name != game.highscore_name) {
    report.problem("map.def", "the highscore name would not survive a save (a name cannot hold a double quote)");
  }
  return true;
}

void check_obstacles(Report& report, const fs::path& folder) {
  std::int32_t missing_from = 0;  // the first of a stretch of missing pictures
  const auto end_missing_stretch = [&](std::int32_t k) {
    if (missing_from == 0) return;
    const std::string first = "hindernis_" + number(missing_from) + ".bmp";
    if (k - 1 == missing_from) {
      report.problem(first, "is missing");
    } else {
      report.problem(first, "is missing, and so are all up to hindernis_" + number(k - 1) + ".bmp");
    }
    missing_from = 0;
  };
  for (std::int32_t k = 1; k <= game.obstacle_image_count; ++k) {
    const std::string file = "hindernis_" + number(k) + ".bmp";
    if (!fs::exists(folder / file)) {
      if (missing_from == 0) missing_from = k;
      continue;
    }
    end_missing_stretch(k);
    mapdata::Picture picture;
    if (const mapdata::Image* image = check_picture(report, folder, file, picture)) check_sprite(report, file, *image);
  }
  end_missing_stretch(game.obstacle_image_count + 1);
  if (fs::exists(folder / ("hindernis_" + number(std::int64_t{game.obstacle_image_count} + 1) + ".bmp"))) {
    report.note("hindernis_" + number(std::int64_t{game.obstacle_image_count} + 1) + ".bmp",
                "is not used: obstacle_image_count is " + number(game.obstacle_image_count));
  }
}

// The map's own effects: a file with an effect's name must be one the game
// plays; other WAV files are never played.
void check_sounds(Report& report, const fs::path& folder) {
  std::vector<std::string> effects;  // the files a map may bring
  for (const platform::Sound sound : platform::backend::ALL_SOUNDS) {
    const std::string file{platform::backend::sound_file_name(sound)};
    if (sound != platform::Sound::click) effects.push_back(file);
    if (!fs::exists(folder / file)) continue;
    if (sound == platform::Sound::click) {
      report.note(file, "is not used: the menus' click is the game's own; a map's effects sound in its runs");
      continue;
    }
    const platform::backend::SoundFile sound_file = platform::backend::read_sound_file((folder / file).string());
    if (!sound_file.clip) {
      report.problem(file, "the game does not play it and sounds its own effect instead: " + sound_file.problem);
    }
  }
  std::string names;
  for (const std::string& file : effects) names += (names.empty() ? "" : ", ") + file;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string file = entry.path().filename().string();
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".wav" && file != "click.wav" &&
        std::find(effects.begin(), effects.end(), file) == effects.end()) {
      report.note(file, "is not used: a map's effects are " + names);
    }
  }
}

int check_map(const fs::path& folder, std::optional<Mode> given_mode) {
  Report report(folder);
  if (!fs::is_directory(folder)) {
    report.problem("", "is not a folder");
    return STATUS_PROBLEMS;
  }
  Mode mode = Mode::classic;
  if (given_mode) {
    mode = *given_mode;
  } else if (fs::exists(folder / "char.bmp") && !fs::exists(folder / "runner.bmp")) {
    mode = Mode::free;
  }
  std::printf("checking %s as a %s map\n", folder.c_str(), mode == Mode::free ? "free" : "classic");
  const std::string name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
  const bool menu_folder = mode == Mode::free ? name == "sky" : name == "desert" || name == "city";
  if (!menu_folder) {
    report.note("", std::string("the menus lead only to the folders ") +
                        (mode == Mode::free ? "\"sky\" (free)" : "\"desert\" and \"city\" (classic)") +
                        ": this map is played only in place of one of them");
  }

  const bool record_read = check_record(report, folder, mode);
  const std::vector<std::string> runners = mode == Mode::free
                                               ? std::vector<std::string>{"char.bmp"}
                                               : std::vector<std::string>{"runner.bmp", "runnerjump.bmp"};
  for (const std::string& file : runners) {
    mapdata::Picture picture;
    if (const mapdata::Image* image = check_picture(report, folder, file, picture)) check_sprite(report, file, *image);
  }
  mapdata::Picture background;
  if (const mapdata::Image* image = check_picture(report, folder, "bg.bmp", background)) {
    check_background(report, *image);
  }
  if (record_read) check_obstacles(report, folder);
  check_sounds(report, folder);

  if (report.problems() == 0) {
    std::printf("ok: the map will load and play (%d notes)\n", report.notes());
    return 0;
  }
  std::printf("%d problem%s: the game cannot play this map as it is\n", report.problems(),
              report.problems() == 1 ? "" : "s");
  return STATUS_PROBLEMS;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Mode> mode;
  std::optional<fs::path> folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--classic") {
      mode = Mode::classic;
    } else if (arg == "--free") {
      mode = Mode::free;
    } else if (!arg.empty() && arg[0] != '-' && !folder) {
      folder = arg;
    } else {
      folder.reset();
      break;
    }
  }
  if (!folder) {
    std::fprintf(stderr, "usage: tandrel-mapcheck [--classic | --free] <map folder>\n");
    return STATUS_USAGE;
  }
  platform::headless::reset();
  return check_map(*folder, mode);
}
