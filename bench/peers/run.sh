#!/usr/bin/env bash
# How fast xmrender renders next to libxmp and libopenmpt: the same songs,
# the same length, 44,100 Hz 16-bit stereo with linear interpolation, each
# renderer in its own process; runs interleaved, median of the whole-process
# CPU times (user + system). The peers are used only through their public
# interfaces (Debian's libxmp-dev and libopenmpt-dev).
#
# usage: bench/peers/run.sh [--runs N] [--seconds S] [--bin DIR] [--baseline DIR] [--kernel NAME] [--no-download] [FOLDER...]
#   --runs N       runs of every renderer on every song (default 5)
#   --seconds S    length of each render (default 120)
#   --bin DIR      the build's bin folder with xmrender and make-song (default build/bin)
#   --baseline DIR another xmrender (an earlier build's bin folder), run interleaved with
#                  the others, for a column of how this build's speed compares with it
#   --kernel NAME  force tundra's mixer kernel: portable, sse2, avx2 or avx512
#   --no-download  only the demo song, the heroes soundtrack and the FOLDERs
#   FOLDER         more .xm songs
# Songs: the demo song, the installed heroes soundtrack, and the .xm files of
# the Debian game packages named below, fetched with apt-get download into a
# temporary folder (a package that cannot be fetched is named and left out).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=5 seconds=120 bin=$root/build/bin baseline= kernel= download=1 folders=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --kernel) kernel=$2; shift 2 ;;
    --no-download) download=0; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "peers: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) folders+=("$1"); shift ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "peers: --runs wants a whole number from 1 up, not '$runs'" >&2; exit 2; }
[ -x "$bin/xmrender" ] && [ -x "$bin/make-song" ] ||
  { echo "peers: no xmrender and make-song in $bin (build the Release tree, or give --bin)" >&2; exit 2; }
[ -z "$baseline" ] || [ -x "$baseline/xmrender" ] ||
  { echo "peers: no xmrender in the baseline folder $baseline" >&2; exit 2; }
pkg-config --exists libxmp libopenmpt ||
  { echo "peers: libxmp-dev and libopenmpt-dev are missing (tools/setup-machine installs them)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/peer-render" "$here/peer_render.c" $(pkg-config --cflags --libs libxmp libopenmpt)
timer=$work/peer-render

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

if [ -n "$kernel" ]; then export TUNDRA_MIXER_KERNEL=$kernel; else unset TUNDRA_MIXER_KERNEL; fi
render() { # renderer, song
  case $1 in
    tundra) "$timer" time "$bin/xmrender" "$2" --seconds "$seconds" --raw /dev/null 2>/dev/null ;;
    baseline) "$timer" time "$baseline/xmrender" "$2" --seconds "$seconds" --raw /dev/null 2>/dev/null ;;
    *) "$timer" time "$timer" "$1" "$2" "$seconds" ;;
  esac
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
renderers=(tundra xmp openmpt)
[ -z "$baseline" ] || renderers+=(baseline)
count=${#renderers[@]}
for ((r = 0; r < runs; r++)); do
  for i in "${!songs[@]}"; do
    for ((j = 0; j < count; j++)); do # a different renderer first on every song and run
      who=${renderers[$(((i + r + j) % count))]}
      seconds_used=$(render "$who" "${songs[$i]}") ||
        { echo "peers: $who could not render ${names[$i]}" >&2; exit 1; }
      printf '%s\t%s\t%s\n' "$i" "$who" "$seconds_used" >>"$work/times"
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

for i in "${!songs[@]}"; do printf '%s\t%s\n' "$i" "${names[$i]}"; done >"$work/names"
# The CPU as Linux names it, with its family and model where it gives them.
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
family=$(sed -n 's/^cpu family[[:space:]]*: //p' /proc/cpuinfo | head -1)
model=$(sed -n 's/^model[[:space:]]*: //p' /proc/cpuinfo | head -1)
[ -n "$cpu" ] || cpu=$(uname -m)
[ -n "$family" ] && cpu="$cpu (family $family, model $model)"
echo "xmrender, libxmp and libopenmpt on $cpu, $(nproc) cores; ${#songs[@]} songs"
echo "Renders of $seconds s at 44,100 Hz, 16-bit stereo, linear interpolation; whole-process CPU time"
echo "(user + system), median of $runs interleaved runs. x RT = seconds of music per CPU second."
echo "tundra mixer kernel: ${kernel:-the best this CPU runs}"
[ -z "$baseline" ] || echo "baseline: $baseline/xmrender"
echo "Load average (1, 5, 15 min) before: $load_before; after: $load_after"
echo
sort -t$'\t' -k1,1n -k2,2 -k3,3g "$work/times" | awk -F'\t' -v seconds="$seconds" -v baseline="$baseline" '
  FNR == NR { name[$1] = $2; next }
  { t[$1, $2, ++n[$1, $2]] = $3; song[$1] = 1 }
  function median(i, who,   c) {
    c = n[i, who]
    return c % 2 ? t[i, who, (c + 1) / 2] : (t[i, who, c / 2] + t[i, who, c / 2 + 1]) / 2
  }
  END {
    printf "%-28s %11s %11s %11s %14s %14s", "song", "tundra x RT", "libxmp x RT", "openmpt x RT", "vs libxmp", "vs libopenmpt"
    if (baseline != "") printf " %11s %12s", "base x RT", "vs baseline"
    printf "\n"
    for (i = 0; i in song; i++) {
      a = seconds / median(i, "tundra"); b = seconds / median(i, "xmp"); c = seconds / median(i, "openmpt")
      printf "%-28s %11.0f %11.0f %11.0f %13.2fx %13.2fx", name[i], a, b, c, a / b, a / c
      lx += log(a / b); lo += log(a / c); count++
      if (baseline != "") {
        d = seconds / median(i, "baseline")
        printf " %11.0f %11.3fx", d, a / d
        lb += log(a / d)
      }
      printf "\n"
    }
    printf "%-28s %11s %11s %11s %13.2fx %13.2fx", "geometric mean", "", "", "", exp(lx / count), exp(lo / count)
    if (baseline != "") printf " %11s %11.3fx", "", exp(lb / count)
    printf "\n"
    print ""
    print "vs libxmp, vs libopenmpt: how many times as fast as the peer tundra (xmrender) is."
    if (baseline != "") print "vs baseline: how many times as fast as the baseline xmrender this build is."
  }' "$work/names" -
