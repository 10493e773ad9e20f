#!/usr/bin/python3
# The show's page in headless Chromium, driven over the DevTools protocol,
# served from 127.0.0.1 with the test cards (make-pictures --fixture) and the
# fixture song (make-song --fixture):
#   - before the click nothing plays and nothing is drawn;
#   - after it, picture 1 covers the whole canvas the right way round;
#   - the position reported is that of the sound heard (xmrender's position
#     listing at the frames the audio node consumed), and the picture follows
#     the schedule at those positions, on screen too;
#   - the sound the audio node consumed is xmrender's, byte for byte;
#   - the show ends by itself at the end point; Escape ends drawing and sound;
#   - without tundra.dat the page shows the "ERROR" box "tundra.dat not found!",
#     and with one the person picks it plays; a broken song gives "Error
#     loading song".
# usage: browser_test.py SITE_DIR NATIVE_BIN_DIR
import base64
import functools
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

import websocket

site, native_bin = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="tundra-web-")
failures = []


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    failures.append(text)


def check(condition, text):
    if not condition:
        fail(text)
    return condition


# --- the shows to serve: the test cards, and the same without tundra.dat ---
def make_show(name, with_archive):
    folder = os.path.join(work, "www", name)
    os.makedirs(folder)
    for f in ("index.html", "show.js", "tundra-audio.js", "tundra.js", "tundra.wasm", "tundra-simd.js",
              "tundra-simd.wasm"):
        shutil.copy(os.path.join(site, f), folder)
    if with_archive:
        subprocess.run([os.path.join(native_bin, "make-pictures"), "--fixture", folder + "/tundra.dat"], check=True)
    subprocess.run([os.path.join(native_bin, "make-song"), "--fixture", folder + "/tundra.xm"], check=True)
    return folder


cards = make_show("cards", True)
make_show("missing", False)
with open(make_show("badsong", True) + "/tundra.xm", "wb") as f:
    f.write(b"Extended Module: but nothing after")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", 0), functools.partial(QuietHandler, directory=os.path.join(work, "www")))
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d/" % server.server_address[1]

# --- the browser ---
port = free_port()
width, height = 640, 400
browser = subprocess.Popen(
    ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--enable-unsafe-swiftshader",
     "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update",
     "--disable-sync", "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + work + "/profile",
     "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=%d" % port,
     "--window-size=%d,%d" % (width, height), "about:blank"],
    stdout=subprocess.DEVNULL, stderr=open(work + "/chromium.log", "w"))


class Page:
    def __init__(self):
        deadline = time.time() + 30
        while True:
            try:
                targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=2))
                pages = [t for t in targets if t.get("type") == "page"]
                if pages:
                    break
            except OSError:
                pass
            if time.time() > deadline:
                raise SystemExit("FAIL: chromium did not start; see " + work + "/chromium.log")
            time.sleep(0.2)
        self.ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def status(self):
        return self.evaluate("window.tundraStatus ? tundraStatus() : null")

    def open(self, url):
        self.call("Page.navigate", url=url)
        wait_for(lambda: self.evaluate("typeof Module !== 'undefined' && Module.ready === true"), 30,
                 "the page at " + url + " did not load")

    def click(self):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=width // 2, y=height // 2, button="left",
                      clickCount=1)

    def escape(self):
        for kind in ("rawKeyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key="Escape", code="Escape",
                      windowsVirtualKeyCode=27, nativeVirtualKeyCode=27)

    def screenshot(self):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        return decode_png(base64.b64decode(data))


def wait_for(condition, seconds, text):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit("FAIL: " + text)


# A screenshot as rows of (r, g, b): 8-bit RGB or RGBA, not interlaced.
def decode_png(data):
    chunks, pos = {}, 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    w, h, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert depth == 8 and colour in (2, 6), "unexpected PNG format"
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(chunks[b"IDAT"]), w * bpp
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(h):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        previous = line
    return rows


