// tundra-player: the tundra XM player for pages, workers and node. A player
// plays one song through an AudioWorklet node that runs a playback context
// of its own; renderToBuffer renders a song offline, with no audio context.
// Both give the player's output exactly, to the bit.
import {blockFramesAt, coreOfAsync, maxRate, minRate, simdRuns} from "./tundra-core.js";
import {bytesOf, compiledWasm, core} from "./tundra-load.js";

export const version = "@VERSION@";

const channelCapacity = 32;

// The build this engine runs, and the build loaded.
export function wasmBuild() {
  return simdRuns() ? "simd" : "plain";
}

function checkRate(rate) {
  if (!Number.isInteger(rate) || rate < minRate || rate > maxRate)
    throw new RangeError(`sampleRate must be a whole number from ${minRate} to ${maxRate}, not ${rate}`);
}

function checkSeconds(seconds) {
  if (!(Number.isFinite(seconds) && seconds >= 0))
    throw new RangeError(`seconds must be a number >= 0, not ${seconds}`);
}

// A tempo or pitch factor, 0.25 to 4; returned as it is.
function checkFactor(factor, name) {
  if (!(Number.isFinite(factor) && factor >= 0.25 && factor <= 4))
    throw new RangeError(`the ${name} factor is 0.25 to 4, not ${factor}`);
  return factor;
}

function checkRepeat(count) {
  if (!(Number.isInteger(count) && count >= -1))
    throw new RangeError(`repeat is -1, 0 or a count, not ${count}`);
}

const formats = {1: "XM", 2: "MOD"};

// What the song holds, from the instance that loaded it.
function infoOf(c, song, rate) {
  const info = c.withScratch(88 + 74, (pointer) => {
    c.fn.webSongInfo(song, pointer, pointer + 88);
    const n = new Float64Array(c.memory.buffer, pointer, 11);
    return {title: c.text(pointer + 88, 21), tracker: c.text(pointer + 109, 21), format: formats[n[9]],
            formatName: c.text(pointer + 130, 32), channels: n[0], orders: n[1], restart: n[2], patterns: n[3],
            instrumentCount: n[4], linear: n[6] === 1, initialSpeed: n[7], initialBpm: n[8],
            missingBytes: n[10], warning: c.text(c.fn.tundraGetSongWarning(song))};
  });
  const length = c.duration(song, rate, 1);
  info.seconds = length && length.found ? length.seconds : Infinity;
  info.instruments = [];
  for (let i = 0; i < info.instrumentCount; i++) {
    const samples = [];
    for (let s = 0;; s++) {
      const name = c.text(c.fn.tundraGetSampleName(song, i, s), 64);
      if (name === null) break;
      samples.push(name);
    }
    info.instruments.push({name: c.text(c.fn.tundraGetInstrumentName(song, i), 64), samples});
  }
  delete info.instrumentCount;
  return info;
}

