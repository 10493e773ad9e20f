# Shared by the song end-to-end scripts: a private X server, screenshots
# classified by the fixture archive's colours, and clean-up of what the
# script started. Source it after setting `bin` (the build's bin folder).

work=$(mktemp -d)
xvfb_pid=""
show_pid=""
cleanup() {
    if [ -n "$show_pid" ]; then kill "$show_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "needs $tool (tools/setup-machine installs it)"
    done
}

# Starts Xvfb on a free display, 640 x 480, black root.
start_x() {
    Xvfb -displayfd 3 -br -nolisten tcp -screen 0 640x480x24 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$work/display" ]; then break; fi
        sleep 0.05
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
}

# The picture on screen, from the colour at the middle of the top left
# quarter: make-pictures --fixture gives picture p there the colour number
# 4p + 1 of the 0/128/255 cube; 6 is the untextured white quad; "-" is the
# bare black root (no show window); "?" anything else.
classify_screen() {
    local hex
    hex=$(import -window root -depth 8 ppm:- 2>/dev/null | perl -0777 -ne '
        /^P6\s+(\d+)\s+(\d+)\s+255\s/ or exit 1;
        my $at = length($&) + (int($2 / 4) * $1 + int($1 / 4)) * 3;
        printf "%02X%02X%02X", unpack("C3", substr($_, $at, 3))') || true
    case "$hex" in
    000080) echo 0 ;;
    0080FF) echo 1 ;;
    800000) echo 2 ;;
    808080) echo 3 ;;
    80FFFF) echo 4 ;;
    FF8000) echo 5 ;;
    FFFFFF) echo 6 ;;
    000000) echo - ;;
    *) echo "?" ;;
    esac
}

# Waits up to $1 seconds for process $2 (a child of this shell) to end and
# sets `exit_status` to its status, or to "timeout" (and kills it). Not to be
# run in a subshell, which could not wait for the child.
wait_for_exit() {
    local limit=$1 pid=$2
    exit_status=timeout
    for _ in $(seq $((limit * 10))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            exit_status=0
            wait "$pid" || exit_status=$?
            return
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
