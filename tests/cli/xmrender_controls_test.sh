#!/usr/bin/env bash
# xmrender's listening options: --start gives the tail of the whole render,
# --mute and --solo silence channels, --stems writes each channel alone (and
# the stems add up to the mix), --format s24 and f32 come from the float mix,
# --stereo-separation narrows the image, --tempo and --pitch scale the
# length and the steps, --info tells what a song holds.
# usage: xmrender_controls_test.sh BIN_DIR
source "$(dirname "$0")/cli-test.bash" "$1"
size() { stat -c %s "$1" 2>/dev/null || echo 0; }

"$bin/write-test-songs" . || { echo "cannot write the test songs" >&2; exit 1; }
"$bin/make-song" demo.xm || { echo "cannot write the demo song" >&2; exit 1; }

# --start: the output is the tail of the whole render from that frame, its
# positions the tail of the whole listing; both ways of writing a time.
# --seconds counts from the start, --end is a point of the song.
"$bin/xmrender" demo.xm --seconds 40 --raw whole.raw --positions whole.tsv 2>/dev/null || fail "the whole render"
block=884
while read -r time frame; do
  "$bin/xmrender" demo.xm --start "$time" --end 30 --raw tail.raw --positions tail.tsv 2>stderr.txt ||
    fail "--start $time --end 30: $(cat stderr.txt)"
  end=$((30 * 44100))
  tail -c +$((frame * 4 + 1)) whole.raw | head -c $(((end - frame) * 4)) | cmp -s - tail.raw ||
    fail "--start $time --end 30: not frames $frame to $end of the whole render"
  sed -n "$((frame / block + 1)),$(((end - 1) / block + 1))p" whole.tsv | cmp -s - tail.tsv ||
    fail "--start $time --end 30: positions not those of the whole listing"
  # Five seconds from the start: the fewest whole blocks that cover them.
  "$bin/xmrender" demo.xm --start "$time" --seconds 5 --raw five.raw 2>stderr.txt || fail "--seconds 5: $(cat stderr.txt)"
  length=$(((5 * 44100 + block - 1) / block * block))
  tail -c +$((frame * 4 + 1)) whole.raw | head -c $((length * 4)) | cmp -s - five.raw ||
    fail "--start $time --seconds 5: not the $length frames from $frame"
  "$bin/xmrender" demo.xm --start "$time" --blocks 3 --raw three.raw 2>/dev/null
  [ "$(size three.raw)" -eq $((3 * block * 4)) ] || fail "--start $time --blocks 3: $(size three.raw) bytes"
done <<'CASES'
7.5 330750
0:12.340 544194
0 0
CASES

# A start or an end that leaves nothing to render: one line, exit 2, and
# nothing written.
while IFS='|' read -r args message; do
  rm -f none.raw
  # shellcheck disable=SC2086
  "$bin/xmrender" demo.xm $args --raw none.raw 2>stderr.txt
  status=$?
  [ $status -eq 2 ] && [ "$(cat stderr.txt)" = "xmrender: $message" ] && [ ! -e none.raw ] ||
    fail "$args: exit $status, '$(cat stderr.txt)'"
done <<'CASES'
--start 66|--start 66 is past the song's end: demo.xm lasts 65.960 s (1:05)
--start 1:05.960|--start 1:05.960 is past the song's end: demo.xm lasts 65.960 s (1:05)
--start 66 --seconds 5|--start 66 is past the song's end: demo.xm lasts 65.960 s (1:05)
--start 10 --end 5|--end 5 is not after --start 10
--end 0|--end 0 is not after the song's start
--seconds 2 --end 3|give one of --loops, --seconds, --blocks and --end, once
--end 1:70|--end wants a time in seconds or as m:ss.mmm, not '1:70'
CASES
# Past the end of one pass, within three.
"$bin/xmrender" demo.xm --loops 3 --start 70 --raw /dev/null 2>stderr.txt || fail "--loops 3 --start 70: $(cat stderr.txt)"

# Muting every channel is silence; --solo 2 is --mute 1,3; muting no
# channel of the song changes nothing.
"$bin/xmrender" voices.xm --raw mix.raw 2>/dev/null || fail "voices.xm"
"$bin/xmrender" voices.xm --mute 1-3 --raw silent.raw 2>/dev/null
cmp -s silent.raw <(head -c "$(size mix.raw)" /dev/zero) || fail "--mute 1-3 is not silence"
"$bin/xmrender" voices.xm --solo 2 --raw solo.raw 2>/dev/null
"$bin/xmrender" voices.xm --mute 3,1 --raw muted.raw 2>/dev/null
cmp -s solo.raw muted.raw || fail "--solo 2 differs from --mute 1,3"
cmp -s solo.raw mix.raw && fail "--solo 2 is the whole mix"
"$bin/xmrender" voices.xm --mute 4 --raw none.raw 2>stderr.txt
[ $? -eq 2 ] && grep -q "names a channel the song lacks" stderr.txt || fail "--mute 4 of 3 channels: $(cat stderr.txt)"

