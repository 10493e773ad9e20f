#!/usr/bin/env bash
# The show at rest, the real tundra under a virtual X server with the test
# cards and no sound device, the passes of its display loop and the frames
# it presents logged by a preloaded library (frame_log.c):
#   - while one picture stays up the show presents nothing, yet it looks at
#     the keyboard and the heard position at the screen's pace;
#   - a window that lost its contents (unmapped and mapped again, which
#     leaves an X server without a compositor showing nothing there) is
#     drawn again at once, with the picture it showed;
#   - played to its end, it presents one frame for each change of picture
#     the schedule makes, and a few more at the start, out of a thousand
#     passes; and it still ends by itself.
# usage: show-at-rest.sh BIN_DIR
source "$(dirname "$0")/song-lib.sh" "$1"
need xdotool import convert
counter=$bin/libshow_frame_log.so
[ -f "$counter" ] || fail "no $counter (built with the show's tests)"

start_logged_show() { # folder, log
    (cd "$1" && TUNDRA_FRAME_LOG=$2 LD_PRELOAD=$counter exec "$bin/tundra") 2>"$work/show.err" &
    show_pid=$!
}
now() { awk '{ print $1 }' /proc/uptime; }
# Passes and frames in log $1 from time $2 to time $3 (the monotonic clock,
# which /proc/uptime also reads): "passes frames".
count_between() {
    awk -v a="$2" -v b="$3" '$2 >= a && $2 < b { n[$1]++ } END { print n["p"] + 0, n["s"] + 0 }' "$1"
}

# --- picture 1 held: the fixture song at 32 BPM holds it for 10 s ---
held=$work/held
mkdir -p "$held"
"$bin/make-pictures" --fixture "$held/tundra.dat"
"$bin/make-song" --fixture "$held/tundra.xm"
printf '\040\000' | dd of="$held/tundra.xm" bs=1 seek=78 conv=notrunc status=none
start_logged_show "$held" "$work/held.log"
wait_screen_covered 30
sleep 1
from=$(now)
sleep 3
to=$(now)
read -r passes frames <<<"$(count_between "$work/held.log" "$from" "$to")"
echo "picture 1 held for 3 s: $passes passes, $frames frames presented"
[ "$passes" -ge 120 ] || fail "the show looked at the keyboard only $passes times in 3 s"
[ "$frames" = 0 ] || fail "the show presented $frames frames while its picture stayed up"
screenshot "$work/held.png"
expect_test_card_picture1 "$work/held.png"

# --- the window unmapped and mapped again: drawn at once ---
window=$(viewable_windows | head -n 1)
[ -n "$window" ] || fail "no show window to unmap"
xdotool windowunmap --sync "$window"
from=$(now)
xdotool windowmap --sync "$window"
sleep 1
to=$(now)
read -r passes frames <<<"$(count_between "$work/held.log" "$from" "$to")"
echo "mapped again: $frames frames presented in the next second"
[ "$frames" -ge 1 ] || fail "the window mapped again was not drawn again"
screenshot "$work/remapped.png"
expect_test_card_picture1 "$work/remapped.png"
# Without a window manager nobody gives the focus back to a window mapped again.
xdotool windowfocus --sync "$window" key Escape
wait_show_exit 20
[ "$show_status" = 0 ] || fail "after Escape the show ended with status '$show_status'"

# --- played to its end: a frame for each change of picture ---
whole=$work/whole
mkdir -p "$whole"
"$bin/make-pictures" --fixture "$whole/tundra.dat"
"$bin/make-song" --fixture "$whole/tundra.xm"
start_logged_show "$whole" "$work/whole.log"
wait_show_exit 60
[ "$show_status" = 0 ] || fail "the fixture show ended with status '$show_status': $(cat "$work/show.err")"
read -r passes frames <<<"$(count_between "$work/whole.log" 0 1e12)"
# The schedule's pictures as the fixture plays (see song-show.sh): 17, each
# a change from the one before; the first frames and the window being
# shown may add a frame or two.
echo "played to the end: $passes passes, $frames frames presented"
[ "$passes" -ge 600 ] || fail "only $passes passes in the fixture's 16 s"
[ "$frames" -ge 17 ] && [ "$frames" -le 20 ] ||
    fail "the fixture's 17 pictures took $frames frames to present"