function loadOrThrow(c, bytes) {
  const loaded = c.loadSong(bytes);
  if (!loaded.song) throw new Error(loaded.reason);
  return loaded.song;
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// What a song holds, as load() gives it, without playing it or an audio
// context. Read by an instance of its own, so that a big file does not
// leave the shared one's memory grown.
export async function songInfo(source) {
  const [compiled, bytes] = await Promise.all([compiledWasm(), bytesOf(source)]);
  const c = await coreOfAsync(compiled.module);
  const song = loadOrThrow(c, bytes);
  try {
    return infoOf(c, song, 44100);
  } finally {
    c.fn.tundraFreeSong(song);
  }
}

// Renders a song offline: Int16Array (or Float32Array, full scale 1.0) of
// interleaved stereo frames, left then right.
export async function renderToBuffer(source, options = {}) {
  const {seconds, sampleRate = 44100, format = "int16", repeat} = options;
  checkRate(sampleRate);
  if (format !== "int16" && format !== "float32")
    throw new RangeError(`format is "int16" or "float32", not ${format}`);
  if (seconds !== undefined) checkSeconds(seconds);
  if (repeat !== undefined) checkRepeat(repeat);
  if (seconds === undefined && repeat === -1) throw new RangeError("repeat -1 plays for ever: give seconds");
  const c = await core();
  const song = loadOrThrow(c, await bytesOf(source));
  const player = c.fn.tundraCreate(sampleRate);
  // Big enough to keep the calls few, small enough to let other work in between.
  const chunk = 1 << 17;
  const scratch = c.fn.malloc(chunk * 8);
  try {
    if (!player || !scratch) throw new Error("out of memory");
    let frames;
    if (seconds !== undefined) {
      frames = Math.round(seconds * sampleRate);
      if (repeat !== undefined) c.fn.tundraSetRepeat(player, repeat);
    } else {
      const passes = (repeat || 0) + 1;
      const length = c.duration(song, sampleRate, passes);
      if (!length.found) throw new RangeError("the song finds no end within a day: give seconds");
      frames = length.frames;
      c.fn.tundraSetRepeat(player, passes - 1);
    }
    if (!c.fn.tundraStart(player, song)) throw new Error("out of memory");
    const out = format === "int16" ? new Int16Array(2 * frames) : new Float32Array(2 * frames);
    const render = format === "int16" ? c.fn.tundraRender : c.fn.tundraRenderFloat;
    const View = format === "int16" ? Int16Array : Float32Array;
    let done = 0;
    while (done < frames) {
      const asked = Math.min(chunk, frames - done);
      const got = render(player, scratch, asked);
      out.set(new View(c.memory.buffer, scratch, 2 * got), 2 * done);
      done += got;
      if (got < asked) break;
      await nextTask();
    }
    return done < frames ? out.slice(0, 2 * done) : out;
  } finally {
    c.fn.free(scratch);
    c.fn.tundraDestroy(player);
    c.fn.tundraFreeSong(song);
  }
}

// --- playback in a page ---

let sharedContext = null;
const workletAdded = new WeakMap(); // context -> promise

function errorEvent(error) {
  if (typeof ErrorEvent === "function") return new ErrorEvent("error", {error, message: error.message});
  const event = new Event("error");
  event.error = error;
  return event;
}

class Player extends EventTarget {
  #context;
  #node;
  #gain;
  #core;
  #rate;
  #blockFrames;
  #song = 0; // in the page's instance, for the song's information
  #info = null;
  #state = "empty";
  #asked = new Map(); // id -> {resolve, reject}
  #nextId = 1;
  #timeline = []; // blocks and the end, by the output frame they start at, not yet heard
  #heard = {order: 0, pattern: 0, row: 0, frames: 0, speed: 0, bpm: 0, at: 0};
  #endAt = -1;
  #timer = null;
  #played = {from: 0, frames: 0, hash: 0x811c9dc5};
  #metering = false;
  #volume = 1;

  constructor(context, node, gain, c) {
    super();
    this.#context = context;
    this.#node = node;
    this.#gain = gain;
    this.#core = c;
    this.#rate = context.sampleRate;
    this.#blockFrames = blockFramesAt(context.sampleRate);
    node.port.onmessage = (event) => this.#receive(event.data);
    node.onprocessorerror = () => this.#fail(new Error("the audio node stopped"));
  }

  get context() {
    return this.#context;
  }
  get node() {
    return this.#node;
  }
  get state() {
    return this.#state;
  }
  get info() {
    return this.#info;
  }
  get played() {
    return {...this.#played};
  }
  get volume() {
    return this.#volume;
  }
  // Eased in over a few milliseconds, so that a change does not click.
  set volume(value) {
    if (!(Number.isFinite(value) && value >= 0))
      throw new RangeError(`volume must be a number >= 0, not ${value}`);
    this.#volume = value;
    this.#gain.gain.setTargetAtTime(value, this.#context.currentTime, 0.005);
  }

  // A song that does not load leaves the one before as it was.
  async load(source) {
    this.#open();
    let song = 0;
    try {
      const bytes = (await bytesOf(source)).slice();
      song = loadOrThrow(this.#core, bytes);
      const info = infoOf(this.#core, song, this.#rate);
      const answer = await this.#ask({load: bytes}, [bytes.buffer]);
      this.#core.fn.tundraFreeSong(this.#song);
      this.#song = song;
      this.#info = info;
      this.#state = "stopped";
      this.#restartClock(answer.position);
      return info;
    } catch (error) {
      if (song !== this.#song) this.#core.fn.tundraFreeSong(song);
      this.#fail(error);
      throw error;
    }
  }

  // Resolves once the node plays (a page's sound starts only after a gesture).
  async play() {
    this.#open();
    const resumed = this.#context.state === "running" ? null : this.#context.resume();
    this.#needSong();
    const answer = await this.#ask({play: true});
    if (answer.position) this.#restartClock(answer.position);
    this.#state = "playing";
    await resumed;
  }

  async pause() {
    this.#needSong();
    await this.#ask({pause: true});
    if (this.#state === "playing") this.#state = "paused";
  }

  async stop() {
    this.#needSong();
    const answer = await this.#ask({stop: true});
    this.#state = "stopped";
    this.#restartClock(answer.position);
  }

  // To the frame nearest `seconds` of song time, exactly as a render from
  // the start gives it.
  async seek(seconds) {
    this.#needSong();
    checkSeconds(seconds);
    const frame = Math.round(seconds * this.#rate);
    const answer = await this.#ask({seek: frame});
    this.#state = answer.playing ? "playing" : "paused";
    this.#restartClock(answer.position);
  }

  setRepeat(count) {
    checkRepeat(count);
    this.#post({repeat: count});
  }

  setChannelMute(channel, muted) {
    this.#checkChannel(channel);
    this.#post({mute: [channel, Boolean(muted)]});
  }

  // Fires `watchedrow` once the row is heard (once a load, stop or play
  // after the end), also where it lasts less than a block and so is never
  // the position; from the next load or stop on. -1 for `order`: none.
  watchRow(order, row) {
    if (!(Number.isInteger(order) && order >= -1 && order <= 255 && Number.isInteger(row) && row >= 0 && row <= 255))
      throw new RangeError(`a row to watch is an order position from -1 to 255 and a row from 0 to 255, not ${order}, ${row}`);
    this.#post({watch: [order, row]});
  }

  setStereoSeparation(percent) {
    if (!(Number.isFinite(percent) && percent >= 0 && percent <= 100))
      throw new RangeError(`stereo separation is 0 to 100 percent, not ${percent}`);
    this.#post({separation: Math.round(percent)});
  }

  setTempoFactor(factor) {
    this.#post({tempo: checkFactor(factor, "tempo")});
  }

  setPitchFactor(factor) {
    this.#post({pitch: checkFactor(factor, "pitch")});
  }

  setInterpolation(mode) {
    const modes = ["linear", "nearest", "cubic", "sinc"];
    const index = modes.indexOf(mode);
    if (index < 0) throw new RangeError(`interpolation is nearest, linear, cubic or sinc, not ${mode}`);
    this.#post({interpolation: index});
  }

  get position() {
    this.#update();
    const heard = this.#heard;
    let frames = heard.frames;
    if (this.#state === "playing")
      frames += Math.max(0, Math.min(this.#blockFrames - 1, this.#heardFrame() - heard.at));
    return this.#positionAt(heard, frames);
  }

  #positionAt(block, frames) {
    return {order: block.order, pattern: block.pattern, row: block.row, seconds: frames / this.#rate,
            speed: block.speed, bpm: block.bpm};
  }

  // Each channel's level in the block heard, 0 to 1. The first call turns
  // the meters on: blocks mixed before it read 0.
  channelLevels() {
    if (!this.#metering) {
      this.#metering = true;
      this.#post({meters: true});
    }
    this.#update();
    const channels = this.#info ? this.#info.channels : 0;
    const levels = new Float32Array(channels);
    if (this.#heard.levels && this.#state === "playing") levels.set(this.#heard.levels.subarray(0, channels));
    return levels;
  }

  // The cell of the loaded song at `row` of the pattern played at order
  // position `order`, on `channel`, as the file writes it; null past the
  // song's orders, that pattern's rows or the song's channels.
  patternCell(order, row, channel) {
    this.#needSong();
    if (![order, row, channel].every(Number.isInteger))
      throw new RangeError(`a pattern cell is named by whole numbers, not ${order}, ${row}, ${channel}`);
    const c = this.#core;
    return c.withScratch(5, (pointer) => {
      if (!c.fn.tundraGetPatternCell(this.#song, order, row, channel, pointer)) return null;
      const [note, instrument, volume, effect, parameter] = new Uint8Array(c.memory.buffer, pointer, 5);
      return {note, instrument, volume, effect, parameter};
    });
  }

  close() {
    if (this.#state === "closed") return;
    clearTimeout(this.#timer);
    this.#node.port.postMessage({close: true, id: 0});
    this.#node.disconnect();
    this.#gain.disconnect();
    this.#node.port.close();
    this.#core.fn.tundraFreeSong(this.#song);
    this.#song = 0;
    this.#state = "closed";
    for (const {reject} of this.#asked.values()) reject(new Error("the player was closed"));
    this.#asked.clear();
  }

  #open() {
    if (this.#state === "closed") throw new Error("the player was closed");
  }

  #needSong() {
    this.#open();
    if (!this.#info) throw new Error("no song is loaded");
  }

  #checkChannel(channel) {
    if (!(Number.isInteger(channel) && channel >= 0 && channel < channelCapacity))
      throw new RangeError(`channels count from 0 to ${channelCapacity - 1}, not ${channel}`);
  }

  #post(message) {
    this.#open();
    this.#node.port.postMessage({...message, id: 0});
  }

  #ask(message, transfer = []) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#asked.set(id, {resolve, reject});
      this.#node.port.postMessage({...message, id}, transfer);
    });
  }

  #fail(error) {
    this.dispatchEvent(errorEvent(error));
  }

  #receive(message) {
    if (message.id) {
      const waiting = this.#asked.get(message.id);
      this.#asked.delete(message.id);
      if (waiting && message.ok) waiting.resolve(message);
      else if (waiting) waiting.reject(new Error(message.reason));
      return;
    }
    if (message.block) this.#timeline.push(message.block);
    if ("ended" in message) this.#endAt = message.ended;
    this.#played = message.played;
    this.#update();
  }

  // The output frame being heard: the one at the speakers now, less what
  // still waits in the output's latency.
  #heardFrame() {
    const c = this.#context;
    let time = c.currentTime - (c.outputLatency || 0) - (c.baseLatency || 0);
    const stamp = typeof c.getOutputTimestamp === "function" ? c.getOutputTimestamp() : null;
    if (stamp && stamp.contextTime > 0 && typeof performance === "object")
      time = Math.min(c.currentTime, stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000);
    return Math.max(0, Math.round(time * this.#rate));
  }

  // A new stretch of sound (load, stop, seek): the position is there at
  // once, and the blocks posted before are forgotten.
  #restartClock(position) {
    this.#timeline = [];
    this.#endAt = -1;
    this.#heard = {...position, at: this.#heardFrame()};
    this.#played = {from: position.frames, frames: 0, hash: 0x811c9dc5};
  }

  // Moves the heard position over what the output has reached, with its
  // events, and wakes up for the next.
  #update() {
    if (this.#state === "closed") return;
    const now = this.#heardFrame();
    const before = this.#heard;
    let watched = null;
    while (this.#timeline.length > 0 && this.#timeline[0].at <= now) {
      this.#heard = this.#timeline.shift();
      if (this.#heard.watched) watched = this.#heard;
    }
    const heard = this.#heard;
    if (heard !== before && (heard.order !== before.order || heard.row !== before.row)) {
      this.dispatchEvent(new CustomEvent("position", {detail: this.#positionAt(heard, heard.frames)}));
    }
    if (watched) this.dispatchEvent(new CustomEvent("watchedrow", {detail: this.#positionAt(watched, watched.frames)}));
    if (this.#endAt >= 0 && this.#endAt <= now && this.#timeline.length === 0) {
      this.#endAt = -1;
      this.#state = "ended";
      this.dispatchEvent(new Event("ended"));
    }
    clearTimeout(this.#timer);
    const next = this.#timeline.length > 0 ? this.#timeline[0].at : this.#endAt;
    if (next >= 0) this.#timer = setTimeout(() => this.#update(), ((next - now) / this.#rate) * 1000 + 1);
  }
}

function defaultContext() {
  if (!sharedContext || sharedContext.state === "closed")
    sharedContext = new AudioContext({sampleRate: 44100, latencyHint: "playback"});
  return sharedContext;
}

// A new player with its own playback context, on `context` (by default one
// at 44,100 Hz that the players made without one share), into
// `destination` (by default the context's).
export async function createPlayer(options = {}) {
  if (typeof AudioWorkletNode !== "function")
    throw new Error("createPlayer needs the Web Audio API's AudioWorklet, which is missing here");
  const context = options.context || defaultContext();
  checkRate(context.sampleRate);
  const destination = options.destination || context.destination;
  const [compiled, c] = await Promise.all([compiledWasm(), core()]);
  if (!workletAdded.has(context)) {
    const adding = context.audioWorklet.addModule(new URL("./tundra-worklet.js", import.meta.url).href);
    workletAdded.set(context, adding);
    adding.catch(() => workletAdded.delete(context));
  }
  await workletAdded.get(context);
  const nodeOptions = (wasmForNode) => ({numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
                                        processorOptions: {wasm: wasmForNode}});
  let node;
  try {
    node = new AudioWorkletNode(context, "tundra-player", nodeOptions(compiled.module));
  } catch (error) {
    // A browser that cannot hand a compiled module to the worklet gets the bytes.
    if (!(error instanceof DOMException && error.name === "DataCloneError")) throw error;
    node = new AudioWorkletNode(context, "tundra-player", nodeOptions(compiled.bytes));
  }
  const gain = context.createGain();
  node.connect(gain).connect(destination);
  return new Player(context, node, gain, c);
}
