// The player's WebAssembly as JavaScript sees it, shared by the module and
// its AudioWorklet processor: the imports the build asks for, the memory
// views (renewed when the memory grows), and songs and contexts made and
// released. Nothing here needs a page: it runs in a worklet, a worker and
// node alike (no TextDecoder, which a worklet may lack).

// A function that returns a 128-bit vector (i32.const 0; i32x4.splat): an
// engine that validates it runs the SIMD build.
const simdProbe = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 5, 1, 0x60, 0, 1, 0x7b, 3, 2, 1, 0,
                                  0x0a, 8, 1, 6, 0, 0x41, 0, 0xfd, 0x11, 0x0b]);

export function simdRuns() {
  return WebAssembly.validate(simdProbe);
}

// Frames in one block of the player's output at a rate: 20 ms rounded up to
// a multiple of 4 (884 at 44,100 Hz). Blocks are where positions change.
export function blockFramesAt(rate) {
  return Math.floor((Math.floor((rate * 20) / 1000) + 3) / 4) * 4;
}

export const minRate = 8000;
export const maxRate = 192000;

// What the build imports: its environment is empty (no mixer kernel is
// forced), and the one line it may print goes nowhere.
function imports(core) {
  const words = () => new Uint32Array(core.memory.buffer);
  return {
    env: {emscripten_notify_memory_growth() {}},
    wasi_snapshot_preview1: {
      environ_sizes_get(count, size) {
        words()[count >> 2] = 0;
        words()[size >> 2] = 0;
        return 0;
      },
      environ_get() {
        return 0;
      },
      fd_write(fd, iov, iovCount, written) {
        const w = words();
        let bytes = 0;
        for (let i = 0; i < iovCount; i++) bytes += w[(iov >> 2) + 2 * i + 1];
        w[written >> 2] = bytes;
        return 0;
      },
      fd_close() {
        return 0;
      },
      fd_seek() {
        return 70; // ESPIPE: there is no file to seek in
      },
      proc_exit(code) {
        throw new Error("tundra: the player exited with status " + code);
      },
    },
  };
}

export class Core {
  constructor() {
    this.memory = null;
    this.fn = null;
  }

  // Takes the instance made with imports(this).
  adopt(instance) {
    this.fn = instance.exports;
    this.memory = instance.exports.memory;
    this.fn._initialize();
    return this;
  }

  get imports() {
    return imports(this);
  }

  bytes() {
    return new Uint8Array(this.memory.buffer);
  }

  // A zero-terminated string at `pointer`, its bytes read as Latin-1 with
  // control characters as spaces (song texts come from old DOS trackers).
  text(pointer, limit = 4096) {
    if (!pointer) return null;
    const bytes = this.bytes();
    let text = "";
    for (let i = pointer; i < pointer + limit && bytes[i] !== 0; i++)
      text += bytes[i] < 32 || bytes[i] === 127 ? " " : String.fromCharCode(bytes[i]);
    return text;
  }

  // Runs fn(pointer) on `size` bytes of the player's memory, then frees them.
  withScratch(size, fn) {
    const pointer = this.fn.malloc(size);
    if (!pointer) throw new Error("tundra: out of memory");
    try {
      return fn(pointer);
    } finally {
      this.fn.free(pointer);
    }
  }

  // {song} or {reason}: the song loaded from a copy of `bytes`.
  loadSong(bytes) {
    const why = 256;
    return this.withScratch(bytes.length + why, (pointer) => {
      this.bytes().set(bytes, pointer);
      const reasonAt = pointer + bytes.length;
      const song = this.fn.tundraLoadMemory(pointer, bytes.length, reasonAt, why);
      return song ? {song} : {reason: this.text(reasonAt, why) || "the song does not load"};
    });
  }

  // {order, pattern, row, tick, frames, endsPassed}, or null when nothing plays.
  position(player) {
    return this.withScratch(48, (pointer) => {
      if (!this.fn.webPosition(player, pointer)) return null;
      const v = new Float64Array(this.memory.buffer, pointer, 6);
      return {order: v[0], pattern: v[1], row: v[2], tick: v[3], frames: v[4], endsPassed: v[5]};
    });
  }

  // {frames, seconds, found} until the song has passed its end `passes` times.
  duration(song, rate, passes) {
    return this.withScratch(24, (pointer) => {
      if (!this.fn.webDuration(song, rate, passes, pointer)) return null;
      const v = new Float64Array(this.memory.buffer, pointer, 3);
      return {frames: v[0], seconds: v[1], found: v[2] === 1};
    });
  }

  // [speed, bpm] of the block last rendered.
  tempo(player) {
    return this.withScratch(8, (pointer) => {
      this.fn.tundraGetTempo(player, pointer, pointer + 4);
      return Array.from(new Int32Array(this.memory.buffer, pointer, 2));
    });
  }

  levels(player, channels) {
    return this.withScratch(4 * channels, (pointer) => {
      const count = this.fn.tundraGetChannelLevels(player, pointer, channels);
      return new Float32Array(this.memory.buffer, pointer, count).slice();
    });
  }
}

// A new Core on a compiled module, synchronously (off the main thread).
export function coreOf(module) {
  const core = new Core();
  return core.adopt(new WebAssembly.Instance(module, core.imports));
}

// The same, asynchronously (browsers refuse large synchronous work on a page).
export async function coreOfAsync(module) {
  const core = new Core();
  return core.adopt(await WebAssembly.instantiate(module, core.imports));
}
