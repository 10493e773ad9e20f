// The package as a page uses it, through the import map; the test calls
// window.t and reads what each player's events said.
import {createPlayer, version, wasmBuild} from "tundra-player";

const t = {version, build: wasmBuild(), players: [], toPlay: []};
window.t = t;

t.make = async () => {
  const player = await createPlayer();
  const heard = {positions: [], ended: 0, errors: []};
  player.addEventListener("position", (event) => heard.positions.push(event.detail));
  player.addEventListener("ended", () => heard.ended++);
  player.addEventListener("error", (event) => heard.errors.push(event.error.message));
  t.players.push({player, heard});
  return t.players.length - 1;
};

// Resolves to the song's information, or to {rejected: reason}.
t.load = async (index, url) => {
  try {
    return await t.players[index].player.load(url);
  } catch (error) {
    return {rejected: error.message};
  }
};

// The players the next click starts.
t.playOnClick = (indices) => {
  t.toPlay = indices;
  t.clicked = false;
};
window.addEventListener("click", () => {
  for (const i of t.toPlay) t.players[i].player.play();
  t.clicked = true;
});

t.state = (index) => {
  const {player, heard} = t.players[index];
  return {state: player.state, played: player.played, position: player.position, ended: heard.ended,
          errors: heard.errors, positions: heard.positions.length, context: player.context.state};
};
