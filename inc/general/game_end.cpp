// The game-over screen and the new highscore holder's name entry.
#include <cstddef>
#include <optional>
#include <string>

#include "inc/general/general.h"
#include "inc/state/game_state.h"
#include "mapdata/map_rules.h"
#include "mapdata/mapdata.h"
#include "platform/platform.h"

namespace {

// The longest name that keeps the prompt and the runs' highscore line
// ("Highscore: " + up to 10 digits + " by " + name, drawn 14 px per
// character from the right edge) on the screen from 800 pixels wide;
// keys beyond it are ignored. Longer names in map files still read.
constexpr std::size_t NAME_LIMIT = 32;
static_assert(NAME_LIMIT <= mapdata::rules::NAME_LIMIT, "every name typed reads back whole");

// The name entry's rules for one key.
void apply_entry_key(std::string& name, int key) {
  if (key >= 32 && key <= 255) {
    // A double quote would end the name early when the map file is read back.
    if (key != '"' && name.size() < NAME_LIMIT) name.push_back(static_cast<char>(key));
  } else if (key == platform::KEY_BACKSPACE) {
    if (!name.empty()) name.pop_back();
  }
}

void take_highscore_of(const mapdata::MapRecord& stored) {
  game.highscore = stored.highscore;
  game.highscore_name = stored.highscore_name;
}

// Another game on the same map, or its maker, may have changed the file
// since the run read it: the highscore to beat is the one it holds now. A
// file that cannot be read now leaves the one read at the start. Read under
// the file's lock, which in a browser brings in what another tab stored.
void take_stored_highscore() {
  const platform::FileLock lock{game.map_file};
  if (const std::optional<mapdata::MapRecord> stored = mapdata::find_map_record(game.map_file, game.map_layout)) {
    take_highscore_of(*stored);
  }
}

// The new highscore into the file as it is at the save, read, compared and
// written under the file's lock (never while the player types): a file that
// holds at least as high a score by now stays as it is, byte for byte;
// otherwise its values stay as they now stand (a hand edit survives) and
// only the highscore and its holder change. A file that cannot be read is
// written whole from the run's record.
void save_highscore() {
  const platform::FileLock lock{game.map_file};
  std::optional<mapdata::MapRecord> stored = mapdata::find_map_record(game.map_file, game.map_layout);
  if (stored && stored->highscore >= game.highscore) {
    take_highscore_of(*stored);
    return;
  }
  mapdata::MapRecord record = stored.value_or(game);
  record.highscore = game.highscore;
  record.highscore_name = game.highscore_name;
  mapdata::write_map_record(lock, record, game.map_layout);
}

// The name entry has the keyboard to itself while it runs.
class TextEntry {
 public:
  TextEntry() { platform::begin_text_entry(); }
  ~TextEntry() { platform::end_text_entry(); }
  TextEntry(const TextEntry&) = delete;
  TextEntry& operator=(const TextEntry&) = delete;
};

}  // namespace

void GAME_END() {
  platform::ProcedureScope scope{"inc/general", "GAME_END"};
  // The clears and the text of each screen are one frame, shown at the
  // unlock: a bare cleared frame is never finished on its own.
  platform::lock_screen();
  platform::clear_screen();
  take_stored_highscore();
  if (game.score > game.highscore) {
    game.highscore_name.clear();
    game.highscore = game.score;
    const TextEntry entry;  // the jumps still queued from the run type nothing
    platform::play_sound(platform::Sound::highscore);
    for (;;) {
      platform::clear_screen();
      // Each character moves the line half a cell left, so its middle stays put.
      const double x = game.screen_w / 2.0 - 100 - 4.0 * static_cast<double>(game.highscore_name.size());
      platform::draw_text(x, game.screen_h / 2.0, "You lost, please enter your name: " + game.highscore_name);
      platform::unlock_screen();
      game.entry_key = platform::wait_key();
      apply_entry_key(game.highscore_name, game.entry_key);
      // A request to close saves the name as typed so far, then ends the program.
      if (game.entry_key == platform::KEY_ENTER || game.entry_key == platform::KEY_CLOSE_WINDOW) {
        save_highscore();
        platform::play_sound(platform::Sound::saved);
        end_if_close_requested();
        return;
      }
      platform::lock_screen();
    }
  }
  platform::draw_text(game.screen_w / 2.0 - 300, game.screen_h / 2.0, "you lost.");
  platform::unlock_screen();
  platform::play_sound(platform::Sound::lost);
  platform::sleep_ms(-1);
  end_if_close_requested();
}
