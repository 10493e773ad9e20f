#!/usr/bin/python3
# The show's page in headless Chromium, driven over the DevTools protocol,
# served from 127.0.0.1 with the test cards (make-pictures --fixture) and the
# fixture song (make-song --fixture), every response under the strict
# Content-Security-Policy "default-src 'self'; script-src 'self'
# 'wasm-unsafe-eval'" (no inline style or script), and with no console
# message, no uncaught error, no policy violation and no request that finds
# nothing (404) in the whole run:
#   - before the click nothing plays and nothing is drawn; the demo's files
#     are fetched before it; a click before the page is loaded is remembered,
#     and the page says it is loading;
#   - after it, picture 1 covers the whole canvas the right way round, and
#     while it stays up it is not drawn again, though the screen makes its
#     frames;
#   - the position reported is that of the sound heard (xmrender's position
#     listing at the frames the audio node consumed), and the picture follows
#     the schedule at those positions, on screen too;
#   - the sound the audio node consumed is xmrender's, byte for byte;
#   - the show ends by itself at the end point, also in a hidden tab, where
#     no frame is drawn: "ended" within 0.2 s of the end's heard time, and
#     the sound stops; Escape ends drawing and sound;
#   - after the end, Escape or an "ERROR" box the start screen is back, and
#     the show plays again, from its start, without a reload;
#   - without tundra.dat the page shows the "ERROR" box "tundra.dat not
#     found!", with a picked one it plays; a broken song gives "Error loading
#     song"; under the box's text, the file's name and the reason; its OK has
#     the focus and Enter closes it; picked files that are no song are
#     refused with the player's reason, never ignored, and a MOD file is
#     taken and plays as xmrender renders it;
#   - the keyboard: Tab reaches the file picker, Enter and Space start, F
#     goes full screen and back;
#   - a phone's 390 x 844 window: the picture keeps its 16:10 shape between
#     black bands, and the page says "tap";
#   - a browser that makes no audio node: the song plays in silence on the
#     player's clock, in real time, and the console says so.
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
    for f in os.listdir(site):
        if f not in ("tundra.dat", "tundra.xm"):
            shutil.copy(os.path.join(site, f), folder)
    if with_archive:
        subprocess.run([os.path.join(native_bin, "make-pictures"), "--fixture", folder + "/tundra.dat"], check=True)
    subprocess.run([os.path.join(native_bin, "make-song"), "--fixture", folder + "/tundra.xm"], check=True)
    return folder


cards = make_show("cards", True)
make_show("missing", False)
with open(make_show("badsong", True) + "/tundra.xm", "wb") as f:
    f.write(b"Extended Module: but nothing after")


# The same cards, served slowly: the program and the demo's files arrive
# seconds after the page.
slow = make_show("slow", True)
shutil.copy(os.path.join(cards, "tundra.xm"), slow)
slow_seconds = 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'"
asked = []  # (time, path) of every request, as it came
requests = []  # (path, status) of every request the server answered


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".svg": "image/svg+xml", ".js": "text/javascript"})

    def end_headers(self):
        self.send_header("Content-Security-Policy", policy)
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        asked.append((time.time(), self.path.split("?")[0]))
        if self.path.startswith("/slow/") and self.path.rsplit("/", 1)[-1] in (
                "tundra-player-simd.wasm", "tundra-player.wasm", "tundra.dat", "tundra.xm"):
            time.sleep(slow_seconds)
        super().do_GET()

    def log_request(self, code="-", size="-"):
        requests.append((self.path.split("?")[0], int(code) if str(code).isdigit() else 0))

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=os.path.join(work, "www")))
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


# What the page says beyond its own work: console messages, uncaught
# errors, the browser's log (where WebGL errors go) and policy violations.
noise = []


