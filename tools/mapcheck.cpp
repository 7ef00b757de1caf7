// tandrel-mapcheck: checks a map folder as the game will use it, with the
// game's own map definition reader and picture loader and by the game's own
// rules (mapdata/map_rules.h), and reports every problem at once in plain
// words. See docs/maps.md.
//
//   tandrel-mapcheck [--classic | --free] [--strict] <map folder>
//   tandrel-mapcheck [--classic | --free] --upgrade <new map folder> <map folder>
//
// The mode is taken from the runner pictures when not given (runner.bmp:
// classic, char.bmp: free). Exits 0 when the map will load and play, 1 when
// it will not, 64 for bad usage. Warnings (the map plays, but not as it
// should) fail too with --strict; notes (things that play, but perhaps not
// as meant) never change the status.
//
// --upgrade writes the new map folder's settings into the map folder's
// map.def, keeping the highscore and its holder that file holds: the
// launcher's way to bring a new version's settings to a player. It reads
// and writes with the game's own reader and writer, under the lock and
// through the crash-safe replace of the game's own save. Exits 0 when
// written, 1 with one line on standard error when not.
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

#include "mapdata/map_rules.h"
#include "mapdata/mapdata.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr int STATUS_PROBLEMS = 1;
constexpr int STATUS_USAGE = 64;

namespace rules = mapdata::rules;
using mapdata::RecordLayout;

class Report {
 public:
  explicit Report(fs::path folder) : folder_(std::move(folder)) {}
  void problem(const std::string& file, const std::string& text) { say("problem", file, text, problems_); }
  void warning(const std::string& file, const std::string& text) { say("warning", file, text, warnings_); }
  void note(const std::string& file, const std::string& text) { say("note", file, text, notes_); }
  int problems() const { return problems_; }
  int warnings() const { return warnings_; }
  int notes() const { return notes_; }

 private:
  void say(const char* kind, const std::string& file, const std::string& text, int& count) {
    std::printf("%s: %s: %s\n", kind, (file.empty() ? folder_ : folder_ / file).c_str(), text.c_str());
    count += 1;
  }
  fs::path folder_;
  int problems_ = 0;
  int warnings_ = 0;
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
  std::uint32_t planes = 0;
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
  facts.planes = u16(26);
  facts.bits = u16(28);
  facts.compression = u32(30);
  return facts;
}

