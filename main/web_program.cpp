// The page's program entry, in place of program.cpp in the browser build.
// Before the game starts, each map the page ships gets the highscore and
// holder this browser stored for it, with the page's own settings, so that
// a new version of a map reaches players who saved on it (on the desktop
// the launcher does this part with tandrel-mapcheck --upgrade).
#include <dirent.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/main.h"
#include "mapdata/mapdata.h"
#include "platform/platform.h"

namespace {

// The map folders the page ships. (A folder listing of the C library's own:
// std::filesystem would make the page's code an eighth larger.)
std::vector<std::string> map_folders() {
  std::vector<std::string> folders;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing{::opendir("maps"), ::closedir};
  if (!listing) return folders;  // no maps folder: the game itself reports it
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (entry->d_type == DT_DIR && name != "." && name != "..") folders.push_back("maps/" + name);
  }
  return folders;
}

// Each map's settings as the page's data holds them, read before the lock
// brings in the stored copy; written back under it only when they differ.
void bring_in_stored_highscores() {
  for (const std::string& folder : map_folders()) {
    const std::string file = folder + "/map.def";
    const mapdata::RecordLayout layout = mapdata::folder_layout(folder);
    std::optional<mapdata::MapRecord> shipped = mapdata::find_map_record(file, layout);
    if (!shipped) continue;
    const platform::FileLock lock{file};
    mapdata::upgrade_map_record(lock, std::move(*shipped), layout);
  }
}

void start_in_browser() {
  bring_in_stored_highscores();
  TANDREL_MAIN();
}

}  // namespace

int main() { return platform::run_program(start_in_browser); }
