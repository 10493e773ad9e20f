#!/usr/bin/env bash
# How fast xmrender renders next to libxmp and libopenmpt: the same songs,
# the same length, 44,100 Hz 16-bit stereo with linear interpolation, each
# renderer in its own process; runs interleaved, median of the whole-process
# CPU times (user + system). The peers are used only through their public
# interfaces (Debian's libxmp-dev and libopenmpt-dev). With each render's
# CPU time, the cycles xmrender spends per audible voice-frame (a frame of
# one voice that the mixer mixes), the clock taken from a timing loop.
#
# usage: bench/peers/run.sh [--runs N] [--seconds S] [--bin DIR] [--kernels LIST] [--interpolation MODE]
#                           [--no-download] [FOLDER...]
#   --runs N        runs of every renderer on every song (default 5)
#   --seconds S     length of each render (default 120)
#   --bin DIR       the build's bin folder with xmrender, make-song and
#                   bench_voice_frames (default build/bin)
#   --kernels LIST  tundra's mixer kernels, each in the rotation of its own:
#                   names separated by commas (portable, sse2, avx2,
#                   avx2-pairs, avx512), or all: the start-up choice and every
#                   kernel this CPU runs. Default: the start-up choice alone
#   --kernel NAME   the same as --kernels NAME
#   --interpolation MODE  tundra's interpolation (nearest, linear, cubic,
#                   sinc; default linear), beside the peers' nearest to it:
#                   libxmp's nearest, linear, spline and spline, libopenmpt's
#                   filter lengths 1, 2, 4 and 8 (8 taps: its default)
#   --no-download   only the demo song, the heroes soundtrack and the FOLDERs
#   FOLDER          more .xm songs
# Songs: the demo song, the installed heroes soundtrack, and the .xm files of
# the Debian game packages named below, fetched with apt-get download into a
# temporary folder (a package that cannot be fetched is named and left out).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=5 seconds=120 bin=$root/build/bin kernel_list= download=1 folders=() interpolation=linear
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --kernel|--kernels) kernel_list=$2; shift 2 ;;
    --interpolation) interpolation=$2; shift 2 ;;
    --no-download) download=0; shift ;;
    -h|--help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "peers: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) folders+=("$1"); shift ;;
  esac
done
case $interpolation in
  nearest) xmp_mode=nearest openmpt_mode=1 ;;
  linear) xmp_mode=linear openmpt_mode=2 ;;
  cubic) xmp_mode=spline openmpt_mode=4 ;;
  sinc) xmp_mode=spline openmpt_mode=8 ;;
  *) echo "peers: --interpolation wants nearest, linear, cubic or sinc, not '$interpolation'" >&2; exit 2 ;;
esac
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "peers: --runs wants a whole number from 1 up, not '$runs'" >&2; exit 2; }
[ -x "$bin/xmrender" ] && [ -x "$bin/make-song" ] ||
  { echo "peers: no xmrender and make-song in $bin (build the Release tree, or give --bin)" >&2; exit 2; }
pkg-config --exists libxmp libopenmpt ||
  { echo "peers: libxmp-dev and libopenmpt-dev are missing (tools/setup-machine installs them)" >&2; exit 2; }

counter=$bin/bench_voice_frames
[ -x "$counter" ] || counter=

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/peer-render" "$here/peer_render.c" $(pkg-config --cflags --libs libxmp libopenmpt)
timer=$work/peer-render

