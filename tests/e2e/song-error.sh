#!/usr/bin/env bash
# A tundra.xm that is missing, is no XM song or no regular file (a folder, a
# FIFO with no writer, a device): the real tundra under Xvfb
# shows the "ERROR" box (found with xwininfo), never maps its own window and
# plays no sound; dismissed with xdotool, it ends with status 0.
# usage: song-error.sh BIN_DIR
source "$(dirname "$0")/song-lib.sh" "$1"
need xwininfo xdotool import perl

cd "$work"
"$bin/make-pictures" --fixture tundra.dat
"$bin/make-song" --fixture good.xm
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw"

check_case() {
    local name=$1 box="" id
    rm -f "$work/sound.raw"
    start_show "$work"
    box=$(wait_error_box 15)
    [ -n "$box" ] || fail "$name: no ERROR box appeared (tundra: $(cat "$work/show.err"))"
    # The box is all there is: the show's window stays unmapped and the
    # screen around the box stays black.
    for id in $(viewable_windows); do
        [ "$id" = "$box" ] || fail "$name: window $id is viewable besides the box"
    done
    [ "$(classify_screen)" = - ] || fail "$name: the screen is covered while the box is up"
    kill -0 "$show_pid" 2>/dev/null || fail "$name: tundra ended before the box was dismissed"
    xdotool key --window "$box" Return 2>/dev/null
    wait_show_exit 10
    [ "$show_status" = 0 ] || fail "$name: tundra ended with status $show_status after the box"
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

# No regular file: refused at once, never waited on.
rmdir tundra.xm
mkfifo tundra.xm
check_case "a FIFO named tundra.xm"

rm tundra.xm
ln -s /dev/zero tundra.xm
check_case "a link to /dev/zero named tundra.xm"