class Page:
    def __init__(self, target=None):
        deadline = time.time() + 30
        while True:
            try:
                targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=2))
                pages = [t for t in targets if t.get("type") == "page" and (target is None or t["id"] == target)]
                if pages:
                    break
            except OSError:
                pass
            if time.time() > deadline:
                raise SystemExit("FAIL: chromium did not start; see " + work + "/chromium.log")
            time.sleep(0.2)
        self.id = pages[0]["id"]
        self.ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)
        self.next_id = 0
        self.call("Runtime.enable")
        self.call("Log.enable")
        self.call("Page.enable")
        self.call("Page.addScriptToEvaluateOnNewDocument", source=(
            "window.tundraViolations = [];"
            "document.addEventListener('securitypolicyviolation', (e) => "
            "  tundraViolations.push(e.violatedDirective + ' ' + e.blockedURI));"
            "window.tundraFrames = 0;"
            "(function count() { tundraFrames++; requestAnimationFrame(count); })();"))

    def note(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
            noise.append("console.%s: %s" % (params.get("type"), text))
        elif method == "Runtime.exceptionThrown":
            noise.append("uncaught: %s" % params["exceptionDetails"].get("exception", {}).get(
                "description", params["exceptionDetails"].get("text")))
        elif method == "Log.entryAdded":
            entry = params["entry"]
            # The test's own: the fetch of the archive it left out, and the
            # software renderer's note on the screenshots it takes.
            if entry.get("url", "").endswith("/missing/tundra.dat") or "due to ReadPixels" in entry.get("text", ""):
                return
            noise.append("log %s (%s): %s" % (entry.get("level"), entry.get("source"), entry.get("text")))

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message["result"]
            self.note(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def status(self):
        return self.evaluate("window.tundraStatus ? tundraStatus() : null")

    def violations(self):
        return self.evaluate("window.tundraViolations || []")

    def navigate(self, url):
        self.check_violations()
        self.call("Page.navigate", url=url)
        wait_for(lambda: self.evaluate("document.readyState === 'complete' && !!window.tundraStatus"), 30,
                 "the page at " + url + " did not come")

    def open(self, url):
        self.navigate(url)
        wait_for(lambda: not self.status()["loading"], 30, "the show's files at " + url + " did not come")

    def check_violations(self):
        try:
            for v in self.violations():
                noise.append("policy violation: " + v)
        except RuntimeError:
            pass

    def click_at(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    # Clicks the middle of the element `selector` picks.
    def click_on(self, selector):
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect(); "
                            "return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        self.click_at(box[0], box[1])

    def click(self):
        self.click_on("#go")

    def key(self, key, code, keycode, text=None):
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": keycode, "nativeVirtualKeyCode": keycode}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code, windowsVirtualKeyCode=keycode,
                  nativeVirtualKeyCode=keycode)

    def escape(self):
        self.key("Escape", "Escape", 27)

    def enter(self):
        self.key("Enter", "Enter", 13, "\r")

    def space(self):
        self.key(" ", "Space", 32, " ")

    def tab(self):
        self.key("Tab", "Tab", 9)

    def focused(self):
        return self.evaluate("document.activeElement ? document.activeElement.id || "
                             "document.activeElement.textContent : null")

    def start_screen_shown(self):
        return self.evaluate("!document.querySelector('#start').hidden && "
                             "getComputedStyle(%s).visibility === 'hidden'" % canvas)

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


def fnv1a(data, h=0x811C9DC5):
    for byte in data:
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h


# What xmrender says of the fixture: the sound and the position of every
# block, and where the show ends (the first block at order 7 row 63; the
# fixture holds that row 2.56 s, so the block it begins in reports it).
song = os.path.join(cards, "tundra.xm")
subprocess.run([os.path.join(native_bin, "xmrender"), song, "--seconds", "30", "--raw", work + "/ref.raw",
                "--positions", work + "/ref.tsv"], check=True, stderr=subprocess.DEVNULL)
with open(work + "/ref.tsv") as f:
    positions = [tuple(int(v) for v in line.split("\t")[1:3]) for line in f]
with open(work + "/ref.raw", "rb") as f:
    reference = f.read()
end_frame = positions.index((7, 63)) * 884

# The show's canvas, in the element's shadow root.
canvas = "document.querySelector('#show').canvas"

box_text = ("(() => { const b = document.querySelector('#box'); return b ? "
            "[...b.querySelectorAll('.caption, .text, .detail')].map((e) => e.textContent) : null; })()")


# Whether a show plays and its audio node has played `seconds` of it (the
# counts are the show's own: they start again with each show).
def playing_for(status, seconds):
    return status["state"] == "playing" and status["framesConsumed"] > seconds * 44100


def reason_of(path):
    run = subprocess.run([os.path.join(native_bin, "xmrender"), path, "--info"], capture_output=True, text=True)
    prefix = "xmrender: cannot load %s: " % path
    line = run.stderr.strip()
    return line[len(prefix):] if line.startswith(prefix) else line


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
    check(page.evaluate("getComputedStyle(%s).visibility" % canvas) == "hidden",
          "the canvas shows before the click")
    check(page.focused() == "go", "the start button does not have the focus but %s" % page.focused())
    page.tab()
    check(page.focused() == "choose", "Tab does not reach the file picker but %s" % page.focused())
    page.tab()
    check(page.focused() == "fullscreen", "Tab does not reach the full-screen button but %s" % page.focused())
    for attempt in ("F", "F again"):
        shown = attempt == "F"
        page.key("f", "KeyF", 70, "f")
        wait_for(lambda: page.evaluate("document.fullscreenElement !== null") == shown, 5,
                 "%s does not %s full screen" % (attempt, "go to" if shown else "leave"))
    page.click_on("#fullscreen")
    wait_for(lambda: page.evaluate("document.fullscreenElement !== null"), 5, "the button does not go full screen")
    page.key("f", "KeyF", 70, "f")
    wait_for(lambda: page.evaluate("document.fullscreenElement === null"), 5, "F does not leave full screen")
    check(page.status()["state"] == "click", "full screen started the show: %s" % page.status())

    # --- the show from the click to its end point, the tab hidden across it ---
    page.click()
    samples, shots = [], {}
    # At rest: the fixture holds picture 1 for its first 2.56 s. The page
    # draws it once (and its first frames), though it looks at the heard
    # position on every frame of the screen.
    wait_for(lambda: page.status()["framesConsumed"] > 0, 20, "the click did not start the show")
    time.sleep(0.5)
    rest = [(page.status(), page.evaluate("tundraFrames"))]
    time.sleep(1)
    rest.append((page.status(), page.evaluate("tundraFrames")))
    shot = page.screenshot()
    after_shot = page.status()
    (first, frames_first), (second, frames_second) = rest
    if check(picture_held(first, after_shot) and first["picture"] == 1,
             "picture 1 was not held from %s to %s" % (first, after_shot)):
        shots[1] = shot
        check(second["framesDrawn"] == first["framesDrawn"] <= 3,
              "while picture 1 stayed up the page drew %d frames, %d in all" %
              (second["framesDrawn"] - first["framesDrawn"], second["framesDrawn"]))
        check(frames_second - frames_first >= 30, "the screen made only %d frames in 1 s" %
              (frames_second - frames_first))
        print("picture 1 held for 1 s: %d frames of the screen, %d drawn (%d since the start)" %
              (frames_second - frames_first, second["framesDrawn"] - first["framesDrawn"], second["framesDrawn"]),
              file=sys.stderr)
    samples += [first, second, after_shot]
    hidden_from = end_frame - 3 * 44100
    deadline = time.time() + 60
    while time.time() < deadline:
        status = page.status()
        if status["state"] != "playing" and status["framesConsumed"] > 0:
            break
        if status["framesConsumed"] == 0:
            time.sleep(0.03)
            continue
        if status["framesHeard"] >= hidden_from:
            break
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
    check(page.status()["state"] == "playing", "the show ended before the tab was hidden: %s" % page.status())
    # Another tab in front: this one is hidden and draws no frames.
    browser_ws = websocket.create_connection(
        json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/version" % port))["webSocketDebuggerUrl"],
        timeout=60, suppress_origin=True)
    browser_ws.send(json.dumps({"id": 1, "method": "Target.createTarget", "params": {"url": "about:blank"}}))
    other = json.loads(browser_ws.recv())["result"]["targetId"]
    browser_ws.send(json.dumps({"id": 2, "method": "Target.activateTarget", "params": {"targetId": other}}))
    json.loads(browser_ws.recv())
    wait_for(lambda: page.evaluate("document.visibilityState") == "hidden", 5, "the tab does not hide")
    frames_hidden = page.evaluate("tundraFrames")
    wait_for(lambda: page.status()["state"] != "playing", 30, "the show never ended in the hidden tab")
    final = page.status()
    check(final["state"] == "ended", "the show did not end by itself at the end point: %s" % final)
    check(page.evaluate("tundraFrames") - frames_hidden <= 1, "the hidden tab drew frames: the test proves nothing")
    ended = final["endedAt"]
    check(ended is not None and end_frame <= ended["heard"] <= end_frame + 0.2 * 44100,
          "in the hidden tab the show ended %s frames heard, the end point is heard from frame %d" %
          (ended and ended["heard"], end_frame))
    time.sleep(1)
    check(page.status()["framesConsumed"] == final["framesConsumed"],
          "sound went on after the end in the hidden tab: %d then %d frames" %
          (final["framesConsumed"], page.status()["framesConsumed"]))
    browser_ws.send(json.dumps({"id": 3, "method": "Target.closeTarget", "params": {"targetId": other}}))
    json.loads(browser_ws.recv())
    browser_ws.send(json.dumps({"id": 4, "method": "Target.activateTarget", "params": {"targetId": page.id}}))
    json.loads(browser_ws.recv())
    browser_ws.close()
    wait_for(lambda: page.evaluate("document.visibilityState") == "visible", 5, "the tab does not come back")
    check(len(samples) > 20, "only %d positions were seen while the show played" % len(samples))
    print("ended in a hidden tab %d frames (%.3f s) after the end point was heard" %
          (ended["heard"] - end_frame, (ended["heard"] - end_frame) / 44100), file=sys.stderr)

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
    # The fixture song's held points (2.56 s each) cannot be missed; the
    # last (order 6 row 60, blank) comes before the tab is hidden.
    held = [1, 0, 5, 2, -1]
    it = iter(seen)
    check(all(p in it for p in held), "pictures seen %s miss the held points %s" % (seen, held))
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

    # --- back at the start screen, and again without a reload: Enter ---
    check(page.start_screen_shown(), "after the end the start screen is not back")
    check(page.evaluate(canvas + ".style.cursor") == "", "after the end the cursor is still hidden")
    check(page.focused() == "go", "after the end the start button does not have the focus")
    page.enter()
    wait_for(lambda: playing_for(page.status(), 1), 20, "Enter did not start the show again")
    again = page.status()
    check(fnv1a(reference[:again["framesConsumed"] * 4]) == again["consumedHash"],
          "the second show's sound is not the song from its start")

    # --- Escape ends drawing and sound; Space starts it again ---
    page.escape()
    wait_for(lambda: page.status()["state"] == "ended", 5, "Escape did not end the show")
    time.sleep(0.3)
    a = page.status()
    frames = page.evaluate("tundraFrames")
    time.sleep(1)
    b = page.status()
    check(b["framesConsumed"] == a["framesConsumed"],
          "sound went on after Escape: %d then %d frames" % (a["framesConsumed"], b["framesConsumed"]))
    check((a["order"], a["row"]) == (b["order"], b["row"]) == (0, 0), "the position after Escape is %s" % b)
    check(page.evaluate("tundraFrames") > frames, "the page stopped running")
    check(page.start_screen_shown(), "after Escape the start screen is not back")
    page.space()
    wait_for(lambda: playing_for(page.status(), 1), 20, "Space did not start the show again")
    page.escape()
    wait_for(lambda: page.status()["state"] == "ended", 5, "Escape did not end the show")

    # --- a click before the page is loaded ---
    # The demo's files are asked for at once, with no click; the server
    # answers seconds later, so the click below comes while the page loads.
    before_load = time.time()
    page.navigate(base + "slow/")
    demo_asked = lambda: [t for t, path in asked if t >= before_load and path in ("/slow/tundra.dat", "/slow/tundra.xm")]
    wait_for(lambda: len(demo_asked()) == 2, 2, "the demo's files were not asked for before the click")
    page.click()
    waiting = page.status()
    check(waiting["loading"] and waiting["waiting"] and waiting["state"] == "click",
          "right after a click on the loading page: %s" % waiting)
    check("loading" in page.evaluate("document.querySelector('#loading').textContent") and
          page.evaluate("!document.querySelector('#loading').hidden"), "the page does not say it is loading")
    wait_for(lambda: page.status()["framesConsumed"] > 0, 30, "the click made while loading was forgotten")
    check(page.status()["state"] == "playing", "the remembered click: %s" % page.status())
    page.escape()
    wait_for(lambda: page.status()["state"] == "ended", 5, "Escape did not end the slow show")

    # --- no tundra.dat: the box, its focus, Enter; then a picked one plays ---
    page.open(base + "missing/")
    page.click()
    wait_for(lambda: page.status()["state"] == "error", 20, "no error without tundra.dat")
    box = page.evaluate(box_text)
    check(box == ["ERROR", "tundra.dat not found!", "tundra.dat: the page could not fetch it (HTTP 404)"],
          "the box without tundra.dat: %s" % box)
    check(page.focused() == "OK", "the box's OK does not have the focus but %s" % page.focused())
    page.enter()
    wait_for(lambda: page.evaluate("document.querySelector('#box') === null"), 5, "Enter did not close the box")
    check(page.start_screen_shown(), "after the box the start screen is not back")
    root = page.call("DOM.getDocument")["root"]["nodeId"]
    pick = page.call("DOM.querySelector", nodeId=root, selector="#pick")["nodeId"]
    page.call("DOM.setFileInputFiles", nodeId=pick, files=[os.path.join(cards, "tundra.dat")])
    wait_for(lambda: "tundra.dat" in page.evaluate("document.querySelector('#picked').textContent"), 10,
             "the page does not name the picked file")
    page.click()
    wait_for(lambda: page.status()["framesConsumed"] > 0, 20, "the picked tundra.dat does not play")
    check(page.status()["state"] == "playing", "with a picked tundra.dat: %s" % page.status())
    check(page.evaluate("document.querySelector('#box') === null"), "an error box with a picked tundra.dat")
    page.escape()
    wait_for(lambda: page.status()["state"] == "ended", 5, "Escape did not end the picked show")

    # --- files that are no song: refused with the player's reason ---
    picks = {"photo.png": b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 64,
             "noise.mod": bytes((i * 7919 + 13) % 251 for i in range(100000)),
             "cut.xm": open(song, "rb").read()[:70]}
    for name, data in picks.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    with open(os.path.join(work, "huge.xm"), "wb") as f:
        f.truncate(200 * 1024 * 1024)
    picks["huge.xm"] = None
    page.open(base + "cards/")
    root = page.call("DOM.getDocument")["root"]["nodeId"]
    pick = page.call("DOM.querySelector", nodeId=root, selector="#pick")["nodeId"]
    page.call("DOM.setFileInputFiles", nodeId=pick, files=[os.path.join(work, name) for name in picks])
    refused_line = "document.querySelector('#refused').textContent"
    deadline = time.time() + 60
    while page.evaluate(refused_line).count("was not taken") < len(picks) and time.time() < deadline:
        time.sleep(0.1)
    refused = page.evaluate(refused_line)
    for name in picks:
        why = reason_of(os.path.join(work, name))
        check(why, "xmrender plays %s, which was meant to be no song" % name)
        line = "%s was not taken: it is no song the player can play (%s)." % (name, why)
        check(line in refused, "for %s the page does not say '%s' but '%s'" % (name, line, refused))
    check(page.evaluate("document.querySelector('#picked').textContent") == "",
          "a refused file was taken: %s" % page.evaluate("document.querySelector('#picked').textContent"))

    # --- a MOD file the player reads: taken, and played as xmrender plays it ---
    subprocess.run([os.path.join(native_bin, "write-format-songs"), work], check=True)
    mod = os.path.join(work, "four.mod")
    subprocess.run([os.path.join(native_bin, "xmrender"), mod, "--seconds", "4", "--raw", work + "/mod.raw"],
                   check=True, stderr=subprocess.DEVNULL)
    with open(work + "/mod.raw", "rb") as f:
        mod_sound = f.read()
    page.call("DOM.setFileInputFiles", nodeId=pick, files=[mod])
    wait_for(lambda: page.evaluate("document.querySelector('#picked').textContent") == "Your files: song four.mod.",
             10, "the picked MOD file was not taken: %s" % page.evaluate(refused_line))
    page.click()
    wait_for(lambda: playing_for(page.status(), 1), 20, "the picked MOD file does not play")
    played = page.status()
    check(fnv1a(mod_sound[:played["framesConsumed"] * 4]) == played["consumedHash"],
          "the picked MOD file does not sound as xmrender renders it")
    page.escape()
    wait_for(lambda: page.status()["state"] == "ended", 5, "Escape did not end the MOD show")

    # --- a song that does not load: the box with the player's reason ---
    page.open(base + "badsong/")
    page.click()
    wait_for(lambda: page.status()["state"] == "error", 20, "no error with a broken tundra.xm")
    box = page.evaluate(box_text)
    why = reason_of(os.path.join(work, "www", "badsong", "tundra.xm"))
    check(box == ["ERROR", "Error loading song", "tundra.xm: " + why], "the box with a broken tundra.xm: %s" % box)
    page.escape()
    wait_for(lambda: page.evaluate("document.querySelector('#box') === null"), 5, "Escape did not close the box")
    check(page.start_screen_shown(), "after the box the start screen is not back")

    # --- a phone: 16:10 between black bands, "tap" ---
    page.call("Emulation.setDeviceMetricsOverride", width=390, height=844, deviceScaleFactor=1, mobile=True)
    page.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
    page.open(base + "cards/")
    check(page.evaluate("document.querySelector('#start').textContent.includes('tap to start')"),
          "on a phone the page does not say 'tap to start'")
    check(not page.evaluate("document.querySelector('#start').textContent.includes('drop')"),
          "on a phone the page speaks of dropping files")
    page.click()
    wait_for(lambda: page.status()["framesConsumed"] > 44100 // 2, 20, "the tap did not start the show")
    rect = page.evaluate("(() => { const r = %s.getBoundingClientRect(); "
                         "return [r.left, r.top, r.width, r.height]; })()" % canvas)
    check(abs(rect[2] - 390) <= 1 and abs(rect[2] / rect[3] - 1.6) < 0.01,
          "on a phone the canvas is %s, not 390 wide at 16:10" % rect)
    time.sleep(0.3)
    shot = page.screenshot()
    top, bottom = int(rect[1]), int(rect[1] + rect[3])
    check(all(near(shot[y][x], (0, 0, 0)) for y in (2, top - 3, bottom + 2, len(shot) - 3) for x in (2, 195, 387)),
          "the bands above and below the picture are not black")
    card = [row[int(rect[0]):int(rect[0] + rect[2])] for row in shot[top + 1:bottom - 1]]
    expect_card(card, 1, "picture 1 on a phone")
    page.escape()
    wait_for(lambda: page.status()["state"] == "ended", 5, "Escape did not end the show on a phone")
    page.call("Emulation.setTouchEmulationEnabled", enabled=False)
    page.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

    # --- a browser that will not make the audio node: silence, on the clock ---
    no_audio = page.call("Page.addScriptToEvaluateOnNewDocument", source=(
        "window.AudioContext = function () { throw new Error('no audio here'); };"))["identifier"]
    page.open(base + "cards/")
    said_before = len(noise)
    page.click()
    started = time.time()
    wait_for(lambda: page.status()["state"] == "playing", 10, "without audio the show did not start")
    time.sleep(3)
    silent = page.status()
    elapsed = time.time() - started
    heard_at = [block * 884 / 44100 for block, p in enumerate(positions) if p == (silent["order"], silent["row"])]
    check(any(abs(t - elapsed) < 0.6 for t in heard_at),
          "without audio the show is at order %d row %d after %.1f s, which xmrender has at %s s" %
          (silent["order"], silent["row"], elapsed, ["%.2f" % t for t in heard_at[:3]]))
    check(silent["framesConsumed"] == 0, "without audio something consumed sound: %s" % silent)
    page.escape()
    wait_for(lambda: page.status()["state"] == "ended", 5, "Escape did not end the silent show")
    page.call("Page.removeScriptToEvaluateOnNewDocument", identifier=no_audio)
    said = noise[said_before:]
    check(said == ["console.warning: tundra: no sound device: the show plays in silence"],
          "without audio the page said %s" % said)
    del noise[said_before:]

    # --- the policy holds: an inline style is refused ---
    page.check_violations()
    page.evaluate("(() => { const s = document.createElement('style'); s.textContent = 'p {}'; "
                  "document.head.appendChild(s); })()")
    wait_for(lambda: page.violations(), 5, "an inline style was let through: the policy is not in force")
    noise[:] = [n for n in noise if "style-src" not in n]
except SystemExit as stop:
    fail(str(stop)[len("FAIL: "):])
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

for line in noise:
    fail("the page said: " + line)
missing = sorted({path for path, status in requests if status >= 400 and path != "/missing/tundra.dat"})
check(not missing, "requests that found nothing: %s" % missing)
check(any(path == "/cards/favicon.svg" for path, _ in requests), "the page's icon was never asked for")

if failures:
    print("browser test: %d failures; files in %s" % (len(failures), work), file=sys.stderr)
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("browser test: ok (%d requests, no console message, no 404)" % len(requests), file=sys.stderr)
