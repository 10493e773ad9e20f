// The package's declarations as a TypeScript user meets them: this must
// compile under --strict (node.test.mjs runs tsc on it), and the lines
// marked as errors must be refused.
import {createPlayer, renderToBuffer, songInfo, type Position, type SongInfo, version, wasmBuild} from "tundra-player";
import {type ShowStatus, type TundraShow} from "tundra-player/show";

export async function use(button: HTMLButtonElement): Promise<void> {
  const player = await createPlayer({context: new AudioContext({sampleRate: 48000})});
  const info: SongInfo = await player.load(new URL("song.xm", location.href));
  const names: string[] = info.instruments.flatMap((instrument) => [instrument.name, ...instrument.samples]);
  player.addEventListener("position", (event) => {
    const where: Position = event.detail;
    console.log(where.order, where.row, where.seconds.toFixed(2), names.length);
  });
  player.addEventListener("ended", () => player.close());
  player.addEventListener("error", (event) => console.log(event.error, event.message));
  button.onclick = () => void player.play();
  player.setRepeat(0);
  player.setChannelMute(0, true);
  player.setStereoSeparation(50);
  player.setTempoFactor(1.25);
  player.setPitchFactor(0.8);
  player.setInterpolation("sinc");
  // @ts-expect-error: no such interpolation
  player.setInterpolation("spline");
  player.volume = 0.5;
  await player.seek(20);
  const levels: Float32Array = player.channelLevels();
  const state: "empty" | "stopped" | "playing" | "paused" | "ended" | "closed" = player.state;
  console.log(levels, state, player.played.hash, version, wasmBuild() === "simd");
  const pcm: Int16Array = await renderToBuffer(new Uint8Array(0), {seconds: 2});
  const floats: Float32Array = await renderToBuffer(new Blob([]), {format: "float32", sampleRate: 22050});
  console.log(pcm.length, floats.length);
  // @ts-expect-error: no such format
  await renderToBuffer(new Uint8Array(0), {format: "s24"});
  // @ts-expect-error: a number is no song
  await player.load(42);
  const read: SongInfo = await songInfo(new Blob([]));
  const format: "XM" | "MOD" = read.format;
  console.log(format, read.formatName, read.warning.length, read.missingBytes);
  player.watchRow(7, 63);
  const cell = player.patternCell(0, 0, 0);
  if (cell !== null) console.log(cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter);
  // @ts-expect-error: the cell may be null
  console.log(player.patternCell(0, 0, 0).note);
  player.addEventListener("watchedrow", (event) => console.log(event.detail.seconds));
}

export async function show(): Promise<void> {
  const element: TundraShow = document.createElement("tundra-show");
  element.dat = new Blob([]);
  element.xm = "songs/tundra.xm";
  element.fit = "stretch";
  element.addEventListener("ended", () => console.log("the end"));
  element.addEventListener("error", (event) => console.log(event.error.file, event.error.reason));
  await element.ready;
  await element.start();
  const status: ShowStatus = element.status;
  const state: "click" | "playing" | "ended" | "error" = status.state;
  console.log(state, status.picture, status.framesDrawn, element.canvas.width);
  element.stop();
  // @ts-expect-error: no such fit
  element.fit = "cover";
}
