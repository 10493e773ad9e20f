#!/usr/bin/env bash
# The show started with no X display: SDL would fall back on a driver that
# draws into memory, so the show would play to nobody and never end. It
# starts no song instead: the reason goes to standard error under the
# caption "ERROR" (no box can be shown) and the show ends at once with
# status 0. Also when SDL is told to use such a driver.
# usage: show-no-display.sh BIN_DIR
source "$(dirname "$0")/xvfb.bash" "$1"

show_dir="$work/show"
mkdir -p "$show_dir"
"$bin/make-pictures" --fixture "$show_dir/tundra.dat"
"$bin/make-song" --fixture "$show_dir/tundra.xm"

# "" is a plain start: no display and no SDL variable at all.
for driver in "" x11 offscreen dummy; do
    name=${driver:-"no SDL variables"}
    rm -f "$work/sound.raw"
    status=0
    start=$SECONDS
    (cd "$show_dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER \
        ${driver:+SDL_VIDEODRIVER=$driver} timeout 30 "$bin/tundra") 2>"$work/show.err" || status=$?
    [ "$status" = 0 ] || fail "$name: without a display the show ended with status $status"
    [ $((SECONDS - start)) -le 10 ] || fail "$name: the show took $((SECONDS - start)) s to end"
    grep -q '^ERROR: The show cannot start: no display could be opened' "$work/show.err" ||
        fail "$name: no ERROR line on standard error: '$(cat "$work/show.err")'"
    echo "$name: '$(grep '^ERROR' "$work/show.err")', status 0 after $((SECONDS - start)) s"
done

# No song was started: the disk audio driver never wrote a byte.
(cd "$show_dir" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk \
    SDL_DISKAUDIOFILE="$work/sound.raw" timeout 30 "$bin/tundra") 2>/dev/null
[ ! -e "$work/sound.raw" ] || fail "without a display the song was played"
echo "no song was played"
