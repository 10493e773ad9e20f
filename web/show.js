// The page around the show: the canvas over the whole window, the "click to
// start" screen, the show's files (the demo's from beside the page, or the
// ones a person drops or picks), the audio node and the "ERROR" box.
// window.tundraStatus() tells what the show is doing.
"use strict";

var Module = {
  canvas: document.getElementById("canvas"),
  ready: false,
  tundraAudio: null,
  onRuntimeInitialized() {
    Module.ready = true;
  },
  // A box like the desktop's message box: caption, text and an OK button.
  tundraShowBox(caption, text) {
    const box = document.createElement("div");
    box.id = "box";
    box.setAttribute("role", "alertdialog");
    const title = document.createElement("div");
    title.className = "caption";
    title.textContent = caption;
    const body = document.createElement("div");
    body.className = "text";
    body.textContent = text;
    const buttons = document.createElement("div");
    buttons.className = "buttons";
    const ok = document.createElement("button");
    ok.textContent = "OK";
    ok.onclick = () => box.remove();
    buttons.appendChild(ok);
    box.append(title, body, buttons);
    document.body.appendChild(box);
  },
};

(function () {
  const rate = 44100;
  const canvas = Module.canvas;
  const startScreen = document.getElementById("start");
  const own = {dat: null, xm: null, names: []};
  let started = false;

  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(window.innerWidth * ratio);
    canvas.height = Math.round(window.innerHeight * ratio);
  }
  window.addEventListener("resize", fitCanvas);
  fitCanvas();

  async function takeFiles(files) {
    for (const file of files) {
      const lower = file.name.toLowerCase();
      if (lower.endsWith(".dat")) own.dat = new Uint8Array(await file.arrayBuffer());
      else if (lower.endsWith(".xm")) own.xm = new Uint8Array(await file.arrayBuffer());
      else continue;
      own.names.push(file.name);
    }
    document.getElementById("picked").textContent =
        own.names.length ? "Your files: " + own.names.join(", ") + ". Click to start." : "";
  }
  const pick = document.getElementById("pick");
  pick.addEventListener("change", () => takeFiles(pick.files));
  pick.parentElement.addEventListener("click", (event) => event.stopPropagation());
  window.addEventListener("dragover", (event) => event.preventDefault());
  window.addEventListener("drop", (event) => {
    event.preventDefault();
    takeFiles(event.dataTransfer.files);
  });

  async function fetchFile(name) {
    try {
      const response = await fetch(name);
      return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
    } catch (error) {
      return null;
    }
  }

  // The sound device's side in the page (see platform/audio_web.cpp). Made
  // inside the click, where browsers let sound start.
  function makeAudio() {
    const context = new AudioContext({sampleRate: rate, latencyHint: "playback"});
    const audio = {
      rate: context.sampleRate,
      context,
      generation: 0,
      consumed: 0, // frames since the last reset
      total: 0, // frames ever, and the hash of their bytes
      hash: 0x811c9dc5,
      node: null,
      post: null,
      send(pcm) {
        audio.post({pcm}, [pcm.buffer]);
      },
      reset() {
        audio.generation++;
        audio.consumed = 0;
        audio.post({reset: audio.generation});
      },
      pause(paused) {
        audio.post({paused});
      },
      // Frames consumed, less those still on their way to the speakers.
      heardFrames() {
        const latency = (context.outputLatency || 0) + (context.baseLatency || 0);
        return Math.max(0, audio.consumed - Math.round(latency * audio.rate));
      },
      heard(report) {
        audio.total = report.total;
        audio.hash = report.hash;
        if (report.generation !== audio.generation) return;
        audio.consumed = report.consumed;
        // Refill the ring behind what was consumed: this goes on in a
        // background tab, where no frames are drawn.
        if (Module.ready) Module._webFeedSound();
      },
    };
    return audio;
  }

  async function connectAudio(audio) {
    const context = audio.context;
    try {
      if (!context.audioWorklet) throw new Error("no AudioWorklet");
      await context.audioWorklet.addModule("tundra-audio.js");
      const node = new AudioWorkletNode(context, "tundra-feed",
                                        {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2]});
      node.port.onmessage = (event) => audio.heard(event.data);
      audio.post = (message, transfer) => node.port.postMessage(message, transfer || []);
      audio.node = node;
    } catch (error) {
      // Older browsers: the same feed on the main thread.
      const feed = new TundraFeed();
      const node = context.createScriptProcessor(2048, 0, 2);
      node.onaudioprocess = (event) => {
        const out = event.outputBuffer;
        if (feed.take(out.getChannelData(0), out.getChannelData(1)) > 0) audio.heard(feed.report());
      };
      audio.post = (message) => feed.receive(message);
      audio.node = node;
    }
    audio.node.connect(context.destination);
    await context.resume();
  }

  async function start() {
    if (started || !Module.ready) return;
    started = true;
    startScreen.style.display = "none";
    let audio = null;
    try {
      audio = makeAudio();
    } catch (error) {
      console.warn("tundra: no sound:", error); // the show runs silent
    }
    const dat = own.dat || (await fetchFile("tundra.dat"));
    const xm = own.xm || (await fetchFile("tundra.xm"));
    if (audio) {
      try {
        await connectAudio(audio);
        Module.tundraAudio = audio;
      } catch (error) {
        console.warn("tundra: no sound:", error);
      }
    }
    FS.mkdir("/show");
    if (dat) FS.writeFile("/show/tundra.dat", dat);
    if (xm) FS.writeFile("/show/tundra.xm", xm);
    FS.chdir("/show");
    canvas.focus();
    Module._webStartShow();
  }
  startScreen.addEventListener("click", start);

  // The build this browser runs: the one with SIMD where the browser accepts
  // a function that returns a 128-bit vector (i32.const 0; i32x4.splat).
  const simdProbe = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 5, 1, 0x60, 0, 1, 0x7b, 3, 2, 1, 0,
                                    0x0a, 8, 1, 6, 0, 0x41, 0, 0xfd, 0x11, 0x0b]);
  if (typeof WebAssembly !== "object") {
    Module.tundraShowBox("ERROR", "This browser cannot run WebAssembly.");
  } else {
    Module.tundraBuild = WebAssembly.validate(simdProbe) ? "simd" : "plain";
    const script = document.createElement("script");
    script.src = Module.tundraBuild === "simd" ? "tundra-simd.js" : "tundra.js";
    document.body.appendChild(script);
  }

  const states = ["click", "playing", "ended", "error"];
  window.tundraStatus = function () {
    const audio = Module.tundraAudio;
    const ready = Module.ready;
    return {
      state: ready ? states[Module._webState()] : "click",
      order: ready ? Module._webOrder() : 0,
      row: ready ? Module._webRow() : 0,
      picture: ready ? Module._webPicture() : -1,
      // The heard position the last frame drawn chose its picture by.
      frameOrder: ready ? Module._webFrameOrder() : 0,
      frameRow: ready ? Module._webFrameRow() : 0,
      framesHeard: audio ? audio.heardFrames() : 0,
      // What the audio node has consumed in all, and the FNV-1a hash of its bytes.
      framesConsumed: audio ? audio.total : 0,
      consumedHash: audio ? audio.hash : 0x811c9dc5,
      build: Module.tundraBuild, // "simd" or "plain"
    };
  };
})();
