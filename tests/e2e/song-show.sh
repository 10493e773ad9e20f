#!/usr/bin/env bash
# The show with a song, end to end: the real tundra under Xvfb, SDL's disk
# audio driver writing what the device plays to a file, the fixture archive
# and the fixture song (make-song --fixture), which holds a few schedule
# points and the end point (order 7, row 63) for 2.56 s each.
#   - the show ends by itself, with status 0, after the end point is heard;
#   - the held points show their pictures, in the schedule's order, and every
#     picture seen belongs to the schedule's sequence for this song;
#   - the audio written equals xmrender's output for the same song, bit for
#     bit, from the first non-zero byte of each over the captured length.
# usage: song-show.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
. "$(dirname "$0")/song-lib.sh"
need Xvfb import perl cmp awk

cd "$work"
"$bin/make-pictures" --fixture tundra.dat
"$bin/make-song" --fixture tundra.xm
start_x

# Pictures in the order the schedule sets them as the fixture plays row by
# row, and those of the held points (2.56 s each), in order.
full_sequence="1 0 1 2 3 2 3 4 5 4 5 0 1 2 3 5 6"
held_sequence="1 0 5 2 6"

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/capture.raw" "$bin/tundra" 2>"$work/tundra.log" &
show_pid=$!
start=$(date +%s.%N)
elapsed() { awk -v now="$(date +%s.%N)" -v start="$start" 'BEGIN { printf "%.3f", now - start }'; }
: >"$work/shots"
while kill -0 "$show_pid" 2>/dev/null; do
    picture=$(classify_screen)
    time=$(elapsed)
    echo "$time $picture" >>"$work/shots"
    if awk -v t="$time" 'BEGIN { exit !(t > 60) }'; then break; fi
done
wait_for_exit 5 "$show_pid"
status=$exit_status
show_pid=""
[ "$status" = 0 ] || fail "tundra ended with status $status; log: $(cat "$work/tundra.log")"

# Runs of one picture: picture, first and last time seen.
awk '{ if ($2 != p) { if (p != "") print p, s, e; p = $2; s = $1 } e = $1 } END { print p, s, e }' \
    "$work/shots" >"$work/runs"
if grep -q '^?' "$work/runs"; then fail "unexpected screen contents: $(tr '\n' ';' <"$work/runs")"; fi
seen=$(awk '$1 != "-" { printf "%s ", $1 }' "$work/runs")
held=$(awk '$1 != "-" && $3 - $2 >= 1.0 { printf "%s ", $1 }' "$work/runs")
[ "${held% }" = "$held_sequence" ] ||
    fail "held pictures '${held% }', expected '$held_sequence' (runs: $(tr '\n' ';' <"$work/runs"))"
# Every picture seen, in order, must be a subsequence of the schedule's.
echo "$seen" | perl -e '
    my @want = split " ", shift; my @got = split " ", <STDIN>; my $i = 0;
    for my $g (@got) { $i++ while $i < @want && $want[$i] ne $g; exit 1 if $i == @want; $i++ }' \
    "$full_sequence" || fail "pictures seen '$seen' are not in the schedule's order '$full_sequence'"
# The show ends once the end point is heard, not before: the song takes
# about 16 s to get there.
last=$(tail -n1 "$work/shots" | cut -d' ' -f1)
awk -v t="$last" 'BEGIN { exit !(t > 14) }' || fail "the show ended after only $last s"

# Audio: the captured bytes from the first non-zero one to the last non-zero
# one (SDL writes silence while the device is paused) against xmrender's.
[ -s "$work/capture.raw" ] || fail "no audio was captured"
captured=$(stat -c %s "$work/capture.raw")
"$bin/xmrender" tundra.xm --seconds $((captured / 176400 + 3)) --raw "$work/render.raw" 2>/dev/null
first_nonzero() { perl -0777 -ne 'print /[^\0]/ ? $-[0] : -1' "$1"; }
last_nonzero() { perl -0777 -ne 'print /[^\0]\0*\z/ ? $-[0] : -1' "$1"; }
cap_first=$(first_nonzero "$work/capture.raw")
cap_last=$(last_nonzero "$work/capture.raw")
ref_first=$(first_nonzero "$work/render.raw")
[ "$cap_first" -ge 0 ] || fail "the captured audio is all zero"
length=$((cap_last + 1 - cap_first))
# The sound up to the end point lasts about 16 s; the device plays it all.
[ "$length" -ge $((15 * 176400)) ] || fail "only $length bytes of sound were captured"
cmp -i "$cap_first:$ref_first" -n "$length" "$work/capture.raw" "$work/render.raw" ||
    fail "captured audio differs from xmrender's"
echo "song-show: ok ($length bytes of audio equal; pictures seen: $seen)" >&2
