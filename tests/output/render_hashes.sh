#!/usr/bin/env bash
# The player's output, pinned: 120 s of the demo song and of every song of
# the heroes soundtrack package, rendered by xmrender, hash to what they
# always did (render-hashes.sha256); and 20 s of each in the other
# interpolations (render-hashes-interpolation.sha256), which must be the same
# bytes on every platform too. A change here changes what listeners hear;
# record the hashes again only on purpose, with --record.
# usage: render_hashes.sh BIN_DIR [--record]
set -euo pipefail
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
list="$here/render-hashes.sha256"
modes_list="$here/render-hashes-interpolation.sha256"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A folder of Windows programs (xmrender.exe) runs under Wine: $WINE, or
# Debian's wine64.
run() { # program, arguments
  if [ ! -e "$bin/$1" ] && [ -e "$bin/$1.exe" ]; then
    "${WINE:-/usr/lib/wine/wine64}" "$bin/$1.exe" "${@:2}"
  else
    "$bin/$1" "${@:2}"
  fi
}

run make-song "$work/demo.xm"
songs=("$work/demo.xm")
for f in /usr/share/games/heroes/mod/*.xm; do
  [ -f "$f" ] && songs+=("$f")
done
[ ${#songs[@]} -gt 1 ] || { echo "render_hashes: the heroes-sound-tracks package is missing" >&2; exit 1; }
for song in "${songs[@]}"; do
  name=$(basename "$song" .xm)
  run xmrender "$song" --seconds 120 --raw "$work/$name.raw" --positions "$work/$name.tsv" 2>/dev/null
  for mode in nearest cubic sinc; do
    run xmrender "$song" --seconds 20 --interpolation "$mode" --raw "$work/$name.$mode" 2>/dev/null
  done
done
cd "$work"
if [ "${2:-}" = --record ]; then
  sha256sum -- *.raw *.tsv >"$list"
  sha256sum -- *.nearest *.cubic *.sinc >"$modes_list"
  echo "render_hashes: recorded $list and $modes_list"
  exit 0
fi
sha256sum --quiet -c "$list" || { echo "render_hashes: the output changed (see above)" >&2; exit 1; }
sha256sum --quiet -c "$modes_list" ||
  { echo "render_hashes: the output of an interpolation changed (see above)" >&2; exit 1; }
echo "render_hashes: ${#songs[@]} songs render as they always did, in every interpolation"