# The kernels to time: "" is the start-up choice; xmrender --version names
# the kernel a name forces, so one this CPU cannot run is found and left out.
kernel_of() { TUNDRA_MIXER_KERNEL=$1 "$bin/xmrender" --version 2>/dev/null | sed -n 's/^mixer kernel: //p'; }
kernels=()
case $kernel_list in
  "") kernels=("") ;;
  all)
    [ -n "$counter" ] || { echo "peers: --kernels all needs $bin/bench_voice_frames (a build with the benchmarks)" >&2; exit 2; }
    kernels=("")
    while IFS= read -r k; do kernels+=("$k"); done < <("$counter" --kernels | tail -n +2) ;;
  *)
    IFS=, read -r -a named <<<"$kernel_list"
    for k in "${named[@]}"; do
      if [ "$(kernel_of "$k")" = "$k" ]; then kernels+=("$k"); else echo "peers: this CPU does not run the $k kernel (or the build has none); left out" >&2; fi
    done
    [ ${#kernels[@]} -gt 0 ] || { echo "peers: no kernel of '$kernel_list' runs here" >&2; exit 2; } ;;
esac
startup=$(kernel_of "")

# Game music in XM from Debian's archive, every .xm each package holds
# (28 songs in Debian 12): package, the name its songs go by in the table.
games=(
  ceferino-data:ceferino
  criticalmass-data:criticalmass
  dodgindiamond2:dodgindiamond2
  gemdropx:gemdropx
  njam-data:njam
  pekka-kana-2-data:pekka-kana-2
  ri-li-data:ri-li
  vodovod:vodovod
)

# Songs and the names the table gives them.
songs=() names=()
add_song() { songs+=("$1"); names+=("$2"); }
"$bin/make-song" "$work/demo.xm"
add_song "$work/demo.xm" demo.xm
for f in /usr/share/games/heroes/mod/*.xm; do [ -f "$f" ] && add_song "$f" "heroes/$(basename "$f")"; done
if [ "$download" = 1 ]; then
  mkdir "$work/debs"
  for entry in "${games[@]}"; do
    package=${entry%%:*} game=${entry#*:}
    if ! (cd "$work/debs" && apt-get download "$package" >"$work/download.log" 2>&1); then
      echo "peers: cannot download $package ($(tail -1 "$work/download.log")); going on without it" >&2
      continue
    fi
    mkdir "$work/$game"
    dpkg-deb -x "$work/debs/${package}"_*.deb "$work/$game"
    rm -f "$work/debs/${package}"_*.deb
    found=0
    while IFS= read -r -d '' f; do
      add_song "$f" "$game/$(basename "$f")"
      found=$((found + 1))
    done < <(find "$work/$game" -type f -iname '*.xm' -print0 | sort -z)
    [ "$found" -gt 0 ] || echo "peers: $package holds no .xm file; going on without it" >&2
  done
fi
for d in "${folders[@]}"; do
  [ -d "$d" ] || { echo "peers: no folder $d" >&2; exit 2; }
  while IFS= read -r -d '' f; do
    add_song "$f" "$(basename "$f")"
  done < <(find "$d" -maxdepth 1 -iname '*.xm' -print0 | sort -z)
done

unset TUNDRA_MIXER_KERNEL
render() { # renderer (tundra:KERNEL, xmp or openmpt), song
  case $1 in
    tundra:*) TUNDRA_MIXER_KERNEL=${1#tundra:} "$timer" time "$bin/xmrender" "$2" --seconds "$seconds" \
      --interpolation "$interpolation" --raw /dev/null 2>/dev/null ;;
    xmp) "$timer" time "$timer" xmp "$2" "$seconds" "$xmp_mode" ;;
    *) "$timer" time "$timer" "$1" "$2" "$seconds" "$openmpt_mode" ;;
  esac
}

# The audible voice-frames of each render, the same for every kernel.
if [ -n "$counter" ]; then
  for i in "${!songs[@]}"; do
    count=$("$counter" "${songs[$i]}" "$seconds") || { echo "peers: cannot count the voice-frames of ${names[$i]}" >&2; exit 1; }
    printf '%s\t%s\n' "$i" "$count" >>"$work/voice-frames"
  done
else
  echo "peers: no $bin/bench_voice_frames (a build with the benchmarks): no cycles per voice-frame" >&2
  : >"$work/voice-frames"
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
renderers=()
for k in "${kernels[@]}"; do renderers+=("tundra:$k"); done
renderers+=(xmp openmpt)
count=${#renderers[@]}
: >"$work/clock"
for ((r = 0; r < runs; r++)); do
  # The clock of this round, for the cycles: turbo moves with the load.
  "$timer" clock >>"$work/clock" 2>/dev/null || true
  for i in "${!songs[@]}"; do
    for ((j = 0; j < count; j++)); do # a different renderer first on every song and run
      who=${renderers[$(((i + r + j) % count))]}
      seconds_used=$(render "$who" "${songs[$i]}") ||
        { echo "peers: $who could not render ${names[$i]}" >&2; exit 1; }
      printf '%s\t%s\t%s\t%s\n' "$r" "$i" "$who" "$seconds_used" >>"$work/times"
    done
  done
done
"$timer" clock >>"$work/clock" 2>/dev/null || true
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

for i in "${!songs[@]}"; do printf '%s\t%s\n' "$i" "${names[$i]}"; done >"$work/names"
# The CPU as Linux names it, with its family and model where it gives them.
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
family=$(sed -n 's/^cpu family[[:space:]]*: //p' /proc/cpuinfo | head -1)
model=$(sed -n 's/^model[[:space:]]*: //p' /proc/cpuinfo | head -1)
[ -n "$cpu" ] || cpu=$(uname -m)
[ -n "$family" ] && cpu="$cpu (family $family, model $model)"
clock=$(sort -g "$work/clock" | awk '{ v[NR] = $1 } END { if (NR) printf "%.3f %.3f %.3f", v[int((NR + 1) / 2)], v[1], v[NR] }')
shown=
for k in "${kernels[@]}"; do shown+="${shown:+, }${k:-start-up ($startup)}"; done
echo "xmrender, libxmp and libopenmpt on $cpu, $(nproc) cores; ${#songs[@]} songs"
if [ "$interpolation" = linear ]; then
  echo "Renders of $seconds s at 44,100 Hz, 16-bit stereo, linear interpolation; whole-process CPU time"
else
  echo "Renders of $seconds s at 44,100 Hz, 16-bit stereo; tundra's $interpolation interpolation, libxmp's $xmp_mode,"
  echo "libopenmpt's filter length $openmpt_mode; whole-process CPU time"
fi
echo "(user + system), median of $runs interleaved runs. x RT = seconds of music per CPU second."
echo "tundra mixer kernels: $shown"
if [ -n "$clock" ]; then
  read -r ghz ghz_low ghz_high <<<"$clock"
  echo "Clock from a timing loop: $ghz GHz (the median of $((runs + 1)) measures, $ghz_low to $ghz_high)"
fi
echo "Load average (1, 5, 15 min) before: $load_before; after: $load_after"
echo
kernels_text=$(IFS=$'\t'; echo "${kernels[*]}")
sort -t$'\t' -k2,2n -k3,3 -k4,4g "$work/times" | awk -F'\t' -v seconds="$seconds" -v ghz="${ghz:-}" \
    -v kernels="$kernels_text" -v startup="$startup" -v runs="$runs" '
  FILENAME == ARGV[1] { name[$1] = $2; next }
  FILENAME == ARGV[2] { split($2, part, " "); vf[$1] = part[1]; frames[$1] = part[2]; counted++; next }
  { t[$2, $3, ++n[$2, $3]] = $4; at[$1, $2, $3] = $4; song[$2] = 1 }
  function median(i, who,   c) {
    c = n[i, who]
    return c % 2 ? t[i, who, (c + 1) / 2] : (t[i, who, c / 2] + t[i, who, c / 2 + 1]) / 2
  }
  function label(k) { return k == "" ? "start-up (" startup ")" : k }
  END {
    kernelCount = split(kernels, kernel, "\t")
    if (kernels == "") { kernelCount = 1; kernel[1] = "" }
    cycles = ghz != "" && counted > 0
    first = "tundra:" kernel[1]
    print "Per song, tundra with " label(kernel[1]) ":"
    printf "%-28s %11s %11s %11s %13s %14s%s\n", "song", "tundra x RT", "libxmp x RT", "openmpt x RT", "vs libxmp", "vs libopenmpt", cycles ? "   cycles/vf" : ""
    for (i = 0; i in song; i++) {
      a = seconds / median(i, first); b = seconds / median(i, "xmp"); c = seconds / median(i, "openmpt")
      printf "%-28s %11.0f %11.0f %11.0f %12.2fx %13.2fx", name[i], a, b, c, a / b, a / c
      if (cycles) printf " %12.2f", median(i, first) * ghz * 1e9 / vf[i]
      printf "\n"
      songs++
    }
    print ""
    print "Per kernel: geometric means over the songs of the median times, the least and most of"
    print "the runs'"'"' own means in brackets; cycles per audible voice-frame over all the renders."
    printf "%-24s %11s %24s %24s%s\n", "kernel", "tundra x RT", "vs libxmp", "vs libopenmpt", cycles ? "   cycles/vf" : ""
    for (k = 1; k <= kernelCount; k++) {
      who = "tundra:" kernel[k]
      lt = lx = lo = 0; total = 0; voiceFrames = 0
      for (i = 0; i in song; i++) {
        lt += log(seconds / median(i, who)); lx += log(median(i, "xmp") / median(i, who)); lo += log(median(i, "openmpt") / median(i, who))
        total += median(i, who); voiceFrames += vf[i]
      }
      for (r = 0; r < runs; r++) {
        rx = ro = 0
        for (i = 0; i in song; i++) { rx += log(at[r, i, "xmp"] / at[r, i, who]); ro += log(at[r, i, "openmpt"] / at[r, i, who]) }
        rx = exp(rx / songs); ro = exp(ro / songs)
        if (r == 0 || rx < xLow) xLow = rx; if (r == 0 || rx > xHigh) xHigh = rx
        if (r == 0 || ro < oLow) oLow = ro; if (r == 0 || ro > oHigh) oHigh = ro
      }
      printf "%-24s %11.0f %7.2fx (%.2f..%.2f) %7.2fx (%.2f..%.2f)", label(kernel[k]), exp(lt / songs), exp(lx / songs), xLow, xHigh, exp(lo / songs), oLow, oHigh
      if (cycles) printf " %12.2f", total * ghz * 1e9 / voiceFrames
      printf "\n"
    }
    print ""
    print "vs libxmp, vs libopenmpt: how many times as fast as the peer tundra (xmrender) is."
    if (cycles) {
      for (i = 0; i in song; i++) { allVf += vf[i]; allFrames += frames[i] }
      printf "Audible voice-frames: %.1f M over the songs, %.2f voices per output frame; cycles/vf: a whole\n", allVf / 1e6, allVf / allFrames
      print "render'"'"'s CPU time (start-up, loading, replaying, mixing, clipping) x the clock / its voice-frames."
    }
  }' "$work/names" "$work/voice-frames" -
