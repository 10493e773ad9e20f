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

# ./run without a display: the show's own ERROR line, then one more that
# says how to see the show here. ./run is run from a copy of the checkout
# whose setup, CMake and Ninja do nothing, on this build's show.
here=$(cd "$(dirname "$0")/../.." && pwd)
checkout=$work/checkout
mkdir -p "$checkout/tools" "$checkout/build/bin" "$checkout/build/demo" "$work/fake"
cp "$here/run" "$checkout/run"
printf '#!/bin/sh\nexit 0\n' >"$checkout/tools/setup-machine"
for tool in cmake ninja; do printf '#!/bin/sh\nexit 0\n' >"$work/fake/$tool"; done
chmod +x "$checkout/tools/setup-machine" "$work/fake/cmake" "$work/fake/ninja"
ln -s "$bin/tundra" "$checkout/build/bin/tundra"
cp "$show_dir/tundra.dat" "$show_dir/tundra.xm" "$checkout/build/demo/"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/fake:$PATH" timeout 60 "$checkout/run" 2>"$work/run.err" || status=$?
[ "$status" = 0 ] || fail "./run without a display ended with status $status: $(cat "$work/run.err")"
error_line=$(grep -n '^ERROR: The show cannot start: no display could be opened' "$work/run.err" | cut -d: -f1)
[ -n "$error_line" ] && [ "$(sed -n "$((error_line + 1))p" "$work/run.err")" = \
  "run: to see the show on this machine without a screen, run tools/demo-headless (screenshots and its sound in build/demo-headless/)" ] ||
  fail "./run without a display does not point to tools/demo-headless after the show's ERROR line: $(cat "$work/run.err")"
echo "./run without a display: the show's ERROR line, then the way to see it here"
