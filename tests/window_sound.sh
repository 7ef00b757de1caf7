#!/usr/bin/env bash
# Sound in the real game under a virtual X server, heard through SDL's disk
# driver, which writes everything the mixer plays to a file as it plays it:
# the menu clicks and both jumps of a classic run are in that stream, each
# jump within a moment of its key press (the stream's frame at the press,
# from the wall clock and the stream's growth);
# M in a map menu switches the clicks off, a second start of the game is
# still silent, and M there brings the clicks back. With a sound driver that
# does not exist the same run plays silently. Standard error stays empty and
# every exit status is 0 throughout.
# Usage: window_sound.sh <tandrel binary> <source folder>
set -uo pipefail
# shellcheck source=window/lib.sh
source "$(dirname "$0")/window/lib.sh"
window_init window_sound "$1" "$2"
watcher_pid=""
trap '[[ -n $watcher_pid ]] && kill "$watcher_pid" 2>/dev/null; window_cleanup' EXIT
command -v sox >/dev/null || { echo "FAIL: sox is not installed"; exit 1; }

# The effects as the mixer plays them: 22050 frames a second, mono, 16 bits.
RATE=22050
# A jump effect may start this long after its key press at most, a quarter
# of the jump: the key's way to the game, a frame until the game looks at
# the space bar (longer on a busy machine, and in a slower build), and a
# buffer or two of the mixer. On a quiet machine it is 20 to 60 ms.
LATEST_MS=$((250 * timeout_scale))

# effect_starts STREAM EFFECT: the frames of STREAM at which EFFECT (a WAV
# file) starts, one a line: where 400 frames from its middle stand exactly,
# as the mixer plays an effect alone at full volume.
effect_starts() {
  perl -e '
    local $/;
    open(my $s, "<:raw", $ARGV[0]) or die; my $stream = <$s>;
    open(my $w, "<:raw", $ARGV[1]) or die; my $wav = <$w>;
    my $at = index($wav, "data") + 8;
    my $frames = (length($wav) - $at) / 2;
    my $from = int($frames / 2) - 200;
    my $needle = substr($wav, $at + 2 * $from, 800);
    for (my $p = index($stream, $needle); $p >= 0; $p = index($stream, $needle, $p + 1)) {
      print(($p / 2 - $from), "\n") unless $p % 2;
    }' "$1" "$2"
}

# watch_stream STREAM LOG: in the background, the wall clock at every
# growth of the stream and its new length in frames, one "time frames" a
# line. The driver's writes are buffered: the stream grows in blocks of
# 2048 frames, and at each growth its length is what the mixer has played.
watch_stream() {
  perl -MTime::HiRes=time,sleep -e '
    $| = 1; my $last = -1;
    while (1) {
      my $size = -s $ARGV[0] // 0;
      if ($size != $last) { printf "%.6f %d\n", time, $size / 2; $last = $size; }
      sleep 0.001;
    }' "$1" >"$2" &
  watcher_pid=$!
}

# frames_around LOG TIME LATEST: what the stream tells of an effect played
# at that wall clock time: "FIRST LAST ESTIMATE". It cannot start before
# FIRST, the length at the last growth before the time; it starts by LAST
# when it sounds within LATEST seconds, the length at the first growth
# after that (or the last growth seen, which came after the effect);
# ESTIMATE is the frame at that time between the growths around it.
frames_around() {
  awk -v at="$2" -v latest="$3" '
    $1 <= at { t = $1; f = $2 }
    $1 > at && !next_t { next_t = $1; next_f = $2 }
    $1 >= at + latest && !last { last = $2 }
    { end = $2 }
    END {
      estimate = next_t ? f + (at - t) * (next_f - f) / (next_t - t) : f
      printf "%d %d %d\n", f, last ? last : end, estimate
    }' "$1"
}

# quiet_stderr WHEN: nothing on standard error.
quiet_stderr() {
  checks=$((checks + 1))
  [[ ! -s "$work/$stage/stderr.txt" ]] || fail "$1: standard error: $(head -c 300 "$work/$stage/stderr.txt")"
}

# check_count WHAT GOT WANTED
check_count() {
  checks=$((checks + 1))
  [[ $2 == "$3" ]] || fail "$1: $2, not $3"
}

# jump_heard STREAM COUNT: holds the space bar, its wall clock time in
# $pressed_at, until the stream holds the jump effect COUNT times (long
# before the jump lands, so that it starts one jump, however slow the build).
jump_heard() {
  pressed_at=$EPOCHREALTIME
  key_down space
  heard "$1" "$effects/jump.wav" "$2"
  local status=$?
  key_up space
  return $status
}

# heard STREAM EFFECT COUNT: waits until the stream holds the effect COUNT times.
heard() {
  checks=$((checks + 1))
  local deadline=$((SECONDS + 10 * timeout_scale))
  until (($(effect_starts "$1" "$2" | wc -l) >= $3)); do
    if ((SECONDS >= deadline)); then
      fail "$(basename "$2") not heard $3 times within $((10 * timeout_scale)) s"
      return 1
    fi
    sleep 0.1
  done
}

