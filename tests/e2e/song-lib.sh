# Shared by the song end-to-end scripts, on top of xvfb.bash (the virtual X
# server, the scratch folder, starting and waiting for the show): the tools
# they need, the picture on screen told by the fixture archive's colours,
# and the "ERROR" box waited for.
# Sourced with the build's bin folder: source song-lib.sh BIN_DIR
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.bash" "$1"

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "needs $tool (tools/setup-machine installs it)"
    done
}

# The picture on screen, from the colour at the middle of the top left
# quarter: make-pictures --fixture gives picture p there the colour number
# 4p + 1 of the 0/128/255 cube; 6 is the untextured white quad; "-" is the
# bare black root (no show window); "?" anything else. One screenshot, read
# straight from its PPM bytes: quick enough to catch short-lived pictures.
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

# From the screenshot log $1 ("seconds picture" a line): sets $runs to the
# runs of one picture ("picture first last;" each) and $seen to the pictures
# of those runs without the black before and after the window; fails when
# screenshots came further apart than a held point lasts, which could miss
# one, or when anything but a picture showed between.
read_picture_runs() {
    awk '{ if ($2 != p) { if (p != "") print p, s, e; p = $2; s = $1 } e = $1 } END { print p, s, e }' \
        "$1" >"$work/runs"
    runs=$(tr '\n' ';' <"$work/runs")
    awk 'NR > 1 && $1 - t > 2.4 { exit 1 } { t = $1 }' "$1" ||
        fail "screenshots came too slowly to see every held point (runs: $runs)"
    seen=$(awk '{ printf "%s ", $1 }' "$work/runs" | sed 's/^\(- \)*//; s/\(- \)*$//')
    case " $seen" in *" ?"* | *" -"*) fail "unexpected screen contents (runs: $runs)" ;; esac
}

# Screenshots of the show just started, "seconds picture" a line into
# $work/shots, every $2 seconds (0: as fast as they come) while it runs, for
# at most $1 seconds; then waits for its end and sets $last to the time of
# the last screenshot.
watch_pictures() {
    local start picture time
    start=$(date +%s.%N)
    : >"$work/shots"
    last=0
    while kill -0 "$show_pid" 2>/dev/null; do
        picture=$(classify_screen)
        [ "${2:-0}" = 0 ] || sleep "$2"
        time=$(awk -v now="$(date +%s.%N)" -v start="$start" 'BEGIN { printf "%.3f", now - start }')
        echo "$time $picture" >>"$work/shots"
        last=$time
        if awk -v t="$time" -v max="$1" 'BEGIN { exit !(t > max) }'; then break; fi
    done
    wait_show_exit 5
}

# Fails unless the runs read_picture_runs found hold the pictures "$1" (the
# fixture song's held points, which no run of screenshots can miss), in
# that order.
expect_held_points() {
    local held
    held=$(echo "$seen" | awk -v want="$1" '{ n = split(want, w, " "); k = 1
        for (i = 1; i <= NF && k <= n; i++) if ($i == w[k]) k++
        print (k > n) ? "all" : "missing" }')
    [ "$held" = all ] || fail "the held points' pictures $1 are not all seen in order (runs: $runs)"
}

# Waits up to $1 seconds for a visible window captioned ERROR and prints its
# id; prints nothing if none came or the show ended first.
wait_error_box() {
    local box="" _
    for _ in $(seq $(($1 * 10))); do
        box=$(viewable_window_named ERROR)
        [ -n "$box" ] && break
        kill -0 "$show_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "$box"
}
