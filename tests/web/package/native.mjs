// What the native tools say, for the tests to compare with: xmrender's
// bytes and positions, and its reason when a song does not load.
import {execFileSync, spawnSync} from "node:child_process";
import {mkdtempSync, readFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join, resolve} from "node:path";

export const nativeBin = process.env.TUNDRA_NATIVE_BIN;
export const site = process.env.TUNDRA_PACKAGE_SITE; // songs, and the package installed in node_modules

// xmrender's output for `song` (a name in the site, or a path) with these
// options: the raw sound (Buffer) and, with positions, one [order, row] a
// block.
export function xmrender(song, args = [], {positions = false} = {}) {
  const work = mkdtempSync(join(tmpdir(), "tundra-package-"));
  try {
    const extra = positions ? ["--positions", join(work, "out.tsv")] : [];
    const outputs = ["--raw", join(work, "out.raw"), ...extra];
    execFileSync(join(nativeBin, "xmrender"), [resolve(site, song), ...args, ...outputs],
                 {stdio: ["ignore", "ignore", "pipe"]});
    const raw = readFileSync(join(work, "out.raw"));
    if (!positions) return {raw};
    const lines = readFileSync(join(work, "out.tsv"), "utf8").trim().split("\n");
    return {raw, positions: lines.map((line) => line.split("\t").slice(1, 3).map(Number))};
  } finally {
    rmSync(work, {recursive: true, force: true});
  }
}

// Why xmrender cannot load `song`: the REASON of "xmrender: cannot load SONG: REASON".
export function loadReason(song) {
  const result = spawnSync(join(nativeBin, "xmrender"), [resolve(site, song), "--raw", "/dev/null"],
                           {encoding: "utf8"});
  const match = /cannot load [^:]*: (.*)/.exec(result.stderr);
  if (result.status === 0 || !match) throw new Error(`xmrender loads ${song}: ${result.stderr}`);
  return match[1].trim();
}

// What xmrender --info says of `song`: its "name: value" lines, by name.
export function infoLines(song) {
  const text = execFileSync(join(nativeBin, "xmrender"), [resolve(site, song), "--info"], {encoding: "utf8"});
  return Object.fromEntries([...text.matchAll(/^([a-z ]+): (.*)$/gm)].map(([, name, value]) => [name, value]));
}

// FNV-1a over bytes, as the package's `played.hash`.
export function fnv1a(bytes) {
  let hash = 0x811c9dc5;
  for (const byte of bytes) hash = Math.imul(hash ^ byte, 16777619);
  return hash >>> 0;
}

export function bytesOf(typed) {
  return Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);
}
