#!/usr/bin/env bash
# How fast make-show --video renders a show at 1280 x 800, 60 frames a
# second, for each container: the wall and processor time of a run, in
# times real time of the video, and the file as ffprobe reports it (codec,
# frame rate, frames counted, length), its size, its key frames and the
# bytes of a repeated frame. Then what a repeated frame costs: the MP4 at
# 240 and at 1 frame a second, in rounds that take turns, the difference of
# their processor times over the difference of their frames (the pictures,
# and so the key frames, are the same). The goal: the MP4 at least 20 times faster
# than real time; the script fails when it is not. The show is the demo
# show unless a folder is given.
# usage: bench/video_speed.sh [BIN_DIR [SHOW_DIR [ROUNDS]]]
set -euo pipefail
bin=${1:-build/bin}
show=${2:-build/demo}
rounds=${3:-3}
[ -x "$bin/make-show" ] || { echo "video_speed: no $bin/make-show (build it first)" >&2; exit 1; }
[ -f "$show/tundra.dat" ] || { echo "video_speed: no show in $show (ninja -C build demo)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "CPU: $(sed -n "s/^model name[[:space:]]*: //p" /proc/cpuinfo | head -n 1), family $(sed -n "s/^cpu family[[:space:]]*: //p" /proc/cpuinfo | head -n 1) model $(sed -n "s/^model[[:space:]]*: //p" /proc/cpuinfo | head -n 1), $(nproc) cores"

# The least of the rounds' wall and processor times (the least disturbed by
# other work): "wall cpu".
best=()
time_run() { # name, then make-show's --video arguments
  local name=$1 wall user sys
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$bin/make-show" --video "$@" 2>"$work/err" >/dev/null ||
    { cat "$work/err" >&2; exit 1; }
  read -r wall user sys <"$work/time"
  local previous=${best_of[$name]:-} cpu
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
  if [ -z "$previous" ]; then
    best_of[$name]="$wall $cpu"
  else
    best_of[$name]=$(awk -v w="$wall" -v c="$cpu" -v p="$previous" \
      'BEGIN { split(p, b, " "); printf "%s %s\n", w < b[1] ? w : b[1], c < b[2] ? c : b[2] }')
  fi
}
declare -A best_of
for _ in $(seq "$rounds"); do
  for ext in mp4 webm mkv; do time_run "$ext" "$work/show.$ext" "$show"; done
  time_run fps1 "$work/one.mp4" "$show" --fps 1
  time_run fps240 "$work/many.mp4" "$show" --fps 240
done

printf '%-5s %8s %8s %8s %10s %-5s %6s %7s %8s %8s %6s %9s\n' file wall_s cpu_s x_real MB codec rate frames length key key_KB repeat_B
for ext in mp4 webm mkv; do
  read -r wall cpu <<<"${best_of[$ext]}"
  read -r codec rate frames <<<"$(ffprobe -v error -count_frames -select_streams v \
    -show_entries stream=codec_name,r_frame_rate,nb_read_frames -of csv=p=0 "$work/show.$ext" | tr ',' ' ')"
  length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/show.$ext")
  read -r keys key_bytes repeat_bytes <<<"$(ffprobe -v error -select_streams v -show_entries packet=size,flags \
    -of csv=p=0 "$work/show.$ext" | awk -F, '$2 ~ /K/ { k++; ks += $1; next } { r++; rs += $1 }
      END { printf "%d %.0f %.1f\n", k, k ? ks / k : 0, r ? rs / r : 0 }')"
  size=$(stat -c %s "$work/show.$ext")
  awk -v e="$ext" -v w="$wall" -v c="$cpu" -v l="$length" -v s="$size" -v codec="$codec" -v rate="$rate" \
      -v frames="$frames" -v keys="$keys" -v kb="$key_bytes" -v rb="$repeat_bytes" \
    'BEGIN { printf "%-5s %8.2f %8.2f %8.1f %10.1f %-5s %6s %7d %8.3f %8d %6.0f %9.1f\n",
             e, w, c, l / w, s / 1e6, codec, rate, frames, l, keys, kb / 1000, rb }'
done

read -r _ cpu240 <<<"${best_of[fps240]}"
read -r _ cpu1 <<<"${best_of[fps1]}"
n240=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$work/many.mp4")
n1=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$work/one.mp4")
awk -v a="$cpu240" -v b="$cpu1" -v n="$n240" -v m="$n1" 'BEGIN {
  cost = (a - b) / (n - m) * 1e6
  printf "a repeated frame: %s (mp4 at 240 fps: %d frames in %.2f s of processor time; at 1 fps: %d frames in %.2f s)\n",
         (cost > 0 ? sprintf("%.1f us of processor time", cost) : "within the noise, so under a few us"), n, a, m, b }'
read -r wall60 _ <<<"${best_of[mp4]}"
length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/show.mp4")
if awk -v l="$length" -v w="$wall60" 'BEGIN { exit !(l / w >= 20) }'; then
  echo "goal met: the MP4 renders at least 20 times faster than real time"
else
  echo "goal NOT met: the MP4 renders less than 20 times faster than real time" >&2
  exit 1
fi
