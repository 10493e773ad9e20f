// <tundra-show dat="tundra.dat" xm="tundra.xm" fit="contain">: the tundra
// picture show as an element of any page. The six palettised 320 x 200
// pictures of the archive (dat) switch at fixed points of the song (xm) as
// it is heard, played by a player of this package; the show ends when its
// end point (order 7, row 63) is heard, also in a background tab where no
// frame is drawn, on Escape, or on stop(). Its files are fetched as soon as
// it is on the page; start(), called from a click or a key (a page's sound
// starts only on a gesture), plays it. The element looks at the heard
// position on every frame of the screen but draws only when the picture
// changes or its canvas was resized: a still picture costs nothing.
import {createPlayer, wasmBuild} from "./tundra-player.js";
import {bytesOf, core} from "./tundra-load.js";

const rate = 44100;
// The archive's six pictures of 320 x 200, read by the player's WebAssembly,
// which knows the archive's layout.
const pictureCount = 6;
const pictureWidth = 320;
const pictureHeight = 200;
// The first frames are drawn whatever they show, as on the desktop.
const firstFramesDrawn = 2;
const emptyHash = 0x811c9dc5;

// The archive's pictures, each on a canvas of its own.
function picturesOf(c, archive) {
  const held = archive.subarray(0, Math.min(archive.length, c.fn.webArchiveBytes()));
  const rgbaBytes = 4 * pictureWidth * pictureHeight;
  return c.withScratch(held.length + rgbaBytes, (pointer) => {
    const rgba = pointer + held.length;
    new Uint8Array(c.memory.buffer, pointer, held.length).set(held);
    return Array.from({length: pictureCount}, (_, index) => {
      c.fn.webArchivePicture(pointer, held.length, index, rgba);
      const canvas = document.createElement("canvas");
      canvas.width = pictureWidth;
      canvas.height = pictureHeight;
      const g = canvas.getContext("2d");
      const image = g.createImageData(pictureWidth, pictureHeight);
      image.data.set(new Uint8Array(c.memory.buffer, rgba, rgbaBytes));
      g.putImageData(image, 0, 0);
      return canvas;
    });
  });
}

// {name, bytes} of a show's file, or {name, why} when it cannot be had. A
// string or URL is fetched relative to the page.
async function fileOf(source, name) {
  const fetched = typeof source === "string" || source instanceof URL;
  try {
    if (!fetched) return {name: (source && source.name) || name, bytes: await bytesOf(source)};
    const response = await fetch(new URL(source, document.baseURI));
    if (!response.ok) return {name, why: `the page could not fetch it (HTTP ${response.status})`};
    return {name, bytes: new Uint8Array(await response.arrayBuffer())};
  } catch {
    return {name, why: fetched ? "the page could not fetch it" : "it cannot be read"};
  }
}

// One audio context for every show on the page, made by the first start(),
// inside its gesture so that the browser lets it sound. Null where the
// page can make none.
let sharedContext = null;
function soundContext() {
  try {
    if (!sharedContext || sharedContext.state === "closed")
      sharedContext = new AudioContext({sampleRate: rate, latencyHint: "playback"});
    sharedContext.resume().catch(() => {});
    return sharedContext;
  } catch {
    return null;
  }
}

// The show where no sound can be made (no Web Audio, no AudioWorklet): the
// song is rendered on the page's clock into nothing, so that the heard
// position moves on in real time and the end is found as with sound. What
// a Player offers the show, and no more.
class SilentClock extends EventTarget {
  #c;
  #player;
  #scratch;
  #song = 0;
  #frames = 0; // rendered, and so heard
  #since = 0; // the page's time at frame 0
  #timer = 0;
  #heard = false;
  static chunk = 4096;

  constructor(c) {
    super();
    this.#c = c;
    this.#player = c.fn.tundraCreate(rate);
    this.#scratch = c.fn.malloc(SilentClock.chunk * 4);
  }

  get played() {
    return {from: 0, frames: 0, hash: emptyHash};
  }

