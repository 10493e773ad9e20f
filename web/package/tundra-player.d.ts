// tundra-player: the tundra XM player for pages, workers and node.

/** The package's version, the player library's. */
export const version: string;

/** The WebAssembly build this engine runs: "simd" where it has 128-bit SIMD, else "plain". */
export function wasmBuild(): "simd" | "plain";

/** A song: its bytes, or where to fetch them (under node also a file path). */
export type SongSource = ArrayBuffer | ArrayBufferView | Blob | URL | string;

export interface InstrumentInfo {
  /** The instrument's name ("" when it has none). */
  name: string;
  /** Its samples' names, in order. */
  samples: string[];
}

/** What a song holds. Texts are the file's bytes read as Latin-1, control characters as spaces. */
export interface SongInfo {
  title: string;
  /** The tracker that saved it, as the file says. */
  tracker: string;
  /** The format, told by the file's content. */
  format: "XM" | "MOD";
  /** The layout read: "XM 1.04", "MOD M.K.", "MOD 8CHN", "MOD, 15 samples". */
  formatName: string;
  /** Bytes the file lacked at its end; 0 when it was whole. */
  missingBytes: number;
  /** What the file lacked, as one line ("the file ends 1,234 bytes early: ..."): what is missing plays as nothing. "" when it was whole. */
  warning: string;
  /** 1 to 32. */
  channels: number;
  /** Order positions in use, 1 to 256. */
  orders: number;
  /** The order position the song goes on at after its last. */
  restart: number;
  patterns: number;
  /** Seconds from the start to where the song would go back to a row it has already played; Infinity when it finds no end within a day. */
  seconds: number;
  linear: boolean;
  initialSpeed: number;
  initialBpm: number;
  instruments: InstrumentInfo[];
}

/** Where the sound being heard is in the song. */
export interface Position {
  order: number;
  pattern: number;
  row: number;
  /** Song time since the start, counting repeats; a seek moves it. */
  seconds: number;
  /** Ticks per row. */
  speed: number;
  /** Beats per minute. */
  bpm: number;
}

/** What the player's audio node has played since the last load, stop or seek. */
export interface Played {
  /** The song frame it started at. */
  from: number;
  frames: number;
  /** FNV-1a (32 bits) of those frames as 16-bit little-endian stereo, left then right. */
  hash: number;
}

/** One cell of a pattern, its bytes as the file writes them. */
export interface PatternCell {
  /** 0 none, 1 to 96 the notes C-0 to B-7, 97 key off. */
  note: number;
  /** 0 none, else the instrument's number as written (from 1). */
  instrument: number;
  /** The volume column's byte, 0 none. */
  volume: number;
  /** 0 to 35, numbered as the XM format numbers effects (a MOD's effects as an XM writes them). */
  effect: number;
  /** The effect's parameter, 0 to 255. */
  parameter: number;
}

export type PlayerState = "empty" | "stopped" | "playing" | "paused" | "ended" | "closed";

export interface PlayerEventMap {
  /** A new row (or order position) is heard; detail is the position. */
  position: CustomEvent<Position>;
  /** The song has been heard to its end (see setRepeat). */
  ended: Event;
  /** A song did not load or the audio node failed; `error` is the Error. */
  error: ErrorEvent;
  /** The row given to watchRow has been heard; detail is the position of the block it began in. */
  watchedrow: CustomEvent<Position>;
}

export interface Player extends EventTarget {
  readonly context: AudioContext;
  /** The player's AudioWorkletNode; its sound goes through a gain node (volume) to the destination. */
  readonly node: AudioWorkletNode;
  readonly state: PlayerState;
  /** The loaded song's information, or null. */
  readonly info: SongInfo | null;
  readonly position: Position;
  readonly played: Played;
  /** The gain after the player, 1 by default; the player's own output stays exact. */
  volume: number;

