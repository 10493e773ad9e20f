// The package's <tundra-show> element in headless Chromium, on a page that
// embeds it through an import map and is served under the strict
// Content-Security-Policy "default-src 'self'; script-src 'self'
// 'wasm-unsafe-eval'" (with the import map's hash): started by a click, it
// shows the test cards' pictures in step with the heard position, as
// make-show --check's timeline has them, draws a still picture once, plays
// xmrender's sound, ends by itself at its end point with `ended`, and
// fires `error` with the show's words, the file and the reason; two shows
// on one page keep to themselves; `fit` places the picture.
import assert from "node:assert/strict";
import {createHash} from "node:crypto";
import {execFileSync} from "node:child_process";
import {copyFileSync, mkdtempSync, readFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {after, before, test} from "node:test";

import {Browser, serve} from "./chromium.mjs";
import {fnv1a, loadReason, nativeBin, site, xmrender} from "./native.mjs";

const rate = 44100;
let server;
let browser;
let page;

// The policy the show's page runs under; the test page's one inline script
// is its import map, allowed by its hash.
const importMap = /<script type="importmap">(.*?)<\/script>/s.exec(readFileSync(join(site, "show.html"), "utf8"))[1];
const policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' " +
               `'sha256-${createHash("sha256").update(importMap).digest("base64")}'`;

before(async () => {
  server = await serve(site, {"content-security-policy": policy});
  browser = new Browser(join(site, "chromium-show.log"));
  const watch = "window.violations = []; document.addEventListener('securitypolicyviolation', " +
                "(e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));" +
                "window.screenFrames = 0; (function count() { screenFrames++; requestAnimationFrame(count); })();";
  page = await browser.page(server.url + "show.html", watch);
  await page.waitFor("typeof window.t === 'object' && !t.status('a').loading && !t.status('b').loading", 30,
                     "the page did not load the element and its files");
});

after(async () => {
  await browser.close();
  server.close();
});

// When each picture comes on screen, as make-show --check reads the show:
// [{at (seconds heard), picture (0..5, -1 for the blank screen)}], and the
// heard time of the end.
function timeline(dat, xm) {
  const folder = mkdtempSync(join(tmpdir(), "tundra-show-"));
  try {
    copyFileSync(join(site, dat), join(folder, "tundra.dat"));
    copyFileSync(join(site, xm), join(folder, "tundra.xm"));
    const report = execFileSync(join(nativeBin, "make-show"), ["--check", folder], {encoding: "utf8"});
    const points = [];
    for (const [, minutes, seconds, what] of report.matchAll(/^ +(\d+):(\d+\.\d+) +order \d+ row \d+ +(.*)$/gm))
      points.push({at: 60 * Number(minutes) + Number(seconds), picture: what.startsWith("blank") ? -1 :
                                                                       Number(/^picture (\d)/.exec(what)[1]) - 1});
    const end = /The show ends at (\d+):(\d+\.\d+)/.exec(report);
    return {points, end: 60 * Number(end[1]) + Number(end[2])};
  } finally {
    rmSync(folder, {recursive: true, force: true});
  }
}

function pictureAt(points, seconds) {
  let picture = points[0].picture;
  for (const point of points)
    if (point.at <= seconds) picture = point.picture;
  return picture;
}

// Fails unless what the show's node played is the native render's frames from the start.
function assertPlayed(status, native, what) {
  const bytes = native.subarray(0, status.framesConsumed * 4);
  assert.equal(bytes.length, status.framesConsumed * 4, `${what}: the native render is shorter`);
  assert.equal(status.consumedHash, fnv1a(bytes), `${what}: the ${status.framesConsumed} frames played differ`);
}

// The test cards' colours: picture p, corner c (0 top left, 1 top right,
// 2 bottom left, 3 bottom right) has the (4p + c + 1)-th colour of the
// levels 0, 128, 255; the blank screen is white.
function cardColour(picture, corner) {
  if (picture < 0) return [255, 255, 255];
  const n = 4 * picture + corner + 1;
  const level = [0, 128, 255];
  return [level[Math.floor(n / 9)], level[Math.floor(n / 3) % 3], level[n % 3]];
}

// Whether show `id`'s canvas holds `picture` over the whole of it, the
// right way round: its colours at the corners and in each quarter.
async function drawnPicture(id, picture) {
  const [, , width, height] = await page.evaluate(`t.rect('${id}')`);
  const points = [[0, 0, 0], [1, width - 1, 0], [2, 0, height - 1], [3, width - 1, height - 1],
                  [0, width / 4, height / 4], [1, (3 * width) / 4, height / 4], [2, width / 4, (3 * height) / 4],
                  [3, (3 * width) / 4, (3 * height) / 4]];
  for (const [corner, x, y] of points) {
    const got = await page.evaluate(`t.pixel('${id}', ${Math.floor(x)}, ${Math.floor(y)})`);
    if (!got.every((v, i) => Math.abs(v - cardColour(picture, corner)[i]) <= 8)) return false;
  }
  return true;
}

test("a show plays from a click in step with its song, draws a still picture once, and ends by itself", async () => {
  const {points, end} = timeline("cards.dat", "fixture.xm");
  const native = xmrender("fixture.xm", ["--seconds", "20"], {positions: true});
  assert.deepEqual(await page.evaluate("[t.status('a').state, t.status('a').picture]"), ["click", -1]);
  await page.evaluate("t.startOnClick(['a'])");
  await page.click();
  await page.waitFor("t.status('a').state === 'playing'", 30, "the click did not start the show");

  // At rest: picture 1 stays up for the fixture's first 2.79 s.
  await page.waitFor("t.status('a').framesHeard > 0.5 * 44100", 10, "no sound is heard");
  const rest = [await page.evaluate("[t.status('a'), screenFrames]")];
  await new Promise((resolve) => setTimeout(resolve, 1000));
  rest.push(await page.evaluate("[t.status('a'), screenFrames]"));
  const [[first, screenFirst], [second, screenSecond]] = rest;
  assert.ok(second.framesHeard < 2.7 * rate, "picture 1 is no longer up: the machine is too slow for this test");
  assert.equal(first.picture, 1);
  assert.ok(await drawnPicture("a", 1), "picture 1 is not on the canvas");
  assert.ok(screenSecond - screenFirst >= 30, `the screen made only ${screenSecond - screenFirst} frames in 1 s`);
  assert.equal(second.framesDrawn, first.framesDrawn, "a still picture was drawn again");
  assert.ok(first.framesDrawn <= 2, `${first.framesDrawn} frames drawn for the first picture`);

  // In step: the position is xmrender's at the frames heard, and the
  // picture chosen is the timeline's then (or a frame of the screen
  // before); each picture is on the canvas while it stays up.
  const seen = new Set();
  let status;
  for (;;) {
    status = await page.evaluate("t.status('a')");
    if (status.state !== "playing") break;
    const at = status.framesHeard / rate;
    assert.deepEqual([status.order, status.row], native.positions[Math.floor(status.framesHeard / 884)],
                     `the position at ${at.toFixed(3)} s`);
    const expected = [pictureAt(points, at), pictureAt(points, at - 0.05)];
    assert.ok(expected.includes(status.picture), `at ${at.toFixed(3)} s picture ${status.picture}, not ${expected}`);
    if (!seen.has(status.picture) && pictureAt(points, at + 0.1) === status.picture &&
        pictureAt(points, at - 0.05) === status.picture) {
      if (await drawnPicture("a", status.picture)) seen.add(status.picture);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  // The held pictures (2.5 s or more) cannot be missed.
  for (let i = 0; i < points.length; i++) {
    const next = i + 1 < points.length ? points[i + 1].at : end;
    if (next - points[i].at > 2) assert.ok(seen.has(points[i].picture), `picture ${points[i].picture} was not drawn`);
  }
  assert.equal(status.state, "ended");
  assert.equal(status.ended, 1);
  const endFrame = native.positions.findIndex(([order, row]) => order === 7 && row === 63) * 884;
  assert.ok(status.endedAt.heard >= endFrame && status.endedAt.heard <= endFrame + 0.2 * rate,
            `ended at frame ${status.endedAt.heard} heard; the end is heard from frame ${endFrame}`);
  // One frame for each picture the timeline puts up, and the first frames.
  assert.ok(status.framesDrawn >= points.length && status.framesDrawn <= points.length + 2,
            `${status.framesDrawn} frames drawn for ${points.length} pictures`);
  assertPlayed(status, native.raw, "the show");
  console.log(`the show: pictures drawn and seen ${[...seen]}, ${status.framesDrawn} frames drawn for ` +
              `${points.length} pictures, ended ${status.endedAt.heard - endFrame} frames after the end point ` +
              `was heard, ${status.framesConsumed} frames equal to xmrender's`);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const later = await page.evaluate("t.status('a')");
  assert.equal(later.framesConsumed, status.framesConsumed, "sound went on after the end");
  assert.equal(await page.evaluate("getComputedStyle(document.getElementById('a').canvas).visibility"), "hidden");
});

test("two shows on one page play and end on their own; fit places the picture", async () => {
  assert.deepEqual(await page.evaluate("t.rect('a')"), [40, 0, 320, 200], "contain: 16:10 in 400 x 200");
  assert.deepEqual(await page.evaluate("t.rect('b')"), [0, 0, 200, 200], "stretch: the whole 200 x 200");
  await page.evaluate("t.startOnClick(['a', 'b'])");
  await page.click();
  await page.waitFor("t.status('a').framesConsumed > 2 * 44100 && t.status('b').framesConsumed > 2 * 44100", 30,
                     "the two shows did not both play");
  assert.ok(await drawnPicture("b", 1), "the stretched show does not show picture 1 over its square");
  await page.evaluate("document.getElementById('b').stop()");
  const stopped = await page.evaluate("t.status('b')");
  assert.equal(stopped.state, "ended");
  assert.equal(stopped.ended, 1);
  assert.equal((await page.evaluate("t.status('a')")).state, "playing", "stopping b stopped a");
  await page.waitFor(`t.status('a').framesConsumed > ${(await page.evaluate("t.status('a')")).framesConsumed} + 44100`,
                     10, "a did not play on");
  await new Promise((resolve) => setTimeout(resolve, 300));
  const [a, b] = await page.evaluate("[t.status('a'), t.status('b')]");
  assert.equal(a.state, "playing");
  assertPlayed(a, xmrender("fixture.xm", ["--seconds", "10"]).raw, "show a, played again");
  assertPlayed(b, xmrender("demo.xm", ["--seconds", "10"]).raw, "show b");
  assert.equal(b.framesConsumed, (await page.evaluate("t.status('b')")).framesConsumed, "b played on after stop()");
  // Escape, to the show that has the focus, ends it as stop() does.
  await page.evaluate("document.getElementById('a').focus()");
  for (const type of ["rawKeyDown", "keyUp"])
    await page.call("Input.dispatchKeyEvent", {type, key: "Escape", code: "Escape", windowsVirtualKeyCode: 27});
  await page.waitFor("t.status('a').state === 'ended'", 5, "Escape did not end the show");
});

test("a show that cannot start fires `error` with the show's words, the file and the reason", async () => {
  await page.evaluate("t.add('missing', 'no-such.dat', 'fixture.xm'); t.add('cut', 'cards.dat', 'cut.xm')");
  await page.waitFor("!t.status('missing').loading && !t.status('cut').loading", 10, "the files did not come");
  await page.evaluate("t.startOnClick(['missing', 'cut'])");
  await page.click();
  await page.waitFor("t.status('missing').state === 'error' && t.status('cut').state === 'error'", 20,
                     "no error");
  const missing = await page.evaluate("t.status('missing')");
  const cut = await page.evaluate("t.status('cut')");
  assert.deepEqual(missing.errors, [{message: "tundra.dat not found!", file: "no-such.dat",
                                     reason: "the page could not fetch it (HTTP 404)"}]);
  assert.equal(missing.rejected, "tundra.dat not found!");
  assert.deepEqual(cut.errors, [{message: "Error loading song", file: "cut.xm", reason: loadReason("cut.xm")}]);
  assert.deepEqual(cut.error, {text: "Error loading song", file: "cut.xm", reason: loadReason("cut.xm")});
  assert.equal(cut.framesConsumed, 0);
});

test("the page ran under the strict policy, which it kept to", async () => {
  assert.deepEqual(await page.evaluate("violations"), []);
  await page.evaluate("document.head.appendChild(document.createElement('style')).textContent = 'p {}'");
  await page.waitFor("violations.length > 0", 5, "an inline style was let through: the policy is not in force");
  assert.deepEqual(page.console, []);
});
