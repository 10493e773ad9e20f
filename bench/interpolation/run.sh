#!/usr/bin/env bash
# How clean each interpolation is, beside libxmp's and libopenmpt's: a sine
# sweep sample (bench_interpolation) played one note at a time, pitched down
# and up, rendered by xmrender in each mode and by the peers in each of
# theirs (as black boxes, through bench/peers/peer_render.c), and the energy
# outside the one tone each render should hold, in dB below it: lower is
# cleaner. 16-bit output caps any renderer near -90 dB here.
#
# usage: bench/interpolation/run.sh [--bin DIR]
#   --bin DIR   the build's bin folder with xmrender and bench_interpolation
#               (default build/bin)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$root/build/bin
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "interpolation: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[ -x "$bin/xmrender" ] && [ -x "$bin/bench_interpolation" ] ||
  { echo "interpolation: no xmrender and bench_interpolation in $bin (build the Release tree, or give --bin)" >&2; exit 2; }
pkg-config --exists libxmp libopenmpt ||
  { echo "interpolation: libxmp-dev and libopenmpt-dev are missing (tools/setup-machine installs them)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/peer-render" "$root/bench/peers/peer_render.c" $(pkg-config --cflags --libs libxmp libopenmpt)
quality=$bin/bench_interpolation

# Renderers: a name for the table, then the command that writes OUT.raw.
renderers=("tundra nearest" "tundra linear" "tundra cubic" "tundra sinc"
  "libxmp nearest" "libxmp linear" "libxmp spline"
  "libopenmpt 1-tap" "libopenmpt 2-tap" "libopenmpt 4-tap" "libopenmpt 8-tap")
render() { # renderer, song, seconds, out
  local who=${1% *} mode=${1#* }
  case $who in
    tundra) "$bin/xmrender" "$2" --seconds "$3" --interpolation "$mode" --raw "$4" 2>/dev/null ;;
    libxmp) "$work/peer-render" xmp "$2" "$3" "$mode" "$4" ;;
    libopenmpt) "$work/peer-render" openmpt "$2" "$3" "${mode%-tap}" "$4" ;;
  esac
}

# C-4 plays the sample at about one frame a frame: an octave and a fourth
# below, C-4 and a semitone, a fifth, an octave and two octaves above.
notes=(37 44 50 56 61 73)
printf '%s\n' "Noise and aliasing on a sine sweep (energy outside the tone, dB below it; lower is cleaner)"
printf '%s\n' "CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
header=$(printf '%-18s' "renderer")
for note in "${notes[@]}"; do header+=$(printf '%12s' "step $("$quality" step "$note")"); done
echo "$header"
for note in "${notes[@]}"; do "$quality" song "$work/sweep$note.xm" "$note"; done
for renderer in "${renderers[@]}"; do
  line=$(printf '%-18s' "$renderer")
  for note in "${notes[@]}"; do
    seconds=$(awk -v f="$("$quality" frames "$note")" 'BEGIN { printf "%.2f", f / 44100 + 0.5 }')
    render "$renderer" "$work/sweep$note.xm" "$seconds" "$work/out.raw"
    line+=$(printf '%12s' "$("$quality" analyse "$work/out.raw" "$note")")
  done
  echo "$line"
done
