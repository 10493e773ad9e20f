// What the package's modules share on a page, in a worker and in node (not
// in the worklet): the player's WebAssembly, compiled once, with the one
// instance that runs here, and the bytes of a song or a show's file from
// wherever it is.
import {coreOfAsync, simdRuns} from "./tundra-core.js";

export const inNode = typeof process === "object" && process.versions != null && process.versions.node != null;

// Reads a file (a path or a file: URL) under node; kept from bundlers,
// which need not resolve node's module.
async function readFile(file) {
  const fs = await import(/* webpackIgnore: true */ /* @vite-ignore */ "node:" + "fs/promises");
  return new Uint8Array(await fs.readFile(file));
}

export async function fetchBytes(url) {
  if (url.protocol === "file:" && inNode) return readFile(url);
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot fetch ${url}: ${response.status} ${response.statusText}`.trim());
  return new Uint8Array(await response.arrayBuffer());
}

let wasm = null; // the promise of {bytes, module}
let mainCore = null; // the promise of the page's (or worker's, or node's) own instance

export function compiledWasm() {
  if (!wasm) {
    wasm = (async () => {
      // Each URL written out, for the bundlers that copy what a module names so.
      const url = simdRuns() ? new URL("./tundra-player-simd.wasm", import.meta.url)
                             : new URL("./tundra-player.wasm", import.meta.url);
      const bytes = await fetchBytes(url);
      return {bytes, module: await WebAssembly.compile(bytes)};
    })();
    wasm.catch(() => (wasm = null));
  }
  return wasm;
}

export function core() {
  if (!mainCore) {
    mainCore = compiledWasm().then((w) => coreOfAsync(w.module));
    mainCore.catch(() => (mainCore = null));
  }
  return mainCore;
}

// The bytes of an ArrayBuffer, a typed array, a Blob, or what a URL holds
// (under node also a file path).
export async function bytesOf(source) {
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  if (typeof Blob === "function" && source instanceof Blob) return new Uint8Array(await source.arrayBuffer());
  if (source instanceof URL) return fetchBytes(source);
  if (typeof source === "string") {
    if (inNode && typeof document === "undefined") {
      let url = null;
      try {
        url = new URL(source);
      } catch {
        // not a URL: a path
      }
      // "C:\\songs" parses as a URL of the scheme "c:".
      if (!url || url.protocol.length <= 2) return readFile(source);
      return fetchBytes(url);
    }
    return fetchBytes(new URL(source, typeof document === "object" ? document.baseURI : self.location.href));
  }
  throw new TypeError("a song is an ArrayBuffer, a typed array, a Blob or a URL");
}
