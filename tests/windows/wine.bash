# Shared by the Windows end-to-end scripts, on top of the Linux ones'
# song-lib.sh and xvfb.bash (a virtual X server, a scratch folder, screen
# checks): sourced, never run. Runs the Windows programs under Wine on the
# virtual server, in the run's Wine prefix (WINEPREFIX, the tree's that the
# win64 test preset names) or else one of the script's own. Sound goes nowhere
# unless a script records it; never to a real device.
#
# After `source wine.bash BIN_DIR`:
#   start_show DIR       starts tundra.exe in DIR (replaces xvfb.bash's)
#   run_exe NAME ARGS    runs NAME.exe from the build in the foreground
#   record_sound FILE    the default sound device then writes to FILE
#   wait_wine_box SECS   prints the id of the "ERROR" box once it is up
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../e2e/song-lib.sh" "$1"

wine=${TUNDRA_WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || fail "no Wine at $wine (tools/setup-machine installs wine64)"
wineserver=$(dirname "$wine")/wineserver
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$work/wineprefix}

# Wine picks PulseAudio if it finds a server, else ALSA: no server, and an
# ALSA configuration that names no device.
printf '# no sound device\n' >"$work/no-sound.conf"
export PULSE_SERVER=unix:$work/no-pulse ALSA_CONFIG_PATH=$work/no-sound.conf

# The ALSA file plugin in front of the null device, writing through
# paced-capture.pl so that the device keeps real time.
record_sound() {
    cat >"$work/record.conf" <<CONF
pcm.!default {
    type file
    slave.pcm { type null }
    file "|perl $here/paced-capture.pl >>$1"
    format raw
}
CONF
    export ALSA_CONFIG_PATH=$work/record.conf
}

start_show() {
    (cd "$1" && exec "$wine" "$bin/tundra.exe") 2>"$work/show.err" &
    show_pid=$!
}

run_exe() {
    "$wine" "$bin/$1.exe" "${@:2}"
}

# Waits up to $1 seconds for a visible window named ERROR (Wine's message
# box) and prints its id; nothing if none came or the show ended first.
wait_wine_box() {
    local box="" _
    for _ in $(seq $(($1 * 10))); do
        box=$(xdotool search --onlyvisible --name '^ERROR$' 2>/dev/null | head -n 1) || true
        [ -n "$box" ] && break
        kill -0 "$show_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "$box"
}

# Every Wine process of the prefix ends with the script: a session left
# running would stay tied to this script's X server. One is ended at the
# start too, so that Wine's desktop opens on this server.
stop_wine() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
}
wine_cleanup() {
    set +e
    [ -n "$show_pid" ] && kill -9 "$show_pid" 2>/dev/null
    stop_wine
    cleanup
}
trap wine_cleanup EXIT
stop_wine
