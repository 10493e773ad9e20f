#!/usr/bin/env bash
# The example host plays the fixture song on SDL's silent driver and prints
# the heard position as it moves, falls back to offline rendering without a
# sound device, and reports a song it cannot load.
set -u
bin=$(cd "$1" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$bin/write-output-fixture" song.xm || { echo "cannot write the fixture" >&2; exit 1; }

SDL_AUDIODRIVER=dummy "$bin/example-host" song.xm 1.5 >live.txt 2>stderr.txt
status=$?
[ $status -eq 0 ] || fail "live: exit status $status: $(cat stderr.txt)"
head -n 1 live.txt | grep -qx 'heard: order 0 row 0' || fail "live: first line $(head -n 1 live.txt)"
# The fixture's rows last 3 ticks at 97 BPM, about 70 ms: 1.5 s passes many.
[ "$(grep -c '^heard: ' live.txt)" -ge 5 ] || fail "live: the heard position hardly moved: $(cat live.txt)"

SDL_AUDIODRIVER=no-such-driver "$bin/example-host" song.xm 1 >offline.txt 2>stderr.txt
status=$?
[ $status -eq 0 ] || fail "offline: exit status $status"
grep -qx 'no sound device; rendering offline instead' offline.txt || fail "offline: no fallback notice"
grep -q '^rendered 50 blocks, peak sample [1-9]' offline.txt || fail "offline: $(tail -n 1 offline.txt)"

printf 'not a song' >broken.xm
"$bin/example-host" broken.xm 1 >/dev/null 2>stderr.txt
[ $? -eq 1 ] || fail "broken song: exit status not 1"
grep -q '^example-host: cannot load broken.xm: ' stderr.txt || fail "broken song: $(cat stderr.txt)"

[ $failures -eq 0 ] && echo "example-host: all checks passed"
exit $((failures > 0))
