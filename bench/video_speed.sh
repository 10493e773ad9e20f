#!/usr/bin/env bash
# How fast make-show --video renders a show, for each container: the wall
# and processor time of a run, in times real time of the video, and the
# file's size. The show is the demo show unless a folder is given.
# usage: bench/video_speed.sh [BIN_DIR [SHOW_DIR [ROUNDS]]]
set -euo pipefail
bin=${1:-build/bin}
show=${2:-build/demo}
rounds=${3:-3}
[ -x "$bin/make-show" ] || { echo "video_speed: no $bin/make-show (build it first)" >&2; exit 1; }
[ -f "$show/tundra.dat" ] || { echo "video_speed: no show in $show (tools/make-demo $bin $show)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores"
printf '%-6s %10s %10s %12s %12s %10s\n' file seconds wall_s cpu_s x_realtime MB
for ext in mp4 webm mkv; do
  best=
  for _ in $(seq "$rounds"); do
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$bin/make-show" --video "$work/show.$ext" "$show" 2>"$work/err" >/dev/null
    read -r wall user sys <"$work/time"
    # The fastest of the rounds: the least disturbed by other work.
    if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best="$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
    fi
  done
  length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/show.$ext")
  size=$(stat -c %s "$work/show.$ext")
  read -r wall cpu <<<"$best"
  awk -v e="$ext" -v l="$length" -v w="$wall" -v c="$cpu" -v s="$size" \
    'BEGIN { printf "%-6s %10.2f %10.2f %12.2f %12.1f %10.1f\n", e, l, w, c, l / w, s / 1e6 }'
done