# Stems: one float WAV per channel, each that channel alone; their sum is
# the float mix to within the roundings of the sums.
"$bin/xmrender" voices.xm --format f32 --wav mix.wav --stems stem 2>stderr.txt || fail "--stems: $(cat stderr.txt)"
[ -f stem01.wav ] && [ -f stem02.wav ] && [ -f stem03.wav ] && [ ! -e stem04.wav ] || fail "--stems: $(ls stem*)"
[ "$(sox --i -e stem02.wav 2>/dev/null)" = "Floating Point PCM" ] || fail "the stems are not float"
# A float WAV as the format asks for non-PCM data: sox reads it without a
# word, and the fact chunk holds the frame count.
sox mix.wav -n 2>sox.txt && [ ! -s sox.txt ] || fail "sox on the f32 WAV: $(cat sox.txt)"
perl -e 'open(my $f, "<:raw", "mix.wav") or die; local $/; my $d = <$f>;
  my ($fmt, $format, $extra, $fact, $frames, $data) = unpack("x16 V v x14 v a4 x4 V a4", $d);
  exit !($fmt == 18 && $format == 3 && $extra == 0 && $fact eq "fact" && $data eq "data"
         && $frames == (length($d) - 58) / 8)' || fail "the f32 WAV's header: $(head -c 58 mix.wav | od -A d -t x1 | head -4)"
perl -e '
  sub frames { open(my $f, "<:raw", $_[0]) or die; local $/; my $d = <$f>; return [unpack("f<*", substr($d, 58))] }
  my $mix = frames("mix.wav"); my @stems = map { frames("stem0$_.wav") } 1 .. 3;
  my $worst = 0; my $loud = 0;
  for my $i (0 .. $#$mix) {
    my $sum = 0; $sum += $_->[$i] for @stems;
    my $d = abs($sum - $mix->[$i]); $worst = $d if $d > $worst; $loud = 1 if abs($mix->[$i]) > 0.01;
  }
  exit !($loud && $worst < 1e-6 && @$mix == @{$stems[0]});' || fail "the stems do not add up to the mix"

# Outputs that name one file are refused before anything is written, however
# the name is spelt: the mix and a stem, a path the long way round, a link.
# A stem that cannot be written is found before the first stem is.
echo "an old file" >keep.wav
ln -s keep.wav link.wav
mkdir -p sub folder/part02.wav
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$bin/xmrender" voices.xm $args 2>stderr.txt
  status=$?
  [ $status -eq "${message%% *}" ] && [ "$(cat stderr.txt)" = "xmrender: ${message#* }" ] ||
    fail "$args: exit $status, '$(cat stderr.txt)'"
  [ "$(cat keep.wav)" = "an old file" ] || fail "$args: keep.wav was written"
done <<'CASES'
--wav keep01.wav --stems keep|2 --wav and --stems both name keep01.wav
--raw keep.wav --wav ./sub/../keep.wav|2 --raw and --wav both name ./sub/../keep.wav
--wav link.wav --positions keep.wav|2 --wav and --positions both name keep.wav
--raw - --wav -|2 --raw and --wav both name -
--stems folder/part|1 cannot write folder/part02.wav: it is a folder
CASES
[ ! -e keep01.wav ] && [ ! -e folder/part01.wav ] && [ -z "$(ls -A folder | grep -v part02.wav)" ] ||
  fail "a refused render wrote files: $(ls keep* folder)"

# Formats: s16 is the default to the byte; s24 is the 16-bit sound with
# eight more bits, which round to it.
"$bin/xmrender" voices.xm --format s16 --raw s16.raw 2>/dev/null
cmp -s s16.raw mix.raw || fail "--format s16 differs from the default"
"$bin/xmrender" voices.xm --format s24 --wav s24.wav 2>/dev/null
[ "$(sox --i -b s24.wav 2>/dev/null)" = 24 ] || fail "the s24 WAV is not 24-bit"
perl -e '
  open(my $f, "<:raw", "s24.wav") or die; local $/; my $d = substr(<$f>, 44);
  open(my $g, "<:raw", "mix.raw") or die; my @ref = unpack("s<*", <$g>);
  exit 1 unless length($d) == 3 * @ref;
  my $worst = 0;
  for my $i (0 .. $#ref) {
    my $v = unpack("l<", substr($d, 3 * $i, 3) . (ord(substr($d, 3 * $i + 2, 1)) >= 128 ? "\xff" : "\0"));
    my $d16 = abs($v / 256 - $ref[$i]); $worst = $d16 if $d16 > $worst;
  }
  exit !($worst <= 0.51);' || fail "the s24 frames are not the 16-bit frames with more bits"

