#!/usr/bin/env bash
# xmrender's lengths and rates: by default the whole song, to the frame
# (--loops for more passes), a summary that says why it stopped; at other
# output rates a tick and the gain ramp last what they should, checked
# against numbers worked out here, and a song lasts as long as at 44100 Hz.
# usage: lengths_test.sh BIN_DIR
source "$(dirname "$0")/cli-test.bash" "$1"
size() { stat -c %s "$1" 2>/dev/null || echo 0; }

"$bin/write-test-songs" . || { echo "cannot write the test songs" >&2; exit 1; }
"$bin/make-song" demo.xm || { echo "cannot write the demo song" >&2; exit 1; }

# A tick lasts 2.5 / BPM seconds, cut to whole frames; 6 ticks a row.
tick_frames() { echo $(($1 * 5 / ($2 * 2))); } # rate, bpm

# The whole song by default: short.xm is 24 rows, jump.xm 20 rows before its
# jump back, each time as long at every rate.
while read -r song rate loops rows end; do
  expected=$((rows * loops * 6 * $(tick_frames "$rate" 125)))
  args=("$song" --rate "$rate" --raw out.raw --positions out.tsv)
  [ "$loops" = 1 ] || args+=(--loops "$loops")
  "$bin/xmrender" "${args[@]}" 2>stderr.txt || fail "$song at $rate Hz: $(cat stderr.txt)"
  [ "$(size out.raw)" -eq $((expected * 4)) ] ||
    fail "$song at $rate Hz, --loops $loops: $(size out.raw) bytes, not $expected frames"
  block=$(((rate * 20 / 1000 + 3) / 4 * 4))
  [ "$(wc -l <out.tsv)" -eq $(((expected + block - 1) / block)) ] ||
    fail "$song at $rate Hz: $(wc -l <out.tsv) positions for $expected frames in blocks of $block"
  grep -q "^xmrender: $song: .*, $expected frames, .* at $rate Hz, the song's end.*($end)\$" stderr.txt ||
    fail "$song summary: $(cat stderr.txt)"
done <<'CASES'
short.xm 44100 1 24 order 1 row 7, then back to order 0 row 0
short.xm 48000 1 24 order 1 row 7, then back to order 0 row 0
short.xm 22050 1 24 order 1 row 7, then back to order 0 row 0
jump.xm 44100 1 20 order 1 row 3, then back to order 0 row 0
jump.xm 44100 3 20 --loops 3; order 1 row 3, then back to order 0 row 0
CASES

# The song's own sound to its end: the first 24 rows of a longer render.
"$bin/xmrender" short.xm --raw whole.raw 2>/dev/null
"$bin/xmrender" short.xm --seconds 5 --raw longer.raw 2>/dev/null
cmp -s whole.raw <(head -c "$(size whole.raw)" longer.raw) || fail "the whole song is not the start of a longer render"

# A fixed length is as asked; the song's own length is not looked for (a
# song without an end renders its few blocks at once).
"$bin/xmrender" short.xm --seconds 1 --raw /dev/null 2>stderr.txt
grep -qx 'xmrender: short.xm: 50 blocks, 44200 frames, 1.002 s at 44100 Hz, as asked (--seconds 1)' \
  stderr.txt || fail "--seconds summary: $(cat stderr.txt)"
"$bin/xmrender" endless.xm --blocks 3 --raw /dev/null 2>stderr.txt
grep -q ' 3 blocks, 2652 frames, .* as asked (--blocks 3)$' stderr.txt ||
  fail "a song without an end: $(cat stderr.txt)"

# A whole render of a song that never ends reaches the 24-hour cap: said
# before the first frame, with the size that makes, and by --info. Under a
# file size limit the render stops at once and leaves nothing.
(ulimit -f 64; exec "$bin/xmrender" endless.xm --wav endless.wav) 2>stderr.txt
status=$?
[ "$(sed -n 1p stderr.txt)" = "xmrender: endless.xm: this song does not end: it is rendered for 24 hours, 15 GB as WAV; use --seconds" ] ||
  fail "no warning before rendering a song that never ends: $(cat stderr.txt)"
[ $status -eq 1 ] && grep -q '^xmrender: cannot write endless.wav: ' stderr.txt && [ -z "$(ls -A | grep endless.wav)" ] ||
  fail "the capped render under a size limit: exit $status, $(cat stderr.txt); $(ls -A | grep endless.wav)"
