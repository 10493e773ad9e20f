#!/usr/bin/env bash
# xmrender from the command line: its files hold exactly what the player
# renders, its lengths, its errors and its exit statuses.
source "$(dirname "$0")/../cli/cli-test.bash" "$1"

"$bin/write-output-fixture" song.xm 150 expected.raw expected.tsv || { echo "cannot write the fixture" >&2; exit 1; }

# A full render: raw, WAV and positions equal the player's own render.
"$bin/xmrender" song.xm --blocks 150 --raw out.raw --wav out.wav --positions out.tsv >stdout.txt 2>stderr.txt
status=$?
[ $status -eq 0 ] || fail "render exit status $status"
[ ! -s stdout.txt ] || fail "render printed on standard output"
[ "$(wc -l <stderr.txt)" -eq 1 ] || fail "render printed more than one summary line: $(cat stderr.txt)"
grep -q '^xmrender: song.xm: 150 blocks, 132600 frames' stderr.txt || fail "unexpected summary: $(cat stderr.txt)"
cmp -s out.raw expected.raw || fail "raw output differs from the player's render"
cmp -s out.tsv expected.tsv || fail "positions differ from the player's render"
[ "$(head -c 4 out.wav)" = "RIFF" ] || fail "WAV file has no RIFF header"
wav_size=$(stat -c %s out.wav)
raw_size=$(stat -c %s out.raw)
[ "$wav_size" -gt "$raw_size" ] || fail "WAV file shorter than the raw frames"
tail -c "$raw_size" out.wav | cmp -s - out.raw || fail "WAV frames differ from the raw frames"
sox --i -r out.wav 2>/dev/null | grep -qx 44100 || fail "WAV rate is not 44100"
sox --i -c out.wav 2>/dev/null | grep -qx 2 || fail "WAV is not stereo"
sox --i -b out.wav 2>/dev/null | grep -qx 16 || fail "WAV is not 16-bit"

# Lengths: --seconds takes the fewest whole blocks that cover it, at the
# rate asked for (a block is 20 ms rounded up to 4 frames: 884 at 44100 Hz,
# 960 at 48000 Hz, 160 at 8000 Hz).
while read -r frames args; do
  rm -f len.raw
  # shellcheck disable=SC2086
  "$bin/xmrender" song.xm $args --raw len.raw 2>/dev/null || fail "xmrender $args failed"
  size=$(stat -c %s len.raw 2>/dev/null || echo 0)
  [ "$size" -eq $((frames * 4)) ] || fail "xmrender $args wrote $size bytes, not $frames frames"
done <<'CASES'
884 --blocks 1
44200 --seconds 1
884 --seconds 0.02
1768 --seconds 0.0201
88400 --seconds 2.0045
89284 --seconds 2.0046
44200 --seconds=1
48000 --rate 48000 --seconds 1
8000 --seconds 1 --rate 8000
9600 --rate=48000 --blocks=10
CASES

# By default the whole song (about 4.5 s), which a longer render goes on past.
"$bin/write-output-fixture" song.xm 300 longer.raw longer.tsv || fail "cannot render the fixture for 300 blocks"
"$bin/xmrender" song.xm --raw whole.raw --positions whole.tsv 2>stderr.txt || fail "whole song: $(cat stderr.txt)"
whole=$(stat -c %s whole.raw)
[ "$whole" -gt $((200 * 884 * 4)) ] && [ "$whole" -lt $((300 * 884 * 4)) ] || fail "the whole fixture song is $whole bytes"
cmp -s whole.raw <(head -c "$whole" longer.raw) || fail "the whole song differs from the player's render"
cmp -s whole.tsv <(head -n "$(wc -l <whole.tsv)" longer.tsv) || fail "the whole song's positions differ"
grep -q "^xmrender: song.xm: .* s at 44100 Hz, the song's end (order 2 row 15, then back to order 0 row 0)\$" \
  stderr.txt || fail "whole song summary: $(cat stderr.txt)"

# Standard output, as - for --raw and --wav.
"$bin/xmrender" song.xm --blocks 150 --raw - 2>/dev/null | cmp -s - expected.raw || fail "--raw - differs"
"$bin/xmrender" song.xm --blocks 150 --wav - 2>/dev/null | cmp -s - out.wav || fail "--wav - differs"
[ ! -e ./- ] || fail "a file named - was written"

