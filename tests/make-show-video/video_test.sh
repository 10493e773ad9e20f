#!/usr/bin/env bash
# make-show --video end to end, on the fixture show (four flat quarters per
# picture, a different colour in every corner; the fixture song runs through
# order positions 0..7 and holds a few schedule points):
#   - each container has its streams, the song's title and the show's length
#     (the frame that shows the end point is the last);
#   - frames decoded at times a frame or more away from a switch show the
#     corner colours of the picture the schedule gives then, the blank
#     screen included;
#   - the lossless file's sound decodes to xmrender's bytes, up to the end;
#   - a folder the show cannot run fails with the show's texts and leaves no
#     file, and an earlier file of that name as it was.
# usage: video_test.sh BIN_DIR
source "$(dirname "$0")/../cli/cli-test.bash" "$1"
python=/usr/bin/python3

mkdir show
"$bin/make-pictures" --fixture show/tundra.dat
"$bin/make-song" --fixture show/tundra.xm

# The show's timeline is at the show's rate, whatever the rate of the sound
# (Opus runs at 48000 Hz).
"$bin/xmrender" show/tundra.xm --raw song.raw --positions song.tsv 2>/dev/null
"$bin/schedule-at" <song.tsv >pictures
for ext in mkv mp4 webm; do
  if ! "$bin/make-show" --video "show.$ext" show --size 640x400 --fps 50 2>"stderr-$ext.txt"; then
    fail "make-show --video show.$ext: $(cat "stderr-$ext.txt")"
    continue
  fi
  "$python" - "$ext" <<'PY' || fail "show.$ext: see above"
import json, subprocess, sys
ext, rate = sys.argv[1], 44100
fps, width, height = 50, 640, 400
block = (rate * 20 // 1000 + 3) // 4 * 4
bad = 0
def check(ok, text):
    global bad
    if not ok:
        print(f"FAIL: show.{ext}: {text}", file=sys.stderr)
        bad += 1

# The show's timeline: the picture while each block is heard, and the end.
pictures, end_block = [], None
for line in open("pictures"):
    words = line.split()
    pictures.append(int(words[1]))
    if len(words) > 2:
        end_block = int(words[0])
check(end_block is not None, "the fixture song reaches the end point")
end_time = end_block * block / rate
frames = -(-end_block * block * fps // rate) + 1  # through the frame that shows the end

probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json",
                                   f"show.{ext}"], capture_output=True, text=True, check=True).stdout)
codecs = sorted(s["codec_name"] for s in probe["streams"])
expected = {"mkv": ["ffv1", "flac"], "mp4": ["aac", "h264"], "webm": ["opus", "vp9"]}[ext]
check(codecs == expected, f"streams {codecs}, expected {expected}")
duration = float(probe["format"]["duration"])
check(abs(duration - frames / fps) <= 1.0 / fps + 1e-6,
      f"lasts {duration:.3f} s; the show ends at {end_time:.3f} s, so {frames} frames at {fps} fps")
title = probe["format"].get("tags", {}).get("title", "")
song_title = open("show/tundra.xm", "rb").read()[17:37].rstrip(b" \0").decode()
check(title == song_title, f"title '{title}', the song's is '{song_title}'")
video = [s for s in probe["streams"] if s["codec_type"] == "video"][0]
check((video["width"], video["height"]) == (width, height), f"size {video['width']}x{video['height']}")

# Each picture's four corner colours, from the archive as the show reads it;
# the blank screen (6) is white.
archive = open("show/tundra.dat", "rb").read()
def corners(picture):
    if picture == 6:
        return [(255, 255, 255)] * 4
    record = archive[picture * 65078:(picture + 1) * 65078]
    palette, pixels = record[54:1078], record[1078:]
    colours = []
    for x, y in ((10, 190), (309, 190), (10, 9), (309, 9)):  # stored rows run bottom first
        index = pixels[y * 320 + x]
        colours.append(tuple(palette[4 * index:4 * index + 3]))
    return colours

# Every frame a frame or more away from a switch, decoded as a player at the
# frame rate shows it (a stored frame holds until the next), shrunk to 64 x 40
# for the check: its corners show the picture the schedule gives then.
small_w, small_h = 64, 40
decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", f"show.{ext}", "-vf",
                          f"fps={fps},scale={small_w}:{small_h}:flags=neighbor", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
frame_bytes = small_w * small_h * 3
# WebM counts in milliseconds, which may round the last frame's end up into
# one more frame at some rates.
decoded_frames = len(decoded) // frame_bytes
check(decoded_frames == frames or (ext == "webm" and decoded_frames == frames + 1),
      f"{decoded_frames} frames decoded, expected {frames}")
switch_times = [b * block / rate for b in range(1, end_block + 1) if pictures[b] != pictures[b - 1]]
tolerance = 3 if ext == "mkv" else 16
checked, pictures_seen = 0, set()
for k in range(min(frames, len(decoded) // frame_bytes)):
    t = k / fps
    if any(abs(t - s) < 1.0 / fps for s in switch_times) or t >= end_time:
        continue
    picture = pictures[int(t * rate) // block]
    raw = decoded[k * frame_bytes:(k + 1) * frame_bytes]
    seen = []
    for x, y in ((6, 4), (57, 4), (6, 35), (57, 35)):  # top left, top right, bottom left, bottom right
        at = (y * small_w + x) * 3
        seen.append(tuple(raw[at:at + 3]))
    want = corners(picture)
    close = all(abs(a - b) <= tolerance for s, w in zip(seen, want) for a, b in zip(s, w))
    check(close, f"frame {k} ({t:.3f} s): corners {seen}, picture {picture} has {want}")
    checked += 1
    pictures_seen.add(picture)
check(checked > frames // 2 and pictures_seen == set(range(7)),
      f"only {checked} frames checked, pictures {sorted(pictures_seen)}")

# The lossless file's sound is the player's, to the byte, up to the end.
if ext == "mkv":
    sound = subprocess.run(["ffmpeg", "-v", "error", "-i", "show.mkv", "-map", "0:a", "-f", "s16le", "-"],
                           capture_output=True, check=True).stdout
    rendered = open("song.raw", "rb").read()
    check(len(sound) == end_block * block * 4, f"{len(sound) // 4} frames of sound, expected {end_block * block}")
    check(sound == rendered[:len(sound)], "the sound differs from xmrender's")
sys.exit(1 if bad else 0)
PY
done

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
