#!/usr/bin/env bash
# Whole renders, per mixer kernel, by the Linux xmrender and by the 64-bit
# Windows xmrender.exe under Wine on the same machine: the demo song and
# the first three songs of the heroes soundtrack package, SECONDS of each
# (default 900: long renders, so that Wine's start-up, about half a second,
# is small beside them), the best of two runs. That start-up
# (xmrender.exe --version, the best of two) is taken off the Windows times. Prints, per kernel,
# the seconds of song rendered per second of wall time ("x rt", times real
# time) on each system and the ratio of their times, and names the CPU.
# Not a test: run it on an idle machine.
# usage: bench/windows_kernels.sh LINUX_BIN WINDOWS_BIN [SECONDS]
set -euo pipefail
linux=$(cd "$1" && pwd) windows=$(cd "$2" && pwd) seconds=${3:-900}
wine=${WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$linux/make-song" "$work/demo.xm"
songs=("$work/demo.xm")
for f in /usr/share/games/heroes/mod/*.xm; do
  [ -f "$f" ] && [ ${#songs[@]} -lt 4 ] && songs+=("$f")
done

now() { date +%s.%N; }
# The best of two wall times of a command, in seconds.
best() {
  local least=
  for _ in 1 2; do
    local start end
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "windows_kernels: $* failed" >&2; exit 1; }
    end=$(now)
    least=$(awk -v a="$start" -v b="$end" -v l="$least" 'BEGIN { t = b - a; print (l == "" || t < l) ? t : l }')
  done
  echo "$least"
}
# Renders every song with one program; the total of the best times.
renderAll() { # kernel, program...
  local kernel=$1 total=0
  shift
  for song in "${songs[@]}"; do
    # To a file: Wine writes to /dev/null far slower than to a file.
    t=$(TUNDRA_MIXER_KERNEL=$kernel best "$@" "$song" --seconds "$seconds" --raw "$work/out.raw")
    total=$(awk -v a="$total" -v b="$t" 'BEGIN { print a + b }')
  done
  echo "$total"
}

startup=$(best "$wine" "$windows/xmrender.exe" --version)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
audio=$((seconds * ${#songs[@]}))
echo "CPU: $cpu; ${#songs[@]} songs x $seconds s = $audio s of song; Wine start-up $startup s taken off each Windows run"
printf '%-9s %14s %14s %9s\n' kernel "Linux x rt" "Windows x rt" "Win/Linux"
for kernel in portable sse2 avx2 avx2-pairs avx512; do
  version=$(TUNDRA_MIXER_KERNEL=$kernel "$linux/xmrender" --version 2>/dev/null | sed -n 's/^mixer kernel: //p')
  [ "$version" = "$kernel" ] || { echo "$kernel: this CPU does not run it"; continue; }
  l=$(renderAll "$kernel" "$linux/xmrender")
  w=$(renderAll "$kernel" "$wine" "$windows/xmrender.exe")
  w=$(awk -v w="$w" -v s="$startup" -v n="${#songs[@]}" 'BEGIN { print w - n * s }')
  awk -v k="$kernel" -v a="$audio" -v l="$l" -v w="$w" \
    'BEGIN { printf "%-9s %14.0f %14.0f %9.2f\n", k, a / l, a / w, w / l }'
done
