// The packed package in headless Chromium, on a page that imports it
// through an import map: the sound each player's node plays is native
// xmrender's, from the start and from a seek; its positions are those
// xmrender lists for its blocks; `ended` and `error` fire; two players on
// one page keep to themselves; the pattern cells are the file's.
import assert from "node:assert/strict";
import {after, before, test} from "node:test";
import {readFileSync} from "node:fs";
import {join} from "node:path";

import {Browser, serve} from "./chromium.mjs";
import {fnv1a, loadReason, site, xmrender} from "./native.mjs";

const rate = 44100;
let server;
let browser;
let page;

before(async () => {
  server = await serve(site);
  browser = new Browser(join(site, "chromium.log"));
  page = await browser.page(server.url + "index.html");
  await page.waitFor("typeof window.t === 'object'", 30, "the page did not load the package");
});

after(async () => {
  await browser.close();
  server.close();
});

// Waits until player `index` has played at least `seconds` of sound.
function playedFor(index, seconds) {
  return page.waitFor(`t.state(${index}).played.frames >= ${seconds * rate} && t.state(${index})`, 30,
                      `player ${index} did not play ${seconds} s`);
}

// Fails unless what the node played is the native render's frames from `from` on.
function assertPlayed(played, native, what) {
  const bytes = native.subarray(played.from * 4, (played.from + played.frames) * 4);
  assert.equal(bytes.length, played.frames * 4, `${what}: the native render is shorter than what was played`);
  assert.equal(played.hash, fnv1a(bytes), `${what}: the ${played.frames} frames played from frame ` +
                                          `${played.from} differ from xmrender's`);
}

test("Chromium loads the SIMD build; where SIMD is missing, the plain one plays the same sound", async () => {
  assert.equal(await page.evaluate("t.build"), "simd");
  // A browser without SIMD refuses the module the package probes with.
  const noSimd = `const validate = WebAssembly.validate;
    WebAssembly.validate = (bytes) => !new Uint8Array(bytes).includes(0xfd) && validate(bytes);`;
  const plain = await browser.page(server.url + "index.html", noSimd);
  await plain.waitFor("typeof window.t === 'object'", 30, "the page did not load the package");
  assert.equal(await plain.evaluate("t.build"), "plain");
  await plain.evaluate("t.make()");
  await plain.evaluate("t.load(0, 'fixture.xm')");
  await plain.evaluate("t.playOnClick([0])");
  await plain.click();
  const state = await plain.waitFor(`t.state(0).played.frames >= ${2 * rate} && t.state(0)`, 30, "no sound");
  assertPlayed(state.played, xmrender("fixture.xm", ["--seconds", "5"]).raw, "the plain build");
  await plain.evaluate("t.players[0].player.close()");
  await plain.call("Page.close");
});

test("load, play after a click, seek: the sound is xmrender's and so are the positions", async () => {
  const index = await page.evaluate("t.make()");
  const info = await page.evaluate(`t.load(${index}, 'demo.xm')`);
  assert.equal(info.format, "XM");
  assert.equal(info.channels, 10);
  assert.ok(info.instruments.length > 0 && info.seconds > 60, JSON.stringify(info));
  assert.equal((await page.evaluate(`t.state(${index})`)).state, "stopped");
  await page.evaluate(`t.playOnClick([${index}])`);
  await page.click();
  const native = xmrender("demo.xm", ["--seconds", "40"], {positions: true});
  let state = await playedFor(index, 4);
  assert.equal(state.state, "playing");
  assert.equal(state.played.from, 0);
  assertPlayed(state.played, native.raw, "from the start");

  // Each position event names the block xmrender lists at its song time.
  const events = await page.evaluate(`t.players[${index}].heard.positions`);
  assert.ok(events.length > 10, `only ${events.length} position events in 4 s`);
  assert.deepEqual([events[0].speed, events[0].bpm], [info.initialSpeed, info.initialBpm]);
  for (const e of events) {
    const block = Math.round((e.seconds * rate) / 884);
    assert.deepEqual([e.order, e.row], native.positions[block], `the event at ${e.seconds} s`);
  }
  // The heard position moves on with the sound, behind what was played.
  const {position, played} = await page.evaluate(`t.state(${index})`);
  assert.ok(position.seconds > 3 && position.seconds * rate <= played.frames,
            JSON.stringify({position, played}));

  await page.evaluate(`t.players[${index}].player.seek(20)`);
  state = await page.evaluate(`t.state(${index})`);
  assert.ok(state.position.seconds >= 20 && state.position.seconds < 20.1, JSON.stringify(state.position));
  state = await playedFor(index, 3);
  assert.equal(state.played.from, 20 * rate);
  assertPlayed(state.played, native.raw, "after seek(20)");
  await page.evaluate(`t.players[${index}].player.close()`);
});