std::string refusal_reasons(const HeaderFacts& facts) {
  if (!facts.bmp) return "it is not a BMP file (it does not start with \"BM\")";
  std::vector<std::string> reasons;
  if (!rules::accepts(rules::BMP_INFO_HEADER_SIZES, facts.info_size)) {
    reasons.push_back("its info header of " + number(facts.info_size) + " bytes is an old or unknown variant");
  }
  if (facts.compression == 1 || facts.compression == 2) {
    reasons.push_back("it is run-length compressed, which the game does not read");
  } else if (!rules::accepts(rules::BMP_COMPRESSIONS, facts.compression)) {
    reasons.push_back("its compression " + number(facts.compression) + " is not read");
  }
  if (facts.planes > rules::BMP_MOST_PLANES) reasons.push_back("its header says it has " + number(facts.planes) + " planes");
  if (facts.height == 0) reasons.push_back("its header says it has 0 rows");
  if (!rules::accepts(rules::BMP_BITS_PER_PIXEL, facts.bits)) {
    reasons.push_back(number(facts.bits) + " bits per pixel is not read");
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
void check_sprite(Report& report, const std::string& file, const mapdata::Image& image, double ground_offset) {
  if (all_key_colour(image)) {
    report.note(file, "every pixel has the key colour (magenta, #FF00FF): nothing of it shows");
  }
  if (ground_offset + image.height > rules::BASE_LINE_ABOVE_BOTTOM) {
    report.note(file, "its lower part runs below the screen's bottom edge: " + number(image.height) +
                          " rows standing on a base line " +
                          number(static_cast<std::int64_t>(rules::BASE_LINE_ABOVE_BOTTOM - ground_offset)) +
                          " px above the bottom");
  }
}

void check_background(Report& report, const mapdata::Image& image) {
  if (image.width != rules::BACKGROUND_WRAP_WIDTH) {
    report.note("bg.bmp", "it is " + number(image.width) + " px wide: only a background " +
                              number(rules::BACKGROUND_WRAP_WIDTH) +
                              " px wide scrolls without a jump at its wrap on every screen (on some it stands still)");
  }
}

std::string layout_name(RecordLayout layout) { return layout == RecordLayout::free ? "free" : "classic"; }

// The obstacle counts the runs need, and what a count costs every frame.
void check_obstacle_count(Report& report, const mapdata::MapRecord& record, RecordLayout layout) {
  const std::int32_t fewest =
      layout == RecordLayout::free ? rules::HIT_TESTED_OBSTACLES : rules::CLASSIC_ROW_LENGTH;
  if (record.obstacle_count < fewest) {
    std::string text = "obstacle_count is " + number(record.obstacle_count) + ": a " + layout_name(layout) +
                       " map needs at least " + number(fewest) + " obstacles";
    if (layout == RecordLayout::free && record.obstacle_count == 0) text += " (does the file hold all seven values?)";
    report.problem("map.def", text);
  }
  if (layout == RecordLayout::free && record.obstacle_count >= rules::FREE_OBSTACLES_OVER_FRAME_BUDGET) {
    report.warning("map.def", "obstacle_count is " + number(record.obstacle_count) +
                                  ": a free frame draws every obstacle of the row, and from about " +
                                  number(rules::FREE_OBSTACLES_OVER_FRAME_BUDGET) +
                                  " on a frame at 1920x1080 takes longer than the 20 ms a frame waits at the run's "
                                  "start, so the run plays slower than it should, and ever slower");
  }
}

// The record as the game reads it, and whether it survives the game's own save.
std::optional<mapdata::MapRecord> check_record(Report& report, const fs::path& folder, RecordLayout layout) {
  const std::optional<mapdata::MapRecord> read = mapdata::find_map_record((folder / "map.def").string(), layout);
  if (!read) {
    report.problem("map.def", fs::exists(folder / "map.def") ? "cannot be opened for reading (error " +
                                                                   number(platform::ERROR_FILE_NOT_FOUND) + ")"
                                                             : "is missing");
    return std::nullopt;
  }
  const mapdata::MapRecord& record = *read;
  if (record.obstacle_image_count < 1) {
    report.problem("map.def", "obstacle_image_count is " + number(record.obstacle_image_count) +
                                  ": a map needs at least 1 obstacle picture (hindernis_1.bmp)");
  }
  check_obstacle_count(report, record, layout);
  if (layout == RecordLayout::free && record.height_range < 3) {
    report.note("map.def", "height_range is " + number(record.height_range) +
                               ": the runner can rise only while below height_range - 2, so it cannot move");
  }
  if (record.background_colour < 0 || record.background_colour > 0xFFFFFF) {
    report.note("map.def",
                "background_colour " + number(record.background_colour) + " is no colour 0xRRGGBB (0 to 16777215)");
  }
  if (record.highscore < 0)
    report.note("map.def", "the highscore is negative: every run beats it, even one without a point");

  // What the game's own writer and reader make of the record at the next save.
  const mapdata::MapRecord saved = mapdata::parse_map_record(mapdata::format_map_record(record, layout), layout);
  if (record.highscore_name.size() >= rules::NAME_LIMIT) {
    report.problem("map.def", "the highscore name has " + number(static_cast<std::int64_t>(rules::NAME_LIMIT)) +
                                  " characters or more, the most the game reads: anything beyond was read as the "
                                  "values after it");
  } else if (saved.highscore_name != record.highscore_name) {
    report.problem("map.def", "the highscore name would not survive a save (a name cannot hold a double quote)");
  }
  return read;
}

void check_obstacles(Report& report, const fs::path& folder, const mapdata::MapRecord& record) {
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
  for (std::int32_t k = 1; k <= record.obstacle_image_count; ++k) {
    const std::string file = "hindernis_" + number(k) + ".bmp";
    if (!fs::exists(folder / file)) {
      if (missing_from == 0) missing_from = k;
      continue;
    }
    end_missing_stretch(k);
    mapdata::Picture picture;
    if (const mapdata::Image* image = check_picture(report, folder, file, picture)) {
      check_sprite(report, file, *image, record.ground_offset);
    }
  }
  end_missing_stretch(record.obstacle_image_count + 1);
  const std::string next = "hindernis_" + number(std::int64_t{record.obstacle_image_count} + 1) + ".bmp";
  if (fs::exists(folder / next)) {
    report.note(next, "is not used: obstacle_image_count is " + number(record.obstacle_image_count));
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

// The layout given, or the one the folder's runner pictures show.
RecordLayout layout_of(const fs::path& folder, std::optional<RecordLayout> given) {
  return given ? *given : mapdata::folder_layout(folder.string());
}

int check_map(const fs::path& folder, std::optional<RecordLayout> given_layout, bool strict) {
  Report report(folder);
  if (!fs::is_directory(folder)) {
    report.problem("", "is not a folder");
    return STATUS_PROBLEMS;
  }
  const RecordLayout layout = layout_of(folder, given_layout);
  const bool free = layout == RecordLayout::free;
  std::printf("checking %s as a %s map\n", folder.c_str(), layout_name(layout).c_str());
  const std::string name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
  const bool menu_folder = free ? name == "sky" : name == "desert" || name == "city";
  if (!menu_folder) {
    report.note("", std::string("the menus lead only to the folders ") +
                        (free ? "\"sky\" (free)" : "\"desert\" and \"city\" (classic)") +
                        ": this map is played only in place of one of them");
  }

  const std::optional<mapdata::MapRecord> record = check_record(report, folder, layout);
  const double ground_offset = record ? record->ground_offset : 0.0;
  const std::vector<std::string> runners =
      free ? std::vector<std::string>{"char.bmp"} : std::vector<std::string>{"runner.bmp", "runnerjump.bmp"};
  for (const std::string& file : runners) {
    mapdata::Picture picture;
    if (const mapdata::Image* image = check_picture(report, folder, file, picture)) {
      check_sprite(report, file, *image, ground_offset);
    }
  }
  mapdata::Picture background;
  if (const mapdata::Image* image = check_picture(report, folder, "bg.bmp", background)) {
    check_background(report, *image);
  }
  if (record) check_obstacles(report, folder, *record);
  check_sounds(report, folder);

  if (report.problems() > 0) {
    std::printf("%d problem%s: the game cannot play this map as it is\n", report.problems(),
                report.problems() == 1 ? "" : "s");
    return STATUS_PROBLEMS;
  }
  if (report.warnings() > 0) {
    std::printf("%s: the map will load, but %d warning%s: it will not play as it should (%d notes)\n",
                strict ? "failed (--strict)" : "warning", report.warnings(), report.warnings() == 1 ? "" : "s",
                report.notes());
    return strict ? STATUS_PROBLEMS : 0;
  }
  std::printf("ok: the map will load and play (%d notes)\n", report.notes());
  return 0;
}

// The new folder's settings into the map folder's map.def, with the
// highscore and holder that file holds: read, built and written under the
// file's lock, as the game's own save is.
int upgrade_map(const fs::path& new_folder, const fs::path& folder, std::optional<RecordLayout> given_layout) {
  const RecordLayout layout = layout_of(new_folder, given_layout);
  const std::string new_file = (new_folder / "map.def").string();
  const std::string file = (folder / "map.def").string();
  const auto fail = [](const std::string& text) {
    std::fprintf(stderr, "tandrel-mapcheck: %s\n", text.c_str());
    return STATUS_PROBLEMS;
  };
  std::optional<mapdata::MapRecord> record = mapdata::find_map_record(new_file, layout);
  if (!record) return fail("cannot read " + new_file);
  const platform::FileLock lock{file};
  bool read = false;
  if (const std::optional<int> error = error_of([&] { read = mapdata::upgrade_map_record(lock, *record, layout); })) {
    return fail("cannot write " + file + " (error " + number(*error) + "); it is left as it was");
  }
  return read ? 0 : fail("cannot read " + file);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<RecordLayout> layout;
  bool strict = false;
  bool upgrade = false;
  std::vector<fs::path> folders;
  bool usable = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--classic") {
      layout = RecordLayout::classic;
    } else if (arg == "--free") {
      layout = RecordLayout::free;
    } else if (arg == "--strict") {
      strict = true;
    } else if (arg == "--upgrade") {
      upgrade = true;
    } else if (!arg.empty() && arg[0] != '-') {
      folders.emplace_back(arg);
    } else {
      usable = false;
    }
  }
  if (!usable || folders.size() != (upgrade ? 2u : 1u) || (upgrade && strict)) {
    std::fprintf(stderr,
                 "usage: tandrel-mapcheck [--classic | --free] [--strict] <map folder>\n"
                 "       tandrel-mapcheck [--classic | --free] --upgrade <new map folder> <map folder>\n");
    return STATUS_USAGE;
  }
  platform::headless::reset();
  return upgrade ? upgrade_map(folders[0], folders[1], layout) : check_map(folders[0], layout, strict);
}
