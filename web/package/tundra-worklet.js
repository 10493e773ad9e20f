// The player's AudioWorklet processor: one playback context of its own
// WebAssembly instance, rendering straight into the node's output, 128
// frames at a time. Nothing stands between the render and the output, so
// what the node plays is the player's output frame for frame, and the
// processor knows which song frame each output frame is. It posts to the
// page, for every block the song starts (each 20 ms), the block's position
// and the output frame it starts at; the page turns those into the heard
// position once the output's latency has passed.
//
// Messages in: {load: Uint8Array}, {play}, {pause}, {stop}, {seek: frame},
// {repeat: n}, {mute: [channel, on]}, {separation: percent}, {tempo: factor},
// {pitch: factor}, {interpolation: mode}, {meters}, {watch: [order, row]},
// {close}; those with an id other than 0 are answered by {id, ok,
// reason?}, and where the song starts afresh with its position there.
// Messages out: the answers; {block: {at, order, pattern, row, frames,
// speed, bpm, levels?, watched?}, played: {from, frames, hash}}; {ended: at,
// played}. `watched` marks the first block in which the watched row began.
import {blockFramesAt, coreOf} from "./tundra-core.js";

const quantum = 128;

class TundraProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const wasm = options.processorOptions.wasm;
    this.core = coreOf(wasm instanceof WebAssembly.Module ? wasm : new WebAssembly.Module(wasm));
    this.fn = this.core.fn;
    this.player = this.fn.tundraCreate(sampleRate);
    this.blockFrames = blockFramesAt(sampleRate);
    this.pcm = this.fn.malloc(quantum * 4);
    this.pcmView = null; // renewed when the memory grows
    this.song = 0;
    this.playing = false;
    this.ended = false;
    this.meters = false;
    this.watchedHeard = false; // reported, or heard before the stretch began
    this.songFrame = 0; // of the next frame to render
    this.played = {from: 0, frames: 0, hash: 0x811c9dc5};
    this.port.onmessage = (event) => this.receive(event.data);
  }

  receive(message) {
    let answer = {ok: true};
    try {
      if ("load" in message) answer = this.load(message.load);
      else if ("play" in message) answer = this.play();
      else if ("pause" in message) this.playing = false;
      else if ("stop" in message) answer = this.restart();
      else if ("seek" in message) answer = this.seek(message.seek);
      else if ("repeat" in message) this.fn.tundraSetRepeat(this.player, message.repeat);
      else if ("mute" in message) this.fn.tundraSetChannelMute(this.player, message.mute[0], message.mute[1]);
      else if ("separation" in message) this.fn.tundraSetStereoSeparation(this.player, message.separation);
      else if ("tempo" in message) this.fn.tundraSetTempoFactor(this.player, message.tempo);
      else if ("pitch" in message) this.fn.tundraSetPitchFactor(this.player, message.pitch);
      else if ("interpolation" in message) this.fn.tundraSetInterpolation(this.player, message.interpolation);
      else if ("meters" in message) this.startMeters();
      else if ("watch" in message) this.fn.tundraWatchRow(this.player, message.watch[0], message.watch[1]);
      else if ("close" in message) this.close();
    } catch (error) {
      answer = {ok: false, reason: String(error && error.message)};
    }
    if (message.id) this.port.postMessage({id: message.id, ...answer});
  }

  // After the end, the song starts again from its beginning.
  play() {
    if (this.song === 0) return {ok: false, reason: "no song is loaded"};
    const answer = this.ended ? this.restart() : {ok: true};
    this.playing = true;
    return answer;
  }

  close() {
    this.fn.tundraDestroy(this.player);
    this.fn.tundraFreeSong(this.song);
    this.player = 0;
    this.song = 0;
    this.closed = true;
  }

  // The player's meters cost mixing time: on from the first question only.
  startMeters() {
    this.fn.tundraGetChannelLevels(this.player, 0, 0);
    this.meters = true;
  }

  // A song that does not load leaves the one before as it was.
  load(bytes) {
    const loaded = this.core.loadSong(bytes);
    if (!loaded.song) return {ok: false, reason: loaded.reason};
    this.fn.tundraStop(this.player);
    this.fn.tundraFreeSong(this.song);
    this.song = loaded.song;
    return this.restart();
  }

  restart() {
    this.playing = false;
    if (this.song !== 0 && !this.fn.tundraStart(this.player, this.song)) throw new Error("out of memory");
    this.newStretch(0);
    return {ok: true, position: this.where()};
  }

  seek(frame) {
    if (this.song === 0) return {ok: false, reason: "no song is loaded"};
    if (!this.fn.webSeekFrame(this.player, frame)) return {ok: false, reason: "the seek failed"};
    this.newStretch(frame);
    return {ok: true, position: this.where(), playing: this.playing};
  }

  // What is counted as played starts afresh at song frame `frame`.
  newStretch(frame) {
    this.songFrame = frame;
    this.ended = false;
    // The player keeps having heard the watched row across a seek.
    this.watchedHeard = this.fn.tundraWatchedRowHeard(this.player);
    this.played = {from: frame, frames: 0, hash: 0x811c9dc5};
  }

  process(inputs, outputs) {
    if (this.closed) return false;
    const out = outputs[0];
    if (!this.playing || this.ended || out.length === 0) return true;
    const left = out[0];
    const right = out.length > 1 ? out[1] : null;
    const frames = left.length;
    let done = 0;
    let block = null;
    let hash = this.played.hash;
    while (done < frames && !this.ended) {
      // Pieces end where blocks do, so that each starts in one block.
      const intoBlock = this.songFrame % this.blockFrames;
      const piece = Math.min(frames - done, quantum, this.blockFrames - intoBlock);
      const got = this.fn.tundraRender(this.player, this.pcm, piece);
      if (!this.pcmView || this.pcmView.buffer !== this.core.memory.buffer)
        this.pcmView = new Int16Array(this.core.memory.buffer, this.pcm, 2 * quantum);
      const pcm = this.pcmView;
      for (let i = 0; i < got; i++) {
        const l = pcm[2 * i];
        const r = pcm[2 * i + 1];
        left[done + i] = l / 32768;
        if (right) right[done + i] = r / 32768;
        hash = Math.imul(hash ^ (l & 255), 16777619);
        hash = Math.imul(hash ^ ((l >> 8) & 255), 16777619);
        hash = Math.imul(hash ^ (r & 255), 16777619);
        hash = Math.imul(hash ^ ((r >> 8) & 255), 16777619);
      }
      if (intoBlock === 0 && got > 0) block = this.blockAt(currentFrame + done);
      done += got;
      this.songFrame += got;
      if (got < piece) {
        this.ended = true;
        this.playing = false;
      }
    }
    left.fill(0, done);
    if (right) right.fill(0, done);
    this.played.hash = hash >>> 0;
    this.played.frames += done;
    if (block) this.port.postMessage({block, played: this.played});
    if (this.ended) this.port.postMessage({ended: currentFrame + done, played: this.played});
    return true;
  }

  // Where the song is, with its tempo, as of the last frame rendered.
  where() {
    const position = this.core.position(this.player);
    position.frames = this.songFrame;
    [position.speed, position.bpm] = this.core.tempo(this.player);
    return position;
  }

  blockAt(at) {
    const block = this.where();
    block.at = at;
    if (this.meters) block.levels = this.core.levels(this.player, 32);
    // Rendering its first frame marks the block where the row began.
    if (!this.watchedHeard && this.fn.tundraWatchedRowHeard(this.player)) {
      this.watchedHeard = true;
      block.watched = true;
    }
    return block;
  }
}

registerProcessor("tundra-player", TundraProcessor);
