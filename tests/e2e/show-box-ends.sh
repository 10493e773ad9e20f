#!/usr/bin/env bash
# The "ERROR" box ends the show as everything else does: with no tundra.dat
# (and with a song that does not load), the box is up, and Enter, Escape,
# SIGINT (Ctrl+C) or SIGTERM (kill) ends the show with status 0, leaving no
# box (SDL shows it from a process of its own) and no process behind.
# usage: show-box-ends.sh BIN_DIR
source "$(dirname "$0")/song-lib.sh" "$1"
need xdotool xwininfo

mkdir -p "$work/no-archive" "$work/bad-song"
"$bin/make-song" --fixture "$work/no-archive/tundra.xm"
"$bin/make-pictures" --fixture "$work/bad-song/tundra.dat"
echo "This is not a module, only some text." >"$work/bad-song/tundra.xm"

# Succeeds once process $1 has ended (a zombie counts), within 2 s.
gone() {
    for _ in $(seq 20); do
        case $(ps -o stat= -p "$1" 2>/dev/null) in "" | Z*) return 0 ;; esac
        sleep 0.1
    done
    return 1
}

for folder in no-archive bad-song; do
    for way in Return Escape INT TERM; do
        name="$folder, $way"
        start_show "$work/$folder"
        box=$(wait_error_box 15)
        [ -n "$box" ] || fail "$name: no ERROR box appeared (tundra: $(cat "$work/show.err"))"
        # A moment for the box to settle and take keys.
        sleep 0.3
        children=$(pgrep -P "$show_pid" | tr '\n' ' ')
        case $way in
        INT | TERM) kill -"$way" "$show_pid" ;;
        *) xdotool key --window "$box" "$way" ;;
        esac
        wait_show_exit 10
        [ "$show_status" = 0 ] || fail "$name: the show ended with status '$show_status'"
        for child in $children; do
            gone "$child" || fail "$name: process $child of the show outlived it"
        done
        [ -z "$(viewable_window_named ERROR)" ] || fail "$name: the box is still up after the show ended"
        echo "$name: the box ended the show with status 0"
    done
done
