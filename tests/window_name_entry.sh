#!/usr/bin/env bash
# The name entry starts clean, in the real window under a virtual X server at
# 1024x768: the space bar held (auto-repeating) through a classic run until
# its last life is gone types nothing into the new highscore's name, neither
# the jumps still queued nor the repeats; once let go, the name is typed as
# usual and saved.
# Usage: window_name_entry.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_name_entry "$1" "$2"

window_start 1024x768
prepare_folder
map_def="$folder/maps/desert/map.def"
printf '2976949,0,"Fennek",0,3,5\r\n' >"$map_def"
make_references "$(to_run_script "$(first_row_y)" classic-maps)
$(name_entry_script Ada)
end 4.4"

if start_run "$(first_row_y)" classic-maps desert runner.bmp; then
  # Jumping without pause, the runner is hit only now and then: the last life takes a while.
  key_down space
  if expect "name entry after the last life, with the space bar held" 180 same_screen "$refs/empty-name.png"; then
    expect_still "nothing typed while the space bar stays down" 1.5 same_screen "$refs/empty-name.png"
    key_up space
    type_text Ada
    expect "the name typed after letting go" 10 same_screen "$refs/name.png"
    key Return
    expect "classic map menu after the save" 10 map_menu_shown "$refs/classic-maps.png"
    checks=$((checks + 1))
    grep -qaP '^2976949,[1-9][0-9]*,"Ada",0,3,5\r$' "$map_def" ||
      fail "map.def after the new highscore: $(od -c "$map_def" | head -3)"
  fi
  key_up space
fi
window_finish