# The test cards' colours: picture p, corner c (0 top left, 1 top right,
# 2 bottom left, 3 bottom right) has the (4p + c + 1)-th colour of channels
# 0, 128 or 255.
def card_colour(picture, corner):
    n, level = 4 * picture + corner + 1, (0, 128, 255)
    return (level[n // 9], level[(n // 3) % 3], level[n % 3])


def near(a, b):
    return all(abs(x - y) <= 8 for x, y in zip(a, b))


# Fails unless the screenshot shows test card `picture` over the whole
# canvas the right way round: its colours at the exact corners and in the
# middle of each quarter.
def expect_card(image, picture, when):
    h, w = len(image), len(image[0])
    points = {0: [(0, 0), (w // 4, h // 4)], 1: [(w - 1, 0), (w * 3 // 4, h // 4)],
              2: [(0, h - 1), (w // 4, h * 3 // 4)], 3: [(w - 1, h - 1), (w * 3 // 4, h * 3 // 4)]}
    for corner, where in points.items():
        for x, y in where:
            got = image[y][x]
            check(near(got, card_colour(picture, corner)),
                  "%s: at (%d, %d) the colour is %s, picture %d has %s there" %
                  (when, x, y, got, picture, card_colour(picture, corner)))


# Whether the picture of the frame `before` describes stayed on screen until
# the frame `after` describes: the same picture chosen, and no point of the
# schedule between their heard positions picks another (the screen may have
# shown it and switched back in between).
def picture_held(before, after):
    picture = before["picture"]
    if after["picture"] != picture or after["frameOrder"] != before["frameOrder"]:
        return False
    for row in range(before["frameRow"] + 1, after["frameRow"] + 1):
        chosen = schedule(after["frameOrder"], row)
        if chosen is not None and (chosen if chosen < 6 else -1) != picture:
            return False
    return True


# The slide schedule, as the show's documentation lists it: the picture that
# (order, row) sets, or None where it keeps the one before.
def schedule(order, row):
    if order == 0:
        return {0: 1, 24: 1, 20: 0}.get(row)
    if order == 1:
        return {0: 0, 2: 1}.get(row % 4)
    if order == 2:
        if row < 48:
            return {0: 2, 2: 3}.get(row % 4)
        return {48: 0, 56: 0, 52: 2, 60: 2, 62: 3}.get(row)
    if order == 3:
        if row == 50:
            return 2
        if row in (49, 51):
            return 3
        return {0: 2, 2: 3}.get(row % 4)
    if order in (4, 5):
        return {0: 4, 2: 5}.get(row % 4)
    if order == 6:
        if row < 32:
            return {0: 0, 2: 1, 4: 2, 6: 3}.get(row % 8)
        if row < 40:
            return {0: 0, 2: 1}.get(row % 4)
        if row < 48:
            return {0: 2, 2: 3}.get(row % 4)
        if row < 60:
            return {0: 4, 2: 5}.get(row % 4)
        return 6 if row == 60 else None
    if order == 7:
        return {0: 5, 3: 6}.get(row)
    return None


def fnv1a(data):
    h = 0x811C9DC5
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


page = Page()
page.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

try:
    # --- before the click ---
    page.open(base + "cards/")
    time.sleep(1)
    before = page.status()
    check(before["build"] == "simd", "Chromium runs SIMD, but the page loaded the %s build" % before["build"])
    check(before["state"] == "click" and before["framesConsumed"] == 0 and before["picture"] == -1,
          "before the click: %s" % before)
    check(page.evaluate("document.querySelector('#start').textContent.includes('click to start')"),
          "the page does not say 'click to start'")
    check(page.evaluate("getComputedStyle(Module.canvas).visibility") == "hidden",
          "the canvas shows before the click")

    # --- the show from the click to its end point ---
    page.click()
    samples, shots = [], {}
    deadline = time.time() + 60
    while time.time() < deadline:
        status = page.status()
        if status["state"] != "playing" and status["framesConsumed"] > 0:
            break
        if status["framesConsumed"] == 0:
            time.sleep(0.03)
            continue
        samples.append(status)
        # One screenshot of each picture the schedule picks, to see it drawn.
        if status["picture"] not in shots:
            # The page has chosen the picture in its last frame callback; the
            # screen may still show the frame before. A few frames later,
            # with the picture still chosen, it is on screen. Some pictures
            # are held for two rows only, and a busy machine can take longer
            # than that over a screenshot: one counts only when no point of
            # the schedule between the frames drawn before and after it
            # picks another picture.
            time.sleep(0.15)
            for attempt in range(5):
                before = page.status()
                if before["picture"] != status["picture"]:
                    break
                shot = page.screenshot()
                if picture_held(before, page.status()):
                    shots[status["picture"]] = shot
                    break
        time.sleep(0.03)
    final = page.status()
    check(final["state"] == "ended", "the show did not end by itself at the end point: %s" % final)
    check(len(samples) > 20, "only %d positions were seen while the show played" % len(samples))

    # What xmrender says: the sound and the position of every block.
    song = os.path.join(cards, "tundra.xm")
    seconds = final["framesConsumed"] // 44100 + 2
    subprocess.run([os.path.join(native_bin, "xmrender"), song, "--seconds", str(seconds), "--raw", work + "/ref.raw",
                    "--positions", work + "/ref.tsv"], check=True, stderr=subprocess.DEVNULL)
    with open(work + "/ref.tsv") as f:
        positions = [tuple(int(v) for v in line.split("\t")[1:3]) for line in f]
    with open(work + "/ref.raw", "rb") as f:
        reference = f.read()

    # The position is that of the block at the frames heard; where the
    # position a frame was drawn at is a point of the schedule, the frame
    # shows the schedule's picture for it.
    wrong = 0
    for s in samples:
        expected_position = positions[s["framesHeard"] // 884]
        if (s["order"], s["row"]) != expected_position and wrong < 5:
            fail("at frame %d heard the page says order %d row %d, xmrender %s" %
                 (s["framesHeard"], s["order"], s["row"], expected_position))
            wrong += 1
        chosen = schedule(s["frameOrder"], s["frameRow"])
        if chosen is not None and s["picture"] != (chosen if chosen < 6 else -1) and wrong < 5:
            fail("at order %d row %d the page shows picture %d, the schedule %d" %
                 (s["frameOrder"], s["frameRow"], s["picture"], chosen))
            wrong += 1
    seen = []
    for s in samples:
        if not seen or seen[-1] != s["picture"]:
            seen.append(s["picture"])
    # The fixture song's held points (2.56 s each) cannot be missed.
    held = [1, 0, 5, 2, -1]
    it = iter(seen)
    check(all(p in it for p in held), "pictures seen %s miss the held points %s" % (seen, held))
    check(samples[-1]["order"] == 7 and samples[-1]["row"] >= 56,
          "the last position seen before the end is order %d row %d" % (samples[-1]["order"], samples[-1]["row"]))
    # Picture 1 first of all, and the others the run caught, drawn over the
    # whole canvas the right way round.
    check(1 in shots, "picture 1 was not caught on screen")
    for p, shot in shots.items():
        if p >= 0:
            expect_card(shot, p, "while picture %d is chosen" % p)
        else:
            # The schedule's seventh picture, which the archive does not hold.
            corners = [shot[0][0], shot[0][-1], shot[-1][0], shot[-1][-1]]
            check(all(near(c, (255, 255, 255)) for c in corners), "the blank screen is not white: %s" % corners)

    # The sound consumed is xmrender's, from the first frame.
    consumed = final["framesConsumed"]
    check(consumed >= 15 * 44100, "only %d frames were consumed" % consumed)
    check(fnv1a(reference[:consumed * 4]) == final["consumedHash"],
          "the %d frames the audio node consumed differ from xmrender's" % consumed)
    print("played to the end: %d frames equal to xmrender's, pictures seen %s, %d positions checked" %
          (consumed, seen, len(samples)), file=sys.stderr)

    # --- Escape ends drawing and sound ---
    page.open(base + "cards/")
    page.click()
    wait_for(lambda: page.status()["framesConsumed"] > 44100, 20, "no sound after the second click")
    page.escape()
    wait_for(lambda: page.status()["state"] == "ended", 5, "Escape did not end the show")
    time.sleep(0.3)
    a = page.status()
    page.evaluate("window.frames_after = 0; (function count() { frames_after++; requestAnimationFrame(count); })()")
    time.sleep(1)
    b = page.status()
    check(b["framesConsumed"] == a["framesConsumed"],
          "sound went on after Escape: %d then %d frames" % (a["framesConsumed"], b["framesConsumed"]))
    check((a["order"], a["row"]) == (b["order"], b["row"]) == (0, 0),
          "the position after Escape is %s" % b)
    check(page.evaluate("frames_after") > 0, "the page stopped running")

    # --- no tundra.dat ---
    page.open(base + "missing/")
    page.click()
    wait_for(lambda: page.status()["state"] == "error", 20, "no error without tundra.dat")
    box_text = ("(() => { const b = document.querySelector('#box'); return b ? "
                "[b.querySelector('.caption').textContent, b.querySelector('.text').textContent] : null; })()")
    box = page.evaluate(box_text)
    check(box == ["ERROR", "tundra.dat not found!"], "the box without tundra.dat: %s" % box)

    # --- the same folder with a tundra.dat the person picks ---
    page.open(base + "missing/")
    root = page.call("DOM.getDocument")["root"]["nodeId"]
    pick = page.call("DOM.querySelector", nodeId=root, selector="#pick")["nodeId"]
    page.call("DOM.setFileInputFiles", nodeId=pick, files=[os.path.join(cards, "tundra.dat")])
    wait_for(lambda: "tundra.dat" in page.evaluate("document.querySelector('#picked').textContent"), 10,
             "the page does not name the picked file")
    page.click()
    wait_for(lambda: page.status()["framesConsumed"] > 0, 20, "the picked tundra.dat does not play")
    check(page.status()["state"] == "playing", "with a picked tundra.dat: %s" % page.status())
    check(page.evaluate("document.querySelector('#box') === null"), "an error box with a picked tundra.dat")

    # --- a song that does not load ---
    page.open(base + "badsong/")
    page.click()
    wait_for(lambda: page.status()["state"] == "error", 20, "no error with a broken tundra.xm")
    box = page.evaluate(box_text)
    check(box == ["ERROR", "Error loading song"], "the box with a broken tundra.xm: %s" % box)
finally:
    try:
        page.call("Browser.close")
    except Exception:
        pass
    try:
        browser.wait(timeout=10)
    except subprocess.TimeoutExpired:
        browser.kill()
    server.shutdown()

if failures:
    print("browser test: %d failures; files in %s" % (len(failures), work), file=sys.stderr)
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("browser test: ok", file=sys.stderr)
