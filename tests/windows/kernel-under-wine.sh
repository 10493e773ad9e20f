#!/usr/bin/env bash
# One mixer kernel of the 64-bit Windows build under Wine: forced with
# TUNDRA_MIXER_KERNEL, xmrender.exe --version names it (so the build has it
# and this CPU runs it, and nothing falls back to a narrower one quietly),
# and the songs render to the pinned hashes with it.
# usage: kernel-under-wine.sh BIN KERNEL    (exit 77: this CPU lacks the kernel)
# Wine: $TUNDRA_WINE, or Debian's wine64.
set -euo pipefail
bin=$1 kernel=$2
here=$(cd "$(dirname "$0")" && pwd)
wine=${TUNDRA_WINE:-/usr/lib/wine/wine64}

flags=$(grep -m1 '^flags' /proc/cpuinfo || true)
has() { for f in "$@"; do [[ " $flags " == *" $f "* ]] || return 1; done; }
case $kernel in
  avx2) has avx2 || { echo "kernel-under-wine: this CPU has no AVX2"; exit 77; } ;;
  avx2-pairs) has avx2 fma || { echo "kernel-under-wine: this CPU has no AVX2 and FMA"; exit 77; } ;;
  avx512) has avx512f avx512bw avx512vl || { echo "kernel-under-wine: this CPU has no AVX-512"; exit 77; } ;;
esac

version=$(TUNDRA_MIXER_KERNEL=$kernel "$wine" "$bin/xmrender.exe" --version | tr -d '\r')
if [ "$(sed -n 2p <<<"$version")" != "mixer kernel: $kernel" ]; then
  echo "kernel-under-wine: TUNDRA_MIXER_KERNEL=$kernel, but xmrender.exe --version says: $version" >&2
  exit 1
fi
TUNDRA_MIXER_KERNEL=$kernel WINE=$wine bash "$here/../output/render_hashes.sh" "$bin"
