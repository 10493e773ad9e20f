#!/usr/bin/env bash
# The show's processor time while it plays: `tundra` on a virtual X server
# of its own at 640 x 480 with Mesa's software OpenGL, no sound device (the
# song plays in silence on the player's clock), the demo show from its
# start. Each run lets the show settle for 2 s, then reads the processor
# time of the show's process (every thread: the display loop, the player,
# the software renderer's) and of the X server over SECONDS of wall time,
# as a share of one core. Runs on all the machine's cores and restricted to
# two (taskset), each build in turn, ROUNDS times; the table gives the
# median and the range. The goal: at most 20 % of a core, on both; the
# script fails when the median of this build misses it.
# usage: bench/show_cpu.sh [--baseline BIN_DIR] [--rounds N] [--seconds S] [BIN_DIR [SHOW_DIR]]
#   --baseline DIR  another build's bin folder, measured in the same rotation
#   --rounds N      runs of each build on each core set (default 5)
#   --seconds S     length of each measure (default 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
baseline= rounds=5 seconds=10 positional=()
while [ $# -gt 0 ]; do
  case $1 in
    --baseline) baseline=$(cd "$2" && pwd); shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "show_cpu: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
bin=$(cd "${positional[0]:-$root/build/bin}" && pwd)
show=$(cd "${positional[1]:-$root/build/demo}" && pwd)
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "show_cpu: --rounds wants a whole number from 1 up" >&2; exit 2; }
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "show_cpu: --seconds wants a whole number of seconds" >&2; exit 2; }
for b in "$bin" ${baseline:+"$baseline"}; do
  [ -x "$b/tundra" ] || { echo "show_cpu: no tundra in $b (build it first)" >&2; exit 2; }
done
[ -f "$show/tundra.dat" ] && [ -f "$show/tundra.xm" ] ||
  { echo "show_cpu: no show in $show (ninja -C build demo)" >&2; exit 2; }
command -v Xvfb >/dev/null && command -v taskset >/dev/null ||
  { echo "show_cpu: needs Xvfb and taskset (tools/setup-machine --all)" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid= show_pid=
cleanup() {
  [ -n "$show_pid" ] && kill -9 "$show_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -9 "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

ticks=$(getconf CLK_TCK)
# User and system time of process $1 with all its threads, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

cores=$(nproc)
echo "CPU: $(sed -n "s/^model name[[:space:]]*: //p" /proc/cpuinfo | head -n 1), family $(sed -n \
  "s/^cpu family[[:space:]]*: //p" /proc/cpuinfo | head -n 1) model $(sed -n "s/^model[[:space:]]*: //p" \
  /proc/cpuinfo | head -n 1), $cores cores; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"

# One run: build $1, on the cores $2 ("all" or a taskset list); appends
# "show% xvfb% frames_drawn" of one core to $work/<name>.
measure() {
  local b=$1 set=$2 name=$3 pin=()
  [ "$set" = all ] || pin=(taskset -c "$set")
  : >"$work/display"
  "${pin[@]}" Xvfb -displayfd 9 -br -screen 0 640x480x24 -nolisten tcp -noreset 9>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "show_cpu: Xvfb did not start" >&2; exit 1; }
  (cd "$show" && DISPLAY=":$(head -n 1 "$work/display")" SDL_AUDIODRIVER=no-sound-here LIBGL_ALWAYS_SOFTWARE=1 \
    exec "${pin[@]}" "$b/tundra") 2>"$work/show.err" &
  show_pid=$!
  sleep 2
  kill -0 "$show_pid" 2>/dev/null || { cat "$work/show.err" >&2; echo "show_cpu: the show ended early" >&2; exit 1; }
  local s0 x0 t0 s1 x1 t1
  s0=$(cpu_ticks "$show_pid") x0=$(cpu_ticks "$xvfb_pid") t0=$(date +%s.%N)
  sleep "$seconds"
  s1=$(cpu_ticks "$show_pid") x1=$(cpu_ticks "$xvfb_pid") t1=$(date +%s.%N)
  kill "$show_pid"
  wait "$show_pid" 2>/dev/null || true
  show_pid=
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  awk -v s="$((s1 - s0))" -v x="$((x1 - x0))" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
    'BEGIN { w = t1 - t0; printf "%.1f %.1f\n", 100 * s / hz / w, 100 * x / hz / w }' >>"$work/$name"
}

builds=(this:"$bin")
[ -n "$baseline" ] && builds=(baseline:"$baseline" "${builds[@]}")
sets=(all 0,1)
for round in $(seq "$rounds"); do
  for set in "${sets[@]}"; do
    for entry in "${builds[@]}"; do
      measure "${entry#*:}" "$set" "${entry%%:*}-$set"
    done
  done
  echo "round $round of $rounds done" >&2
done

# Median and range of column $2 of file $1.
summary() {
  cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%5.1f (%.1f..%.1f)", m, v[1], v[NR] }'
}
echo
printf '%-9s %-12s %-22s %-22s\n' build cores "show, % of a core" "X server, % of a core"
met=1
for set in "${sets[@]}"; do
  label=$([ "$set" = all ] && echo "all $cores" || echo "2 (taskset)")
  for entry in "${builds[@]}"; do
    name=${entry%%:*}
    printf '%-9s %-12s %-22s %-22s\n' "$name" "$label" "$(summary "$work/$name-$set" 1)" \
      "$(summary "$work/$name-$set" 2)"
    if [ "$name" = this ]; then
      median=$(cut -d' ' -f1 "$work/$name-$set" | sort -n | awk '{ v[NR] = $1 } END {
        print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
      awk -v m="$median" 'BEGIN { exit !(m <= 20) }' || met=0
    fi
  done
done
if [ "$met" = 1 ]; then
  echo "goal met: the show takes at most 20 % of a core, on $cores cores and on 2"
else
  echo "goal NOT met: the show takes more than 20 % of a core" >&2
  exit 1
fi
