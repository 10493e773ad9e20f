#!/usr/bin/python3
# The show's page's processor time in headless Chromium while the demo show
# plays: the page served from 127.0.0.1, Chromium started afresh for each
# run (software rendering: no GPU, SwiftShader for WebGL), the show started
# by a click as a person starts it, then, after 2 s, the processor time of
# every process of that Chromium (browser, renderer, GPU, audio and the
# rest, from /proc) over SECONDS of wall time, as a share of one core. Each
# site in turn, on all cores and restricted to two (taskset), ROUNDS
# times; the table gives the median and the range. An idle page
# (about:blank) is measured the same way, for what Chromium takes by
# itself. The goal: the page, with everything Chromium does for it (the
# audio node's mixing too), at most 20 % of a core; the script fails when
# the median of this page misses it.
# usage: bench/page_cpu.py [--baseline SITE_DIR] [--rounds N] [--seconds S] [SITE_DIR]
#   SITE_DIR        the page as tools/build-web makes it (default build-web/site)
#   --baseline DIR  another build's page, measured in the same rotation
import argparse
import functools
import http.server
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser(description="The show's page's CPU in headless Chromium.")
parser.add_argument("site", nargs="?", default=os.path.join(root, "build-web", "site"))
parser.add_argument("--baseline")
parser.add_argument("--rounds", type=int, default=5)
parser.add_argument("--seconds", type=int, default=10)
args = parser.parse_args()
sites = [("baseline", args.baseline)] if args.baseline else []
sites += [("this", args.site)]
for name, folder in sites:
    if not os.path.isfile(os.path.join(folder, "index.html")):
        sys.exit("page_cpu: no page in %s (tools/build-web makes it)" % folder)
if not shutil.which("chromium"):
    sys.exit("page_cpu: needs chromium (tools/setup-machine --all)")

work = tempfile.mkdtemp(prefix="tundra-page-cpu-")
ticks = os.sysconf("SC_CLK_TCK")


class Quiet(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript", ".svg": "image/svg+xml"})

    def log_message(self, *args):
        pass


servers = {}
for name, folder in sites:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    servers[name] = "http://127.0.0.1:%d/" % server.server_address[1]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The processes of the tree under `pid`, and their user and system time in
# clock ticks.
def tree_ticks(pid):
    parents, times = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(entry)] = int(fields[1])
        times[int(entry)] = int(fields[11]) + int(fields[12])
    tree, grew = {pid}, True
    while grew:
        grew = False
        for child, parent in parents.items():
            if parent in tree and child not in tree:
                tree.add(child)
                grew = True
    return {p: times[p] for p in tree if p in times}


class Cdp:
    def __init__(self, port):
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
                sys.exit("page_cpu: chromium did not start")
            time.sleep(0.2)
        self.ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=60, suppress_origin=True)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        return result.get("result", {}).get("value")


def wait_for(condition, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.1)
    sys.exit("page_cpu: " + what)


# One run: share of a core that Chromium takes over the measure, with the
# page at `url` playing (or idle, for about:blank).
def measure(url, cores):
    port = free_port()
    pin = [] if cores == "all" else ["taskset", "-c", cores]
    profile = tempfile.mkdtemp(dir=work)
    browser = subprocess.Popen(
        pin + ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--enable-unsafe-swiftshader",
               "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--remote-debugging-address=127.0.0.1",
               "--remote-debugging-port=%d" % port, "--window-size=640,400", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        page = Cdp(port)
        page.call("Page.enable")
        page.call("Page.navigate", url=url)
        if url != "about:blank":
            wait_for(lambda: page.evaluate("!!window.tundraStatus && !tundraStatus().loading"), 30,
                     "the page at %s did not load" % url)
            box = page.evaluate("(() => { const r = document.querySelector('#go').getBoundingClientRect(); "
                                "return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            for kind in ("mousePressed", "mouseReleased"):
                page.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)
            wait_for(lambda: page.evaluate("tundraStatus().state === 'playing'"), 30, "the show did not start")
        time.sleep(2)
        before, t0 = tree_ticks(browser.pid), time.time()
        time.sleep(args.seconds)
        after, t1 = tree_ticks(browser.pid), time.time()
        if url != "about:blank" and page.evaluate("tundraStatus().state") != "playing":
            sys.exit("page_cpu: the show ended before the measure did")
        used = sum(t - before.get(p, 0) for p, t in after.items())
        return 100.0 * used / ticks / (t1 - t0)
    finally:
        browser.kill()
        browser.wait()


def cpu_line():
    info = {}
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            info.setdefault(key.strip(), value.strip())
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    return "CPU: %s, family %s model %s, %d cores; load average %s at the start" % (
        info.get("model name"), info.get("cpu family"), info.get("model"), os.cpu_count(), load)


print(cpu_line())
runs = {}
try:
    for round_ in range(args.rounds):
        for cores in ("all", "0,1"):
            for name, url in [("idle page", "about:blank")] + [(n, servers[n]) for n, _ in sites]:
                runs.setdefault((name, cores), []).append(measure(url, cores))
        print("round %d of %d done" % (round_ + 1, args.rounds), file=sys.stderr)
finally:
    shutil.rmtree(work, ignore_errors=True)

print()
print("%-10s %-12s %s" % ("page", "cores", "Chromium, % of a core"))
met = True
for cores in ("all", "0,1"):
    label = "all %d" % os.cpu_count() if cores == "all" else "2 (taskset)"
    for name in ["idle page"] + [n for n, _ in sites]:
        values = runs[(name, cores)]
        median = statistics.median(values)
        print("%-10s %-12s %5.1f (%.1f..%.1f)" % (name, label, median, min(values), max(values)))
        if name == "this" and median > 20:
            met = False
if met:
    print("goal met: the page takes at most 20 % of a core, on all cores and on 2")
else:
    print("goal NOT met: the page takes more than 20 % of a core", file=sys.stderr)
    sys.exit(1)
