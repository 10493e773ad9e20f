// The show's audio node. The page sends it blocks of 16-bit stereo sound in
// order; it plays them one after another (silence when it runs dry, which
// does not count as played) and reports after every render quantum how many
// frames it has consumed, with a running FNV-1a hash of the bytes consumed,
// so the page can tell both where the sound is and exactly what was heard.
// Loaded twice: as an AudioWorklet module, and as a plain script for the
// ScriptProcessorNode fallback, where only TundraFeed is used.
"use strict";

class TundraFeed {
  constructor() {
    this.queue = [];
    this.offset = 0; // within queue[0], in samples
    this.generation = 0; // bumped by every reset, so stale reports are told apart
    this.consumed = 0; // frames since the last reset
    this.total = 0; // frames ever
    this.hash = 0x811c9dc5;
    this.paused = false;
  }

  send(pcm) {
    this.queue.push(pcm);
  }

  reset(generation) {
    this.queue = [];
    this.offset = 0;
    this.generation = generation;
    this.consumed = 0;
  }

  // Fills the two channels from the queue; returns the frames taken.
  take(left, right) {
    let i = 0;
    const frames = left.length;
    let hash = this.hash;
    while (!this.paused && i < frames && this.queue.length > 0) {
      const pcm = this.queue[0];
      let o = this.offset;
      for (; i < frames && o < pcm.length; i++, o += 2) {
        const l = pcm[o];
        const r = pcm[o + 1];
        left[i] = l / 32768;
        right[i] = r / 32768;
        hash = Math.imul(hash ^ (l & 255), 16777619);
        hash = Math.imul(hash ^ ((l >> 8) & 255), 16777619);
        hash = Math.imul(hash ^ (r & 255), 16777619);
        hash = Math.imul(hash ^ ((r >> 8) & 255), 16777619);
      }
      if (o >= pcm.length) {
        this.queue.shift();
        this.offset = 0;
      } else {
        this.offset = o;
      }
    }
    left.fill(0, i);
    right.fill(0, i);
    this.hash = hash >>> 0;
    this.consumed += i;
    this.total += i;
    return i;
  }

  report() {
    return {generation: this.generation, consumed: this.consumed, total: this.total, hash: this.hash};
  }

  // A message from the page: sound, a reset or a pause.
  receive(message) {
    if (message.pcm) this.send(message.pcm);
    else if ("reset" in message) this.reset(message.reset);
    else if ("paused" in message) this.paused = message.paused;
  }
}

if (typeof registerProcessor === "function") {
  class TundraProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.feed = new TundraFeed();
      this.spare = new Float32Array(128);
      this.port.onmessage = (event) => this.feed.receive(event.data);
    }

    process(inputs, outputs) {
      const out = outputs[0];
      if (this.spare.length < out[0].length) this.spare = new Float32Array(out[0].length);
      const right = out.length > 1 ? out[1] : this.spare;
      if (this.feed.take(out[0], right) > 0) this.port.postMessage(this.feed.report());
      return true;
    }
  }
  registerProcessor("tundra-feed", TundraProcessor);
}
