// The packed package under node, imported by name from where npm installed
// it: renderToBuffer gives native xmrender's bytes (both WebAssembly builds,
// two rates, both formats, repeats, a cut at a time), rejects what does not
// load with the player's reason, runs in a worker, and two renders at once
// keep to themselves; the package is what it says, and small.
import assert from "node:assert/strict";
import {spawnSync} from "node:child_process";
import {existsSync, readFileSync, readdirSync} from "node:fs";
import {createRequire} from "node:module";
import {dirname, join} from "node:path";
import {test} from "node:test";
import {Worker} from "node:worker_threads";
import {gzipSync} from "node:zlib";

import {createPlayer, renderToBuffer, songInfo, version, wasmBuild} from "tundra-player";

import {bytesOf, infoLines, loadReason, site, xmrender} from "./native.mjs";

const installed = dirname(createRequire(join(site, "x.js")).resolve("tundra-player/package.json"));
const manifest = JSON.parse(readFileSync(join(installed, "package.json"), "utf8"));
const songs = ["demo.xm", "fixture.xm", "ticks.xm", "short.xm", "jump.xm", "voices.xm"];

test("renderToBuffer gives xmrender's bytes for the whole song, at two rates", async () => {
  assert.equal(wasmBuild(), "simd");
  for (const song of songs) {
    for (const rate of [44100, 48000]) {
      const pcm = await renderToBuffer(join(site, song), {sampleRate: rate});
      assert.ok(pcm instanceof Int16Array);
      assert.ok(bytesOf(pcm).equals(xmrender(song, ["--rate", String(rate)]).raw), `${song} at ${rate} Hz`);
    }
  }
});

// Real songs, many effects: the heroes soundtrack, a Debian package that
// tools/setup-machine installs.
test("renderToBuffer gives xmrender's bytes for the heroes soundtrack", async (t) => {
  const folder = "/usr/share/games/heroes/mod";
  const real = existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith(".xm")) : [];
  if (real.length === 0) {
    t.skip(`no songs in ${folder} (Debian's heroes-sound-tracks)`);
    return;
  }
  for (const name of real) {
    const pcm = await renderToBuffer(join(folder, name), {seconds: 30});
    const native = xmrender(join(folder, name), ["--seconds", "30"]).raw.subarray(0, 30 * 44100 * 4);
    assert.ok(bytesOf(pcm).equals(native), name);
  }
});

test("seconds, repeat and float32 give what xmrender's options do", async () => {
  const cases = [
    {options: {seconds: 3.3}, args: ["--seconds", "3.3"], frames: Math.round(3.3 * 44100)},
    {options: {seconds: 2, sampleRate: 22050}, args: ["--seconds", "2", "--rate", "22050"], frames: 44100},
    {options: {repeat: 2}, args: ["--loops", "3"]},
    {options: {seconds: 60, repeat: 1}, args: ["--loops", "2"]}, // the song's end comes first
    {options: {format: "float32"}, args: ["--format", "f32"]},
  ];
  for (const {options, args, frames} of cases) {
    const pcm = await renderToBuffer(join(site, "short.xm"), options);
    const native = xmrender("short.xm", args).raw;
    const want = frames === undefined ? native : native.subarray(0, frames * 4);
    const type = options.format === "float32" ? Float32Array : Int16Array;
    assert.ok(pcm instanceof type, JSON.stringify(options));
    assert.ok(bytesOf(pcm).equals(want), JSON.stringify(options));
  }
});

test("every source kind gives the same song", async () => {
  const bytes = readFileSync(join(site, "ticks.xm"));
  const want = xmrender("ticks.xm").raw;
  const sources = [bytes, new Uint8Array(bytes).buffer, new Blob([bytes]),
                   new URL("file://" + join(site, "ticks.xm"))];
  for (const source of sources)
    assert.ok(bytesOf(await renderToBuffer(source)).equals(want), source.constructor.name);
});

test("the plain WebAssembly build renders the same bytes", async () => {
  const {coreOfAsync} = await import(join(installed, "tundra-core.js"));
  const c = await coreOfAsync(await WebAssembly.compile(readFileSync(join(installed, "tundra-player.wasm"))));
  const {song} = c.loadSong(readFileSync(join(site, "demo.xm")));
  const player = c.fn.tundraCreate(44100);
  assert.ok(song && player && c.fn.tundraStart(player, song));
  const frames = 10 * 44100;
  const pcm = c.fn.malloc(frames * 4);
  assert.equal(c.fn.tundraRender(player, pcm, frames), frames);
  const native = xmrender("demo.xm", ["--seconds", "10"]).raw.subarray(0, frames * 4);
  assert.ok(Buffer.from(c.memory.buffer, pcm, frames * 4).equals(native));
});

test("a song that does not load rejects with the player's reason", async () => {
  await assert.rejects(renderToBuffer(join(site, "cut.xm")), {name: "Error", message: loadReason("cut.xm")});
  await assert.rejects(renderToBuffer(new Uint8Array(0)), {name: "Error", message: /./});
  await assert.rejects(renderToBuffer(join(site, "missing.xm")), {code: "ENOENT"});
  await assert.rejects(renderToBuffer(42), TypeError);
});