test("with setRepeat(0) the song plays once, then `ended` fires", async () => {
  const index = await page.evaluate("t.make()");
  await page.evaluate(`t.load(${index}, 'short.xm')`);
  await page.evaluate(`t.players[${index}].player.setRepeat(0)`);
  await page.evaluate(`t.players[${index}].player.play()`);
  const state = await page.waitFor(`t.state(${index}).ended > 0 && t.state(${index})`, 20, "no ended event");
  assert.equal(state.state, "ended");
  const native = xmrender("short.xm");
  assert.equal(state.played.frames * 4, native.raw.length, "the song once, to its end");
  assertPlayed(state.played, native.raw, "the whole song");
  await page.evaluate(`t.players[${index}].player.close()`);
});

test("the tempo and pitch factors play what xmrender renders with them", async () => {
  const index = await page.evaluate("t.make()");
  await page.evaluate(`t.load(${index}, 'short.xm')`);
  const thrown = await page.evaluate(`(() => {
    try { t.players[${index}].player.setTempoFactor(4.5); return "nothing"; } catch (e) { return e.name; }
  })()`);
  assert.equal(thrown, "RangeError");
  await page.evaluate(`t.players[${index}].player.setTempoFactor(1.5)`);
  await page.evaluate(`t.players[${index}].player.setPitchFactor(0.8)`);
  await page.evaluate(`t.players[${index}].player.setRepeat(0)`);
  await page.evaluate(`t.players[${index}].player.play()`);
  const state = await page.waitFor(`t.state(${index}).ended > 0 && t.state(${index})`, 20, "no ended event");
  const native = xmrender("short.xm", ["--tempo", "1.5", "--pitch", "0.8"]);
  assert.equal(state.played.frames * 4, native.raw.length, "the song once, to its end at the tempo");
  assertPlayed(state.played, native.raw, "the whole song at both factors");
  await page.evaluate(`t.players[${index}].player.close()`);
});

test("a cut file rejects with the player's reason and fires `error`", async () => {
  const index = await page.evaluate("t.make()");
  await page.evaluate(`t.load(${index}, 'jump.xm')`);
  const result = await page.evaluate(`t.load(${index}, 'cut.xm')`);
  const reason = loadReason("cut.xm");
  assert.deepEqual(result, {rejected: reason});
  assert.deepEqual((await page.evaluate(`t.state(${index})`)).errors, [reason]);
  const missing = await page.evaluate(`t.load(${index}, 'no-such-song.xm')`);
  assert.match(missing.rejected, /cannot fetch .*no-such-song\.xm: 404/);
  // The song loaded before stays, and plays.
  assert.equal(await page.evaluate(`t.players[${index}].player.info.channels`), 2);
  await page.evaluate(`t.players[${index}].player.play()`);
  assertPlayed((await playedFor(index, 0.5)).played, xmrender("jump.xm").raw, "the song before");
  await page.evaluate(`t.players[${index}].player.close()`);
});

test("two players on one page play their own songs with their own settings", async () => {
  const a = await page.evaluate("t.make()");
  const b = await page.evaluate("t.make()");
  await page.evaluate(`t.load(${a}, 'fixture.xm')`);
  await page.evaluate(`t.load(${b}, 'demo.xm')`);
  await page.evaluate(`t.players[${b}].player.setChannelMute(0, true)`);
  await page.evaluate(`t.players[${b}].player.setStereoSeparation(50)`);
  await page.evaluate(`t.players[${b}].player.setInterpolation("sinc")`);
  await page.evaluate(`t.players[${a}].player.volume = 0.25`); // after the node: what it plays stays exact
  await page.evaluate(`t.players[${b}].player.channelLevels()`); // the meters on
  await page.evaluate(`t.playOnClick([${a}, ${b}])`);
  await page.click();
  await playedFor(a, 3);
  const levels = await page.evaluate(`Array.from(t.players[${b}].player.channelLevels())`);
  assert.equal(levels.length, 10);
  assert.equal(levels[0], 0, "the muted channel's level");
  assert.ok(levels.some((level) => level > 0 && level <= 1), `levels ${levels}`);
  // One pauses; the other plays on.
  await page.evaluate(`t.players[${a}].player.pause()`);
  const paused = await page.evaluate(`t.state(${a})`);
  const bThen = await page.evaluate(`t.state(${b})`);
  await playedFor(b, bThen.played.frames / rate + 1);
  const stillPaused = await page.evaluate(`t.state(${a})`);
  assert.equal(stillPaused.state, "paused");
  assert.equal(stillPaused.played.frames, paused.played.frames, "the paused player went on");
  assertPlayed(paused.played, xmrender("fixture.xm", ["--seconds", "10"]).raw, "player a");
  const bNow = await page.evaluate(`t.state(${b})`);
  const bNative = xmrender("demo.xm",
    ["--seconds", "15", "--mute", "1", "--stereo-separation", "50", "--interpolation", "sinc"]).raw;
  assertPlayed(bNow.played, bNative, "player b, channel 1 muted, half separation, sinc");
});