(ulimit -f 64; exec "$bin/xmrender" endless.xm --format f32 --raw endless.raw --stems endless) 2>stderr.txt
grep -qx "xmrender: endless.xm: this song does not end: it is rendered for 24 hours, 61 GB in 2 files; use --seconds" stderr.txt ||
  fail "the cap's warning for a raw file and the one stem: $(cat stderr.txt)"
"$bin/xmrender" endless.xm --info | grep -qx 'length: this song does not end: it is rendered for 24 hours, 15 GB as WAV; use --seconds' ||
  fail "--info on a song that never ends: $("$bin/xmrender" endless.xm --info | grep length)"

# The frames of a tick and the gain ramp follow the rate. ticks.xm (speed 1,
# 97 BPM) is silent until the tone of row 10: its first frame starts the
# ramp at gain 0, so the first sound is one frame later, and the level holds
# from the ramp's end on.
for rate in 44100 48000 96000 22050 8000; do
  "$bin/xmrender" ticks.xm --rate "$rate" --blocks 40 --raw ticks.raw 2>/dev/null
  start=$((10 * $(tick_frames "$rate" 97)))
  ramp=$((rate * 128 / 44100))
  read -r first steady < <(perl -0777 -ne '
      my @left = unpack("s<*", $_); @left = @left[grep { $_ % 2 == 0 } 0 .. $#left];
      my ($first) = grep { $left[$_] != 0 } 0 .. $#left;
      my $k = $#left; $k-- while $k > 0 && $left[$k - 1] == $left[-1];
      print "$first $k\n"' ticks.raw)
  [ "$first" = $((start + 1)) ] || fail "$rate Hz: the tone of row 10 sounds from frame $first, not $((start + 1))"
  [ "$steady" = $((start + ramp)) ] || fail "$rate Hz: the ramp ends at frame $steady, not $((start + ramp))"
done

# The demo song lasts as long at 48000 Hz as at 44100 Hz, to within a tick.
"$bin/xmrender" demo.xm --raw /dev/null 2>a.txt
"$bin/xmrender" demo.xm --rate 48000 --raw /dev/null 2>b.txt
seconds() { sed -n 's/.* frames, \([0-9.]*\) s at .*/\1/p' "$1"; }
awk -v a="$(seconds a.txt)" -v b="$(seconds b.txt)" 'BEGIN { d = a - b; exit !(a > 60 && (d < 0 ? -d : d) <= 0.02) }' ||
  fail "the demo song lasts $(seconds a.txt) s at 44100 Hz and $(seconds b.txt) s at 48000 Hz"
grep -q "the song's end (order 7 row 63, then back to order 0 row 0)\$" a.txt || fail "demo song: $(cat a.txt)"

# A WAV on a pipe: its header knows the length before the first frame.
"$bin/xmrender" short.xm --rate 48000 --wav - 2>/dev/null | cat >piped.wav
"$bin/xmrender" short.xm --rate 48000 --raw piped.raw 2>/dev/null
tail -c +45 piped.wav | cmp -s - piped.raw || fail "the piped WAV's frames differ from the raw render"
[ "$(sox --i -s piped.wav 2>/dev/null)" = $(($(size piped.raw) / 4)) ] || fail "the piped WAV's header states another length"
[ "$(sox --i -r piped.wav 2>/dev/null)" = 48000 ] || fail "the piped WAV's rate is not 48000"
# The 16-bit header, byte for byte: RIFF, PCM, 2 channels, 48000 Hz, 4 bytes
# a frame, 16 bits, then the data chunk.
data=$(($(size piped.raw)))
perl -e 'open(my $f, "<:raw", "piped.wav") or die; read($f, my $h, 44);
  my @v = unpack("a4 V a4 a4 V v v V V v v a4 V", $h);
  exit !($v[0] eq "RIFF" && $v[1] == $ARGV[0] + 36 && $v[2] eq "WAVE" && $v[3] eq "fmt " && $v[4] == 16 &&
         $v[5] == 1 && $v[6] == 2 && $v[7] == 48000 && $v[8] == 192000 && $v[9] == 4 && $v[10] == 16 &&
         $v[11] eq "data" && $v[12] == $ARGV[0])' "$data" || fail "the 16-bit WAV header: $(head -c 44 piped.wav | od -A d -t x1)"

finish "xmrender lengths"
