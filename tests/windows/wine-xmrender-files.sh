#!/usr/bin/env bash
# xmrender.exe under Wine never loses a file: an existing output is replaced
# whole and no temporary file stays beside it; an output in a folder that
# does not exist is an error that creates nothing; the NUL device is written
# in place; the position listing has plain line ends.
# usage: wine-xmrender-files.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
wine=${TUNDRA_WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/tundra-wine-xmrender.XXXXXX")
export WINEPREFIX=${WINEPREFIX:-$work/wineprefix}
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"

"$wine" "$bin/make-song.exe" --fixture song.xm
mkdir out
printf 'the old bytes' >out/song.raw
"$wine" "$bin/xmrender.exe" song.xm --blocks 10 --raw out/song.raw --positions out/song.tsv 2>stderr.txt ||
    fail "the render failed: $(cat stderr.txt)"
[ "$(stat -c %s out/song.raw)" = $((10 * 884 * 4)) ] || fail "the existing file was not replaced by the render"
[ "$(ls out | sort | tr '\n' ' ')" = "song.raw song.tsv " ] || fail "files left beside the output: $(ls out)"
! grep -q $'\r' out/song.tsv || fail "the position listing has CR line ends"
[ "$(wc -l <out/song.tsv)" = 10 ] || fail "the position listing has not one line per block"

if "$wine" "$bin/xmrender.exe" song.xm --blocks 3 --raw missing/song.raw 2>stderr.txt; then
    fail "an output in a missing folder succeeded"
fi
grep -q '^xmrender: cannot write missing/song.raw: ' stderr.txt || fail "unexpected message: $(cat stderr.txt)"
[ ! -e missing ] || fail "the missing folder was created"

"$wine" "$bin/xmrender.exe" song.xm --blocks 3 --raw NUL 2>stderr.txt || fail "NUL: $(cat stderr.txt)"
echo "wine-xmrender-files: all checks passed"