# Errors: a song that does not load leaves no file behind; a FIFO, a
# device or a folder is no song (and a FIFO with no writer is not waited on).
printf 'Extended Module: but not really' >broken.xm
"$bin/xmrender" broken.xm --raw b.raw --wav b.wav --positions b.tsv 2>stderr.txt
status=$?
[ $status -eq 1 ] || fail "broken song: exit status $status, not 1"
grep -q '^xmrender: cannot load broken.xm: ..*' stderr.txt || fail "broken song message: $(cat stderr.txt)"
[ "$(wc -l <stderr.txt)" -eq 1 ] || fail "broken song: more than one line on standard error"
[ ! -e b.raw ] && [ ! -e b.wav ] && [ ! -e b.tsv ] || fail "broken song left an output file behind"

"$bin/xmrender" missing.xm --raw m.raw 2>stderr.txt
[ $? -eq 1 ] || fail "missing song: exit status not 1"
grep -q '^xmrender: cannot load missing.xm: ' stderr.txt || fail "missing song message: $(cat stderr.txt)"
mkfifo fifo.xm
mkdir folder.xm
for input in fifo.xm /dev/zero folder.xm; do
  timeout 10 "$bin/xmrender" "$input" --raw n.raw 2>stderr.txt
  status=$?
  [ $status -eq 1 ] || fail "$input: exit status $status, not 1"
  grep -qx "xmrender: cannot load $input: not a regular file" stderr.txt || fail "$input: $(cat stderr.txt)"
  [ ! -e n.raw ] || fail "$input: an output file was written"
done

# An output that cannot be written: exit 1, the other outputs removed.
"$bin/xmrender" song.xm --blocks 3 --raw w.raw --wav no/such/dir/w.wav 2>stderr.txt
[ $? -eq 1 ] || fail "unwritable output: exit status not 1"
[ ! -e w.raw ] || fail "unwritable output: the raw file was left behind"
[ "$(wc -l <stderr.txt)" -eq 1 ] || fail "unwritable output: more than one line on standard error"

# Usage errors exit 2 with one line and write nothing; --help prints the
# usage, naming every option, and --version the version, and both succeed.
for args in "" "--blocks 0" "--blocks x song.xm" "song.xm --seconds -1" "song.xm --blocks 2 --seconds 1" \
            "song.xm --raw" "song.xm --nonsense" "song.xm other.xm" "song.xm --rate 7999" \
            "song.xm --rate 192001" "song.xm --rate 44.1k" "song.xm --loops 0" "song.xm --loops 2 --blocks 3" \
            "song.xm --raw - --wav -" "song.xm --raw u.raw --positions u.raw" "song.xm --wav u.wav --wav v.wav" \
            "song.xm" "song.xm --blocks 3" "song.xm --info --raw u.raw" "song.xm --format s8 --raw u.raw" \
            "song.xm --mute 0 --raw u.raw" "song.xm --mute 33 --raw u.raw" "song.xm --mute 1,x --raw u.raw" \
            "song.xm --mute 1 --solo 2 --raw u.raw" "song.xm --stereo-separation 101 --raw u.raw" \
            "song.xm --start x --raw u.raw" "song.xm --start 1:60 --raw u.raw" "song.xm --start -1 --raw u.raw" \
            "song.xm --stems -"; do
  # shellcheck disable=SC2086
  "$bin/xmrender" $args >stdout.txt 2>stderr.txt
  status=$?
  [ $status -eq 2 ] || fail "'$args': exit status $status, not 2"
  [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "'$args': not one line on standard error"
  [ ! -s stdout.txt ] && [ ! -e u.raw ] && [ ! -e u.wav ] || fail "'$args': something was written"
done
"$bin/xmrender" --help >stdout.txt 2>stderr.txt || fail "--help failed"
grep -q '^usage: xmrender SONG ' stdout.txt || fail "--help printed no usage"
[ ! -s stderr.txt ] || fail "--help printed on standard error"
for option in --loops --seconds --blocks --end --rate --raw --wav --positions --start --stems --format --mute --solo \
              --stereo-separation --info --version --help; do
  grep -q -- "^ *$option " stdout.txt || fail "--help does not explain $option"
done
"$bin/xmrender" --version >stdout.txt 2>stderr.txt || fail "--version failed"
grep -qE '^xmrender [0-9]+\.[0-9]+\.[0-9]+$' stdout.txt || fail "--version printed '$(cat stdout.txt)'"
# The second line names the mixer kernel, the one the environment forces
# when this CPU runs it.
grep -qE '^mixer kernel: (portable|sse2|avx2|avx2-pairs|avx512)$' stdout.txt || fail "--version named no kernel: '$(cat stdout.txt)'"
TUNDRA_MIXER_KERNEL=portable "$bin/xmrender" --version >stdout.txt 2>stderr.txt || fail "--version failed"
grep -qx 'mixer kernel: portable' stdout.txt || fail "TUNDRA_MIXER_KERNEL=portable: --version printed '$(cat stdout.txt)'"

finish "xmrender"
