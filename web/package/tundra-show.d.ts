// tundra-player/show: the tundra picture show as the element <tundra-show>,
// defined when this module is imported.

/** What a show's file can be: a URL (relative to the page), or its bytes. */
export type ShowSource = string | URL | ArrayBuffer | ArrayBufferView | Blob;

/** The show's own words for what stopped it, as its "ERROR" box gives them. */
export interface ShowError extends Error {
  /** "tundra.dat not found!", "Error loading song", or "The show cannot start: REASON." */
  message: string;
  /** The file's name (the URL as given, or the File's name); null when no file is to blame. */
  file: string | null;
  /** Why: the player's reason, or the fetch's. */
  reason: string;
}

export interface ShowStatus {
  /** "click" before the first start(), then "playing", "ended" or "error" (the last two until the next start). */
  state: "click" | "playing" | "ended" | "error";
  /** The files or the player's program are still coming. */
  loading: boolean;
  /** start() waits for them. */
  waiting: boolean;
  /** The heard position while the show plays; 0, 0 otherwise. */
  order: number;
  row: number;
  /** The schedule's picture, 0 to 5; -1 before the first start, after an error and for the blank screen. */
  picture: number;
  /** The heard position by which the last frame of the screen chose the picture. */
  frameOrder: number;
  frameRow: number;
  /** Frames drawn since the show started: a still picture is drawn once. */
  framesDrawn: number;
  /** Song frames heard (44,100 a second) while the show plays. */
  framesHeard: number;
  /** Frames the audio node has played in this show, and the FNV-1a hash of their bytes (16-bit stereo). */
  framesConsumed: number;
  consumedHash: number;
  /** The frames played and heard when the show last ended. */
  endedAt: {consumed: number; heard: number} | null;
  /** What the last error said. */
  error: {text: string; file: string | null; reason: string} | null;
  /** The WebAssembly build that runs. */
  build: "simd" | "plain";
}

export interface TundraShowEventMap extends HTMLElementEventMap {
  /** The end point was heard, or Escape or stop() ended the show. */
  ended: Event;
  /** The show could not start or go on; `error` is a ShowError. */
  error: ErrorEvent;
}

export class TundraShow extends HTMLElement {
  /** The picture archive, tundra.dat by default. A change counts from the next start(). */
  dat: ShowSource;
  /** The song (XM or MOD), tundra.xm by default. */
  xm: ShowSource;
  /** "contain" (the default): the picture's 16:10 shape with black bands; "stretch": all of the element. */
  fit: "contain" | "stretch";
  /** The canvas the show draws on, in the element's shadow root. */
  readonly canvas: HTMLCanvasElement;
  /** Resolves once the files and the player's program have come, or failed to. */
  readonly ready: Promise<void>;
  readonly status: ShowStatus;
  /** Plays the show from its start; call it from a click or a key the first time. Rejects with a ShowError. */
  start(): Promise<void>;
  /** Ends the show, as Escape does. */
  stop(): void;

  addEventListener<K extends keyof TundraShowEventMap>(type: K, listener: (event: TundraShowEventMap[K]) => void,
                                                       options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject,
                   options?: boolean | AddEventListenerOptions): void;
}

declare global {
  interface HTMLElementTagNameMap {
    "tundra-show": TundraShow;
  }
}
