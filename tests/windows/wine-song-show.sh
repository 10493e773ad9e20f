#!/usr/bin/env bash
# The Windows show with a song under Wine: tundra.exe plays the fixture song
# through wave-out into Wine's ALSA driver, whose default device is ALSA's
# file plugin in front of the null device, paced to real time
# (paced-capture.pl) and written to a file.
#   - the show ends by itself, with status 0, once the end point is heard
#     (about 16 s of song);
#   - the pictures seen follow the schedule: the held points' pictures
#     (1, 0, 5, 2, 6, each held 2.56 s) all appear, in that order, and no
#     picture outside the schedule;
#   - the sound recorded is xmrender.exe's render of the same song, bit for
#     bit, from the first sound on, but for runs of silence that Wine's
#     driver puts in when the program is late on a busy machine.
# usage: wine-song-show.sh BIN_DIR
source "$(dirname "$0")/wine.bash" "$1"
need import perl cmp awk

cd "$work"
run_exe make-pictures --fixture tundra.dat
run_exe make-song --fixture tundra.xm

record_sound "$work/capture.raw"
start_show "$work"
watch_pictures 90 0.1
[ "$show_status" = 0 ] || fail "tundra.exe ended with status $show_status; log: $(grep -v '^ALSA lib' "$work/show.err")"

read_picture_runs "$work/shots"
expect_held_points "1 0 5 2 6"
# The show keeps real time: the end point comes after about 16 s of song.
awk -v t="$last" 'BEGIN { exit !(t > 14) }' || fail "the show ended after only $last s"
echo "pictures seen: $seen; ended by itself after $last s with status 0"

# Sound: the recording against xmrender's render, frame for frame from the
# first sound on; runs of silence that Wine's driver put in while the
# program was late are allowed, counted and reported.
[ -s "$work/capture.raw" ] || fail "no sound was recorded"
captured=$(stat -c %s "$work/capture.raw")
run_exe xmrender tundra.xm --seconds $((captured / 176400 + 3)) --raw render.raw 2>/dev/null
result=$(perl "$here/compare-recording.pl" "$work/capture.raw" "$work/render.raw") ||
    fail "the recorded sound differs from xmrender's"
equal=$(echo "$result" | cut -d' ' -f1)
# The sound up to the end point lasts about 16 s; the device plays it all.
[ "$equal" -ge $((15 * 44100)) ] || fail "only $equal frames of the recording equal the render: $result"
echo "wine-song-show: $result" >&2
