#!/usr/bin/env bash
# make-show --video end to end, on the fixture show (four flat quarters per
# picture, a different colour in every corner; the fixture song runs through
# order positions 0..7 and holds a few schedule points):
#   - each container has its streams, the song's title and the show's length:
#     the last frame is the one that holds the sound's last sample;
#   - it is a constant-frame-rate file: ffprobe reports the rate asked and a
#     frame for every tick of it, and FFmpeg decodes it without a word;
#   - every frame a frame or more away from a switch, decoded at the file's
#     rate, and the frame `ffmpeg -ss T` gives, and the frame Chromium's
#     <video> shows after a seek, at times T in the middle of each picture,
#     show the corner colours of the picture on screen then, the blank
#     screen included (check_video.py, browser_seek.py);
#   - at 2 frames a second, where pictures follow each other frame by frame
#     (key frames straight after key frames), the same;
#   - the lossless file's sound decodes to xmrender's bytes, up to the end;
#   - a folder the show cannot run fails with the show's texts and leaves no
#     file, and an earlier file of that name as it was.
# usage: video_test.sh BIN_DIR
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../cli/cli-test.bash" "$1"
python=/usr/bin/python3

mkdir show
"$bin/make-pictures" --fixture show/tundra.dat
"$bin/make-song" --fixture show/tundra.xm

# The show's timeline is at the show's rate, whatever the rate of the sound
# (Opus runs at 48000 Hz).
"$bin/xmrender" show/tundra.xm --raw song.raw --positions song.tsv 2>/dev/null
"$bin/schedule-at" <song.tsv >pictures
for case in mkv:50 mp4:50 webm:50 mp4:2 mkv:2; do
  ext=${case%:*} fps=${case#*:}
  if ! "$bin/make-show" --video "show.$ext" show --size 640x400 --fps "$fps" 2>"stderr-$ext.txt"; then
    fail "make-show --video show.$ext --fps $fps: $(cat "stderr-$ext.txt")"
    continue
  fi
  "$python" "$here/check_video.py" "show.$ext" "$fps" || fail "show.$ext at $fps fps: see above"
  # The files a browser plays, for the seeks there.
  [ "$fps" = 50 ] && [ "$ext" != mkv ] && cp "show.$ext" "browser.$ext"
done

# A browser's <video> seeks to the picture on screen, in the files made for
# browsers.
if command -v chromium >/dev/null && "$python" -c 'import websocket' 2>/dev/null; then
  "$python" "$here/browser_seek.py" 50 browser.mp4 browser.webm || fail "the seeks in Chromium"
else
  echo "make_show_video: no chromium or python3-websocket (tools/setup-machine --all installs them): no seeks in a browser"
fi

# A folder the show cannot run: the show's own words, exit 1, nothing written.
mkdir empty broken
cp show/tundra.dat broken/
head -c 50 show/tundra.xm >broken/tundra.xm # inside the module header: no song
echo "an earlier video" >kept.mp4
for case in "empty:tundra.dat not found!" "broken:Error loading song"; do
  dir=${case%%:*} text=${case#*:}
  "$bin/make-show" --video kept.mp4 "$dir" 2>err.txt
  status=$?
  [ $status -eq 1 ] || fail "$dir: exit status $status, expected 1"
  grep -qF "$text" err.txt || fail "$dir: '$(cat err.txt)' does not say '$text'"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "$dir: more than one line: $(cat err.txt)"
  [ "$(cat kept.mp4)" = "an earlier video" ] || fail "$dir: the earlier kept.mp4 was changed"
  "$bin/make-show" --video new.webm "$dir" 2>/dev/null
  [ ! -e new.webm ] || fail "$dir: new.webm was written"
done
leftovers=$(ls -A | grep -E '\.(mp4|webm|mkv)\.' || true)
[ -z "$leftovers" ] || fail "temporary files left behind: $leftovers"

finish make_show_video
