// The page around the show: the canvas in the window (the picture's 16:10
// shape inside it with black bands, or over all of it with ?fit=stretch),
// the start screen (a click, a tap, Enter or Space, remembered while the
// page still loads), the show's files (the demo's, fetched at once, or the
// ones a person drops or picks, each song checked by the player as it
// comes), the audio node, the "ERROR" box, full screen (its button, or F),
// and the way back to the start screen after the end, Escape or an error.
// window.tundraStatus() tells what the show is doing.
"use strict";

var Module = {
  canvas: document.getElementById("canvas"),
  ready: false,
  tundraAudio: null,
  onRuntimeInitialized() {
    Module.ready = true;
    tundraPage.ready();
  },
  // The emulation of fixed-function OpenGL announces itself at every start;
  // everything else the program says goes to the console.
  printErr(text) {
    if (!text.startsWith("WARNING: using emscripten GL ")) console.warn(text);
  },
  // A box like the desktop's message box: caption, text and an OK button,
  // which has the focus; Enter and Escape answer it too.
  tundraShowBox(caption, text) {
    tundraPage.showBox(caption, text);
  },
  tundraShowEnded() {
    tundraPage.ended();
  },
};

var tundraPage = (function () {
  const rate = 44100;
  const canvas = Module.canvas;
  const startScreen = document.getElementById("start");
  const go = document.getElementById("go");
  const loadingLine = document.getElementById("loading");
  const pickedLine = document.getElementById("picked");
  const refusedLine = document.getElementById("refused");
  const pick = document.getElementById("pick");
  const stretch = new URLSearchParams(location.search).get("fit") === "stretch";
  const touch = matchMedia("(hover: none) and (pointer: coarse)").matches;

  // A file and where it came from: {name, bytes}, or {name, why} when the
  // page could not get it.
  async function fetchFile(name) {
    try {
      const response = await fetch(name);
      if (!response.ok) return {name, why: "the page could not fetch it (HTTP " + response.status + ")"};
      return {name, bytes: new Uint8Array(await response.arrayBuffer())};
    } catch (error) {
      return {name, why: "the page could not fetch it"};
    }
  }
  // The demo's files, fetched while the page waits for the click.
  const demo = {dat: fetchFile("tundra.dat"), xm: fetchFile("tundra.xm")};
  let demoFetched = false;
  Promise.all([demo.dat, demo.xm]).then(() => {
    demoFetched = true;
    showStartScreen();
  });
  const own = {dat: null, xm: null};
  const refused = [];
  let audio = null;
  let wanted = false; // a click or key asked for the show
  let starting = false;
  let running = false; // from the start until the show ends or its box is answered
  let endedAt = null; // what the audio node had consumed and the listener heard when the show ended
  let box = null;

  function fitCanvas() {
    const width = window.innerWidth;
    const height = window.innerHeight;
    let w = width;
    let h = height;
    if (!stretch) {
      if (width * 10 > height * 16) w = Math.round((height * 16) / 10);
      else h = Math.round((width * 10) / 16);
    }
    canvas.style.width = w + "px";
    canvas.style.height = h + "px";
    canvas.style.left = Math.floor((width - w) / 2) + "px";
    canvas.style.top = Math.floor((height - h) / 2) + "px";
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  window.addEventListener("resize", fitCanvas);
  fitCanvas();

  if (touch) {
    for (const verb of document.querySelectorAll(".verb")) verb.textContent = "tap";
    document.getElementById("drop-hint").textContent = "To play your own show,";
    document.getElementById("choose").textContent = "pick its tundra.dat and a song";
  }

  function showStartScreen() {
    const loading = !Module.ready || !demoFetched;
    loadingLine.hidden = !loading && !wanted;
    loadingLine.textContent = wanted ? "loading… the show starts as soon as it is ready" : "loading…";
    const names = [];
    if (own.dat) names.push("pictures " + own.dat.name);
    if (own.xm) names.push("song " + own.xm.name);
    pickedLine.textContent = names.length ? "Your files: " + names.join(", ") + "." : "";
    refusedLine.textContent = refused.join(" ");
    startScreen.hidden = running && !box;
  }

  // The sound device's side in the page (see platform/audio_web.cpp). Made
  // inside the click or key, where browsers let sound start, and kept for
  // every show after.
  function makeAudio() {
    const context = new AudioContext({sampleRate: rate, latencyHint: "playback"});
    const audio = {
      rate: context.sampleRate,
      context,
      connected: null, // the promise of the node, once asked for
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
        // Refill the ring behind what was consumed, and see whether the
        // end point was heard: this goes on in a background tab, where no
        // frames are drawn.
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
  }

  // A click, a tap, Enter or Space on the start screen.
  function ask() {
    if (running || box) return;
    wanted = true;
    try {
      if (!audio) audio = makeAudio();
      audio.context.resume();
    } catch (error) {
      audio = null; // the show plays in silence, on the player's clock
    }
    showStartScreen();
    begin();
  }

  async function begin() {
    if (!wanted || starting || running || !Module.ready) return;
    starting = true;
    const dat = own.dat || (await demo.dat);
    const xm = own.xm || (await demo.xm);
    if (audio) {
      try {
        audio.connected = audio.connected || connectAudio(audio);
        await audio.connected;
      } catch (error) {
        audio = null;
      }
    }
    Module.tundraAudio = audio;
    for (const name of ["tundra.dat", "tundra.xm"]) {
      if (FS.analyzePath("/show/" + name).exists) FS.unlink("/show/" + name);
    }
    if (dat.bytes) FS.writeFile("/show/tundra.dat", dat.bytes);
    if (xm.bytes) FS.writeFile("/show/tundra.xm", xm.bytes);
    starting = false;
    wanted = false;
    running = true;
    endedAt = null;
    showStartScreen();
    canvas.focus();
    Module._webStartShow();
    if (Module._webState() === 3) {
      // The box is up: under the show's own words, the file and the reason.
      const failure = Module._webFailure();
      if (failure === 1) addBoxDetail(dat.name + ": " + (dat.why || "it holds no pictures"));
      if (failure === 2) addBoxDetail(xm.name + ": " + Module.UTF8ToString(Module._webSongLoadError()));
      return;
    }
    // Without an audio node nothing reports sound consumed: the end point
    // is looked for all the same, also where no frames are drawn.
    if (!audio && running) {
      const timer = setInterval(() => {
        if (running) Module._webFeedSound();
        else clearInterval(timer);
      }, 100);
    }
  }

  function ended() {
    running = false;
    endedAt = audio ? {consumed: audio.total, heard: audio.heardFrames()} : {consumed: 0, heard: 0};
    canvas.style.visibility = "hidden";
    canvas.style.cursor = "";
    showStartScreen();
    go.focus();
  }

  function showBox(caption, text) {
    closeBox(false);
    box = document.createElement("div");
    box.id = "box";
    box.setAttribute("role", "alertdialog");
    box.setAttribute("aria-modal", "true");
    const title = document.createElement("div");
    title.className = "caption";
    title.id = "box-caption";
    title.textContent = caption;
    const body = document.createElement("div");
    body.className = "text";
    body.id = "box-text";
    body.textContent = text;
    box.setAttribute("aria-labelledby", "box-caption");
    box.setAttribute("aria-describedby", "box-text");
    const buttons = document.createElement("div");
    buttons.className = "buttons";
    const ok = document.createElement("button");
    ok.type = "button";
    ok.textContent = "OK";
    ok.addEventListener("click", () => closeBox(true));
    buttons.appendChild(ok);
    box.append(title, body, buttons);
    document.body.appendChild(box);
    startScreen.hidden = true;
    ok.focus();
  }

  function addBoxDetail(line) {
    if (!box) return;
    const detail = document.createElement("div");
    detail.className = "detail";
    detail.textContent = line;
    box.insertBefore(detail, box.querySelector(".buttons"));
  }

  function closeBox(answered) {
    if (!box) return;
    box.remove();
    box = null;
    if (!answered) return;
    running = false;
    showStartScreen();
    go.focus();
  }

  // Dropped or picked files: a .dat is the pictures; anything else is a
  // song if the player can play it, and is refused with the player's
  // reason if not.
  async function takeFiles(files) {
    refused.length = 0;
    for (const file of files) {
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        refused.push(file.name + " was not taken: it cannot be read.");
        continue;
      }
      if (file.name.toLowerCase().endsWith(".dat")) {
        own.dat = {name: file.name, bytes};
        continue;
      }
      await loaded;
      FS.writeFile("/dropped", bytes);
      const why = Module.ccall("webSongProblem", "string", ["string"], ["/dropped"]);
      FS.unlink("/dropped");
      if (why) refused.push(file.name + " was not taken: it is no song the player can play (" + why + ").");
      else own.xm = {name: file.name, bytes};
    }
    showStartScreen();
  }

  let loadedNow;
  const loaded = new Promise((resolve) => (loadedNow = resolve));

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
  }

  startScreen.addEventListener("click", (event) => {
    if (event.target.closest("button") && event.target.closest("button") !== go) return;
    ask();
  });
  document.getElementById("choose").addEventListener("click", () => pick.click());
  document.getElementById("fullscreen").addEventListener("click", toggleFullscreen);
  pick.addEventListener("change", () => takeFiles(pick.files));
  window.addEventListener("dragover", (event) => event.preventDefault());
  window.addEventListener("drop", (event) => {
    event.preventDefault();
    takeFiles(event.dataTransfer.files);
  });
  document.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (box) {
      if (event.key === "Enter" || event.key === "Escape") {
        event.preventDefault();
        closeBox(true);
      }
      return;
    }
    if (event.key === "f" || event.key === "F") {
      toggleFullscreen();
      return;
    }
    // A focused button takes Enter and Space itself.
    if ((event.key === "Enter" || event.key === " ") && !running && !event.target.closest("button")) {
      event.preventDefault();
      ask();
    }
  });
  go.focus();
  showStartScreen();

  // The build this browser runs: the one with SIMD where the browser accepts
  // a function that returns a 128-bit vector (i32.const 0; i32x4.splat).
  const simdProbe = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 5, 1, 0x60, 0, 1, 0x7b, 3, 2, 1, 0,
                                    0x0a, 8, 1, 6, 0, 0x41, 0, 0xfd, 0x11, 0x0b]);
  if (typeof WebAssembly !== "object") {
    setTimeout(() => showBox("ERROR", "This browser cannot run WebAssembly."));
  } else {
    Module.tundraBuild = WebAssembly.validate(simdProbe) ? "simd" : "plain";
    const script = document.createElement("script");
    script.src = Module.tundraBuild === "simd" ? "tundra-simd.js" : "tundra.js";
    document.body.appendChild(script);
  }

  const states = ["click", "playing", "ended", "error"];
  window.tundraStatus = function () {
    const ready = Module.ready;
    return {
      state: ready ? states[Module._webState()] : "click",
      loading: !ready || !demoFetched,
      waiting: wanted, // a click or key waits for the show to load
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
      // When the show last ended: the frames consumed and heard then.
      endedAt,
      build: Module.tundraBuild, // "simd" or "plain"
    };
  };

  return {
    ready() {
      FS.mkdir("/show");
      FS.chdir("/show");
      loadedNow();
      showStartScreen();
      begin();
    },
    showBox,
    ended,
  };
})();
