#!/usr/bin/env bash
# The Windows show under Wine with the test cards: picture 1 (the archive's
# second record) fills the screen the right way round, and Escape ends the
# show with status 0. Wine learns a key's state from the key events of its
# windows, so a key held down before the show starts is not seen as down;
# show_fake_keys_escape_held checks that rule over a fake key source instead.
# usage: wine-show-pictures.sh BIN_DIR
source "$(dirname "$0")/wine.bash" "$1"

show_dir="$work/show"
mkdir -p "$show_dir"
run_exe make-pictures --fixture "$show_dir/tundra.dat"
# Written again over the first: Windows renames onto no existing file by itself.
run_exe make-pictures --fixture "$show_dir/tundra.dat" || fail "make-pictures.exe cannot replace an archive"
run_exe make-song --fixture "$show_dir/tundra.xm"
# Without a sound device the song plays in silence on the player's clock:
# at 32 BPM (the header's word at byte 78) its first picture holds for 10 s.
printf '\040\000' | dd of="$show_dir/tundra.xm" bs=1 seek=78 conv=notrunc status=none

start_show "$show_dir"
wait_screen_covered 60
sleep 1 # let a few frames be presented
screenshot "$work/picture1.png"
[ -z "${KEEP_SCREENSHOT:-}" ] || cp "$work/picture1.png" "$KEEP_SCREENSHOT"

expect_test_card_picture1 "$work/picture1.png"
echo "picture 1 fills the screen the right way round"

# Still running, then Escape.
kill -0 "$show_pid" 2>/dev/null || fail "the show ended before Escape"
xdotool key Escape
wait_show_exit 20
[ "$show_status" = 0 ] || fail "after Escape the show ended with status '$show_status'"
screen_covered && fail "a window covers the screen after the show ended"
echo "Escape ended the show with status 0"
