#!/usr/bin/env bash
# Ctrl+C (SIGINT) and kill (SIGTERM) end the show as Escape does: the song
# stops, the window goes, the display is as before and the exit status is 0.
# usage: show-signals.sh BIN_DIR
source "$(dirname "$0")/xvfb.bash" "$1"

show_dir="$work/show"
mkdir -p "$show_dir"
"$bin/make-pictures" --fixture "$show_dir/tundra.dat"
"$bin/make-song" --fixture "$show_dir/tundra.xm"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw"

for signal in INT TERM; do
    rm -f "$work/sound.raw"
    start_show "$show_dir"
    wait_screen_covered 30
    sleep 1
    [ -s "$work/sound.raw" ] || fail "SIG$signal: the song was not playing"
    kill -"$signal" "$show_pid"
    wait_show_exit 10
    [ "$show_status" = 0 ] || fail "after SIG$signal the show ended with status '$show_status'"
    screen_covered && fail "after SIG$signal a window still covers the screen"
    # SDL's disk driver announces itself; nothing else is said.
    grep -v '^CRITICAL: ' "$work/show.err" && fail "SIG$signal: the show wrote to standard error"
    echo "SIG$signal ended the show with status 0"
done
