// tandrel_headless_driver: runs the real game on the headless backend with
// scripted input on a virtual clock, saving screenshots at scripted times.
// The script format is described in docs/headless-driver.md.
//
//   tandrel_headless_driver --dir <working folder> --size WxH --script <file> [--step-us N] [--sounds <file>]
//                           [--player NAME]
//
// Exits with the game's status (its runtime error report on standard
// error), or 125 after "script ran out at <t> s" when the game waited for a
// key with no event left or the script's end time passed; 64 for bad usage,
// 75 when a scripted wait for a file found none in time. With --player a
// scripted player (tools/scripted_player.h) plays the runs and its report
// goes to standard output.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main/main.h"
#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "tools/scripted_player.h"

namespace {

constexpr int STATUS_USAGE = 64;
constexpr int STATUS_WAITED_IN_VAIN = 75;
// How long a scripted wait for a file holds the game at most, in real time.
constexpr auto LONGEST_WAIT = std::chrono::seconds(60);

struct Options {
  std::string dir = ".";
  platform::ScreenSize size{1366, 768};
  std::string script;
  std::optional<long long> step_us;
  std::string sounds;  // where the log of effects goes, if anywhere
  std::optional<scripted_player::Kind> player;
};

[[noreturn]] void usage(const std::string& message) {
  std::fprintf(stderr, "tandrel_headless_driver: %s\n", message.c_str());
  std::fprintf(stderr,
               "usage: tandrel_headless_driver --dir <working folder> --size WxH --script <file> [--step-us N] "
               "[--sounds <file>] [--player idle|jump|dodge]\n");
  std::exit(STATUS_USAGE);
}

std::optional<long long> whole_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  try {
    const long long value = std::stoll(text, &used, 10);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<double> seconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  try {
    const double value = std::stod(text, &used);
    if (used == text.size() && value >= 0.0 && value < 1e9) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Options parse_arguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) usage("missing value after " + name);
    const std::string value = argv[++i];
    if (name == "--dir") {
      options.dir = value;
    } else if (name == "--size") {
      const std::size_t x = value.find('x');
      const auto w = whole_number(value.substr(0, x));
      const auto h = x == std::string::npos ? std::nullopt : whole_number(value.substr(x + 1));
      if (!w || !h || *w < 1 || *h < 1 || *w > 32768 || *h > 32768) usage("bad size " + value);
      options.size = {static_cast<std::int32_t>(*w), static_cast<std::int32_t>(*h)};
    } else if (name == "--script") {
      options.script = value;
    } else if (name == "--step-us") {
      options.step_us = whole_number(value);
      if (!options.step_us || *options.step_us < 0) usage("bad step " + value);
    } else if (name == "--sounds") {
      options.sounds = value;
    } else if (name == "--player") {
      options.player = scripted_player::kind_named(value);
      if (!options.player) usage("unknown player " + value);
    } else {
      usage("unknown option " + name);
    }
  }
  if (options.script.empty()) usage("no --script given");
  return options;
}

// Reads the script into the headless backend's events; shots are saved
// relative to `shot_folder`. Exits on the first bad line.
void load_script(const std::string& path, const std::filesystem::path& shot_folder) {
  std::ifstream in{path};
  if (!in) usage("cannot read the script " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words{line};
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    const auto bad = [&](const std::string& why) {
      usage("script line " + std::to_string(number) + ": " + why + ": " + line);
    };
    const auto number_word = [&]() {
      std::string text;
      words >> text;
      const auto value = whole_number(text);
      if (!value || *value < -2147483647LL || *value > 2147483647LL) bad("expected a whole number");
      return static_cast<int>(*value);
    };
    // A file named on the line, relative to the folder the driver was started in.
    const auto file_word = [&]() {
      std::string file;
      words >> file;
      if (file.empty()) bad("expected a file name");
      return shot_folder / file;
    };
    std::string time_text;
    words >> time_text;
    const auto time = seconds(time_text);
    if (!time) bad("expected a time in seconds");
    if (word == "end") {
      platform::headless::set_end_time(*time);
      continue;
    }
    if (word != "at") bad("expected 'at' or 'end'");
    std::string event;
    words >> event;
    if (event == "mouse") {
      const int x = number_word();
      const int y = number_word();
      const int buttons = number_word();
      platform::headless::at_mouse(*time, x, y, buttons);
    } else if (event == "key") {
      platform::headless::at_key(*time, number_word());
    } else if (event == "text") {
      std::string rest;
      std::getline(words, rest);
      if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
      platform::headless::at_text(*time, platform::backend::cp437_from_utf8(rest));
      continue;
    } else if (event == "hold") {
      platform::headless::at_hold(*time, number_word());
    } else if (event == "release") {
      platform::headless::at_release(*time, number_word());
    } else if (event == "wait") {
      const std::filesystem::path awaited = file_word();
      platform::headless::at_call(*time, [awaited] {
        const auto give_up = std::chrono::steady_clock::now() + LONGEST_WAIT;
        while (!std::filesystem::exists(awaited)) {
          if (std::chrono::steady_clock::now() > give_up) {
            std::fprintf(stderr, "tandrel_headless_driver: waited in vain for %s\n", awaited.string().c_str());
            std::exit(STATUS_WAITED_IN_VAIN);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
    } else if (event == "shot") {
      const std::filesystem::path target = file_word();
      platform::headless::at_call(*time, [target] {
        if (!platform::headless::save_png(target.string())) {
          std::fprintf(stderr, "tandrel_headless_driver: cannot save %s\n", target.string().c_str());
        }
      });
    } else {
      bad("unknown event '" + event + "'");
    }
    std::string extra;
    if (words >> extra) bad("unexpected '" + extra + "'");
  }
}

// The effects the game played, one "<seconds> <effect>" a line ("12.3456 jump").
void write_sounds(const std::filesystem::path& path) {
  std::ofstream out{path};
  for (const platform::headless::PlayedSound& played : platform::headless::played_sounds()) {
    std::string name{platform::backend::sound_file_name(played.sound)};
    name.erase(name.rfind(".wav"));
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", static_cast<double>(played.at_us) / 1e6);
    out << time << ' ' << name << '\n';
  }
  if (!out) std::fprintf(stderr, "tandrel_headless_driver: cannot write %s\n", path.string().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_arguments(argc, argv);
  std::error_code error;
  const std::filesystem::path start_folder = std::filesystem::current_path(error);
  platform::headless::reset(options.size);
  if (options.step_us) platform::headless::set_step_us(*options.step_us);
  load_script(options.script, start_folder);
  if (options.player) scripted_player::watch(*options.player);
  if (::chdir(options.dir.c_str()) != 0) usage("cannot enter the folder " + options.dir);

  const platform::headless::RunResult result = platform::headless::run(TANDREL_MAIN);
  if (!options.sounds.empty()) write_sounds(start_folder / options.sounds);
  std::fputs(result.report.c_str(), stderr);
  std::fflush(stderr);
  if (options.player) std::fputs(scripted_player::report().c_str(), stdout);
  return result.status;
}
