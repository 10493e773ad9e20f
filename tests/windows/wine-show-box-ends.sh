#!/usr/bin/env bash
# The Windows show's "ERROR" box ends the show as everything else does,
# under Wine: with no tundra.dat, the box is up, and Enter, Escape, a close
# request (WM_CLOSE, as Alt+F4 or the title bar's button sends) or Ctrl+C
# in the console the show was started from ends the show with status 0,
# leaving no box. Wine hands a console's Ctrl+C to its programs as SIGINT,
# which is how the test sends it.
# usage: wine-show-box-ends.sh BIN_DIR
source "$(dirname "$0")/wine.bash" "$1"
need xdotool

mkdir -p "$work/no-archive"
run_exe make-song --fixture "$work/no-archive/tundra.xm"
exe=$("$wine" winepath -w "$bin/tundra.exe" | tr -d '\r')

for way in Return Escape close ctrl-c; do
    if [ "$way" = ctrl-c ]; then
        # In a console: the command interpreter's, which the show is attached to.
        (cd "$work/no-archive" && exec "$wine" cmd /c "$exe") </dev/null 2>"$work/show.err" &
        show_pid=$!
    else
        start_show "$work/no-archive"
    fi
    box=$(wait_wine_box 30)
    [ -n "$box" ] || fail "$way: no visible window named ERROR (tundra: $(cat "$work/show.err"))"
    sleep 0.5
    case $way in
    close) run_exe read-box ERROR 10 close >/dev/null || fail "$way: read-box found no box" ;;
    ctrl-c)
        # Other tests may run a tundra.exe at the same time: this one's is
        # the one on this test's own X display.
        program=
        for pid in $(pgrep -f '^[^ ]*tundra\.exe$'); do
            tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "DISPLAY=$DISPLAY" && { program=$pid; break; }
        done
        [ -n "$program" ] || fail "$way: no tundra.exe process"
        kill -INT "$program"
        ;;
    *) xdotool key --window "$box" "$way" ;;
    esac
    wait_show_exit 20
    [ "$show_status" = 0 ] || fail "$way: the show ended with status '$show_status'"
    [ -z "$(xdotool search --onlyvisible --name '^ERROR$' 2>/dev/null)" ] || fail "$way: the box is still up"
    echo "$way: the box ended the show with status 0"
done
