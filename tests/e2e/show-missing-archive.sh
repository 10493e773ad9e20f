#!/usr/bin/env bash
# The show started where there is no tundra.dat, or where tundra.dat is no
# regular file (a FIFO with no writer, a folder, a device): a visible message
# box captioned "ERROR" appears (found among the X server's windows, not on
# standard error), nothing blocks, the screen is never covered, Return
# dismisses the box and the show ends with status 0.
# usage: show-missing-archive.sh BIN_DIR
source "$(dirname "$0")/xvfb.bash" "$1"

show_dir="$work/empty"
mkdir -p "$show_dir"
# A song is there, so only the archive is missing.
"$bin/make-song" --fixture "$show_dir/tundra.xm"

check_case() {
    start_show "$show_dir"
    local box=
    deadline=$((SECONDS + 30))
    while [ $SECONDS -lt $deadline ]; do
        screen_covered && fail "$1: the screen was covered while the archive is missing"
        box=$(viewable_window_named ERROR)
        [ -n "$box" ] && break
        kill -0 "$show_pid" 2>/dev/null || break
        sleep 0.2
    done
    [ -n "$box" ] || fail "$1: no visible window captioned ERROR; the show's standard error: $(cat "$work/show.err")"
    echo "$1: the ERROR box is up: window $box"

    # The box stays up until answered, and nothing covers the screen meanwhile.
    for _ in 1 2 3 4 5; do
        sleep 0.2
        screen_covered && fail "$1: the screen was covered while the box was up"
        kill -0 "$show_pid" 2>/dev/null || fail "$1: the show ended before the box was answered"
    done
    screenshot "$work/box.png"
    [ -z "${KEEP_SCREENSHOT:-}" ] || cp "$work/box.png" "$KEEP_SCREENSHOT"
    # The root background (black) still shows in all four corners.
    for point in "0 0" "$((screen_w - 1)) 0" "0 $((screen_h - 1))" "$((screen_w - 1)) $((screen_h - 1))"; do
        got=$(pixel_at "$work/box.png" $point)
        colour_near "$got" "0 0 0" 0 || fail "$1: the screen at ($point) is ($got), not the bare background"
    done
    [ -s "$work/show.err" ] && fail "$1: the show wrote to standard error: $(cat "$work/show.err")"

    xdotool key --window "$box" Return 2>"$work/xdotool.err"
    wait_show_exit 20
    [ "$show_status" = 0 ] || fail "$1: after the box the show ended with status '$show_status'"
    screen_covered && fail "$1: a window covers the screen after the show ended"
    echo "$1: Return dismissed the box and the show ended with status 0"
}

check_case "no tundra.dat"
mkfifo "$show_dir/tundra.dat"
check_case "a FIFO named tundra.dat"
rm "$show_dir/tundra.dat"
mkdir "$show_dir/tundra.dat"
check_case "a folder named tundra.dat"
rmdir "$show_dir/tundra.dat"
ln -s /dev/zero "$show_dir/tundra.dat"
check_case "a link to /dev/zero named tundra.dat"
