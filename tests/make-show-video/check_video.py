#!/usr/bin/python3
# One video of the fixture show (video_test.sh makes it), read back with
# FFmpeg's own tools: its streams, title, size and length (the last frame
# holds the sound's last sample); a constant frame rate (ffprobe's rate and
# a frame for every tick of it); H.264 as the standard has it; every frame
# away from a switch, and the frame `ffmpeg -ss T` gives in the middle of
# each picture, showing the picture on screen then; the lossless file's
# sound as xmrender's.
# usage: check_video.py FILE FPS   (in the test's folder: show/, pictures, song.raw)
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixture_show import BLOCK, RATE, SMALL_H, SMALL_W, FixtureShow

path, fps = sys.argv[1], int(sys.argv[2])
ext = path.rsplit(".", 1)[1]
width, height = 640, 400
bad = 0


def check(ok, text):
    global bad
    if not ok:
        print(f"FAIL: {path} at {fps} fps: {text}", file=sys.stderr)
        bad += 1


show = FixtureShow("pictures", "show/tundra.dat")
check(show.end_block is not None, "the fixture song reaches the end point")
frames = -(-show.end_block * BLOCK * fps // RATE)  # through the frame that holds the last sample

probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format",
                                   "-of", "json", path], capture_output=True, text=True, check=True).stdout)
codecs = sorted(s["codec_name"] for s in probe["streams"])
expected = {"mkv": ["flac", "h264"], "mp4": ["aac", "h264"], "webm": ["opus", "vp9"]}[ext]
check(codecs == expected, f"streams {codecs}, expected {expected}")
duration = float(probe["format"]["duration"])
check(abs(duration - frames / fps) <= 0.5 / fps,
      f"lasts {duration:.3f} s; the show ends at {show.end_time:.3f} s, so {frames} frames at {fps} fps")
title = probe["format"].get("tags", {}).get("title", "")
song_title = open("show/tundra.xm", "rb").read()[17:37].rstrip(b" \0").decode()
check(title == song_title, f"title '{title}', the song's is '{song_title}'")
video = [s for s in probe["streams"] if s["codec_type"] == "video"][0]
check((video["width"], video["height"]) == (width, height), f"size {video['width']}x{video['height']}")
check(video["r_frame_rate"] == f"{fps}/1" and video["avg_frame_rate"] == f"{fps}/1",
      f"rates {video['r_frame_rate']} and {video['avg_frame_rate']}, not {fps}/1")
check(int(video["nb_read_frames"]) == frames, f"{video['nb_read_frames']} frames read, expected {frames}")
if "nb_frames" in video:
    check(int(video["nb_frames"]) == frames, f"{video['nb_frames']} frames stated, expected {frames}")
errors = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"], capture_output=True,
                        text=True).stderr
check(errors == "", f"FFmpeg decodes it with errors: {errors[:300]}")

# H.264 read by FFmpeg's own parser: after each IDR frame (frame_num 0) the
# repeats count on by one, and an IDR frame straight after another takes
# the other idr_pic_id.
if "h264" in codecs:
    trace = subprocess.run(["ffmpeg", "-i", path, "-map", "0:v", "-c", "copy", "-bsf:v", "trace_headers",
                            "-f", "null", "-"], capture_output=True, text=True).stderr
    units = []  # per packet: nal_unit_type, idr_pic_id, frame_num of its first slice
    slots = {"nal_unit_type": 0, "idr_pic_id": 1, "frame_num": 2}
    for line in trace.splitlines():
        if "Packet:" in line:
            units.append([None, None, None])
        elif units and (found := re.search(r"\b(nal_unit_type|idr_pic_id|frame_num)\s+[01]+ = (\d+)$", line)):
            slot, value = slots[found.group(1)], int(found.group(2))
            if (slot != 0 or value in (1, 5)) and units[-1][slot] is None:
                units[-1][slot] = value
    check(len(units) == frames, f"{len(units)} packets traced, expected {frames}")
    for k in range(1, len(units)):
        (kind, idr, number), (last_kind, last_idr, last_number) = units[k], units[k - 1]
        if kind == 5:
            check(number == 0 and (last_kind != 5 or idr != last_idr),
                  f"IDR frame {k}: frame_num {number}, idr_pic_id {idr} after {last_idr}")
        else:
            check(kind == 1 and number is not None and last_number is not None and
                  (number == last_number + 1 or (number == 0 and last_number > 0)),
                  f"frame {k}: slice type {kind}, frame_num {number} after {last_number}")
    if fps <= 10:
        check(any(units[k][0] == 5 == units[k - 1][0] for k in range(1, len(units))),
              "at this rate some IDR frames should follow each other")

# Every frame a frame or more away from a switch, decoded at the file's own
# rate (no frame made up or dropped), shrunk for the check: its corners show
# the picture the schedule gives then. Lossless is exact.
tolerance = 0 if ext == "mkv" else 16
frame_bytes = SMALL_W * SMALL_H * 3
decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", f"scale={SMALL_W}:{SMALL_H}:flags=neighbor",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-vsync", "passthrough", "-"],
                         capture_output=True, check=True).stdout
check(len(decoded) // frame_bytes == frames, f"{len(decoded) // frame_bytes} frames decoded, expected {frames}")
checked, pictures_seen = 0, set()
for k in range(min(frames, len(decoded) // frame_bytes)):
    t = k / fps
    if show.near_switch(t, fps):
        continue
    close, seen, want = show.shows(decoded[k * frame_bytes:(k + 1) * frame_bytes], show.picture_at(t), tolerance)
    check(close, f"frame {k} ({t:.3f} s): corners {seen}, picture {show.picture_at(t)} has {want}")
    checked += 1
    pictures_seen.add(show.picture_at(t))
check(checked > frames // 3 and (fps <= 10 or pictures_seen == set(range(7))),
      f"only {checked} frames checked, pictures {sorted(pictures_seen)}")

# A seek as players and editors do it: `ffmpeg -ss T` gives the picture on
# screen at T.
for t in show.hold_middles(fps):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", f"{t:.4f}", "-i", path, "-frames:v", "1", "-vf",
                          f"scale={SMALL_W}:{SMALL_H}:flags=neighbor", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    close, seen, want = show.shows(raw, show.picture_at(t), tolerance)
    check(close, f"ffmpeg -ss {t:.3f}: corners {seen}, picture {show.picture_at(t)} has {want}")

# The lossless file's sound is the player's, to the byte, up to the end.
if ext == "mkv":
    sound = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-"],
                           capture_output=True, check=True).stdout
    rendered = open("song.raw", "rb").read()
    check(len(sound) == show.end_block * BLOCK * 4,
          f"{len(sound) // 4} frames of sound, expected {show.end_block * BLOCK}")
    check(sound == rendered[:len(sound)], "the sound differs from xmrender's")
sys.exit(1 if bad else 0)
