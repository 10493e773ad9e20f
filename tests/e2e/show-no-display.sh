#!/usr/bin/env bash
# The show started with no X display at all: no window can be made and no box
# can be shown, so the reason goes to standard error under the caption
# "ERROR", and the show still ends with status 0.
# usage: show-no-display.sh BIN_DIR
source "$(dirname "$0")/xvfb.bash" "$1"

show_dir="$work/show"
mkdir -p "$show_dir"
"$bin/make-pictures" --fixture "$show_dir/tundra.dat"
"$bin/make-song" --fixture "$show_dir/tundra.xm"

status=0
(cd "$show_dir" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 timeout 30 "$bin/tundra") \
    2>"$work/show.err" || status=$?
[ "$status" = 0 ] || fail "without a display the show ended with status $status"
grep -q '^ERROR: The show cannot start: ' "$work/show.err" ||
    fail "no ERROR line on standard error: '$(cat "$work/show.err")'"
echo "without a display: '$(cat "$work/show.err")', status 0"
