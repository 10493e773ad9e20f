#!/usr/bin/env bash
# The Windows show under Wine with no sound device (Wine's sound driver
# finds none): the song plays in silence on the player's clock, so the
# pictures follow the schedule (the held points 1 0 5 2 6 appear in order)
# and the show ends by itself, with status 0, after the end point's time
# (about 16 s of song); one line on standard error says so.
# usage: wine-show-silent.sh BIN_DIR
source "$(dirname "$0")/wine.bash" "$1"
need import awk

cd "$work"
run_exe make-pictures --fixture tundra.dat
run_exe make-song --fixture tundra.xm

# A program with windows gets no standard error from Wine; the command
# interpreter's redirection gives it one.
exe=$("$wine" winepath -w "$bin/tundra.exe" | tr -d '\r')
"$wine" cmd /c "$exe" '2>show-err.txt' </dev/null 2>"$work/show.err" &
show_pid=$!
watch_pictures 90 0.1
[ "$show_status" = 0 ] || fail "without sound tundra.exe ended with status '$show_status'"
awk -v t="$last" 'BEGIN { exit !(t > 14 && t < 60) }' || fail "without sound the show ended after $last s, not about 16"
read_picture_runs "$work/shots"
expect_held_points "1 0 5 2 6"
said=$(tr -d '\r' <show-err.txt)
[ "$said" = "tundra: no sound device: the show plays in silence" ] ||
    fail "standard error says '$said', not that the show plays in silence"
echo "wine-show-silent: '$said'; pictures seen $seen; ended by itself after $last s with status 0"
