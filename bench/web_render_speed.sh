#!/usr/bin/env bash
# How fast node's xmrender (tools/build-web) renders a song with each of the
# WebAssembly build's mixer kernels, in times real time, from the processor
# time it takes (user + system, so a busy machine's waiting does not count)
# less that of a run that renders one block (node's start-up). Each kernel
# runs in turn, ROUNDS times; the best of each is kept.
# usage: bench/web_render_speed.sh SONG.xm [LOOPS [ROUNDS]]   (from the source tree)
set -euo pipefail
song=$1 loops=${2:-20} rounds=${3:-3}
js=build-web/bin/xmrender.js
cpu() { # seconds of processor time of node xmrender with the arguments
  local t
  t=$(mktemp)
  /usr/bin/time -o "$t" -f "%U %S" node --no-experimental-fetch "$js" "$@" 2>/dev/null >/dev/null
  awk '{ print $1 + $2 }' "$t"
  rm -f "$t"
}
seconds=$(node --no-experimental-fetch "$js" "$song" --loops "$loops" --raw /dev/null 2>&1 >/dev/null |
  sed -n -E 's/.* ([0-9.]+) s at .*/\1/p' | tail -n1)
start=$(cpu "$song" --blocks 1 --raw /dev/null)
declare -A best
for ((r = 0; r < rounds; r++)); do
  for kernel in portable simd128; do
    t=$(TUNDRA_MIXER_KERNEL=$kernel cpu "$song" --loops "$loops" --raw /dev/null)
    if [ -z "${best[$kernel]:-}" ] || awk -v a="$t" -v b="${best[$kernel]}" 'BEGIN { exit !(a < b) }'; then
      best[$kernel]=$t
    fi
  done
done
for kernel in portable simd128; do
  awk -v k="$kernel" -v t="${best[$kernel]}" -v s="$start" -v len="$seconds" \
    'BEGIN { printf "%-8s %8.0f x real time (%.1f s of sound in %.2f s, start-up %.2f s taken off)\n", k, len / (t - s), len, t - s, s }'
done
