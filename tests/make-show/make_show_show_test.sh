#!/usr/bin/env bash
# A show that make-show packed from six generated photographs, run under a
# virtual X server: the first screen is the picture the schedule shows
# first, the archive's second record (--extract's picture2.png), stretched
# over the screen, and not any other of the six.
# usage: make_show_show_test.sh BIN_DIR
source "$(dirname "$0")/../e2e/xvfb.bash" "$1"
cd "$work"

# Six "photographs" of different sizes, shapes and colours.
n=0
for spec in "1200x800 red-yellow" "900x900 blue-cyan" "1600x600 green-white" "640x480 purple-orange" \
  "800x1000 navy-pink" "2000x1200 black-teal"; do
  n=$((n + 1))
  convert -seed $n -size "${spec% *}" "plasma:${spec#* }" -quality 92 "photo$n.jpg"
done
"$bin/make-song" song.xm
"$bin/make-show" show photo{1,2,3,4,5,6}.jpg --song song.xm || fail "make-show did not pack the show"
"$bin/make-show" --extract show/tundra.dat pictures || fail "make-show did not extract the show"

start_show show
wait_screen_covered 30
sleep 1 # let a few frames be presented
screenshot screen.png
xdotool key Escape
wait_show_exit 20
[ "$show_status" = 0 ] || fail "after Escape the show ended with status '$show_status'"

# How far the screen is from picture $1 stretched over it, 0 (the same)
# to 1. The show filters linearly; so does the stretch here.
distance() {
  convert "pictures/picture$1.png" -filter Triangle -resize "${screen_w}x${screen_h}!" "stretched$1.png"
  { compare -metric RMSE screen.png "stretched$1.png" null: 2>&1 || :; } | sed -n 's/.*(\(.*\)).*/\1/p'
}
shown=$(distance 2)
echo "distance to picture 2: $shown"
awk -v d="$shown" 'BEGIN { exit !(d < 0.02) }' || fail "the screen is not picture 2 (distance $shown)"
for other in 1 3 4 5 6; do
  d=$(distance $other)
  echo "distance to picture $other: $d"
  awk -v d="$d" -v s="$shown" 'BEGIN { exit !(d > s + 0.1) }' || fail "the screen is as near picture $other ($d)"
done
echo "the show's first screen is the archive's second picture"
