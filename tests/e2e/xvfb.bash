# Shared by the end-to-end scripts: sourced, never run. Starts a virtual X
# server of its own on a free display, gives each script a scratch folder and
# cleans both up, whatever way the script ends.
#
# After `source xvfb.bash BIN_DIR`:
#   $bin, $work          the build's bin folder, the scratch folder
#   $screen_w, $screen_h the virtual screen's size
#   DISPLAY              set to the virtual server
set -euo pipefail

bin=$(cd "$1" && pwd)
screen_w=800
screen_h=600
work=$(mktemp -d "${TMPDIR:-/tmp}/tundra-e2e.XXXXXX")
xvfb_pid=
show_pid=

cleanup() {
    set +e
    [ -n "$show_pid" ] && kill -9 "$show_pid" 2>/dev/null
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# -displayfd makes the server pick a free display and tell us its number.
# Two servers starting at the same moment can still race for one number and
# the loser gives up, so try a few times.
start_xvfb() {
    : >"$work/display"
    Xvfb -displayfd 9 -br -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp -noreset \
        9>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    display=
    for _ in $(seq 100); do
        # The number and its newline come in one write.
        if [ -s "$work/display" ]; then
            display=$(head -n 1 "$work/display")
            return 0
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    display=
    return 1
}
for attempt in 1 2 3 4 5; do
    start_xvfb && break
    sleep "0.$attempt"
done
[ -n "$display" ] || { cat "$work/xvfb.log" >&2; fail "the virtual X server did not start"; }
export DISPLAY=":$display"
# No sound device for the show: SDL knows no driver of this name, so the
# song plays in silence on the player's clock (as on a machine without
# sound). Never a real device.
export SDL_AUDIODRIVER=no-sound-under-test

# Starts the show in folder $1, standard error to $work/show.err.
start_show() {
    (cd "$1" && exec "$bin/tundra") 2>"$work/show.err" &
    show_pid=$!
}

# Waits up to $1 seconds for the show to end and sets show_status to its exit
# status, or to "timeout". Call it directly, not in $(...): only this shell
# can collect the show's status.
wait_show_exit() {
    local deadline=$((SECONDS + $1))
    show_status=timeout
    while [ $SECONDS -lt $deadline ]; do
        if ! kill -0 "$show_pid" 2>/dev/null; then
            show_status=0
            wait "$show_pid" || show_status=$?
            show_pid=
            return 0
        fi
        sleep 0.1
    done
}

# Ids of the root's children that are mapped and viewable.
viewable_windows() {
    xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | while read -r id; do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
    done
}

# Waits up to $1 seconds for a window over the whole screen; fails if the
# show ends first or none appears.
wait_screen_covered() {
    local deadline=$((SECONDS + $1))
    while [ $SECONDS -lt $deadline ]; do
        screen_covered && return 0
        kill -0 "$show_pid" 2>/dev/null || fail "the show ended before its window appeared: $(cat "$work/show.err")"
        sleep 0.2
    done
    fail "no window covers the screen after $1 s"
}

# Succeeds when a viewable window covers the whole screen.
screen_covered() {
    local id geometry
    for id in $(viewable_windows); do
        geometry=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
        [ "$geometry" = "${screen_w}x${screen_h}" ] && return 0
    done
    return 1
}

# Id of the viewable window named $1, or nothing.
viewable_window_named() {
    local id
    for id in $(xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"$1\":.*/\1/p"); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$id"; return 0; }
    done
    return 0
}

# Screenshot of the whole screen into $1 (PNG).
screenshot() {
    import -window root "$1"
}

# The colour at ($2, $3) of image $1 as "R G B", 0..255.
pixel_at() {
    convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- |
        sed -n 's/.*#\([0-9A-Fa-f]\{2\}\)\([0-9A-Fa-f]\{2\}\)\([0-9A-Fa-f]\{2\}\).*/\1 \2 \3/p' |
        { read -r r g b; printf '%d %d %d\n' "0x$r" "0x$g" "0x$b"; }
}

# Succeeds when colour "$1" is within $3 of colour "$2" in every channel.
colour_near() {
    local -a a=($1) b=($2)
    local k d
    for k in 0 1 2; do
        d=$(( a[k] - b[k] ))
        [ "${d#-}" -le "$3" ] || return 1
    done
}

# Fails unless screenshot $1 shows picture 1 of the test cards
# (make-pictures --fixture) over the whole screen, the right way round: its
# four colours at the screen's exact corners and in the middle of each
# quarter.
expect_test_card_picture1() {
    local w=$screen_w h=$screen_h corner point got cx cy mx my
    declare -A expected=(
        [top-left]="0 128 255" [top-right]="0 255 0"
        [bottom-left]="0 255 128" [bottom-right]="0 255 255"
    )
    declare -A points=(
        [top-left]="0 0 $((w / 4)) $((h / 4))"
        [top-right]="$((w - 1)) 0 $((w * 3 / 4)) $((h / 4))"
        [bottom-left]="0 $((h - 1)) $((w / 4)) $((h * 3 / 4))"
        [bottom-right]="$((w - 1)) $((h - 1)) $((w * 3 / 4)) $((h * 3 / 4))"
    )
    for corner in "${!expected[@]}"; do
        read -r cx cy mx my <<<"${points[$corner]}"
        for point in "$cx $cy" "$mx $my"; do
            got=$(pixel_at "$1" $point)
            colour_near "$got" "${expected[$corner]}" 8 ||
                fail "$corner at ($point) is ($got), expected (${expected[$corner]})"
        done
    done
}
