#!/usr/bin/python3
# Videos of the fixture show (video_test.sh makes them) in headless
# Chromium's <video>, driven over the DevTools protocol: seeking to the
# middle of each picture's time on screen shows that picture, as read back
# from the element through a canvas, and the element reports the length the
# file has.
# usage: browser_seek.py FPS FILE...   (in the test's folder: show/, pictures)
import functools
import http.server
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixture_show import BLOCK, RATE, SMALL_H, SMALL_W, FixtureShow

fps, files = int(sys.argv[1]), sys.argv[2:]
show = FixtureShow("pictures", "show/tundra.dat")
bad = 0


def check(ok, text):
    global bad
    if not ok:
        print("FAIL: " + text, file=sys.stderr)
        bad += 1


with open("seek.html", "w") as page:
    page.write("""<!doctype html><video id="v" muted preload="auto"></video><script>
async function frameAt(src, t) {
  const v = document.getElementById("v");
  if (v.dataset.file !== src) {
    // From memory: Python's little server answers no byte ranges, without
    // which a browser cannot seek in a file it streams.
    const blob = await (await fetch(src)).blob();
    const loaded = new Promise((ok, no) => { v.onloadeddata = ok; v.onerror = () => no(String(v.error && v.error.message)); });
    v.dataset.file = src;
    v.src = URL.createObjectURL(blob);
    await loaded;
  }
  // Drawn once the element has presented the frame it sought (the seeked
  // event may come before).
  const sought = Promise.all([new Promise(ok => { v.onseeked = ok; }),
                              new Promise(ok => v.requestVideoFrameCallback(ok))]);
  v.currentTime = t;
  await sought;
  const canvas = document.createElement("canvas");
  canvas.width = %d; canvas.height = %d;
  const g = canvas.getContext("2d");
  g.imageSmoothingEnabled = false;
  g.drawImage(v, 0, 0, canvas.width, canvas.height);
  return {duration: v.duration, pixels: Array.from(g.getImageData(0, 0, canvas.width, canvas.height).data)};
}
</script>""" % (SMALL_W, SMALL_H))


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=os.getcwd()))
threading.Thread(target=server.serve_forever, daemon=True).start()
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
profile = tempfile.mkdtemp(prefix="tundra-seek-")
browser = subprocess.Popen(
    ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
     "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
     "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=%d" % port,
     "http://127.0.0.1:%d/seek.html" % server.server_address[1]],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    deadline = time.time() + 30
    target = None
    while target is None:
        try:
            pages = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=2))
            target = next((p for p in pages if p.get("type") == "page" and p["url"].endswith("seek.html")), None)
        except OSError:
            pass
        if target is None and time.time() > deadline:
            raise SystemExit("FAIL: chromium did not open the page")
        time.sleep(0.2)
    ws = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)

    def evaluate(expression):
        ws.send(json.dumps({"id": 1, "method": "Runtime.evaluate",
                            "params": {"expression": expression, "returnByValue": True, "awaitPromise": True}}))
        while True:
            message = json.loads(ws.recv())
            if message.get("id") == 1:
                result = message["result"]
                if "exceptionDetails" in result:
                    raise RuntimeError(result["exceptionDetails"].get("exception", {}).get("description", result))
                return result["result"].get("value")

    time.sleep(0.5)
    frames = -(-show.end_block * BLOCK * fps // RATE)
    for name in files:
        times = show.hold_middles(fps)
        for t in times:
            try:
                got = evaluate("frameAt(%s, %f)" % (json.dumps(name), t))
            except RuntimeError as e:
                check(False, f"{name}: the browser cannot seek to {t:.3f}: {e}")
                break
            rgb = bytes(v for i, v in enumerate(got["pixels"]) if i % 4 != 3)
            close, seen, want = show.shows(rgb, show.picture_at(t), 24)
            check(close, f"{name} at {t:.3f} s in the browser: corners {seen}, picture {show.picture_at(t)} has {want}")
        else:
            check(abs(got["duration"] - frames / fps) <= 1.0 / fps,
                  f"{name}: the browser says it lasts {got['duration']:.3f} s, not {frames / fps:.3f} s")
            print(f"{name}: {len(times)} seeks in the browser show the picture on screen then")
finally:
    browser.kill()
    browser.wait()
    server.shutdown()
    subprocess.run(["rm", "-rf", profile])
sys.exit(1 if bad else 0)