play() {
  window_start "$1"
  prepare_folder
  effects="$folder/sounds"
  local x y
  # The map's own hit and level effects are silence, so that nothing but the
  # jumps sounds in the run; a highscore no run beats ends it with "you lost.".
  for effect in hit level; do
    sox -n -r "$RATE" -c 1 -b 16 "$folder/maps/desert/$effect.wav" trim 0 0.1
  done
  perl -pi -e 's/^(\d+),\d+,/$1,100000,/' "$folder/maps/desert/map.def"
  x=$(first_row_x)
  y=$(first_row_y)
  make_references "$(to_run_script "$y" classic-maps)
at 2.0 key 27
at 2.3 shot lost.png
end 2.4"

  # A classic run with two jumps, heard on the disk: the first as soon as
  # the run is there (with the runner on the ground), the second once it has
  # landed again, both before an obstacle has taken the three lives.
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/$stage/first.raw"
  local growth="$work/$stage/growth.txt"
  watch_stream "$SDL_DISKAUDIOFILE" "$growth"
  start_run "$y" classic-maps desert runner.bmp || return
  jump_heard "$SDL_DISKAUDIOFILE" 1 || return
  local first_press=$pressed_at
  expect "runner landed" 10 sprite_at "$map/runner.bmp" 200 "$(base_y)" || return
  jump_heard "$SDL_DISKAUDIOFILE" 2 || return
  local second_press=$pressed_at
  kill "$watcher_pid"
  wait "$watcher_pid" 2>/dev/null
  key Escape
  expect "you lost." 10 same_screen "$refs/lost.png" || return
  key x
  expect "classic map menu after the run" 10 map_menu_shown "$refs/classic-maps.png" || return
  # Sound off in the map menu: "Zurück" does not click.
  key m
  back_to_main_menu_and_quit
  quiet_stderr "the run with the disk driver"

  local jumps clicks
  mapfile -t jumps < <(effect_starts "$SDL_DISKAUDIOFILE" "$effects/jump.wav")
  mapfile -t clicks < <(effect_starts "$SDL_DISKAUDIOFILE" "$effects/click.wav")
  check_count "jump effects in the stream" "${#jumps[@]}" 2
  check_count "clicks in the stream (Klassisch and Wüste; none after M)" "${#clicks[@]}" 2
  local i press start first last estimate
  for i in 0 1; do
    ((i == 0)) && press=$first_press || press=$second_press
    read -r first last estimate < <(frames_around "$growth" "$press" "$(awk -v ms="$LATEST_MS" 'BEGIN { print ms / 1000 }')")
    start=${jumps[$i]:-0}
    checks=$((checks + 1))
    if ((start < first || start > last)); then
      fail "jump $((i + 1)) starts at frame $start of the stream, not between $first and $last around its key press"
    else
      echo "jump $((i + 1)): the effect starts about $(((start - estimate) * 1000 / RATE)) ms after the key press"
    fi
  done
  check_count "settings.ini after M" "$(cat "$folder/settings.ini" 2>/dev/null)" "sound=off"

  # The next start remembers: no click, until M switches sound on again.
  export SDL_DISKAUDIOFILE="$work/$stage/second.raw"
  game_start || return
  expect "main menu" 20 menu_rows_shown "$refs/main.png" || return
  click "$x" "$y"
  expect "classic map menu" 10 map_menu_shown "$refs/classic-maps.png" || return
  local silent_clicks
  silent_clicks=$(effect_starts "$SDL_DISKAUDIOFILE" "$effects/click.wav" | wc -l)
  key m
  back_to_main_menu_and_quit
  quiet_stderr "the second start"
  check_count "clicks while sound is off after a new start" "$silent_clicks" 0
  check_count "clicks after M (Zurück)" "$(effect_starts "$SDL_DISKAUDIOFILE" "$effects/click.wav" | wc -l)" 1
  check_count "settings.ini after the second M" "$(cat "$folder/settings.ini" 2>/dev/null)" "sound=on"

  # A sound driver that is not there: the same run, silent.
  export SDL_AUDIODRIVER=no-such-driver
  unset SDL_DISKAUDIOFILE
  start_run "$y" classic-maps desert runner.bmp || return
  expect_rise space runnerjump.bmp
  key Escape
  expect "you lost. without sound" 10 same_screen "$refs/lost.png" || return
  key x
  expect "classic map menu without sound" 10 map_menu_shown "$refs/classic-maps.png" || return
  back_to_main_menu_and_quit
  quiet_stderr "the run without a sound driver"
  unset SDL_AUDIODRIVER
}

# Sound is the same at every screen size: one is played.
play "$(window_sizes | cut -d ' ' -f 1)"
game_stop
window_stop
window_finish
