#!/usr/bin/env bash
# xmplay.exe under Wine, without a console (plain lines, no keys):
#   - --version names the mixer kernel; a bad option is one line and
#     status 2;
#   - no sound device: the song plays in silence, in real time, with one
#     line saying so, status 0;
#   - the fixture song played through wave-out into ALSA's file plugin,
#     paced to real time: status 0 at the song's end, its line and a line
#     per order position, and the sound recorded is xmrender.exe's render
#     (but for runs of silence Wine puts in when the program is late).
# usage: wine-xmplay.sh BIN_DIR
source "$(dirname "$0")/wine.bash" "$1"
need perl awk

cd "$work"
run_exe make-song --fixture song.xm

run_exe xmplay --version >out.txt 2>err.txt || fail "--version failed"
grep -qE '^xmplay [0-9]+\.[0-9]+\.[0-9]+' out.txt || fail "--version printed '$(cat out.txt)'"
grep -qE '^mixer kernel: (portable|sse2|avx2|avx2-pairs|avx512)' out.txt || fail "--version named no kernel: '$(cat out.txt)'"
status=0
run_exe xmplay --nonsense song.xm </dev/null >out.txt 2>err.txt || status=$?
[ $status = 2 ] || fail "a bad option: status $status, not 2"
[ "$(grep -vc '^ALSA lib' err.txt)" = 1 ] || fail "a bad option: not one line: $(cat err.txt)"

# No sound device: the song plays in silence, in real time, to its end.
status=0
started=$SECONDS
run_exe xmplay song.xm </dev/null >out.txt 2>err.txt || status=$?
[ $status = 0 ] || fail "no sound device: status $status, not 0: $(cat err.txt)"
grep -q '^xmplay: no sound device: the songs play in silence until one opens' err.txt ||
  fail "no sound device: $(cat err.txt)"
[ "$(tr -d '\r' <out.txt | grep -c '^order ')" -ge 2 ] || fail "no sound device: $(cat out.txt)"
[ $((SECONDS - started)) -ge 15 ] || fail "no sound device: the song ended after $((SECONDS - started)) s"

record_sound "$work/capture.raw"
status=0
run_exe xmplay song.xm </dev/null >out.txt 2>err.txt || status=$?
tr -d '\r' <out.txt >lines.txt
[ $status = 0 ] || fail "playing: status $status; $(grep -v '^ALSA lib' err.txt)"
grep -q '^xmplay: 1/1 song.xm: ' lines.txt || fail "no line for the song: $(cat lines.txt)"
grep -q '^order 0 (pattern [0-9]*) at 0:00$' lines.txt || fail "no line for order 0: $(cat lines.txt)"
orders=$(grep -c '^order ' lines.txt)
[ "$orders" -ge 2 ] || fail "$orders order lines: $(cat lines.txt)"

[ -s capture.raw ] || fail "no sound was recorded"
captured=$(stat -c %s capture.raw)
run_exe xmrender song.xm --seconds $((captured / 176400 + 3)) --raw render.raw 2>/dev/null
result=$(perl "$here/compare-recording.pl" capture.raw render.raw) || fail "the recorded sound differs from xmrender's"
equal=$(echo "$result" | cut -d' ' -f1)
[ "$equal" -ge $((10 * 44100)) ] || fail "only $equal frames of the recording equal the render: $result"
echo "wine-xmplay: $orders order positions; $result" >&2