  /** Loads a song, stopped at its start. Rejects with the player's reason when it does not load. */
  load(source: SongSource): Promise<SongInfo>;
  /** Plays from where it stands (after the end: from the start). Call it from a user's gesture the first time. */
  play(): Promise<void>;
  pause(): Promise<void>;
  /** Stops and goes back to the start. */
  stop(): Promise<void>;
  /** Goes to the frame nearest `seconds` of song time, exactly as a render from the start gives it. */
  seek(seconds: number): Promise<void>;
  /** -1 plays on for ever (the default), 0 plays the song once, N plays it N more times. */
  setRepeat(count: number): void;
  /** Mutes or unmutes a channel (from 0); a muted channel plays on silently, in step. */
  setChannelMute(channel: number, muted: boolean): void;
  /** Fires `watchedrow` when row `row` of order position `order` is heard, once a load or stop, even where it lasts less than a 20 ms block; from the next load or stop on. -1 for `order`: no row. */
  watchRow(order: number, row: number): void;
  /** 100 is the song's own stereo image (the default), 0 is mono. */
  setStereoSeparation(percent: number): void;
  /** How fast the song goes, 0.25 to 4, keeping its pitch (1, the default, is the song as written); the position's seconds and seek() follow it. Throws a RangeError outside 0.25..4. */
  setTempoFactor(factor: number): void;
  /** How high the song sounds, 0.25 to 4 (2 is an octave up), keeping its tempo (1 is the default). Throws a RangeError outside 0.25..4. */
  setPitchFactor(factor: number): void;
  /** How samples are read between their frames: "linear" (the default, unchanged to the bit), "nearest",
   * "cubic" or "sinc" (a windowed sinc whose cut-off follows the pitch: the cleanest). */
  setInterpolation(mode: "nearest" | "linear" | "cubic" | "sinc"): void;
  /** Each channel's level (0 to 1) in the sound heard; the first call turns the meters on. */
  channelLevels(): Float32Array;
  /** The loaded song's cell at `row` of the pattern played at order position `order`, on `channel` (all from 0), as the file writes it; null past the orders, that pattern's rows or the channels. Throws without a song. */
  patternCell(order: number, row: number, channel: number): PatternCell | null;
  /** Stops for good and lets the audio node and the song go. */
  close(): void;

  addEventListener<K extends keyof PlayerEventMap>(type: K, listener: (event: PlayerEventMap[K]) => void,
                                                   options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject,
                   options?: boolean | AddEventListenerOptions): void;
  removeEventListener<K extends keyof PlayerEventMap>(type: K, listener: (event: PlayerEventMap[K]) => void,
                                                      options?: boolean | EventListenerOptions): void;
  removeEventListener(type: string, listener: EventListenerOrEventListenerObject,
                      options?: boolean | EventListenerOptions): void;
}

export interface PlayerOptions {
  /** The context to play in; by default one at 44,100 Hz that players made without one share. */
  context?: AudioContext;
  /** Where the sound goes; by default the context's destination. */
  destination?: AudioNode;
}

/** A new player with a playback context of its own. */
export function createPlayer(options?: PlayerOptions): Promise<Player>;

/** What a song holds, as load() gives it, read without an audio context; rejects with the player's reason. */
export function songInfo(source: SongSource): Promise<SongInfo>;

export interface RenderOptions {
  /** How long; by default the song to its end (with repeat, to its end that many more times). */
  seconds?: number;
  /** 8,000 to 192,000; 44,100 by default. */
  sampleRate?: number;
  /** "int16" (the default): the player's exact output; "float32": the mix before rounding, full scale 1.0. */
  format?: "int16" | "float32";
  /** As Player.setRepeat: how many more times the song plays after its end. */
  repeat?: number;
}

/** Renders a song offline (no audio context needed: node, workers, pages): interleaved stereo frames, left then right. */
export function renderToBuffer(source: SongSource, options?: RenderOptions & {format?: "int16"}): Promise<Int16Array>;
export function renderToBuffer(source: SongSource, options: RenderOptions & {format: "float32"}): Promise<Float32Array>;