# Stereo separation: 100 leaves every byte; 0 is left equal to right.
"$bin/xmrender" voices.xm --stereo-separation 100 --raw wide.raw 2>/dev/null
cmp -s wide.raw mix.raw || fail "--stereo-separation 100 differs from the default"
"$bin/xmrender" voices.xm --stereo-separation 0 --raw mono.raw 2>/dev/null
perl -e 'open(my $f, "<:raw", "mono.raw") or die; local $/; my @s = unpack("s<*", <$f>);
  my $loud = 0; for (my $i = 0; $i < @s; $i += 2) { exit 1 if $s[$i] != $s[$i + 1]; $loud = 1 if $s[$i] }
  exit !$loud' || fail "--stereo-separation 0 is not mono"

# --tempo and --pitch: 1 is the plain render to the byte; at --tempo 2 the
# song takes half its frames (every tick's frames halved, the remainder
# carried on, so the whole length is halved once, rounded down), at 0.5
# twice; --pitch 2 keeps the length and changes the sound; out of range is
# one line and exit 2.
"$bin/xmrender" voices.xm --raw plain.raw 2>/dev/null
"$bin/xmrender" voices.xm --tempo 1 --pitch 1.0 --raw one.raw 2>/dev/null
cmp -s plain.raw one.raw || fail "--tempo 1 --pitch 1.0 changed the render"
frames=$(($(size plain.raw) / 4))
[ "$frames" -eq 100736 ] || fail "the plain render has $frames frames"
for factor in 2 0.5; do
  "$bin/xmrender" voices.xm --tempo $factor --raw tempo.raw 2>stderr.txt || fail "--tempo $factor: $(cat stderr.txt)"
  want=$([ $factor = 2 ] && echo $((frames / 2)) || echo $((frames * 2)))
  [ "$(size tempo.raw)" -eq $((want * 4)) ] || fail "--tempo $factor: $(($(size tempo.raw) / 4)) frames, not $want"
done
# --start counts in the time the song takes at the tempo: the tail of the
# whole render at that tempo.
"$bin/xmrender" voices.xm --tempo 2 --start 0.5 --raw tail.raw 2>stderr.txt || fail "--tempo 2 --start 0.5: $(cat stderr.txt)"
"$bin/xmrender" voices.xm --tempo 2 --raw tempo.raw 2>/dev/null
tail -c +$((22050 * 4 + 1)) tempo.raw | cmp -s - tail.raw || fail "--tempo 2 --start 0.5: not the tail from frame 22050"
"$bin/xmrender" voices.xm --pitch 2 --raw pitch.raw 2>/dev/null
[ "$(size pitch.raw)" -eq "$(size plain.raw)" ] || fail "--pitch 2 changed the length"
cmp -s plain.raw pitch.raw && fail "--pitch 2 left the sound as it was"
for args in "--tempo 5" "--tempo 0.2" "--pitch abc" "--pitch nan" "--tempo="; do
  # shellcheck disable=SC2086
  "$bin/xmrender" voices.xm $args --raw none.raw 2>stderr.txt
  status=$?
  value=${args#* }
  [ "$args" = "--tempo=" ] && value=
  option=${args%% *}
  option=${option%=}
  [ $status -eq 2 ] && [ "$(cat stderr.txt)" = "xmrender: $option wants a factor from 0.25 to 4, not '$value'" ] ||
    fail "$args: exit $status, '$(cat stderr.txt)'"
done

# --info tells what the song holds and renders nothing.
"$bin/xmrender" voices.xm --info >info.txt 2>stderr.txt || fail "--info: $(cat stderr.txt)"
[ ! -s stderr.txt ] || fail "--info printed on standard error: $(cat stderr.txt)"
# The length: 2 orders of 16 rows of 4 ticks of 787 frames (2.5 s / 140 BPM).
cat >expected.txt <<'INFO'
title: three voices
tracker: write-test-songs
format: XM 1.04
channels: 3
order positions: 2 (restart at 0)
patterns: 2
frequencies: linear
speed: 4 ticks per row, 140 BPM
length: 0:02 (2.284 s, 100736 frames at 44100 Hz)
instruments: 3, samples: 3
instrument 1: "square lead"
  sample 1: "square", 64 frames, 8-bit, forward loop 0..64
instrument 2: "bass"
  sample 1: "saw", 200 frames, 16-bit, ping-pong loop 50..150
instrument 3: "drum"
  sample 1: "click", 3000 frames, 8-bit, no loop
INFO
diff expected.txt info.txt >&2 || fail "--info printed something else"

finish "xmrender controls"
