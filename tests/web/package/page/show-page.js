// The element as a page embeds it, through the import map; the test calls
// window.t and reads what each show's events said.
import "tundra-player/show";

const t = {heard: {}, toStart: []};
window.t = t;

function listen(show) {
  const heard = {ended: 0, errors: [], rejected: null};
  show.addEventListener("ended", () => heard.ended++);
  show.addEventListener("error", (event) => {
    const {message, file, reason} = event.error;
    heard.errors.push({message, file, reason});
  });
  t.heard[show.id] = heard;
}
for (const show of document.querySelectorAll("tundra-show")) listen(show);

// Another show, for the errors.
t.add = (id, dat, xm) => {
  const show = document.createElement("tundra-show");
  show.id = id;
  show.setAttribute("dat", dat);
  show.setAttribute("xm", xm);
  listen(show);
  document.body.appendChild(show);
};

// The shows the next click starts (sound starts only on a gesture).
t.startOnClick = (ids) => {
  t.toStart = ids;
};
window.addEventListener("click", () => {
  for (const id of t.toStart) {
    document.getElementById(id).start().catch((error) => (t.heard[id].rejected = error.message));
  }
  t.toStart = [];
});

t.status = (id) => ({...document.getElementById(id).status, ...t.heard[id]});

// The colour (r, g, b) at a point of a show's canvas, as drawn.
t.pixel = (id, x, y) => Array.from(document.getElementById(id).canvas.getContext("2d").getImageData(x, y, 1, 1).data).slice(0, 3);

t.rect = (id) => {
  const r = document.getElementById(id).canvas.getBoundingClientRect();
  const host = document.getElementById(id).getBoundingClientRect();
  return [r.left - host.left, r.top - host.top, r.width, r.height];
};
