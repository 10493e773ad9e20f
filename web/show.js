// The page around the show, a user of the <tundra-show> element and nothing
// more: the element over the whole window (the picture's 16:10 shape inside
// it with black bands, or all of it with ?fit=stretch), the start screen (a
// click, a tap, Enter or Space, remembered while the show still loads), the
// show's own files (the demo's, which the element fetches at once, or the
// ones a person drops or picks, each song checked by the player as it
// comes), the "ERROR" box, full screen (its button, or F), and the way back
// to the start screen after the end, Escape or an error.
// window.tundraStatus() tells what the show is doing (the element's status).
import {songInfo} from "./tundra-player.js";
import "./tundra-show.js";

const show = document.getElementById("show");
const startScreen = document.getElementById("start");
const go = document.getElementById("go");
const loadingLine = document.getElementById("loading");
const pickedLine = document.getElementById("picked");
const refusedLine = document.getElementById("refused");
const pick = document.getElementById("pick");
const touch = matchMedia("(hover: none) and (pointer: coarse)").matches;
if (new URLSearchParams(location.search).get("fit") === "stretch") show.fit = "stretch";

const own = {dat: null, xm: null}; // the files a person gave, by name
const refused = [];
let box = null;

if (touch) {
  for (const verb of document.querySelectorAll(".verb")) verb.textContent = "tap";
  document.getElementById("drop-hint").textContent = "To play your own show,";
  document.getElementById("choose").textContent = "pick its tundra.dat and a song";
}

function showStartScreen() {
  const {state, loading, waiting} = show.status;
  loadingLine.hidden = !loading && !waiting;
  loadingLine.textContent = waiting ? "loading… the show starts as soon as it is ready" : "loading…";
  const names = [];
  if (own.dat) names.push("pictures " + own.dat.name);
  if (own.xm) names.push("song " + own.xm.name);
  pickedLine.textContent = names.length ? "Your files: " + names.join(", ") + "." : "";
  refusedLine.textContent = refused.join(" ");
  startScreen.hidden = state === "playing" || box !== null;
}

// A click, a tap, Enter or Space on the start screen. The element makes
// its sound inside this gesture, where browsers let sound start.
function ask() {
  if (show.status.state === "playing" || box) return;
  show.start().then(showStartScreen, () => {});
  showStartScreen();
}

show.addEventListener("ended", () => {
  showStartScreen();
  go.focus();
});

// A box like the desktop's message box: caption, the show's text and, under
// it, the file and the reason; its OK has the focus, and Enter and Escape
// answer it too.
show.addEventListener("error", (event) => {
  const {message, file, reason} = event.error;
  closeBox();
  box = document.createElement("div");
  box.id = "box";
  box.setAttribute("role", "alertdialog");
  box.setAttribute("aria-modal", "true");
  box.setAttribute("aria-labelledby", "box-caption");
  box.setAttribute("aria-describedby", "box-text");
  const part = (className, text, id) => {
    const element = document.createElement("div");
    element.className = className;
    if (id) element.id = id;
    element.textContent = text;
    return element;
  };
  const buttons = part("buttons", "");
  const ok = document.createElement("button");
  ok.type = "button";
  ok.textContent = "OK";
  ok.addEventListener("click", answerBox);
  buttons.appendChild(ok);
  box.append(part("caption", "ERROR", "box-caption"), part("text", message, "box-text"));
  if (file) box.append(part("detail", file + ": " + reason));
  box.append(buttons);
  document.body.appendChild(box);
  showStartScreen();
  ok.focus();
});

function closeBox() {
  if (box) box.remove();
  box = null;
}

function answerBox() {
  closeBox();
  showStartScreen();
  go.focus();
}

// Dropped or picked files: a .dat is the pictures; anything else is a song
// if the player can play it, and is refused with the player's reason if not.
async function takeFiles(files) {
  refused.length = 0;
  for (const file of files) {
    if (file.name.toLowerCase().endsWith(".dat")) {
      own.dat = file;
      show.dat = file;
      continue;
    }
    try {
      await songInfo(file);
      own.xm = file;
      show.xm = file;
    } catch (error) {
      const why = error instanceof DOMException ? "it cannot be read" : error.message;
      refused.push(file.name + " was not taken: it is no song the player can play (" + why + ").");
    }
  }
  showStartScreen();
  show.ready.then(showStartScreen);
}

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
}

startScreen.addEventListener("click", (event) => {
  const button = event.target.closest("button");
  if (button && button !== go) return;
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
      answerBox();
    }
    return;
  }
  if (event.key === "f" || event.key === "F") {
    toggleFullscreen();
    return;
  }
  // A focused button takes Enter and Space itself.
  if ((event.key === "Enter" || event.key === " ") && show.status.state !== "playing" &&
      !event.target.closest("button")) {
    event.preventDefault();
    ask();
  }
});

window.tundraStatus = () => show.status;
go.focus();
showStartScreen();
show.ready.then(showStartScreen);
