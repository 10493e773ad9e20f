#!/usr/bin/env bash
# The Windows show under Wine when it cannot run: with no tundra.dat, or a
# tundra.xm that is no song, a message box captioned "ERROR" comes up (an X
# window of that name) with the reason as its text, read back through
# read-box.exe, which then presses OK; the screen is never covered and the
# show ends with status 0. With no X display at all, no window can be made:
# the reason goes to standard error and the status is still 0. On an X
# server without OpenGL the box gives the reason.
# usage: wine-show-errors.sh BIN_DIR
source "$(dirname "$0")/wine.bash" "$1"
need xdotool

run_exe make-pictures --fixture "$work/tundra.dat"
run_exe make-song --fixture "$work/good.xm"

# check_box NAME DIR TEXT: the show started in DIR answers with a box saying TEXT.
check_box() {
    local name=$1 dir=$2 text=$3 box="" said
    start_show "$dir"
    box=$(wait_wine_box 30)
    [ -n "$box" ] || fail "$name: no visible window named ERROR (tundra: $(cat "$work/show.err"))"
    screen_covered && fail "$name: the screen is covered while the box is up"
    kill -0 "$show_pid" 2>/dev/null || fail "$name: the show ended before the box was answered"
    said=$(run_exe read-box ERROR 10 | tr -d '\r') || fail "$name: read-box found no box"
    [ "$said" = "$text" ] || fail "$name: the box says '$said', not '$text'"
    wait_show_exit 20
    [ "$show_status" = 0 ] || fail "$name: after the box the show ended with status '$show_status'"
    screen_covered && fail "$name: a window covers the screen after the show ended"
    echo "$name: the ERROR box says '$said'; status 0"
}

mkdir -p "$work/no-archive"
cp "$work/good.xm" "$work/no-archive/tundra.xm"
check_box "missing tundra.dat" "$work/no-archive" "tundra.dat not found!"

mkdir -p "$work/text-song"
cp "$work/tundra.dat" "$work/text-song/"
echo "This is not a module, only some text." >"$work/text-song/tundra.xm"
check_box "text in tundra.xm" "$work/text-song" "Error loading song"

mkdir -p "$work/no-song"
cp "$work/tundra.dat" "$work/no-song/"
check_box "missing tundra.xm" "$work/no-song" "Error loading song"

# A display without OpenGL (an X server without GLX): the window is made, but
# no pixel format is offered, and the box says so.
: >"$work/plain-display"
Xvfb -displayfd 9 -br -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp -noreset -extension GLX \
    9>"$work/plain-display" >"$work/plain-xvfb.log" 2>&1 &
plain_pid=$!
trap '[ -n "$plain_pid" ] && kill "$plain_pid" 2>/dev/null; wine_cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/plain-display" ] && break; sleep 0.1; done
[ -s "$work/plain-display" ] || fail "the X server without GLX did not start: $(cat "$work/plain-xvfb.log")"
stop_wine
DISPLAY=:$(head -n 1 "$work/plain-display") check_box "no OpenGL" "$work/no-archive" \
    "The show cannot start: no double-buffered RGBA OpenGL pixel format is offered."
stop_wine
kill "$plain_pid"
wait "$plain_pid" 2>/dev/null || true
plain_pid=

# No display: Wine has no window driver, so neither the window nor the box.
# Wine hands a GUI program no standard error of its own; Wine's command
# interpreter redirects it to a file.
mkdir -p "$work/no-display"
cp "$work/tundra.dat" "$work/no-display/"
cp "$work/good.xm" "$work/no-display/tundra.xm"
exe=$("$wine" winepath -w "$bin/tundra.exe" | tr -d '\r')
stop_wine
status=0
(cd "$work/no-display" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$wine" cmd /c "$exe" '2>show.err') ||
    status=$?
stop_wine
tr -d '\r' <"$work/no-display/show.err" >"$work/no-display.err"
[ "$status" = 0 ] || fail "without a display the show ended with status $status"
grep -q '^ERROR: The show cannot start: ' "$work/no-display.err" ||
    fail "no ERROR line on standard error without a display: '$(cat "$work/no-display.err")'"
echo "without a display: '$(grep '^ERROR' "$work/no-display.err")', status 0"
