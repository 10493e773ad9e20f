#!/usr/bin/env bash
# xmrender from the command line: its files hold exactly what the player
# renders, its lengths, its errors and its exit statuses.
set -u
bin=$(cd "$1" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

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

# Lengths: --seconds takes the fewest whole blocks that cover it.
while read -r option value blocks; do
  rm -f len.raw
  "$bin/xmrender" song.xm "$option" "$value" --raw len.raw 2>/dev/null || fail "xmrender $option $value failed"
  size=$(stat -c %s len.raw 2>/dev/null || echo 0)
  [ "$size" -eq $((blocks * 884 * 4)) ] || fail "xmrender $option $value wrote $size bytes, not $blocks blocks"
done <<'CASES'
--blocks 1 1
--seconds 1 50
--seconds 0.02 1
--seconds 0.0201 2
--seconds 2.0045 100
--seconds 2.0046 101
CASES

# Errors: a song that does not load leaves no file behind.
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

# An output that cannot be written: exit 1, the other outputs removed.
"$bin/xmrender" song.xm --blocks 3 --raw w.raw --wav no/such/dir/w.wav 2>stderr.txt
[ $? -eq 1 ] || fail "unwritable output: exit status not 1"
[ ! -e w.raw ] || fail "unwritable output: the raw file was left behind"
[ "$(wc -l <stderr.txt)" -eq 1 ] || fail "unwritable output: more than one line on standard error"

# Usage errors exit 2 with one line; --help prints the usage and succeeds.
for args in "" "--blocks 0" "--blocks x song.xm" "song.xm --seconds -1" "song.xm --blocks 2 --seconds 1" \
            "song.xm --raw" "song.xm --nonsense" "song.xm other.xm"; do
  # shellcheck disable=SC2086
  "$bin/xmrender" $args >stdout.txt 2>stderr.txt
  status=$?
  [ $status -eq 2 ] || fail "'$args': exit status $status, not 2"
  [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "'$args': not one line on standard error"
done
"$bin/xmrender" --help >stdout.txt 2>stderr.txt || fail "--help failed"
grep -q '^usage: xmrender SONG.xm' stdout.txt || fail "--help printed no usage"
[ ! -s stderr.txt ] || fail "--help printed on standard error"

[ $failures -eq 0 ] && echo "xmrender: all checks passed"
exit $((failures > 0))
