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
source "$(dirname "$0")/song-lib.sh" "$1"
need import perl cmp awk

cd "$work"
"$bin/make-pictures" --fixture tundra.dat
"$bin/make-song" --fixture tundra.xm

# The pictures in the order the schedule sets them as the fixture plays row
# by row; a star marks the held points (2.56 s each), which no run of
# screenshots can miss.
schedule="1* 0* 1 2 3 2 3 4 5* 4 5 0 1 2* 3 5 6*"

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/capture.raw"
start_show "$work"
watch_pictures 60
[ "$show_status" = 0 ] || fail "tundra ended with status $show_status; log: $(cat "$work/show.err")"

read_picture_runs "$work/shots"
# The runs seen must fit the schedule in order: each run is one point, or
# several points of the same picture whose points between went unseen; no
# held point goes unseen.
echo "$seen" | perl -e '
    my @full = map { [/^(\d)(\*?)$/] } split " ", shift;
    my @runs = split " ", <STDIN>;
    my %memo;
    sub fits { # runs from $r on, into points from $i on
        my ($r, $i) = @_;
        return $memo{"$r $i"} //= do {
            my $ok = 0;
            if ($r == @runs) {
                $ok = !grep { $_->[1] } @full[$i .. $#full];
            } else {
                POINT: for (my $k = $i; $k < @full; $k++) {
                    if ($full[$k][0] eq $runs[$r]) {
                        for (my $j = $k; $j < @full; ) {
                            if (fits($r + 1, $j + 1)) { $ok = 1; last POINT; }
                            my $n = $j + 1;
                            $n++ while $n < @full && $full[$n][0] ne $runs[$r] && !$full[$n][1];
                            last if $n >= @full || $full[$n][0] ne $runs[$r];
                            $j = $n;
                        }
                    }
                    last if $full[$k][1];
                }
            }
            $ok;
        };
    }
    exit(fits(0, 0) ? 0 : 1)' "$schedule" ||
    fail "pictures seen '$seen' do not follow the schedule '$schedule' (runs: $runs)"
# The show ends once the end point is heard, not before: the song takes
# about 16 s to get there.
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