// The patterns of an XM file, read from its bytes here: {orders, channels,
// patterns: [pattern][row][channel] = {note, instrument, volume, effect,
// parameter}}, an effect number the format does not have read as none.
function xmPatterns(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  const length = view.getUint16(64, true);
  const channels = view.getUint16(68, true);
  const orders = [...bytes.subarray(80, 80 + length)];
  let at = 60 + view.getUint32(60, true);
  const patterns = [];
  for (let p = 0, count = view.getUint16(70, true); p < count; p++) {
    const rows = view.getUint16(at + 5, true);
    let cell = at + view.getUint32(at, true);
    at = cell + view.getUint16(at + 7, true);
    const pattern = [];
    for (let r = 0; r < rows; r++) {
      const row = [];
      for (let c = 0; c < channels; c++) {
        const flags = bytes[cell] & 0x80 ? bytes[cell++] : 0x1f;
        const [note, instrument, volume, effect, parameter] = [1, 2, 4, 8, 16].map((bit) => (flags & bit ? bytes[cell++] : 0));
        row.push(effect <= 35 ? {note, instrument, volume, effect, parameter}
                              : {note, instrument, volume, effect: 0, parameter: 0});
      }
      pattern.push(row);
    }
    patterns.push(pattern);
  }
  return {orders, channels, patterns};
}

test("patternCell gives every cell of the song as the file writes it, and null past its ends", async () => {
  const index = await page.evaluate("t.make()");
  await assert.rejects(page.evaluate(`t.players[${index}].player.patternCell(0, 0, 0)`), /no song is loaded/);
  const written = new Set(); // the fields some cell of the two songs has
  for (const song of ["demo.xm", "fixture.xm"]) {
    const file = xmPatterns(readFileSync(join(site, song)));
    const info = await page.evaluate(`t.load(${index}, '${song}')`);
    assert.equal(info.orders, file.orders.length, song);
    // Every order position's rows, read until the pattern's end answers null.
    const read = await page.evaluate(`(() => {
      const player = t.players[${index}].player;
      const orders = [];
      for (let order = 0; order < player.info.orders; order++) {
        const rows = [];
        for (let row = 0; player.patternCell(order, row, 0) !== null; row++) {
          const cells = [];
          for (let channel = 0; channel < player.info.channels; channel++)
            cells.push(player.patternCell(order, row, channel));
          rows.push(cells);
        }
        orders.push(rows);
      }
      return orders;
    })()`);
    assert.deepEqual(read, file.orders.map((pattern) => file.patterns[pattern]), song);
    for (const cell of read.flat(2))
      for (const field in cell)
        if (cell[field] > 0) written.add(field);
    const past = [[file.orders.length, 0, 0], [-1, 0, 0], [0, file.patterns[file.orders[0]].length, 0], [0, -1, 0],
                  [0, 0, file.channels], [0, 0, -1]];
    for (const [order, row, channel] of past)
      assert.equal(await page.evaluate(`t.players[${index}].player.patternCell(${order}, ${row}, ${channel})`), null,
                   `${song}: order ${order}, row ${row}, channel ${channel}`);
  }
  assert.deepEqual([...written].sort(), ["effect", "instrument", "note", "parameter", "volume"]);
  await assert.rejects(page.evaluate(`t.players[${index}].player.patternCell(0, 0.5, 0)`), /whole numbers/);
  await page.evaluate(`t.players[${index}].player.close()`);
});
