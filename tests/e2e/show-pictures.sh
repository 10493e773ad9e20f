#!/usr/bin/env bash
# The show under a virtual X server with a test-card archive: picture 1 (the
# archive's second record) fills the screen the right way round, and Escape
# ends the show with status 0. Also: Escape held down as the show starts
# ends it at once, status 0; an archive of one record shows a black picture 1
# (not the first record's colours left over) and is no error.
# usage: show-pictures.sh BIN_DIR
source "$(dirname "$0")/xvfb.bash" "$1"

# The show will not start without a loadable tundra.xm; with no sound device
# (see xvfb.bash) it plays in silence on the player's clock. The fixture
# song holds picture 1 for its first 128 ticks: at the 32 BPM set here
# (the header's word at byte 78) that is 10 s, long after the screenshots.
# The command gets the song's path as its argument.
FIXTURE_SONG_COMMAND=${FIXTURE_SONG_COMMAND-"$bin/make-song --fixture"}

show_dir="$work/show"
mkdir -p "$show_dir"
"$bin/make-pictures" --fixture "$show_dir/tundra.dat"
if [ -n "$FIXTURE_SONG_COMMAND" ]; then
    $FIXTURE_SONG_COMMAND "$show_dir/tundra.xm"
    printf '\040\000' | dd of="$show_dir/tundra.xm" bs=1 seek=78 conv=notrunc status=none
fi

start_show "$show_dir"
wait_screen_covered 30
sleep 1 # let a few frames be presented
screenshot "$work/picture1.png"
[ -z "${KEEP_SCREENSHOT:-}" ] || cp "$work/picture1.png" "$KEEP_SCREENSHOT"

expect_test_card_picture1 "$work/picture1.png"
echo "picture 1 fills the screen the right way round"

xdotool key Escape
wait_show_exit 20
[ "$show_status" = 0 ] || fail "after Escape the show ended with status '$show_status'"
echo "Escape ended the show with status 0"

# Escape already down when the window appears.
xdotool keydown Escape
start_show "$show_dir"
wait_show_exit 30
xdotool keyup Escape
[ "$show_status" = 0 ] || fail "with Escape held the show ended with status '$show_status'"
echo "Escape held at the start ended the show with status 0"

# An archive holding only its first record: not an error; picture 1 is all
# missing bytes, so a black palette and pixels of entry 0, a black screen.
short_dir="$work/short"
mkdir -p "$short_dir"
head -c 65078 "$show_dir/tundra.dat" >"$short_dir/tundra.dat"
[ -e "$show_dir/tundra.xm" ] && cp "$show_dir/tundra.xm" "$short_dir/"
start_show "$short_dir"
wait_screen_covered 30
sleep 1
screenshot "$work/short.png"
w=$screen_w h=$screen_h
for point in "0 0" "$((w - 1)) $((h - 1))" "$((w / 2)) $((h / 2))" "$((w / 4)) $((h * 3 / 4))"; do
    got=$(pixel_at "$work/short.png" $point)
    colour_near "$got" "0 0 0" 0 || fail "with a one-record archive the screen at ($point) is ($got), not black"
done
xdotool key Escape
wait_show_exit 20
[ "$show_status" = 0 ] || fail "with a one-record archive the show ended with status '$show_status'"
echo "a one-record archive shows picture 1 black and ends on Escape with status 0"