test("songInfo tells the format and what a file lacked, as xmrender --info does", async () => {
  const cases = [
    {song: "demo.xm", format: "XM", channels: 10},
    {song: "four.mod", format: "MOD", channels: 4},
    {song: "cut.mod", format: "MOD", channels: 4, missing: 1234},
    {song: "early.xm", format: "XM", channels: 4, missing: 116},
  ];
  for (const {song, format, channels, missing = 0} of cases) {
    const info = await songInfo(join(site, song));
    const native = infoLines(song);
    assert.equal(info.format, format, song);
    assert.equal(info.formatName, native.format, song);
    assert.equal(info.channels, channels, song);
    assert.equal(info.title, native.title, song);
    assert.equal(info.warning, native.incomplete || "", song);
    assert.equal(info.missingBytes, missing, song);
  }
  await assert.rejects(songInfo(join(site, "cut.xm")), {name: "Error", message: loadReason("cut.xm")});
  // What is missing plays as nothing: the early-ending song renders as xmrender renders it.
  assert.ok(bytesOf(await renderToBuffer(join(site, "early.xm"))).equals(xmrender("early.xm").raw));
});

test("options out of range reject with a RangeError", async () => {
  const song = join(site, "short.xm");
  const bad = [{sampleRate: 7999}, {sampleRate: 192001}, {sampleRate: 44100.5}, {format: "s24"},
               {seconds: -1}, {seconds: NaN}, {repeat: -2}, {repeat: 1.5}, {repeat: -1}];
  for (const options of bad)
    await assert.rejects(renderToBuffer(song, options), RangeError, JSON.stringify(options));
  // A song that never ends renders only for as long as asked.
  await assert.rejects(renderToBuffer(join(site, "endless.xm")), RangeError);
  const pcm = await renderToBuffer(join(site, "endless.xm"), {seconds: 1});
  // xmrender renders the whole blocks that cover the time.
  assert.ok(bytesOf(pcm).equals(xmrender("endless.xm", ["--seconds", "1"]).raw.subarray(0, 44100 * 4)));
});

test("two renders at once keep to themselves", async () => {
  const [a, b] = await Promise.all([renderToBuffer(join(site, "demo.xm")),
                                    renderToBuffer(join(site, "fixture.xm"), {sampleRate: 48000})]);
  assert.ok(bytesOf(a).equals(xmrender("demo.xm").raw), "the demo song");
  assert.ok(bytesOf(b).equals(xmrender("fixture.xm", ["--rate", "48000"]).raw), "the fixture song at 48 kHz");
});

test("renderToBuffer runs in a worker thread", async () => {
  const worker = new Worker(join(site, "render-worker.mjs"), {workerData: join(site, "jump.xm")});
  const pcm = await new Promise((resolve, reject) => {
    worker.once("message", resolve);
    worker.once("error", reject);
  });
  assert.ok(bytesOf(pcm).equals(xmrender("jump.xm").raw));
});

test("createPlayer says plainly that node has no AudioWorklet", async () => {
  await assert.rejects(createPlayer(), {message: /needs the Web Audio API's AudioWorklet/});
});

test("the package: its files, no dependencies, and at most 70 KB gzipped", () => {
  assert.equal(manifest.name, "tundra-player");
  assert.equal(manifest.version, version);
  assert.equal(manifest.type, "module");
  for (const field of ["dependencies", "peerDependencies", "optionalDependencies"])
    assert.equal(manifest[field], undefined, field);
  for (const file of [...manifest.files, "README.md", "LICENSE"])
    assert.ok(readFileSync(join(installed, file)).length > 0, file);
  assert.match(readFileSync(join(installed, "tundra-player.d.ts"), "utf8"), /export function createPlayer/);
  assert.match(readFileSync(join(installed, "tundra-show.d.ts"), "utf8"), /export class TundraShow/);
  // What a page downloads: the module, what it imports, the worklet and one
  // build; a page with the show's element, the element too.
  const gzipped = (file) => gzipSync(readFileSync(join(installed, file)), {level: 9}).length;
  const page = ["tundra-player.js", "tundra-core.js", "tundra-load.js", "tundra-worklet.js"];
  const element = gzipped("tundra-show.js");
  const sizes = {simd: 0, plain: 0};
  for (const [build, wasm] of [["simd", "tundra-player-simd.wasm"], ["plain", "tundra-player.wasm"]])
    sizes[build] = [...page, wasm].reduce((sum, file) => sum + gzipped(file), 0);
  const kb = (bytes) => (bytes / 1024).toFixed(1);
  console.log(`gzipped: ${kb(sizes.simd)} KB with the SIMD build, ${kb(sizes.plain)} KB with the plain one; ` +
              `the show's element adds ${kb(element)} KB (${kb(sizes.simd + element)} KB in all with SIMD)`);
  assert.ok(sizes.simd + element <= 70 * 1024 && sizes.plain + element <= 70 * 1024, JSON.stringify(sizes));
});

test("the TypeScript declarations compile under --strict, and refuse what is wrong", (t) => {
  const options = ["--noEmit", "--strict", "--module", "nodenext", "--moduleResolution", "nodenext",
                   "--target", "es2022", "--lib", "es2022,dom"];
  const tsc = spawnSync("tsc", [...options, join(site, "types-check.mts")], {cwd: site, encoding: "utf8"});
  if (tsc.error && tsc.error.code === "ENOENT") {
    t.skip("no tsc (Debian's node-typescript; tools/setup-machine installs it)");
    return;
  }
  assert.equal(tsc.status, 0, tsc.stdout + tsc.stderr);
});