  get position() {
    if (this.#timer) this.#advance();
    const p = this.#c.position(this.#player) || {order: 0, row: 0};
    return {order: p.order, row: p.row, seconds: this.#frames / rate};
  }

  watchRow(order, row) {
    this.#c.fn.tundraWatchRow(this.#player, order, row);
  }

  async load(bytes) {
    const loaded = this.#c.loadSong(bytes);
    if (!loaded.song) throw new Error(loaded.reason);
    this.#c.fn.tundraStop(this.#player);
    this.#c.fn.tundraFreeSong(this.#song);
    this.#song = loaded.song;
    if (!this.#c.fn.tundraStart(this.#player, this.#song)) throw new Error("out of memory");
    this.#frames = 0;
    this.#heard = false;
  }

  async play() {
    this.#since = performance.now() - (this.#frames / rate) * 1000;
    // The end is looked for also where no frame is drawn (a background tab).
    this.#timer = setInterval(() => this.#advance(), 100);
  }

  async pause() {
    if (!this.#timer) return;
    this.#advance();
    clearInterval(this.#timer);
    this.#timer = 0;
  }

  close() {
    clearInterval(this.#timer);
    this.#c.fn.tundraDestroy(this.#player);
    this.#c.fn.tundraFreeSong(this.#song);
    this.#c.fn.free(this.#scratch);
  }

  #advance() {
    const due = Math.floor(((performance.now() - this.#since) / 1000) * rate);
    while (this.#frames < due) {
      const asked = Math.min(SilentClock.chunk, due - this.#frames);
      const got = this.#c.fn.tundraRender(this.#player, this.#scratch, asked);
      this.#frames += got;
      if (got < asked) break;
    }
    if (!this.#heard && this.#c.fn.tundraWatchedRowHeard(this.#player)) {
      this.#heard = true;
      this.dispatchEvent(new CustomEvent("watchedrow"));
    }
  }
}

// The element's own style, kept from the page's: a constructed sheet, which
// a strict Content-Security-Policy lets through where it refuses a <style>
// (the browsers that have no such sheets get one all the same).
const style = ":host { display: block; position: relative; overflow: hidden; background: #000; }" +
              ":host([hidden]) { display: none; }" +
              "canvas { position: absolute; display: block; visibility: hidden; }";
let sheet = null;
function applyStyle(root) {
  if (!("adoptedStyleSheets" in root)) {
    root.appendChild(document.createElement("style")).textContent = style;
    return;
  }
  if (!sheet) {
    sheet = new CSSStyleSheet();
    sheet.replaceSync(style);
  }
  root.adoptedStyleSheets = [sheet];
}

// An "error" event whose error says what the show's box says, with the file
// and the reason under it.
function showError(text, file, reason) {
  const error = new Error(text);
  error.file = file;
  error.reason = reason;
  return error;
}

export class TundraShow extends HTMLElement {
  static observedAttributes = ["dat", "xm", "fit"];
  #canvas = null;
  #g = null;
  #observer = null;
  #given = {dat: null, xm: null}; // a Blob or bytes given through the property, else the attribute's URL
  #files = null; // {dat, xm}: promises of fileOf()
  #ready = null;
  #loaded = false;
  #state = "click";
  #starting = null;
  #player = null; // kept from one show to the next
  #c = null;
  #end = {order: 7, row: 63};
  #pictures = [];
  #picture = 1;
  #drawn = -1;
  #framesDrawn = 0;
  #mustDraw = false;
  #chosen = {order: 0, row: 0}; // the heard position the last frame chose by
  #endedAt = null;
  #error = null;
  #frame = 0;

  connectedCallback() {
    if (!this.#canvas) {
      const root = this.attachShadow({mode: "open"});
      applyStyle(root);
      this.#canvas = document.createElement("canvas");
      this.#g = this.#canvas.getContext("2d");
      root.appendChild(this.#canvas);
      this.addEventListener("keydown", (event) => {
        if (event.key !== "Escape" || this.#state !== "playing") return;
        event.preventDefault();
        this.stop();
      });
    }
    if (!this.hasAttribute("tabindex")) this.tabIndex = -1;
    this.#observer = new ResizeObserver(() => this.#layout());
    this.#observer.observe(this);
    if (!this.#files) this.#fetch();
  }

  disconnectedCallback() {
    this.#observer.disconnect();
    if (this.#state === "playing") this.#halt("ended");
    if (this.#player) this.#player.close();
    this.#player = null;
  }

  attributeChangedCallback(name) {
    if (name === "fit") {
      this.#layout();
    } else {
      this.#given[name] = null;
      if (this.isConnected) this.#fetch();
    }
  }

  // The archive and the song: a URL (the attributes), or a Blob, File,
  // ArrayBuffer or typed array. A change counts from the next start().
  get dat() {
    return this.#given.dat || this.getAttribute("dat") || "tundra.dat";
  }
  set dat(source) {
    this.#give("dat", source);
  }
  get xm() {
    return this.#given.xm || this.getAttribute("xm") || "tundra.xm";
  }
  set xm(source) {
    this.#give("xm", source);
  }
  get fit() {
    return this.getAttribute("fit") === "stretch" ? "stretch" : "contain";
  }
  set fit(value) {
    this.setAttribute("fit", value);
  }
  get canvas() {
    return this.#canvas;
  }
  // Resolves once what start() needs has come (or failed to): the files and
  // the player's program.
  get ready() {
    if (!this.#files) this.#fetch();
    return this.#ready;
  }

  get status() {
    const heard = this.#state === "playing" ? this.#player.position : null;
    const played = this.#player ? this.#player.played : {frames: 0, hash: emptyHash};
    const shown = this.#state === "playing" || this.#state === "ended";
    return {
      state: this.#state, // "click" (not started), "playing", "ended" or "error"
      loading: !this.#loaded,
      waiting: this.#starting !== null, // start() waits for the files or the player
      order: heard ? heard.order : 0,
      row: heard ? heard.row : 0,
      picture: shown && this.#picture < pictureCount ? this.#picture : -1,
      frameOrder: this.#chosen.order,
      frameRow: this.#chosen.row,
      framesDrawn: this.#framesDrawn,
      framesHeard: heard ? Math.round(heard.seconds * rate) : 0,
      // What the audio node has played of this show, and the FNV-1a hash of its bytes.
      framesConsumed: played.frames,
      consumedHash: played.hash,
      endedAt: this.#endedAt, // {consumed, heard} frames when the show last ended
      error: this.#error && {text: this.#error.message, file: this.#error.file, reason: this.#error.reason},
      build: wasmBuild(),
    };
  }

  // Plays the show from its start. Resolves once it plays; rejects (and
  // fires `error`) when it cannot: the Error's message is the show's own
  // ("tundra.dat not found!", "Error loading song"), its `file` and
  // `reason` say which file and why.
  start() {
    if (this.#starting) return this.#starting;
    if (this.#state === "playing") return Promise.resolve();
    if (!this.#files) this.#fetch();
    const context = soundContext();
    this.#starting = this.#begin(context).finally(() => (this.#starting = null));
    return this.#starting;
  }

  // Ends the show, as Escape does: `ended` fires.
  stop() {
    if (this.#state !== "playing") return;
    this.#endedAt = {consumed: this.#player.played.frames, heard: this.status.framesHeard};
    this.#halt("ended");
    this.dispatchEvent(new Event("ended"));
  }

  #give(kind, source) {
    if (typeof source === "string") {
      this.setAttribute(kind, source);
      return;
    }
    this.#given[kind] = source;
    this.#fetch();
  }

  #fetch() {
    const files = {dat: fileOf(this.dat, this.#nameOf("dat")), xm: fileOf(this.xm, this.#nameOf("xm"))};
    this.#files = files;
    this.#loaded = false;
    this.#ready = Promise.all([files.dat, files.xm, core().catch(() => null)]).then(() => {
      if (this.#files === files) this.#loaded = true;
    });
  }

  #nameOf(kind) {
    const source = this.#given[kind] || this.getAttribute(kind);
    if (typeof source === "string") return source;
    return (source && source.name) || (kind === "dat" ? "tundra.dat" : "tundra.xm");
  }

  async #begin(context) {
    const [dat, xm] = await Promise.all([this.#files.dat, this.#files.xm]);
    try {
      this.#c = await core();
    } catch (error) {
      const why = typeof WebAssembly === "object" ? error.message : "this browser cannot run WebAssembly";
      throw this.#fail(showError(`The show cannot start: ${why}.`, null, why));
    }
    const end = this.#c.fn.webScheduleEnd();
    this.#end = {order: end >> 8, row: end & 255};
    if (!dat.bytes) throw this.#fail(showError("tundra.dat not found!", dat.name, dat.why));
    this.#pictures = picturesOf(this.#c, dat.bytes);
    if (!this.#player) this.#player = await this.#newPlayer(context);
    if (!xm.bytes) throw this.#fail(showError("Error loading song", xm.name, xm.why));
    try {
      await this.#player.load(xm.bytes);
    } catch (error) {
      throw this.#fail(showError("Error loading song", xm.name, error.message));
    }
    await this.#player.play();
    if (!this.isConnected) return;
    this.#state = "playing";
    this.#error = null;
    this.#endedAt = null;
    // Picture 1 is what a song heard from its start shows first.
    this.#picture = 1;
    this.#drawn = -1;
    this.#framesDrawn = 0;
    this.#chosen = {order: 0, row: 0};
    this.#canvas.style.visibility = "visible";
    this.#canvas.style.cursor = "none";
    this.focus({preventScroll: true});
    this.#frame = requestAnimationFrame(() => this.#pass());
  }

  async #newPlayer(context) {
    let player = null;
    if (context) {
      try {
        player = await createPlayer({context});
        player.addEventListener("error", (event) => {
          if (this.#state === "playing") this.#fail(showError("The show cannot go on: the sound stopped.", null,
                                                              event.error.message));
        });
      } catch {
        // No AudioWorklet: as without Web Audio.
      }
    }
    if (!player) {
      console.warn("tundra: no sound device: the show plays in silence");
      player = new SilentClock(this.#c);
    }
    player.watchRow(this.#end.order, this.#end.row);
    // Found as the sound is heard, from the blocks the player reports,
    // which keep coming where no frame is drawn.
    player.addEventListener("watchedrow", () => this.stop());
    return player;
  }

  // One frame of the screen: the heard position picks the picture, which
  // is drawn only if it is not already there.
  #pass() {
    if (this.#state !== "playing") return;
    this.#frame = requestAnimationFrame(() => this.#pass());
    const heard = this.#player.position;
    this.#chosen = {order: heard.order, row: heard.row};
    this.#picture = this.#c.fn.webSchedulePicture(heard.order, heard.row, this.#picture);
    if (this.#picture !== this.#drawn || this.#mustDraw || this.#framesDrawn < firstFramesDrawn) this.#draw();
  }

  #draw() {
    const {width, height} = this.#canvas;
    const picture = this.#pictures[this.#picture];
    if (picture) {
      // Stretched with the linear filter, as the desktop's texture is.
      this.#g.imageSmoothingEnabled = true;
      this.#g.drawImage(picture, 0, 0, width, height);
    } else {
      // The schedule's seventh picture, which no archive holds: white.
      this.#g.fillStyle = "#fff";
      this.#g.fillRect(0, 0, width, height);
    }
    this.#drawn = this.#picture;
    this.#mustDraw = false;
    this.#framesDrawn++;
  }

  // The picture's 16:10 shape inside the element, centred between black
  // bands, or the whole element with fit="stretch"; at the screen's pixels.
  #layout() {
    if (!this.#canvas) return;
    const outerWidth = this.clientWidth;
    const outerHeight = this.clientHeight;
    let width = outerWidth;
    let height = outerHeight;
    if (this.fit !== "stretch") {
      if (outerWidth * 10 > outerHeight * 16) width = Math.round((outerHeight * 16) / 10);
      else height = Math.round((outerWidth * 10) / 16);
    }
    const style = this.#canvas.style;
    style.left = Math.floor((outerWidth - width) / 2) + "px";
    style.top = Math.floor((outerHeight - height) / 2) + "px";
    style.width = width + "px";
    style.height = height + "px";
    const ratio = window.devicePixelRatio || 1;
    const pixelsWide = Math.max(1, Math.round(width * ratio));
    const pixelsHigh = Math.max(1, Math.round(height * ratio));
    if (this.#canvas.width === pixelsWide && this.#canvas.height === pixelsHigh) return;
    // Resizing the canvas clears it.
    this.#canvas.width = pixelsWide;
    this.#canvas.height = pixelsHigh;
    this.#mustDraw = true;
  }

  #halt(state) {
    cancelAnimationFrame(this.#frame);
    this.#player.pause().catch(() => {});
    this.#state = state;
    this.#canvas.style.visibility = "hidden";
    this.#canvas.style.cursor = "";
  }

  #fail(error) {
    if (this.#state === "playing") this.#halt("error");
    this.#state = "error";
    this.#error = error;
    this.dispatchEvent(new ErrorEvent("error", {error, message: error.message}));
    return error;
  }
}

if (!customElements.get("tundra-show")) customElements.define("tundra-show", TundraShow);
