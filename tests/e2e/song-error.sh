#!/usr/bin/env bash
# A tundra.xm that is missing or is no XM song: the real tundra under Xvfb
# shows the "ERROR" box (found with xwininfo), never maps its own window and
# plays no sound; dismissed with xdotool, it ends with status 0.
# usage: song-error.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
. "$(dirname "$0")/song-lib.sh"
need Xvfb xwininfo xdotool import perl awk

cd "$work"
"$bin/make-pictures" --fixture tundra.dat
"$bin/make-song" --fixture good.xm
start_x

# Viewable top-level windows, one "id name" line each. Windows of an
# earlier run may vanish while this looks at them.
viewable_windows() {
    local id info
    for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }'); do
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        if grep -q 'Map State: IsViewable' <<<"$info"; then
            echo "$id $(awk -F'"' '/xwininfo: Window id/ { print $2 }' <<<"$info")"
        fi
    done
}

check_case() {
    local name=$1 box="" status
    rm -f "$work/sound.raw"
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" "$bin/tundra" 2>"$work/tundra.log" &
    show_pid=$!
    for _ in $(seq 150); do
        box=$(xwininfo -root -tree 2>/dev/null | awk '/"ERROR"/ { print $1; exit }') || true
        if [ -n "$box" ]; then break; fi
        kill -0 "$show_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$box" ] || fail "$name: no ERROR box appeared (tundra log: $(cat "$work/tundra.log"))"
    # The box is all there is: the show's window stays unmapped and the
    # screen around the box stays black.
    windows=$(viewable_windows)
    [ "$windows" = "$box ERROR" ] || fail "$name: viewable windows besides the box: $(echo "$windows" | tr '\n' ';')"
    [ "$(classify_screen)" = - ] || fail "$name: the screen is covered while the box is up"
    kill -0 "$show_pid" 2>/dev/null || fail "$name: tundra ended before the box was dismissed"
    xdotool key --window "$box" Return 2>/dev/null
    wait_for_exit 10 "$show_pid"
    status=$exit_status
    show_pid=""
    [ "$status" = 0 ] || fail "$name: tundra ended with status $status after the box"
    # No sound was started: the disk driver never opened, or wrote silence.
    if [ -s "$work/sound.raw" ] && perl -0777 -ne 'exit(/[^\0]/ ? 0 : 1)' "$work/sound.raw"; then
        fail "$name: sound was played"
    fi
    echo "song-error: $name: ok" >&2
}

rm -rf tundra.xm
check_case "missing tundra.xm"

: >tundra.xm
check_case "empty tundra.xm"

echo "This is not a module, only some text." >tundra.xm
check_case "text in tundra.xm"

# A good song whose signature is damaged.
printf 'Extended Mobile: ' | cat - <(tail -c +18 good.xm) >tundra.xm
check_case "damaged signature"

rm -f tundra.xm
mkdir tundra.xm
check_case "a folder named tundra.xm"
