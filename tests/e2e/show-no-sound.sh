#!/usr/bin/env bash
# The show on a machine with no sound device configured at all (no SDL
# driver named, no sound server, an ALSA configuration that names no
# device), with the test cards and the fixture song:
#   - one line on standard error says it plays in silence, and no other
#     line comes again and again (the device is tried twice a second);
#   - the pictures follow the schedule as the song would be heard (the held
#     points 1 0 5 2 6 all appear, in order) and the show ends by itself,
#     with status 0, once the end point's time has come (about 16 s);
#   - a device that appears later is taken up: SDL's disk driver cannot open
#     its file until its folder exists; once made, the sound written is
#     xmrender's render from the heard position on, bit for bit.
# usage: show-no-sound.sh BIN_DIR
source "$(dirname "$0")/song-lib.sh" "$1"
need import perl cmp awk

cd "$work"
"$bin/make-pictures" --fixture tundra.dat
"$bin/make-song" --fixture tundra.xm
printf '# no sound device\n' >no-sound.conf
unset SDL_AUDIODRIVER
export ALSA_CONFIG_PATH=$work/no-sound.conf PULSE_SERVER=unix:$work/no-pulse PIPEWIRE_REMOTE=$work/no-pipewire

start_show "$work"
watch_pictures 60
[ "$show_status" = 0 ] || fail "without sound the show ended with status '$show_status': $(cat "$work/show.err")"
awk -v t="$last" 'BEGIN { exit !(t > 14 && t < 40) }' || fail "without sound the show ended after $last s, not about 16"
read_picture_runs "$work/shots"
expect_held_points "1 0 5 2 6"
[ "$(grep -c '^tundra: no sound device: the show plays in silence$' "$work/show.err")" = 1 ] ||
    fail "standard error does not say once that the show plays in silence: $(cat "$work/show.err")"
repeated=$(sort "$work/show.err" | uniq -d)
[ -z "$repeated" ] || fail "standard error repeats itself while the device is tried again: $repeated"
echo "no sound device: '$(grep '^tundra' "$work/show.err")'; pictures seen $seen; ended by itself after $last s"

# A device that appears while the show plays.
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/later/sound.raw
start_show "$work"
wait_screen_covered 30
sleep 3
[ -e "$work/later" ] && fail "the folder for the sound is there too early"
mkdir "$work/later"
wait_show_exit 60
[ "$show_status" = 0 ] || fail "with a device that appears the show ended with status '$show_status'"
grep -q '^tundra: no sound device: the show plays in silence$' "$work/show.err" ||
    fail "the show did not start in silence: $(cat "$work/show.err")"
[ -s "$work/later/sound.raw" ] || fail "the device that appeared was never played"
captured=$(stat -c %s "$work/later/sound.raw")
"$bin/xmrender" tundra.xm --seconds 25 --raw "$work/render.raw" 2>/dev/null
# Where in the render the sound written starts (after the silence the
# driver writes while paused), and that it goes on as the render does.
read -r from at < <(perl -0777 -e '
    open my $c, "<", $ARGV[0] or die; binmode $c; local $/; my $cap = <$c>;
    open my $r, "<", $ARGV[1] or die; binmode $r; my $ref = <$r>;
    $cap =~ /[^\0]/ or exit 1; my $first = $-[0] - $-[0] % 4;
    my $at = index($ref, substr($cap, $first, 4096));
    print "$first $at\n";' "$work/later/sound.raw" "$work/render.raw") || fail "the sound written is all silence"
[ "$at" -ge 0 ] || fail "the sound written after the device appeared is not the render's"
length=$((captured - from))
cmp -s -i "$from:$at" -n "$length" "$work/later/sound.raw" "$work/render.raw" ||
    fail "the sound written after the device appeared differs from the render"
# At least the 3 s of silence went by before the folder was made.
[ "$at" -ge $((3 * 176400)) ] || fail "the sound started at $at bytes into the song, before the device was there"
echo "a device that appeared after $(awk -v b="$at" 'BEGIN { printf "%.1f", b / 176400 }') s of song played the render from there, $length bytes equal"
